// The whole program (runProgram, as main runs it) with a recording application: how the frame
// loop ends and what the process reports.
#include "Program.h"
#include "shell_support.h"
#include <QImage>
#include <QX11Info>
#include <gtest/gtest.h>
#include <lang/Exception>
#include <memory>
#include <string>
#include <vector>
// Xlib last: its macros (None, Bool, ...) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{

using shelltest::RecordingApp;

// Each test runs the whole program against a private X display, with a temporary directory holding
// its app data and screenshots.
class ProgramTest : public testing::Test
{
protected:
    std::unique_ptr<shelltest::PrivateDisplay> x;
    std::string dir;
    std::vector<std::string> args;

    void SetUp() override
    {
        REQUIRE_SERVICES();
        x.reset(new shelltest::PrivateDisplay);
        ASSERT_TRUE(x->ok());
        dir = shelltest::tempDirectory();
        args = {"it_shell", "--window", "320x240", "--appdata", dir + "/appdata"};
    }

    void TearDown() override
    {
        // Clears the per-test app hook, so a lambda capturing a finished test's locals never
        // reaches the next run.
        shelltest::appSetup() = nullptr;
        x.reset();
        // dir stays empty when SetUp returned before creating it.
        if (!dir.empty())
            std::system(("rm -rf " + dir).c_str());
    }

    // Builds a null-terminated argv from the strings' own buffers, like main's. args is a member,
    // so the buffers outlive the call.
    int run(shelltest::AppHooksFactory hooks = shelltest::recordingHooks)
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return runProgram(int(args.size()), argv.data(), hooks());
    }
};


TEST_F(ProgramTest, AnExceptionInAFrameIsShownUntilTheRunEndsAndEndsThroughTheNormalShutdown)
{
    int frames = 0;
    shelltest::appSetup() = [&](RecordingApp& app) {
        // Records the last frame reached, which shows whether any frame ran after the throw.
        app.onFrame = [&](RecordingApp&, int frame) {
            frames = frame;
            if (frame == 3)
                throw lang::Exception(lang::Format("boom at frame {0} (with errno 2)", frame));
        };
    };
    // The error screen stays until the player quits; a run of frames ends after its frames.
    args.insert(args.end(), {"--frames", "6", "--screenshot", dir + "/error.png"});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = run();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(code, 1) << "a failure is not reported as success";
    EXPECT_EQ("", out);
    EXPECT_EQ("EXCEPTION: boom at frame 3 (with errno 2 (No such file or directory))\n", err)
        << "the error once, nothing after it";
    EXPECT_EQ(frames, 3) << "no frame of the game after the exception";
    QImage shot(QString::fromStdString(dir + "/error.png"));
    ASSERT_FALSE(shot.isNull()) << "the error screen is the last frame";
    // Counts pixels brighter than grey 160. More than 200 of them is taken as text drawn on the
    // error screen.
    int light = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            light += qGray(shot.pixel(x, y)) > 160;
    EXPECT_GT(light, 200) << "text is drawn on the error screen";
    // The app was destroyed and the singleton cleared, so the failure still went through the
    // normal shutdown.
    EXPECT_TRUE(RecordingApp::s_destroyed);
    EXPECT_EQ(framework::App::instance(), nullptr);
}

TEST_F(ProgramTest, TheAppsQuitRequestEndsWithSuccess)
{
    shelltest::appSetup() = [](RecordingApp& app) {
        app.onFrame = [](RecordingApp& a, int frame) {
            if (frame == 2)
                a.exit(0);
        };
    };
    // exit(0) during frame 2 makes runProgram return that code.
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(RecordingApp::s_destroyed);
}

TEST_F(ProgramTest, ClosingTheWindowShutsDownNormally)
{
    int frames = 0;
    shelltest::appSetup() = [&](RecordingApp& app) {
        app.onFrame = [&](RecordingApp&, int frame) {
            frames = frame;
            if (frame != 3)
                return;
            // What a window manager sends when the user closes the window.
            Display* d = XOpenDisplay(nullptr);
            XEvent e = {};
            e.xclient.type = ClientMessage;
            e.xclient.window = MainWindow::mainWindow()->winId();
            e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            // Under the ICCCM WM_PROTOCOLS convention, the first data word names the protocol,
            // WM_DELETE_WINDOW.
            e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
            XCloseDisplay(d);
        };
    };
    EXPECT_EQ(run(), 0);
    // At least 3, since frames may run before the event is handled.
    EXPECT_GE(frames, 3);
    EXPECT_TRUE(RecordingApp::s_destroyed);
    EXPECT_EQ(MainWindow::mainWindow(), nullptr);
}

// A factory that yields no app, which drives the start-up failure path.
framework::App* createNothing(framework::OSInterface&, gr::Context*)
{
    return nullptr;
}

AppHooks nullAppHooks()
{
    // Keeps the recording configuration and changes only the app factory.
    return AppHooks{&shelltest::configureRecording, &createNothing};
}

TEST_F(ProgramTest, AnAppThatCannotBeCreatedEndsStartUpWithOneLine)
{
    testing::internal::CaptureStderr();
    const int code = run(nullAppHooks);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    // A start-up failure prints exactly one line to stderr and exits with 1.
    EXPECT_EQ(err, "skyfowl: start-up failed: Creating app failed\n");
}

} // namespace
