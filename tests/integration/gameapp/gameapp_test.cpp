// The game application in the real program window (OpenGL ES 2.0 on a private X server),
// created through the game's own hooks and driven by test scripts: frames, focus, the mouse as
// the touch point, keys, a script error ending the frame loop, and the settings saved at exit.
#include "../shell/shell_support.h"
#include "GameApp.h"
#include "GameLua.h"
#include "MApplication.h"
#include "MainWindow.h"
#include <QImage>
#include <QProcess>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace
{

using shelltest::waitFor;

// Names missing from this fall back to _G.
const char* const LOADLIST = "_G.setmetatable(this, {__index = _G})\n";

// Records in settings.log what the native side called, and the touches it saw.
const char* const GAMELOGIC = R"(
settings.log = {}
local function note(text) table.insert(settings.log, text) end
function updateValues() note("updateValues"); setBGColor(255, 128, 0) end
function createStartUpAssets() note("createStartUpAssets") end
function gamePaused() note("gamePaused") end
function gameResumed() note("gameResumed") end
function removeBlocks() end
function update(dt)
  frames = (frames or 0) + 1
  if touchcount == 1 then lastTouch = touches["1"].x .. "," .. touches["1"].y end
  if keyReleased.KEY_BACK then note("back"); requestExit() end
  if crashNow then local t = nil; t.x = 1 end
end
function calculatePlaytime() note("calculatePlaytime") end
)";

// Each test has its own private X server and a temporary data folder holding the game's shaders
// and the test scripts.
class GameAppWindow : public testing::Test
{
protected:
    int argc = 1;
    // argc and argv are members so that they outlive the application and the window that receive
    // them.
    char* argv[2] = {const_cast<char*>("it_gameapp"), nullptr};
    std::unique_ptr<shelltest::PrivateDisplay> x;
    std::unique_ptr<MApplication> app;
    std::unique_ptr<MainWindow> window;
    std::string dir;

    void SetUp() override
    {
        REQUIRE_SERVICES();
        x.reset(new shelltest::PrivateDisplay);
        ASSERT_TRUE(x->ok());
        // The xcb platform makes Qt use the private X server.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // This is set before the application is made at the end of SetUp; it turns the mouse into
        // the touch that the mouse test expects.
        QCoreApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents);
        dir = shelltest::tempDirectory();
        std::filesystem::create_directories(dir + "/data/scripts");
        std::filesystem::copy(ZELQ_SOURCE_DIR "/data/shaders", dir + "/data/shaders");
        // These two scripts exist but stay empty.
        write("data/scripts/starLimits.lua", "");
        write("data/scripts/particles.lua", "");
        write("data/scripts/loadlist.lua", LOADLIST);
        write("data/scripts/gamelogic.lua", GAMELOGIC);
        app.reset(new MApplication(argc, argv, nullptr));
    }

    void TearDown() override
    {
        // The window is destroyed before the application, and the application before the X server
        // it displays on.
        window.reset();
        app.reset();
        x.reset();
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }

    std::string read(const std::string& name)
    {
        std::ifstream in(dir + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ProgramOptions options()
    {
        ProgramOptions o;
        o.windowWidth = 320;
        o.windowHeight = 240;
        o.dataDirectory = (dir + "/data").c_str();
        o.appDataDirectory = (dir + "/appdata").c_str();
        return o;
    }

    void open(const ProgramOptions& o)
    {
        window.reset(new MainWindow(argc, argv, AppHooks::game(), o));
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // This waits for focus and more than two frames, so the script's start-up calls have run.
        ASSERT_TRUE(waitFor([&] { return window->hasFocus() && window->frameCount() > 2; }));
    }

    // dynamic_cast on a reference throws std::bad_cast if the window's app is not a GameApp.
    GameLua& game() { return *dynamic_cast<GameApp&>(*window->app()).gameLua(); }

    void run(const std::string& text)
    {
        // The text runs as a Lua chunk named "test", with game() as the last argument.
        dynamic_cast<GameApp&>(*window->app()).luaState()->doBuffer(text.c_str(), int(text.size()), "test", &game());
    }

    std::string eval(const std::string& expression)
    {
        // tostring turns any value, nil included, into the string that getString reads back.
        run("testResult = tostring(" + expression + ")");
        return game().getString("testResult").c_str();
    }

    std::string log() { return eval("table.concat(settings.log, ' ')"); }

    static void runAlongside(const QStringList& args)
    {
        QProcess p;
        p.start("xdotool", args);
        ASSERT_TRUE(p.waitForStarted());
        // This waits up to 10 seconds for xdotool to exit, so its input has been sent before the
        // test goes on.
        ASSERT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, 10000));
    }
};

TEST_F(GameAppWindow, FramesClearWithTheScriptsColourAndTheSettingsAreSavedAtExit)
{
    ProgramOptions o = options();
    // With a frame count set, exec() returns after 4 frames without the window needing focus.
    o.frames = 4;
    o.fixedDt = 0.02f;
    o.screenshot = (dir + "/out.png").c_str();
    window.reset(new MainWindow(argc, argv, AppHooks::game(), o));
    window->show();
    EXPECT_EQ(0, app->exec());
    EXPECT_FALSE(window->failed());
    EXPECT_EQ("4", eval("frames"));
    // gamePaused never appears because the game was not paused during the run.
    EXPECT_EQ("updateValues createStartUpAssets gameResumed", log());

    ASSERT_TRUE(window->saveScreenshot(o.screenshot));
    QImage shot(QString::fromStdString(dir + "/out.png"));
    for (QPoint p : {QPoint(0, 0), QPoint(160, 120), QPoint(319, 239)})
        EXPECT_EQ(0xFF8000u, shot.pixel(p) & 0xFFFFFF) << p.x() << "," << p.y();

    // Destroying the window writes settings.lua, whose saved log ends with calculatePlaytime after
    // gameResumed.
    window.reset();
    const std::string saved = read("appdata/settings.lua");
    EXPECT_NE(std::string::npos, saved.find("\"gameResumed\",\"calculatePlaytime\"")) << saved;
}

TEST_F(GameAppWindow, FocusPausesAndResumesTheGame)
{
    open(options());
    // Clearing the log leaves only the focus changes made below.
    run("settings.log = {}");
    QWidget other;
    // At x = 400 the other window lies clear of the 320-wide game window.
    other.setGeometry(400, 0, 100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitFor([&] { return log().find("gamePaused") != std::string::npos; }));
    window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return log().find("gamePaused gameResumed") != std::string::npos; }));
    EXPECT_EQ("gamePaused gameResumed", log());
}

TEST_F(GameAppWindow, TheMouseIsTheTouchAndEscapeEndsTheGame)
{
    open(options());
    // The point is converted from window coordinates to the screen coordinates that xdotool takes,
    // while the script sees window coordinates (30, 40).
    const QPoint a = window->mapToGlobal(QPoint(30, 40));
    runAlongside({"mousemove", "--sync", QString::number(a.x()), QString::number(a.y()), "mousedown", "1"});
    ASSERT_TRUE(waitFor([&] { return eval("lastTouch") == "30,40"; }));
    EXPECT_EQ("30 40", eval("cursor.x .. ' ' .. cursor.y"));
    runAlongside({"mouseup", "1"});
    ASSERT_TRUE(waitFor([&] { return eval("touchcount") == "0"; }));

    // Escape arrives as KEY_BACK, whose release makes the script call requestExit.
    runAlongside({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return window->app()->quitRequested(); }));
    EXPECT_NE(std::string::npos, log().find("back"));
}

TEST_F(GameAppWindow, AScriptErrorEndsTheFrameLoopAndTheSettingsAreStillSaved)
{
    open(options());
    testing::internal::CaptureStderr();
    // The next update indexes a nil local and raises the error; beforeCrash holds the frame count
    // from before it.
    run("crashNow = true; settings.beforeCrash = frames");
    const bool failed = waitFor([&] { return window->failed(); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(window->showsError());
    // The error output must begin with the exception line that names the script.
    EXPECT_EQ(0u, err.find("EXCEPTION: scripts/gamelogic.lua:")) << err;
    EXPECT_NE(std::string::npos, err.find("attempt to index local 't'")) << err;
    EXPECT_NE(std::string::npos, err.find("in function 'update'")) << err;
    // Closing the window after the failure still writes the settings, which include
    // calculatePlaytime.
    window.reset();
    const std::string saved = read("appdata/settings.lua");
    EXPECT_NE(std::string::npos, saved.find("beforeCrash = ")) << saved;
    EXPECT_NE(std::string::npos, saved.find("\"calculatePlaytime\"")) << saved;
}

} // namespace
