// The game's sound through "res" and the game host without a sound server: the output exists but
// is not opened. Volumes, the volume keys, the saved volume, clips and the errors of the audio
// methods. Playing through the server is in it_audio.
#include "game_support.h"

#include "../audio/AudioTestSupport.h"

#include <audio/AudioOutput>
#include <game/Resources>

using gametest::GameFixture;

namespace
{

// Appended after GAMELOGIC_LUA, this later createStartUpAssets replaces the first one, so the
// start-up key check is not run. It opens a 2-channel, 16-bit, 44100 Hz output unless a script
// sets makeOutput to false; an unset makeOutput is nil, and nil ~= false, so the default is to
// create the output.
const char* const AUDIO_ASSETS = R"(
function createStartUpAssets()
  table.insert(log, "createStartUpAssets")
  if makeOutput ~= false then res.createAudioOutput(2, 16, 44100) end
end
)";

} // namespace

class GameAudio : public GameFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp writes the plain gamelogic.lua first; this overwrites it before any test
        // calls start(), so every game here loads the audio version.
        GameFixture::SetUp();
        writeScript("gamelogic.lua", std::string(gametest::GAMELOGIC_LUA) + AUDIO_ASSETS);
    }

    // pcall gives false and the message on an error, or true and the call's own results on
    // success. The calls passed here return nothing, so select(2, ...) is nil and becomes '' on
    // success.
    std::string errorOf(const std::string& call) { return eval("select(2, pcall(function() " + call + " end)) or ''"); }

    // This is null when the scripts made no output, as in the test that sets makeOutput to false.
    audio::AudioOutput* output() { return m_app->resources().getAudioOutput(); }

    void writeData(const std::string& name, const std::string& bytes)
    {
        // writeFile does not create directories, so the parent directory, such as data/audio, is
        // made first.
        std::filesystem::create_directories(std::filesystem::path(m_root + "/data/" + name).parent_path());
        writeFile(m_root + "/data/" + name, bytes);
    }
};

TEST_F(GameAudio, SavedVolumeIsTheMasterVolumeAndTheKeysStepIt)
{
    // The file is written before start() so the game reads it as its saved volume at start-up.
    writeFile(appDataFile("settings.lua"), "volume = 0.3\n");
    start();
    ASSERT_NE(nullptr, output());
    EXPECT_FLOAT_EQ(0.3f, output()->masterVolume());

    // before is the master volume set before the key; stored is the text expected in
    // settings.volume afterwards.
    struct Case
    {
        float before;
        int key;
        const char* stored;
    } cases[] = {
        {0.95f, framework::KEY_VOLUME_UP, "1"},
        {1.0f, framework::KEY_VOLUME_UP, "1"},
        {0.5f, framework::KEY_VOLUME_DOWN, "0.4"},
        {0.05f, framework::KEY_VOLUME_DOWN, "0"},
    };
    for (const Case& c : cases)
    {
        // std::to_string gives text such as "0.950000", which Lua reads as a plain number.
        run("res.setMasterVolume(" + std::to_string(c.before) + ")");
        m_app->keyDown(c.key);
        m_app->keyUp(c.key);
        // One frame lets the game handle the key it just received.
        frames(1);
        // The cases show a step of 0.1 held to [0, 1]. For example 0.95 + 0.1 = 1.05 is stored as
        // 1, and 0.05 - 0.1 is stored as 0.
        EXPECT_EQ(c.stored, eval("settings.volume")) << c.before;
        EXPECT_FLOAT_EQ(std::stof(c.stored), output()->masterVolume()) << c.before;
    }
}

TEST_F(GameAudio, TrackVolumesAndLimits)
{
    start();
    run("res.setTrackVolume(0.25, 3)");
    EXPECT_EQ("0.25", eval("res.getTrackVolume(3)"));
    run("res.setTrackVolume(1.5, 3)");
    // A track volume above 1 is held at 1: 1.5 reads back as 1.
    EXPECT_EQ("1", eval("res.getTrackVolume(3)"));
    EXPECT_NE(std::string::npos, errorOf("res.getTrackVolume(8)").find("Track 8 out of bounds! Range [0-7]"));
    // the host's limits after the scripts' start-up assets: no playing voice yet
    EXPECT_EQ(0, output()->trackVoiceCount(0));
}

TEST_F(GameAudio, WithoutAnOutputTheControlsAreNeutralOrNamedErrors)
{
    // makeOutput is set as the chunk runs, before the host calls createStartUpAssets, so no output
    // is created.
    writeScript("gamelogic.lua", std::string(gametest::GAMELOGIC_LUA) + "makeOutput = false\n" + AUDIO_ASSETS);
    start();
    EXPECT_EQ(nullptr, output());
    EXPECT_EQ("0", eval("res.getTrackVolume(2)"));
    // Without an output, setting volumes and stopping the output do nothing and raise no error.
    EXPECT_EQ("", errorOf("res.setTrackVolume(0.5, 2); res.setMasterVolume(0.5); res.stopAudioOutput()"));
    struct Case
    {
        const char* call;
        const char* error;
    } cases[] = {
        {"res.startAudioOutput()", "Trying to start audio output but no audio output has been created"},
        {"res.startAudioInput()", "Trying to start audio input but no audio input has been created"},
        {"res.stopAudio('a')", "Trying to stop audio clip but no audio output has been created"},
        {"res.createAudio('audio/a.wav', 'a')", "Trying to create audio but no audio output has been created"},
    };
    // The failure message calls errorOf again so that the actual error text is shown.
    for (const Case& c : cases)
        EXPECT_NE(std::string::npos, errorOf(c.call).find(c.error)) << c.call << ": " << errorOf(c.call);
    // the game goes on silently: rolling sounds and the keep-alive need no output
    run("setPhysicsEnabled(false)");
    frames(3);
    // Without an output, the master volume reads as 0.
    EXPECT_EQ(0.f, m_app->resources().getMasterVolume());
}

TEST_F(GameAudio, ABadFormatKeepsTheOutputThereWas)
{
    start();
    audio::AudioOutput* first = output();
    // Three channels are refused. The check at 273 shows that the failed create leaves the earlier
    // output in place.
    EXPECT_NE(std::string::npos,
              errorOf("res.createAudioOutput(3, 16, 44100)").find("Unsupported count of channels while creating AudioOutput"));
    EXPECT_EQ(first, output());
    // A valid format replaces the output: one channel, 8 bits, 22050 Hz.
    run("res.createAudioOutput(1, 8, 22050)");
    EXPECT_NE(first, output());
    EXPECT_EQ(1, output()->format().channels);
    run("res.createAudioInput(1, 16, 8000)");
    // The 8000 Hz input is accepted, but 7000 Hz is refused.
    EXPECT_NE(std::string::npos,
              errorOf("res.createAudioInput(1, 16, 7000)").find("Unsupported samples per second while creating AudioInput"));
    // Starting and stopping the input raise no error after the refused create at 278.
    EXPECT_EQ("", errorOf("res.startAudioInput(); res.stopAudioInput()"));
}

TEST_F(GameAudio, ClipsLoadWholeOrStreamedAndBadFilesNameThemselves)
{
    using namespace audiotest;
    const std::vector<int16_t> samples = {1, -1, 2, -2, 3, -3};
    // A complete RIFF file whose data chunk holds the six 16-bit samples.
    writeData("audio/a.wav", riff(chunk("fmt ", fmtData(1, 2, 44100, 16)) + chunk("data", pcm16(samples))));
    // The data chunk header declares 1000 bytes, but only the two bytes "xy" follow.
    writeData("audio/bad.wav", riff(chunk("fmt ", fmtData(1, 2, 44100, 16)) + "data" + le32(1000) + "xy"));
    start();
    game::Resources& res = m_app->resources();
    // Loaded whole (false) or streamed (true), the clip reads back as the same PCM bytes that were
    // written.
    EXPECT_EQ(pcm16(samples), readAll(*res.createAudio("audio/a.wav", "whole", false)));
    EXPECT_EQ(pcm16(samples), readAll(*res.createAudio("audio/a.wav", "streamed", true)));
    EXPECT_EQ("", errorOf("res.createAudio('audio/a.wav', 'whole', false); res.createAudio('audio/a.wav', 'lua')"));
    // the output is not open: nothing plays, nothing is queued
    EXPECT_EQ("-1", eval("res.playAudio('whole')"));
    EXPECT_EQ("-1", eval("res.playAudio('nothing')"));
    EXPECT_EQ("false", eval("res.isAudioPlaying('whole')"));
    const std::string error = errorOf("res.createAudio('audio/bad.wav', 'bad', false)");
    // The load error names the problem and the path of the file, as the next check shows.
    EXPECT_NE(std::string::npos, error.find("Malformed WAV file")) << error;
    EXPECT_NE(std::string::npos, error.find("audio/bad.wav")) << error;
    EXPECT_NE(std::string::npos, errorOf("res.createAudio('audio/none.wav', 'none')").find("none.wav"));
}
