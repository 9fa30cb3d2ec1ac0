// The game host's pure pieces: command line, writable directory, bus path, frame time, keys.
#include "AppDataDirectory.h"
#include "BackupService.h"
#include "MainWindow.h"
#include "ProgramOptions.h"
#include "QtOSInterface.h"
#include <framework/KeyCode>
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// Prepends a program name as argv[0], as ProgramOptions::parse takes a real argument vector; the
// const_cast fits the char** signature. The error text is copied out only when a string is given.
bool parse(std::vector<const char*> args, ProgramOptions* o, std::string* error = nullptr)
{
    args.insert(args.begin(), "skyfowl");
    lang::String e;
    const bool ok = ProgramOptions::parse(int(args.size()), const_cast<char**>(args.data()), o, &e);
    if (error)
        *error = e.c_str();
    return ok;
}

TEST(ProgramOptions, ReadsEveryOption)
{
    ProgramOptions o;
    // Both "--opt=value" and "--opt value" forms are read, "--window" takes WIDTHxHEIGHT, and the
    // single positional word becomes gamePath.
    ASSERT_TRUE(parse({"--appdata=/a", "--window", "320x240", "--frames", "10", "--fixed-dt", "0.016",
                       "--screenshot", "out.png", "--record", "r.rec", "--replay=p.rec", "mygame"},
                      &o));
    EXPECT_STREQ(o.record.c_str(), "r.rec");
    EXPECT_STREQ(o.replay.c_str(), "p.rec");
    EXPECT_STREQ(o.gamePath.c_str(), "mygame");
    ProgramOptions withData;
    // Kept in a separate object because --data together with a game path is refused, as the bad
    // list shows.
    ASSERT_TRUE(parse({"--data", "/d"}, &withData));
    EXPECT_STREQ(withData.dataDirectory.c_str(), "/d");
    EXPECT_STREQ(o.appDataDirectory.c_str(), "/a");
    EXPECT_TRUE(o.windowed());
    EXPECT_EQ(o.windowWidth, 320);
    EXPECT_EQ(o.windowHeight, 240);
    EXPECT_EQ(o.frames, 10);
    EXPECT_FLOAT_EQ(o.fixedDt, 0.016f);
    EXPECT_STREQ(o.screenshot.c_str(), "out.png");
    EXPECT_FALSE(o.help);

    ProgramOptions d;
    // With no arguments, frames 0 and a negative fixedDt stand for unset; both are values a user
    // cannot give, since zero or negative input is refused.
    ASSERT_TRUE(parse({}, &d));
    EXPECT_FALSE(d.windowed());
    EXPECT_EQ(d.frames, 0);
    EXPECT_FALSE(d.watch);
    EXPECT_LT(d.fixedDt, 0.f);
    // "--" ends option parsing, so the following word is taken as the game path even though it
    // begins with dashes.
    ASSERT_TRUE(parse({"--", "--not-an-option"}, &d));
    ASSERT_TRUE(parse({"-h"}, &d));
    EXPECT_TRUE(d.help);
    ASSERT_TRUE(parse({"--watch"}, &d));
    EXPECT_TRUE(d.watch);

    ProgramOptions starter;
    // --new takes a path of its own; it cannot be combined with a game path or with --window.
    ASSERT_TRUE(parse({"--new", "games/mine"}, &starter));
    EXPECT_STREQ(starter.newGame.c_str(), "games/mine");
    EXPECT_TRUE(o.newGame.empty());
}

TEST(ProgramOptions, RefusesUnknownOptionsAndBadValuesWithOneLine)
{
    // Each entry must fail: missing values, zero, negative, non-numeric or out-of-range numbers
    // (an over-large width, an 11-digit frame count, 1e999 overflowing, nan), empty values after
    // '=', two positionals, record with replay, watch with record or replay, and a value given to
    // --watch.
    const std::vector<std::vector<const char*>> bad = {
        {"--fullscreen"}, {"-x"}, {"--window"}, {"--window", "320"}, {"--window", "0x240"},
        {"--window", "320x-1"}, {"--window", "x"}, {"--window", "99999x10"}, {"--frames", "0"},
        {"--frames", "ten"}, {"--frames", "-3"}, {"--frames", "99999999999"}, {"--fixed-dt", "0"},
        {"--fixed-dt", "-0.1"}, {"--fixed-dt", "nan"}, {"--fixed-dt", "1e999"}, {"--data="}, {"--screenshot"},
        {"one", "two"}, {"--data", "/d", "game"}, {"--new"}, {"--new="}, {"--new", "g", "game"},
        {"--new", "g", "--window", "320x240"}, {"--record"}, {"--replay="}, {"--record", "a", "--replay", "a"}, {"--watch=yes"}, {"--watch", "--record", "r"}, {"--replay", "r", "--watch"},
    };
    for (const auto& args : bad)
    {
        ProgramOptions o;
        std::string error;
        EXPECT_FALSE(parse(args, &o, &error)) << args[0];
        // rfind at position 0 is a prefix check: the message must begin with the program name and
        // a colon, and hold no newline.
        EXPECT_EQ(error.rfind("skyfowl: ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    std::string error;
    ProgramOptions o;
    // The message also names the offending argument.
    parse({"--bogus"}, &o, &error);
    EXPECT_NE(error.find("--bogus"), std::string::npos);
}

TEST(AppDataDirectory, LastComponentOfTheServiceName)
{
    // Only the part after the last dot of the service name is used, and a name with no dot is
    // taken whole, so both calls give the same directory.
    EXPECT_STREQ(installedAppDataDirectory("com.velmora.skyfowl").c_str(), "/var/opt/velmora/skyfowl");
    EXPECT_STREQ(installedAppDataDirectory("skyfowl").c_str(), "/var/opt/velmora/skyfowl");
}

class WritableDirectory : public testing::Test
{
protected:
    std::string root;
    std::string savedXdg;
    bool hadXdg = false;

    // Each test gets a fresh temporary root and XDG_DATA_HOME pointed below it, so the fallback
    // directory is made there; any prior value is saved for TearDown.
    void SetUp() override
    {
        char tmpl[] = "/tmp/zelq-appdata.XXXXXX";
        root = mkdtemp(tmpl);
        if (const char* x = std::getenv("XDG_DATA_HOME"))
        {
            hadXdg = true;
            savedXdg = x;
        }
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    }
    // Restores or unsets the variable exactly as SetUp found it, so later tests see the original
    // environment.
    void TearDown() override
    {
        if (hadXdg)
            setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::system(("rm -rf " + root).c_str());
    }
};

TEST_F(WritableDirectory, CreatesThePreferredDirectory)
{
    const std::string want = root + "/var/velmora/skyfowl";
    lang::String notice;
    // The preferred path is created along with its missing parents, returned unchanged, and leaves
    // the notice empty.
    EXPECT_STREQ(usableAppDataDirectory(want.c_str(), &notice).c_str(), want.c_str());
    EXPECT_TRUE(notice.empty());
    struct stat st;
    EXPECT_EQ(stat(want.c_str(), &st), 0);
}

TEST_F(WritableDirectory, FallsBackToTheUserDataDirectoryWithOneLine)
{
    // A path below a regular file cannot be created, not even by root.
    std::ofstream(root + "/file") << "x";
    // Here the fallback keeps the last two components of the blocked path and places them under
    // XDG_DATA_HOME.
    const std::string blocked = root + "/file/velmora/skyfowl";
    lang::String notice;
    const lang::String used = usableAppDataDirectory(blocked.c_str(), &notice);
    EXPECT_STREQ(used.c_str(), (root + "/xdg/velmora/skyfowl").c_str());
    struct stat st;
    EXPECT_EQ(stat(used.c_str(), &st), 0);
    const std::string line = notice.c_str();
    // The notice must name both the path that failed and the path used, on a single line.
    EXPECT_NE(line.find(blocked), std::string::npos) << line;
    EXPECT_NE(line.find(used.c_str()), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST_F(WritableDirectory, DataDirectoryIsTheOptionTheInstalledOneOrTheDemo)
{
    const std::string installed = root + "/installed";
    const std::string demo = root + "/demo";
    // Only the demo directory exists at first, so it is the answer; once the installed one exists
    // it wins, and an override beats both even though "/given" was never created.
    mkdir(demo.c_str(), 0700);
    QtOSInterface os;
    os.setDemoDataDirectory(demo.c_str());
    EXPECT_STREQ(os.dataDirectory(installed.c_str()).c_str(), demo.c_str()) << "not installed: the demo";
    mkdir(installed.c_str(), 0700);
    EXPECT_STREQ(os.dataDirectory(installed.c_str()).c_str(), installed.c_str());
    os.setDataDirectoryOverride("/given");
    EXPECT_STREQ(os.dataDirectory(installed.c_str()).c_str(), "/given");
}

TEST(BackupService, ObjectPathFollowsTheServiceName)
{
    // Dots become slashes and "/backup" is appended: "a.b.c" gives "/a/b/c/backup".
    EXPECT_EQ(BackupService::objectPath("a.b.c").toStdString(), "/a/b/c/backup");
    EXPECT_EQ(BackupService::objectPath("x").toStdString(), "/x/backup");
}

TEST(MainWindow, FrameTimeIsClampedToATenthOfASecond)
{
    // Negative deltas become 0 and anything above 0.1 s becomes 0.1; values in between pass
    // through unchanged.
    const std::pair<float, float> cases[] = {
        {-86399.9f, 0.f}, {-0.001f, 0.f}, {0.f, 0.f}, {0.016f, 0.016f}, {0.1f, 0.1f}, {0.25f, 0.1f}, {3600.f, 0.1f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(MainWindow::clampFrameTime(c.first), c.second) << c.first;
}

TEST(MainWindow, MapsTheDesktopKeysOfThePhone)
{
    // Plus and Minus stand in for the volume keys, F10 for menu and Escape for back, while
    // Qt::Key_Back and any other key give KEY_NONE.
    const std::pair<int, int> cases[] = {
        {Qt::Key_VolumeUp, framework::KEY_VOLUME_UP}, {Qt::Key_VolumeDown, framework::KEY_VOLUME_DOWN},
        {Qt::Key_Plus, framework::KEY_VOLUME_UP},     {Qt::Key_Minus, framework::KEY_VOLUME_DOWN},
        {Qt::Key_Escape, framework::KEY_BACK},        {Qt::Key_Menu, framework::KEY_MENU},
        {Qt::Key_F10, framework::KEY_MENU},           {Qt::Key_A, framework::KEY_NONE},
        {Qt::Key_Return, framework::KEY_NONE},        {Qt::Key_Back, framework::KEY_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindow::keyCode(c.first), c.second) << c.first;
}

} // namespace
