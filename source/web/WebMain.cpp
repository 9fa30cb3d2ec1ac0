// The browser's program: the game on a canvas, one frame per animation frame of the page.
// The game's data is preloaded into /data; writable data lives in /appdata.
#include "ErrorScreen.h"
#include "GameApp.h"
#include "QtOSInterface.h"
#include <framework/App>
#include <framework/AppConfig>
#include <gr/GLES2_Context>
#include <hgr/DefaultResourceManager>
#include <io/AppDataInputStream>
#include <io/AppDataOutputStream>
#include <lang/Exception>
#include <lang/Throwable>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <cstdio>
#include <exception>
#include <sys/stat.h>
#include <vector>

namespace
{

const char* const DATA_DIRECTORY = "/data";
const char* const APP_DATA_DIRECTORY = "/appdata";
// Upper bound of one frame's time: a 2 s pause of the tab gives dt 0.1, not 2.
const float MAX_FRAME_TIME = 0.1f;

// The running game. Owned by the main thread, the page's only one; lives until the page goes.
struct WebGame
{
    QtOSInterface os;
    lang::Ptr<gr::Context> context;
    lang::Ptr<hgr::DefaultResourceManager> resourceManager;
    framework::App* app = nullptr;
    double lastTime = 0;
    int frames = 0;
    // A non-empty errorTitle stops the game: every later frame only draws the error screen, and
    // showError keeps the first error it gets.
    lang::String errorTitle;
    lang::String errorText;
    // The error screen's pixels, rendered once at the context's size and reused on each frame.
    std::vector<unsigned char> errorPixels;
};

// The main-loop callback takes no arguments, so frame reaches the game through this pointer, which
// main sets first.
WebGame* s_game = nullptr;

void showError(WebGame& game, const lang::String& title, const lang::String& text)
{
    if (!game.errorTitle.empty())
        return;
    game.errorTitle = title;
    game.errorText = ErrorScreen::explained(text);
    std::fprintf(stderr, "%s%s\n", title == GameApp::START_UP_FAILED_TITLE ? "skyfowl: start-up failed: " : "EXCEPTION: ",
                 game.errorText.c_str());
    // The app has already failed and may throw again, so deactivating it is guarded; the error
    // already recorded stays the one shown.
    try
    {
        if (game.app)
            game.app->setActive(false);
    }
    catch (const lang::Throwable&)
    {
        // The game is over already.
    }
}

void drawErrorScreen(WebGame& game)
{
    gr::GLES2_Context* context = dynamic_cast<gr::GLES2_Context*>(game.context.ptr());
    if (!context)
        return;
    if (game.errorPixels.empty())
        ErrorScreen::render(game.errorTitle, game.errorText, context->width(), context->height(), game.errorPixels);
    context->clear(0xff000000u, true, true, true);
    context->drawScreenImage(game.errorPixels.data(), context->width(), context->height());
    context->present();
}

void frame()
{
    WebGame& game = *s_game;
    if (!game.errorTitle.empty())
    {
        drawErrorScreen(game);
        return;
    }
    try
    {
        const double now = emscripten_get_now();
        // emscripten_get_now counts milliseconds: 16.7 ms between frames gives dt 0.0167. lastTime
        // moves on before the canRender check, so time spent unable to render is dropped rather
        // than arriving as one long frame.
        float dt = float((now - game.lastTime) * 0.001);
        game.lastTime = now;
        dt = dt > 0.f ? (dt > MAX_FRAME_TIME ? MAX_FRAME_TIME : dt) : 0.f;
        if (!game.context->canRender())
            return;
        game.context->setTime(game.context->time() + dt);
        game.app->update(game.context, dt);
    }
    catch (const lang::Throwable& e)
    {
        // The exception goes to the app's fail, whose title and text, read just below, drive the
        // error screen.
        game.app->fail(GameApp::SCRIPT_ERROR_TITLE, e.getMessage());
    }
    catch (const std::exception& e)
    {
        game.app->fail(GameApp::SCRIPT_ERROR_TITLE, lang::String(e.what()));
    }
    if (game.app->failed())
        showError(game, game.app->failureTitle(), game.app->failureText());
    // Frames skipped by canRender never get here; the first counted frame sets Module.firstFrameMs
    // for the page.
    if (++game.frames == 1)
        EM_ASM({ Module.firstFrameMs = performance.now(); });
}

// With a canvas the error screen tells it (and standard error once); without, standard error.
int startUpFailed(WebGame& game, const lang::String& message)
{
    if (!game.context)
    {
        std::fprintf(stderr, "skyfowl: start-up failed: %s\n", message.c_str());
        return 1;
    }
    showError(game, GameApp::START_UP_FAILED_TITLE, message);
    // With fps 0 the browser's animation frames drive frame, which now only redraws the error;
    // main returns 0 while the page keeps running.
    emscripten_set_main_loop(frame, 0, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Static so that the game outlives main, which returns while the main loop goes on.
    static WebGame game;
    s_game = &game;
    lang::Array<lang::String>& arguments = game.os.arguments();
    for (int i = 0; i < argc; ++i)
        arguments.add(lang::String(argv[i] ? argv[i] : ""));
    try
    {
        framework::AppConfig config;
        // Defaults that configureApp may change before the canvas and the context take their size.
        config.width = 800;
        config.height = 480;
        config.orientation = 0;
        framework::configureApp(config, game.os);

        mkdir(APP_DATA_DIRECTORY, 0700);
        io::AppDataInputStream::setRootPath(APP_DATA_DIRECTORY);
        io::AppDataOutputStream::setRootPath(APP_DATA_DIRECTORY);
        game.os.setDataDirectoryOverride(DATA_DIRECTORY);

        emscripten_set_canvas_element_size("#canvas", config.width, config.height);
        // The window arguments are not used by the browser's EGL: it draws on Module.canvas.
        game.context = new gr::GLES2_Context(config.width, config.height, config.orientation, 0, nullptr);
        game.resourceManager = new hgr::DefaultResourceManager(game.context);
        hgr::ResourceManager::setCurrent(game.resourceManager);
        // A null app becomes an exception, which the handlers below treat as a start-up failure.
        game.app = framework::createApp(game.os, game.context);
        if (!game.app)
            throw lang::Exception("Creating app failed");
        // An app that failed while starting still gets the main loop, which then shows its error
        // screen.
        if (game.app->failed())
            showError(game, game.app->failureTitle(), game.app->failureText());
        else
        {
            game.app->focusChanged(true);
            game.app->setActive(true);
        }
    }
    catch (const lang::Throwable& e)
    {
        return startUpFailed(game, e.getMessage());
    }
    catch (const std::exception& e)
    {
        return startUpFailed(game, lang::String(e.what()));
    }
    catch (...)
    {
        return startUpFailed(game, "an unknown exception");
    }
    // The clock starts here, so the first frame's dt covers only the wait for that frame.
    game.lastTime = emscripten_get_now();
    emscripten_set_main_loop(frame, 0, 0);
    return 0;
}
