#include "Program.h"
#include "BackupService.h"
#include "InputRecording.h"
#include "MApplication.h"
#include "MyApplicationService.h"
#include "QuitSignals.h"
#include "StarterGame.h"
#include <framework/AppConfig>
#include <gr/GraphicsException>
#include <lang/Throwable>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <sys/stat.h>

namespace
{

// Qt's platform plugin aborts the process when it finds no display; say what is missing instead.
// The connection stays open until Qt has its own: a bare X server (Xvfb) resets when its last
// client leaves, and would refuse Qt's connection while it does.
Display* openDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
    {
        std::fprintf(stderr, "skyfowl: no X display: DISPLAY is not set\n");
        return nullptr;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        std::fprintf(stderr, "skyfowl: cannot open the X display '%s'\n", name);
    return display;
}

// A start-up failure is told in one line: a message of several lines (a shader compiler's log)
// has its line breaks shown as " | ".
std::string oneLine(const lang::String& message)
{
    std::string text;
    for (const char* c = message.c_str(); *c; ++c)
    {
        if (*c == '\n' || *c == '\r')
        {
            while (c[1] == '\n' || c[1] == '\r')
                ++c;
            if (c[1])
                text += " | ";
        }
        else
        {
            text += *c;
        }
    }
    return text;
}

} // namespace

int runProgram(int argc, char** argv, const AppHooks& hooks)
{
    ProgramOptions options;
    lang::String error;
    if (!ProgramOptions::parse(argc, argv, &options, &error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (options.help)
    {
        std::fputs(ProgramOptions::usage(), stdout);
        return 0;
    }
    if (!options.newGame.empty())
        return writeStarterGame(options.newGame);
    struct stat st;
    if (!options.gamePath.empty())
    {
        // A folder is the data; a bundle index stands for the folder it indexes.
        const std::string path = options.gamePath.c_str();
        const size_t slash = path.rfind('/');
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        if (stat(path.c_str(), &st) != 0)
        {
            std::fprintf(stderr, "skyfowl: %s: not found\n", path.c_str());
            return 2;
        }
        if (S_ISDIR(st.st_mode))
            options.dataDirectory = options.gamePath;
        else if (base == "bundleIndex.idx")
            options.dataDirectory = slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str();
        else
        {
            std::fprintf(stderr, "skyfowl: %s is neither a game's data folder nor its bundle index (bundleIndex.idx)\n",
                         path.c_str());
            return 2;
        }
    }
    if (!options.dataDirectory.empty() && (stat(options.dataDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    {
        std::fprintf(stderr, "skyfowl: --data: %s is not a directory\n", options.dataDirectory.c_str());
        return 2;
    }
    if (!options.replay.empty())
    {
        // A recording that cannot be replayed is a bad command line, told before any window.
        try
        {
            const InputReplay replay = InputReplay::load(options.replay);
            if (options.windowed() &&
                (options.windowWidth != replay.width() || options.windowHeight != replay.height()))
            {
                std::fprintf(stderr, "skyfowl: --window %dx%d: %s was recorded in a window of %dx%d\n",
                             options.windowWidth, options.windowHeight, options.replay.c_str(), replay.width(),
                             replay.height());
                return 2;
            }
            options.windowWidth = replay.width();
            options.windowHeight = replay.height();
        }
        catch (const RecordingException& e)
        {
            std::fprintf(stderr, "skyfowl: %s\n", e.getMessage().c_str());
            return 2;
        }
    }
    Display* display = openDisplay();
    if (!display)
        return 1;

    // The surface is EGL on an X11 window, whatever the desktop session prefers. Qt draws
    // nothing with OpenGL itself: without its GLX integration the GL driver is not loaded a
    // second time at start (unless the player asks for one).
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("EGL_PLATFORM", "x11", 1);
    setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    QCoreApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents);

    QtOSInterface os;
    framework::AppConfig config;
    hooks.configureApp(config, os);

    // Lives as long as the process: the bus may still refer to it while the application ends.
    MyApplicationService* service =
        new MyApplicationService(QString::fromLatin1(config.serviceName.c_str(), config.serviceName.length()));
    MApplication app(argc, argv, service);
    XCloseDisplay(display);
    new BackupService(&app, config.serviceName);
    // Outlives the window: a signal during shutdown must not cut it short.
    QuitSignals quitSignals;

    int result = 0;
    bool failed = false;
    try
    {
        MainWindow window(argc, argv, hooks, options);
        if (options.windowed())
            window.show();
        else
            window.showFullScreen();
        result = app.exec();
        failed = window.failed();
        if (!window.endRecording())
            failed = true;
        if (!options.screenshot.empty() && !window.saveScreenshot(options.screenshot))
        {
            std::fprintf(stderr, "skyfowl: cannot write the screenshot %s\n", options.screenshot.c_str());
            failed = true;
        }
    }
    catch (const RecordingException& e)
    {
        std::fprintf(stderr, "skyfowl: %s\n", e.getMessage().c_str());
        return 2;
    }
    catch (const SurfaceException& e)
    {
        std::fprintf(stderr, "skyfowl: no usable OpenGL ES 2.0 surface through EGL: %s\n",
                     oneLine(e.getMessage()).c_str());
        return 1;
    }
    catch (const lang::Throwable& e)
    {
        std::fprintf(stderr, "skyfowl: start-up failed: %s\n", oneLine(e.getMessage()).c_str());
        return 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "skyfowl: start-up failed: %s\n", oneLine(e.what()).c_str());
        return 1;
    }
    // exec() reports success whatever ended the loop; an exception in a frame is a failure.
    return failed ? 1 : result;
}
