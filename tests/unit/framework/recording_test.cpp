// Recorded input: what the recorder writes reads back exactly, and what cannot be a recording
// is refused with its file and line.
#include "InputRecording.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// Gives each test its own temporary directory, removed afterwards, with helpers that write and
// read files there in binary mode so no bytes are translated.
class Recording : public ::testing::Test
{
protected:
    std::string m_dir;

    void SetUp() override
    {
        char pattern[] = "/tmp/recording_test.XXXXXX";
        // mkdtemp rewrites the X's of pattern in place, so m_dir is taken from pattern afterwards;
        // ASSERT_NE stops the test if no directory was made.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_dir + "/" + name, std::ios::binary) << text;
    }
    std::string read(const std::string& name)
    {
        std::ifstream in(m_dir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Builds an event from three integer values and a frame time; DT events carry only dt, the other
// kinds only values.
InputEvent event(int frame, InputEvent::Kind kind, int a = 0, int b = 0, int c = 0, float dt = 0.f)
{
    InputEvent e;
    e.frame = frame;
    e.kind = kind;
    e.values[0] = a;
    e.values[1] = b;
    e.values[2] = c;
    e.dt = dt;
    return e;
}

} // namespace

TEST_F(Recording, WhatIsWrittenReadsBackEventForEventWithTheExactFrameTimes)
{
    // Covers every kind over frames 0 to 3, so frames() must be 4; the DT of 1/3 has no short
    // decimal form and checks that the text format keeps the float exact.
    const std::vector<InputEvent> events = {
        event(0, InputEvent::FOCUS, 1),          event(0, InputEvent::DT, 0, 0, 0, 0.016f),
        event(1, InputEvent::TOUCHES),           event(1, InputEvent::PRESS, 3, -5, 470),
        event(1, InputEvent::DT, 0, 0, 0, 0.1f), event(2, InputEvent::MOVE, 3, 17, 22),
        event(2, InputEvent::KEY, 4, 1),         event(2, InputEvent::DT, 0, 0, 0, 1.f / 3.f),
        event(3, InputEvent::RELEASE, 3, 9, 8),  event(3, InputEvent::CANCEL),
        event(3, InputEvent::FOCUS, 0),          event(3, InputEvent::DT, 0, 0, 0, 0.f),
    };
    const std::string file = m_dir + "/run.rec";
    {
        // The data version and the 854x480 size go into the header and are read back below.
        InputRecorder recorder(file.c_str(), "00112233aabbccdd", 854, 480);
        for (const InputEvent& e : events)
            recorder.record(e);
        recorder.close();
    }
    InputReplay replay = InputReplay::load(file.c_str());
    EXPECT_STREQ(replay.dataVersion().c_str(), "00112233aabbccdd");
    EXPECT_EQ(replay.width(), 854);
    EXPECT_EQ(replay.height(), 480);
    EXPECT_EQ(replay.frames(), 4);
    size_t i = 0;
    // Asks for one frame past the last, which must yield nothing; i reaching events.size() shows
    // nothing was dropped or repeated.
    for (int frame = 0; frame < 5; ++frame)
    {
        InputEvent e;
        while (replay.next(frame, &e))
        {
            ASSERT_LT(i, events.size());
            const InputEvent& w = events[i++];
            EXPECT_EQ(e.frame, w.frame);
            EXPECT_EQ(e.kind, w.kind);
            for (int v = 0; v < 3; ++v)
                EXPECT_EQ(e.values[v], w.kind == InputEvent::DT ? 0 : w.values[v]) << i;
            EXPECT_EQ(e.dt, w.dt) << i; // the same float, not a near one
        }
    }
    EXPECT_EQ(i, events.size());
    EXPECT_NO_THROW(replay.checkDataVersion("00112233aabbccdd"));
    try
    {
        replay.checkDataVersion("ffffffffffffffff");
        FAIL() << "other data accepted";
    }
    catch (const RecordingException& e)
    {
        EXPECT_EQ(std::string(e.getMessage().c_str()).rfind(file + ":2: ", 0), 0u) << e.getMessage().c_str();
    }
}

TEST_F(Recording, WhatIsNotARecordingIsRefusedWithItsLine)
{
    const std::string head = "skyfowl-recording 1\ndata 0123456789abcdef\nsize 800 480\n";
    const struct
    {
        std::string text;
        int line;
    } bad[] = {
        {"", 1},
        {"PNG\x89\n", 1},
        {"skyfowl-recording 2\n", 1},
        {"skyfowl-recording 1\n", 2},
        {"skyfowl-recording 1\ndata 0123\nsize 8 8\n", 2},
        {"skyfowl-recording 1\n\n\n0 dt 0.02\n", 4},
        {"skyfowl-recording 1\ndata 0123456789abcdef\nsize 0 480\n", 3},
        {head + "0 dt 0.02\n0 press 1 2 3\n", 5},
        {head + "0 press 1 2\n", 4},
        {head + "0 press 1 2 3 4\n", 4},
        {head + "0 press 1 two 3\n", 4},
        {head + "0 press 1 99999999999 3\n", 4},
        {head + "0 fly 1\n", 4},
        {head + "0 dt -1\n", 4},
        {head + "0 dt nan\n", 4},
        {head + "0 dt 0.02x\n", 4},
        {head + "-1 key 1 1\n", 4},
        {head + "x\n", 4},
        {head + "0 dt 0.02\n\n2 dt 0.02\n", 6},
        {head + std::string("0 key 1 1\0\n", 11), 4},
    };
    for (const auto& b : bad)
    {
        SCOPED_TRACE(b.text);
        try
        {
            // Pointer and length are passed rather than a C string, so the case with an embedded
            // NUL reaches the parser whole.
            InputReplay::parse(b.text.data(), b.text.size(), "bad.rec");
            ADD_FAILURE() << "accepted";
        }
        catch (const RecordingException& e)
        {
            const std::string message = e.getMessage().c_str();
            EXPECT_EQ(message.rfind("bad.rec:" + std::to_string(b.line) + ": ", 0), 0u) << message;
        }
    }
    // Blank lines and a carriage return at a line's end are no fault; no frame at all is a
    // recording of nothing.
    const std::string good = head + "\n0 key 1 1\r\n0 dt 0.02\n";
    // The blank line and the carriage return are tolerated, leaving one frame closed by its dt.
    EXPECT_EQ(InputReplay::parse(good.data(), good.size(), "good.rec").frames(), 1);
    EXPECT_EQ(InputReplay::parse(head.data(), head.size(), "empty.rec").frames(), 0);
    // A missing file is reported with the same exception type as a malformed one.
    EXPECT_THROW(InputReplay::load((m_dir + "/missing.rec").c_str()), RecordingException);
}

TEST_F(Recording, TheDataVersionFollowsTheScriptsAndNothingElse)
{
    mkdir((m_dir + "/data").c_str(), 0755);
    mkdir((m_dir + "/data/scripts").c_str(), 0755);
    mkdir((m_dir + "/data/scripts/ui").c_str(), 0755);
    write("data/scripts/gamelogic.lua", "function update() end\n");
    write("data/scripts/ui/menu.lua", "return {}\n");
    const lang::String data = (m_dir + "/data").c_str();
    const lang::String first = dataFolderVersion(data);
    // The version is 16 characters long, and a trailing slash on the folder path gives the same
    // version.
    EXPECT_EQ(first.length(), 16);
    EXPECT_TRUE(first == dataFolderVersion(data + "/"));
    // A picture is not part of it; a script's bytes, and a script's name, are.
    write("data/title.png", "picture");
    EXPECT_TRUE(first == dataFolderVersion(data));
    write("data/scripts/ui/menu.lua", "return { }\n");
    const lang::String edited = dataFolderVersion(data);
    EXPECT_FALSE(first == edited);
    std::rename((m_dir + "/data/scripts/ui/menu.lua").c_str(), (m_dir + "/data/scripts/ui/menu2.lua").c_str());
    EXPECT_FALSE(edited == dataFolderVersion(data));
    // A folder that does not exist still yields a version, different from the real folder's.
    EXPECT_FALSE(first == dataFolderVersion((m_dir + "/nowhere").c_str()));
}
