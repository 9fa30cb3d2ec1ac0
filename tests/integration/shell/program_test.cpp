// The whole program (runProgram, as main runs it) with a recording application: how the frame
// loop ends and what the process reports.
#include "Program.h"
#include "shell_support.h"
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
        shelltest::appSetup() = nullptr;
        x.reset();
        if (!dir.empty())
            std::system(("rm -rf " + dir).c_str());
    }

    int run(shelltest::AppHooksFactory hooks = shelltest::recordingHooks)
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return runProgram(int(args.size()), argv.data(), hooks());
    }
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(ProgramTest, AnExceptionInAFramePrintsOneLineAndEndsThroughTheNormalShutdown)
{
    int frames = 0;
    shelltest::appSetup() = [&](RecordingApp& app) {
        app.onFrame = [&](RecordingApp&, int frame) {
            frames = frame;
            if (frame == 3)
                throw lang::Exception(lang::Format("boom at frame {0}", frame));
        };
    };
    testing::internal::CaptureStdout();
    const int code = run();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(code, 1) << "a failure is not reported as success";
    EXPECT_EQ(count(out, "EXCEPTION: "), 1u) << out;
    EXPECT_NE(out.find("EXCEPTION: boom at frame 3\n"), std::string::npos) << out;
    EXPECT_EQ(frames, 3) << "no frame after the exception";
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
            e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
            XCloseDisplay(d);
        };
    };
    EXPECT_EQ(run(), 0);
    EXPECT_GE(frames, 3);
    EXPECT_TRUE(RecordingApp::s_destroyed);
    EXPECT_EQ(MainWindow::mainWindow(), nullptr);
}

framework::App* createNothing(framework::OSInterface&, gr::Context*)
{
    return nullptr;
}

AppHooks nullAppHooks()
{
    return AppHooks{&shelltest::configureRecording, &createNothing};
}

TEST_F(ProgramTest, AnAppThatCannotBeCreatedEndsStartUpWithOneLine)
{
    testing::internal::CaptureStderr();
    const int code = run(nullAppHooks);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "skyfowl: start-up failed: Creating app failed\n");
}

} // namespace
