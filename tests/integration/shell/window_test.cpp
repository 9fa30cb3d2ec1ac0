// The main window on a real X server: frames, screenshots, touch, mouse, keys, focus and the
// launch service, with a recording application plugged in through the game's hooks.
#include "MApplication.h"
#include "MainWindow.h"
#include "MyApplicationService.h"
#include "shell_support.h"
#include <QDesktopServices>
#include <QImage>
#include <QProcess>
#include <QTextBrowser>
#include <QTouchDevice>
#include <hgr/ResourceManager>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <pf/Launcher>
#include <algorithm>
#include <memory>
// Xlib last: its macros (None, Bool, ...) clash with other headers.
#include <X11/Xlib.h>

namespace
{

using shelltest::currentApp;
using shelltest::RecordingApp;
using shelltest::waitFor;
using Events = std::vector<std::string>;

// Each test gets its own X server, a Qt application on the xcb platform and a scratch directory;
// the pieces are made in that order and torn down in reverse.
class WindowTest : public testing::Test
{
protected:
    int argc = 1;
    // argv ends with a null entry, as argc 1 implies; the same pair is passed to both MApplication
    // and MainWindow, so as members they outlive both.
    char* argv[2] = {const_cast<char*>("it_shell"), nullptr};
    std::unique_ptr<shelltest::PrivateDisplay> x;
    std::unique_ptr<MApplication> app;
    std::unique_ptr<MainWindow> window;
    std::string dir;

    void SetUp() override
    {
        // Without ZELQ_TEST_SERVICES set to "1" this is a fatal failure, which returns from SetUp,
        // so the test body never runs.
        REQUIRE_SERVICES();
        // PrivateDisplay points DISPLAY at the new server, so it must exist before any application
        // object connects to X.
        x.reset(new shelltest::PrivateDisplay);
        ASSERT_TRUE(x->ok());
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Qt honours this attribute only if it is set before the application object is
        // constructed, which createApplication does later.
        QCoreApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents);
        dir = shelltest::tempDirectory();
        // appSetup is a static that outlives each test, so a hook left by an earlier test would
        // otherwise shape this test's RecordingApp.
        shelltest::appSetup() = nullptr;
    }

    void TearDown() override
    {
        // Widgets go before the application that owns their event loop, and both before the X
        // server they talk to.
        window.reset();
        app.reset();
        x.reset();
        // dir stays empty when SetUp stopped before making it, and then there is nothing to
        // delete.
        if (!dir.empty())
            std::system(("rm -rf " + dir).c_str());
    }

    void createApplication(MApplicationService* service = nullptr)
    {
        app.reset(new MApplication(argc, argv, service));
    }

    ProgramOptions windowed()
    {
        ProgramOptions o;
        o.windowWidth = 320;
        o.windowHeight = 240;
        // App data goes under the scratch directory, so runs do not share saved state.
        o.appDataDirectory = (dir + "/appdata").c_str();
        return o;
    }

    // A shown, exposed and focused window running frames.
    void open()
    {
        if (!app)
            createApplication();
        // The recording hooks make the window build a RecordingApp and store it in currentApp,
        // which rec() reads.
        window.reset(new MainWindow(argc, argv, shelltest::recordingHooks(), windowed()));
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Frames run only while the window has focus; waiting for more than two of them shows the
        // app is live before any input is sent.
        ASSERT_TRUE(waitFor([&] { return window->hasFocus() && rec().dts.size() > 2; }));
        // Clearing drops the focusChanged and setActive calls made at startup, so each test sees
        // only its own events.
        rec().log.clear();
    }

    // Valid only once a MainWindow has created its app through the hooks; before that currentApp()
    // is null.
    RecordingApp& rec() { return *currentApp(); }

    // xdotool works in screen coordinates, so window points are mapped to global ones.
    QPoint global(int x, int y) const { return window->mapToGlobal(QPoint(x, y)); }

    // Runs a command while the event loop keeps going (it may talk to this process).
    static void runAlongside(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        ASSERT_TRUE(p.waitForStarted());
        // Polling through waitFor keeps the event loop turning; a blocking wait would stall a
        // command that needs this process to answer, as the D-Bus call to the launch service does.
        ASSERT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, 10000)) << program.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
};

TEST_F(WindowTest, FramesRunWithTheFixedTimeAndTheScreenshotHoldsTheClearColour)
{
    createApplication();
    ProgramOptions o = windowed();
    // With a frame count and a fixed step the run ends by itself: exec() returns after the fifth
    // frame, and time totals 5 × 0.016 = 0.08 s.
    o.frames = 5;
    o.fixedDt = 0.016f;
    o.screenshot = (dir + "/out.png").c_str();
    window.reset(new MainWindow(argc, argv, shelltest::recordingHooks(), o));
    window->show();
    EXPECT_EQ(app->exec(), 0);

    EXPECT_EQ(window->frameCount(), 5);
    EXPECT_EQ(rec().dts, std::vector<float>(5, 0.016f));
    EXPECT_NEAR(window->context()->time(), 0.08f, 1e-6f);
    EXPECT_EQ(window->context()->width(), 320);
    EXPECT_FALSE(window->failed());
    // Created with focus and activity on, in that order.
    const Events ev = rec().events();
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(Events(ev.begin(), ev.begin() + 2), (Events{"focusChanged 1", "setActive 1"}));

    ASSERT_TRUE(window->saveScreenshot(o.screenshot));
    QImage shot(QString::fromStdString(dir + "/out.png"));
    ASSERT_EQ(shot.size(), QSize(320, 240));
    // Alpha is masked off, so only RGB is compared: 0xFF336699 & 0xFFFFFF = 0x336699 at each
    // corner and the centre.
    for (QPoint p : {QPoint(0, 0), QPoint(319, 0), QPoint(160, 120), QPoint(0, 239), QPoint(319, 239)})
        EXPECT_EQ(shot.pixel(p) & 0xFFFFFF, shelltest::CLEAR_COLOUR & 0xFFFFFF) << p.x() << "," << p.y();

    // The window's texture manager is the current one while it lives, and goes with it.
    ASSERT_NE(hgr::ResourceManager::current(), nullptr);
    window.reset();
    EXPECT_EQ(hgr::ResourceManager::current(), nullptr);
}

TEST_F(WindowTest, ClockFramesGetAtMostATenthOfASecondAndAccumulateTime)
{
    open();
    // More than 20 frames gives enough clock-driven steps to check the cap and the sum.
    ASSERT_TRUE(waitFor([&] { return rec().dts.size() > 20; }));
    float sum = 0.f;
    for (float dt : rec().dts)
    {
        EXPECT_GE(dt, 0.f);
        EXPECT_LE(dt, 0.1f);
        sum += dt;
    }
    // The context's time must equal the sum of the steps handed to update(), within rounding.
    EXPECT_NEAR(window->context()->time(), sum, 1e-3f);
}

TEST_F(WindowTest, TouchPointsReachTheAppAndThePrimaryOneDrivesLButton)
{
    open();
    // Only the log needs this; events() filters "update" entries out anyway.
    rec().recordUpdates = false;
    QTouchDevice* device = QTest::createTouchDevice();
    QWidget* w = window.get();

    // Only the primary touch (id 0) also moves the pointer and presses key 57; the second touch
    // below gives just touchBegan.
    QTest::touchEvent(w, device).press(0, QPoint(10, 20), w);
    QTest::touchEvent(w, device).stationary(0).press(1, QPoint(50, 60), w);
    // touches() is the base App's list, filled by the App::touch* calls that RecordingApp forwards
    // to.
    EXPECT_EQ(rec().touches().size(), 2);
    QTest::touchEvent(w, device).move(0, QPoint(12, 22), w).move(1, QPoint(52, 62), w);
    QTest::touchEvent(w, device).stationary(0).release(1, QPoint(52, 62), w);
    QTest::touchEvent(w, device).release(0, QPoint(13, 23), w);
    EXPECT_EQ(rec().touches().size(), 0);

    EXPECT_EQ(rec().events(), (Events{
                                   "touchBegan 0 10,20", "pointerMoved 10,20", "keyDown 57",
                                   "touchBegan 1 50,60",
                                   "touchMoved 0 12,22", "pointerMoved 12,22", "touchMoved 1 52,62",
                                   "touchEnded 1 52,62",
                                   "touchEnded 0 13,23", "pointerMoved 13,23", "keyUp 57",
                               }));
}

TEST_F(WindowTest, ReleasingThePrimaryPointWhenLButtonIsUpOnlyEndsTheTouch)
{
    open();
    rec().recordUpdates = false;
    QTouchDevice* device = QTest::createTouchDevice();
    QWidget* w = window.get();
    QTest::touchEvent(window.get(), device).press(0, QPoint(10, 20), w);
    // With LBUTTON already up, releasing the primary point must send neither pointerMoved nor
    // keyUp 57.
    rec().setKeyDown(framework::KEY_LBUTTON, false); // as after a focus loss
    rec().log.clear();
    QTest::touchEvent(window.get(), device).release(0, QPoint(11, 21), w);
    EXPECT_EQ(rec().events(), (Events{"touchEnded 0 11,21"}));
}

// A cancelled sequence leaves nothing behind: no touch stays in the list, LBUTTON goes up, and
// the next press is a fresh primary touch.
TEST_F(WindowTest, ACancelledTouchSequenceEndsEveryPointAndLetsGoOfLButton)
{
    open();
    rec().recordUpdates = false;
    QTouchDevice* device = QTest::createTouchDevice();
    QWidget* w = window.get();
    QTest::touchEvent(w, device).press(0, QPoint(10, 20), w);
    QTest::touchEvent(w, device).stationary(0).press(1, QPoint(50, 60), w);
    rec().log.clear();
    QTouchEvent cancel(QEvent::TouchCancel, device);
    // The cancel is sent directly; points end in order (0, then 1), and then LBUTTON goes up.
    QCoreApplication::sendEvent(w, &cancel);
    EXPECT_EQ(rec().touches().size(), 0);
    EXPECT_EQ(rec().events(), (Events{"touchEnded 0 10,20", "touchEnded 1 50,60", "keyUp 57"}));

    rec().log.clear();
    // Id 2 is labelled 2 because RecordingApp keeps labels for the app's lifetime; it still acts
    // as primary, since no touch is left.
    QTest::touchEvent(w, device).press(2, QPoint(30, 40), w);
    EXPECT_EQ(rec().events(), (Events{"touchBegan 2 30,40", "pointerMoved 30,40", "keyDown 57"}));
}

TEST_F(WindowTest, TheMouseIsThePrimaryTouchPoint)
{
    open();
    rec().recordUpdates = false;
    const QPoint a = global(30, 40);
    const QPoint b = global(35, 45);
    runAlongside("xdotool", {"mousemove", "--sync", QString::number(a.x()), QString::number(a.y()), "mousedown", "1",
                             "mousemove", "--sync", QString::number(b.x()), QString::number(b.y()), "mouseup", "1"});
    // Eight events cover the press, the move and the release, each with its extra calls.
    ASSERT_TRUE(waitFor([&] { return rec().events().size() >= 8; }));
    EXPECT_EQ(rec().events(), (Events{
                                   "touchBegan 0 30,40", "pointerMoved 30,40", "keyDown 57",
                                   "touchMoved 0 35,45", "pointerMoved 35,45",
                                   "touchEnded 0 35,45", "pointerMoved 35,45", "keyUp 57",
                               }));
}

TEST_F(WindowTest, DesktopKeysBecomeThePhonesKeys)
{
    open();
    rec().recordUpdates = false;
    // "plus" is Shift and "=": its release comes back as "=" once Shift is up.
    runAlongside("xdotool", {"key", "Escape", "F10", "Menu", "plus", "minus", "a", "Return"});
    ASSERT_TRUE(waitFor([&] { return rec().events().size() >= 10; }));
    // The extra wait catches stray events arriving after the expected ten, which the exact
    // comparison then rejects.
    shelltest::spin(100);
    // Escape maps to 86, F10 and Menu both to 87, "=" to 82 and minus to 83; "a" and Return map to
    // nothing.
    EXPECT_EQ(rec().events(), (Events{"keyDown 86", "keyUp 86", "keyDown 87", "keyUp 87", "keyDown 87", "keyUp 87",
                                      "keyDown 82", "keyUp 82", "keyDown 83", "keyUp 83"}));
}

TEST_F(WindowTest, AHeldKeyIsPressedOnce)
{
    open();
    rec().recordUpdates = false;
    // For 0.8 s the key is held, long enough for X auto-repeat, which must not add further down/up
    // pairs.
    runAlongside("xdotool", {"keydown", "Escape", "sleep", "0.8", "keyup", "Escape"});
    ASSERT_TRUE(waitFor([&] { return rec().events().size() >= 2; }));
    shelltest::spin(100);
    EXPECT_EQ(rec().events(), (Events{"keyDown 86", "keyUp 86"}));
}

TEST_F(WindowTest, FocusOutAndInGiveOnePairEachAndNoFrameBetween)
{
    open();
    QWidget other;
    other.setGeometry(400, 0, 100, 100);
    other.show();
    other.activateWindow();
    // The first event shows the window has noticed that focus moved to the other widget.
    ASSERT_TRUE(waitFor([&] { return !rec().events().empty(); }));
    shelltest::spin(300); // no frames while unfocused
    window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return rec().events().size() >= 4; }));
    // Waiting for an "update" after the focus pair shows that frames resume.
    ASSERT_TRUE(waitFor([&] { return rec().log.back() == "update"; }));

    EXPECT_EQ(rec().events(), (Events{"focusChanged 0", "setActive 0", "focusChanged 1", "setActive 1"}));
    const Events& log = rec().log;
    const auto out = std::find(log.begin(), log.end(), "setActive 0");
    const auto in = std::find(log.begin(), log.end(), "focusChanged 1");
    // No frame may run between losing activity and regaining focus.
    EXPECT_EQ(std::count(out, in, std::string("update")), 0);
}

// X's stacking order of the root's children, bottom first.
std::vector<Window> stacking()
{
    // A separate Xlib connection to DISPLAY, the private server, independent of Qt's own
    // connection.
    Display* d = XOpenDisplay(nullptr);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    // XQueryTree lists the root's children bottom first, so a later index means higher in the
    // stack.
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
    std::vector<Window> r(children, children + n);
    XFree(children);
    XCloseDisplay(d);
    return r;
}

TEST_F(WindowTest, LaunchRaisesTheRunningWindowAndCreatesNothing)
{
    const QString name = "com.velmora.shelltest.launch";
    // The service registers under this name on the session bus, where gdbus reaches it.
    createApplication(new MyApplicationService(name));
    open();
    QWidget cover;
    cover.setGeometry(window->geometry());
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    auto above = [&] {
        const std::vector<Window> s = stacking();
        const auto ours = std::find(s.begin(), s.end(), Window(window->winId()));
        const auto theirs = std::find(s.begin(), s.end(), Window(cover.winId()));
        // Both windows must be found; ours above the cover means a later position in the list.
        return ours != s.end() && theirs != s.end() && ours > theirs;
    };
    // The cover was shown last, so at first it lies on top of the game window.
    ASSERT_FALSE(above());
    const int topLevels = QApplication::topLevelWidgets().size();

    runAlongside("gdbus", {"call", "--session", "--dest", name, "--object-path", MApplicationService::OBJECT_PATH,
                           "--method", "com.velmora.ApplicationService.launch"});
    EXPECT_TRUE(waitFor(above));
    // Launching must raise the existing window, not create another top-level widget.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), topLevels);
    // The test deletes the service it handed to createApplication.
    delete app->applicationService();
}

TEST_F(WindowTest, LauncherHandsUrlsToTheDesktop)
{
    createApplication();
    QTextBrowser handler; // any object with a slot taking the URL stands in for a browser
    // Qt routes URLs with this scheme to the handler's setSource slot instead of a real browser.
    QDesktopServices::setUrlHandler("zelq-test", &handler, "setSource");
    pf::Launcher launcher;
    EXPECT_TRUE(launcher.openURL("zelq-test://levels/42?x=1"));
    EXPECT_EQ(handler.source(), QUrl("zelq-test://levels/42?x=1"));
    // A malformed URL makes openURL return false.
    EXPECT_FALSE(launcher.openURL("http://[not a url"));
    // The registration is removed before the handler goes out of scope.
    QDesktopServices::unsetUrlHandler("zelq-test");
}

} // namespace
