#include "MainWindow.h"
#include "AppDataDirectory.h"
#include "BuildTree.h"
#include "DataWatcher.h"
#include "ErrorScreen.h"
#include "GameApp.h"
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QTouchEvent>
#include <QX11Info>
#include <framework/App>
#include <framework/AppConfig>
#include <gr/GLES2_Context>
#include <io/AppDataInputStream>
#include <io/AppDataOutputStream>
#include <lang/Exception>
#include <lang/TempMemoryStack>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace
{

MainWindow* s_mainWindow = nullptr;

const float MAX_FRAME_TIME = 0.1f;

} // namespace

AppHooks AppHooks::game()
{
    return AppHooks{&framework::configureApp, &framework::createApp};
}

MainWindow::MainWindow(int argc, char** argv) : MainWindow(argc, argv, AppHooks::game(), ProgramOptions())
{
}

MainWindow::MainWindow(int argc, char** argv, const AppHooks& hooks, const ProgramOptions& options)
    : QMainWindow(nullptr), m_app(nullptr), m_timer(nullptr), m_options(options), m_hooks(hooks), m_watcher(nullptr),
      m_frames(0), m_failed(false),
      m_hasPrimaryTouch(false), m_primaryTouch(0), m_choosePrimaryTouch(false), m_keyOfScanCode()
{
    s_mainWindow = this;
    try
    {
        construct(argc, argv);
    }
    catch (...)
    {
        shutdown();
        throw;
    }
}

MainWindow::~MainWindow()
{
    shutdown();
}

MainWindow* MainWindow::mainWindow()
{
    return s_mainWindow;
}

void MainWindow::construct(int argc, char** argv)
{
    // The arguments are recorded for the game, as given.
    lang::Array<lang::String> args;
    for (int i = 0; i < argc; ++i)
        args.add(lang::String(argv[i] ? argv[i] : ""));
    lang::Array<lang::String>& recorded = m_osInterface.arguments();
    recorded.resize(argc);
    for (int i = 0; i < argc; ++i)
        recorded[i] = args[i];

    framework::AppConfig config;
    config.width = 800;
    config.height = 480;
    config.fullscreen = true;
    config.orientation = 0;
    m_hooks.configureApp(config, m_osInterface);
    if (m_options.windowed())
    {
        config.fullscreen = false;
        config.width = m_options.windowWidth;
        config.height = m_options.windowHeight;
    }

    int width = config.width;
    int height = config.height;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (config.fullscreen && screen)
    {
        width = screen->geometry().width();
        height = screen->geometry().height();
    }
    if (!config.showCursor)
        setCursor(Qt::BlankCursor);

    setGeometry(0, 0, width, height);
    if (!config.fullscreen)
        setFixedSize(width, height); // the surface keeps the size the game was given
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);

    const lang::String preferred = m_options.appDataDirectory.empty()
                                       ? installedAppDataDirectory(config.serviceName)
                                       : m_options.appDataDirectory;
    lang::String notice;
    m_appDataDirectory = usableAppDataDirectory(preferred, &notice);
    if (!notice.empty())
        std::fprintf(stderr, "%s\n", notice.c_str());
    io::AppDataInputStream::setRootPath(m_appDataDirectory);
    io::AppDataOutputStream::setRootPath(m_appDataDirectory);
    m_osInterface.setDataDirectoryOverride(m_options.dataDirectory);
    if (runsFromBuildTree())
        m_osInterface.setDemoDataDirectory(ZELQ_DEMO_DATA_DIR);

    gr::GLES2_Context* context = nullptr;
    try
    {
        context = new gr::GLES2_Context(width, height, config.orientation, winId(), QX11Info::display());
    }
    catch (const gr::GraphicsException& e)
    {
        // Told apart from the graphics failures of the game's start-up (a shader, a texture).
        throw SurfaceException(lang::Format("{0}", e.getMessage()));
    }
    m_context = context;
    context->setFrameCapture(!m_options.screenshot.empty());
    // A fixed frame time means nobody is pacing by the clock (reproducible, headless runs):
    // frames run back to back instead of waiting for the display.
    if (m_options.fixedDt >= 0.f)
        context->setSwapInterval(0);
    m_resourceManager = new hgr::DefaultResourceManager(m_context);
    hgr::ResourceManager::setCurrent(m_resourceManager);

    // Before the game starts: a refused replay must leave the saved files as they were.
    if (!m_options.replay.empty() || !m_options.record.empty())
    {
        const lang::String version =
            dataFolderVersion(m_osInterface.dataDirectory(GameApp::configuredDataPath()));
        if (!m_options.replay.empty())
        {
            m_replay.reset(new InputReplay(InputReplay::load(m_options.replay)));
            m_replay->checkDataVersion(version);
        }
        if (!m_options.record.empty())
            m_recorder.reset(new InputRecorder(m_options.record, version, width, height));
    }

    const lang::String dataDirectory = m_osInterface.dataDirectory(GameApp::configuredDataPath());
    m_app = m_hooks.createApp(m_osInterface, m_context);
    if (!m_app)
        throw lang::Exception("Creating app failed");

    m_lastTime = QTime::currentTime();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &MainWindow::updateApp);
    m_timer->start(0);

    if (m_options.watch)
    {
        m_watcher = new DataWatcher(QString::fromUtf8(dataDirectory.c_str()), this);
        connect(m_watcher, &DataWatcher::changed, this, &MainWindow::dataChanged);
    }
    startApp();
}

void MainWindow::startApp()
{
    if (m_app->failed())
    {
        showError(m_app->failureTitle(), m_app->failureText());
        return;
    }
    // The first focus already reaches the scripts ("gameResumed"): its errors are shown too.
    guarded([this] {
        m_app->focusChanged(true);
        m_app->setActive(true);
    });
}

void MainWindow::dataChanged(const QStringList& paths)
{
    // Level files are read when a level starts (and the editor saves into levels/ as it runs);
    // editors' own files are not the game's.
    QStringList game;
    for (const QString& path : paths)
    {
        const QString name = path.section('/', -1);
        if (path == "levels" || path.startsWith("levels/") || name.startsWith('.') || name.endsWith('~') ||
            name.endsWith(".swp"))
            continue;
        game << path;
    }
    if (game.isEmpty())
        return;
    reloadGame((game.size() == 1 ? game.first() : game.first() + QString(" and %1 more").arg(game.size() - 1)) +
               " changed");
}

void MainWindow::reloadGame(const QString& what)
{
    // A recording is of one game: a reload in it could not be replayed.
    if (m_replay || m_recorder)
        return;
    QElapsedTimer clock;
    clock.start();
    if (m_app && !m_failed)
    {
        try
        {
            m_app->setActive(false);
        }
        catch (const lang::Throwable&)
        {
            // The game goes anyway; its settings are saved as it goes.
        }
    }
    // The game that goes saves the settings (a game that never started saves nothing), then
    // the textures and shaders it read go with it, so that the new game reads the files anew.
    delete m_app;
    m_app = nullptr;
    hgr::ResourceManager::setCurrent(nullptr);
    m_resourceManager = new hgr::DefaultResourceManager(m_context);
    hgr::ResourceManager::setCurrent(m_resourceManager);

    m_failed = false;
    m_errorTitle = lang::String();
    m_errorText = lang::String();
    m_hasPrimaryTouch = false;
    m_choosePrimaryTouch = false;
    std::memset(m_keyOfScanCode, 0, sizeof(m_keyOfScanCode));
    try
    {
        framework::AppConfig config;
        m_hooks.configureApp(config, m_osInterface);
        m_app = m_hooks.createApp(m_osInterface, m_context);
        if (!m_app)
            throw lang::Exception("Creating app failed");
    }
    catch (const lang::Throwable& e)
    {
        showError(GameApp::START_UP_FAILED_TITLE, e.getMessage());
    }
    if (m_app)
        startApp();
    if (m_timer && !showsError())
        m_timer->start(0);
    std::fprintf(stderr, "skyfowl: reloaded (%s)%s in %lld ms\n", what.toUtf8().constData(),
                 showsError() ? ", failed," : "", static_cast<long long>(clock.elapsed()));
    std::fflush(stderr);
}

// In reverse: the application (with its device objects) before the context that made them.
void MainWindow::shutdown()
{
    if (m_timer)
        m_timer->stop();
    m_resourceManager = nullptr;
    m_recorder.reset();
    delete m_app;
    m_app = nullptr;
    io::AppDataInputStream::setRootPath("");
    io::AppDataOutputStream::setRootPath("");
    // The current manager holds the context: both go before the context is released, and the
    // manager again after it, in case the context's end asked for one.
    hgr::ResourceManager::setCurrent(nullptr);
    m_context = nullptr;
    hgr::ResourceManager::setCurrent(nullptr);
    lang::TempMemoryStack::destroy();
    if (s_mainWindow == this)
        s_mainWindow = nullptr;
}

float MainWindow::clampFrameTime(float seconds)
{
    if (!(seconds > 0.f))
        return 0.f;
    return seconds > MAX_FRAME_TIME ? MAX_FRAME_TIME : seconds;
}

int MainWindow::keyCode(int qtKey)
{
    switch (qtKey)
    {
    case Qt::Key_VolumeDown:
    case Qt::Key_Minus:
        return framework::KEY_VOLUME_DOWN;
    case Qt::Key_VolumeUp:
    case Qt::Key_Plus:
        return framework::KEY_VOLUME_UP;
    case Qt::Key_Escape:
        return framework::KEY_BACK;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        return framework::KEY_MENU;
    default:
        return framework::KEY_NONE;
    }
}

bool MainWindow::endRecording()
{
    if (!m_recorder)
        return true;
    try
    {
        m_recorder->close();
    }
    catch (const RecordingException& e)
    {
        std::fprintf(stderr, "skyfowl: %s\n", e.getMessage().c_str());
        return false;
    }
    return true;
}

bool MainWindow::lastFrame() const
{
    return (m_options.frames > 0 && m_frames >= m_options.frames) || (m_replay && m_frames >= m_replay->frames());
}

void MainWindow::quitFailed()
{
    if (m_timer)
        m_timer->stop();
    QCoreApplication::exit(1);
}

void MainWindow::showError(const lang::String& title, const lang::String& text)
{
    if (showsError())
        return;
    m_failed = true;
    m_errorTitle = title;
    m_errorText = ErrorScreen::explained(text);
    if (title == GameApp::START_UP_FAILED_TITLE)
        std::fprintf(stderr, "skyfowl: start-up failed: %s\n", m_errorText.c_str());
    else
        std::fprintf(stderr, "EXCEPTION: %s\n", m_errorText.c_str());
    std::fflush(stderr);
    // Sound and input stop with the game; the screen stays until the player has read it.
    try
    {
        if (m_app)
            m_app->setActive(false);
    }
    catch (const lang::Throwable&)
    {
        // The game is over already; what stopping it says adds nothing.
    }
    if (m_timer)
        m_timer->start(m_options.frames > 0 ? 0 : 100);
}

void MainWindow::drawErrorScreen()
{
    gr::GLES2_Context* context = dynamic_cast<gr::GLES2_Context*>(m_context.ptr());
    if (!context)
        return;
    std::vector<unsigned char> rgba;
    ErrorScreen::render(m_errorTitle, m_errorText, context->width(), context->height(), rgba);
    context->clear(0xff000000u, true, true, true);
    context->drawScreenImage(rgba.data(), context->width(), context->height());
    context->present();
}

// Every call into the application from the event loop: an exception must not unwind through
// Qt, so it ends the game the way a failing frame does.
template <class F>
void MainWindow::guarded(F f)
{
    if (m_failed || !m_app)
        return;
    try
    {
        f();
    }
    catch (const lang::Throwable& e)
    {
        m_app->fail(GameApp::SCRIPT_ERROR_TITLE, e.getMessage());
    }
    catch (const std::exception& e)
    {
        m_app->fail(GameApp::SCRIPT_ERROR_TITLE, lang::String(e.what()));
    }
    catch (...)
    {
        m_app->fail(GameApp::SCRIPT_ERROR_TITLE, "unknown exception from the frame loop");
    }
    if (m_app->failed())
        showError(m_app->failureTitle(), m_app->failureText());
}

void MainWindow::updateApp()
{
    if (showsError())
    {
        try
        {
            drawErrorScreen();
        }
        catch (const lang::Throwable&)
        {
            // Nothing more can be shown; standard error has the text.
        }
        // A replayed run that failed fails again at the same frame and shows it to its end.
        InputEvent ignored;
        while (m_replay && m_replay->next(m_frames, &ignored))
        {
        }
        ++m_frames;
        if (lastFrame())
            quitFailed();
        return;
    }
    guarded([this] {
        // Events between frames (NFC) may have ended the game already.
        if (m_app->quitRequested())
        {
            m_timer->stop();
            QCoreApplication::exit(m_app->exitCode());
            return;
        }
        if (m_replay && m_frames >= m_replay->frames())
        {
            m_timer->stop();
            QCoreApplication::exit(0);
            return;
        }
        if (!m_context->canRender())
            return;
        const float dt = frameTime();
        if (m_app->failed() || m_app->quitRequested())
            return; // a replayed input ended the game before this frame
        if (m_recorder)
        {
            InputEvent e;
            e.frame = m_frames;
            e.kind = InputEvent::DT;
            e.dt = dt;
            m_recorder->record(e);
        }
        m_context->setTime(m_context->time() + dt);
        m_app->update(m_context, dt);
        ++m_frames;

        if (m_app->quitRequested() || lastFrame())
        {
            m_timer->stop();
            QCoreApplication::exit(m_app->quitRequested() ? m_app->exitCode() : 0);
        }
    });
}

float MainWindow::frameTime()
{
    const QTime now = QTime::currentTime();
    const int ms = m_lastTime.msecsTo(now);
    m_lastTime = now;
    if (m_replay)
    {
        // The inputs that came before this frame, then its time.
        InputEvent e;
        while (m_replay->next(m_frames, &e))
        {
            if (e.kind == InputEvent::DT)
                return e.dt;
            deliver(e);
            if (m_app->failed() || m_app->quitRequested())
                return 0.f;
        }
        return 0.f;
    }
    return clampFrameTime(m_options.fixedDt >= 0.f ? m_options.fixedDt : float(ms) * 0.001f);
}

void MainWindow::backUpHandler()
{
    if (m_timer)
        m_timer->stop();
    QCoreApplication::quit();
}

bool MainWindow::event(QEvent* e)
{
    switch (e->type())
    {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        if (!m_replay)
            guarded([this, e] { handleTouch(e); });
        e->accept();
        return true;
    case QEvent::TouchCancel:
        if (!m_replay)
            guarded([this] { deliver(InputEvent{m_frames, InputEvent::CANCEL, {}, 0.f}); });
        e->accept();
        return true;
    case QEvent::Paint:
        return true; // EGL owns the surface (QMainWindow would paint its layout over it)
    default:
        break;
    }
    return QMainWindow::event(e);
}

void MainWindow::handleTouch(QEvent* e)
{
    const QList<QTouchEvent::TouchPoint>& points = static_cast<QTouchEvent*>(e)->touchPoints();
    if (e->type() == QEvent::TouchBegin)
        deliver(InputEvent{m_frames, InputEvent::TOUCHES, {}, 0.f});
    for (const QTouchEvent::TouchPoint& p : points)
    {
        InputEvent event{m_frames, InputEvent::DT, {p.id(), int(p.pos().x()), int(p.pos().y())}, 0.f};
        switch (p.state())
        {
        case Qt::TouchPointPressed:
            event.kind = InputEvent::PRESS;
            break;
        case Qt::TouchPointMoved:
            event.kind = InputEvent::MOVE;
            break;
        case Qt::TouchPointReleased:
            event.kind = InputEvent::RELEASE;
            break;
        default:
            continue;
        }
        deliver(event);
        if (m_failed || m_app->failed())
            return;
    }
}

void MainWindow::deliver(InputEvent event)
{
    event.frame = m_frames;
    if (m_recorder)
        m_recorder->record(event);
    framework::App* app = m_app;
    const int id = event.values[0];
    const int x = event.values[1];
    const int y = event.values[2];
    const framework::TouchEvent touch(id, x, y);
    const bool primary = m_hasPrimaryTouch && id == m_primaryTouch;
    if (event.kind != InputEvent::PRESS)
        m_choosePrimaryTouch = false;
    switch (event.kind)
    {
    case InputEvent::TOUCHES:
        // The primary point is the first finger of a touch sequence; it stays primary until lifted.
        m_hasPrimaryTouch = false;
        m_choosePrimaryTouch = true;
        break;
    case InputEvent::PRESS:
        if (m_choosePrimaryTouch)
        {
            m_choosePrimaryTouch = false;
            m_hasPrimaryTouch = true;
            m_primaryTouch = id;
        }
        app->touchBegan(touch);
        if (m_hasPrimaryTouch && id == m_primaryTouch && !app->isKeyDown(framework::KEY_LBUTTON))
        {
            app->pointerMoved(x, y);
            app->keyDown(framework::KEY_LBUTTON);
            app->setKeyDown(framework::KEY_LBUTTON, true);
        }
        break;
    case InputEvent::MOVE:
        app->touchMoved(touch);
        if (primary)
            app->pointerMoved(x, y);
        break;
    case InputEvent::RELEASE:
        app->touchEnded(touch);
        if (primary)
        {
            m_hasPrimaryTouch = false;
            if (app->isKeyDown(framework::KEY_LBUTTON))
            {
                app->pointerMoved(x, y);
                app->keyUp(framework::KEY_LBUTTON);
                app->setKeyDown(framework::KEY_LBUTTON, false);
            }
        }
        break;
    case InputEvent::CANCEL:
    {
        // The system took the touch sequence away: every point ends, as if lifted where it was.
        m_hasPrimaryTouch = false;
        std::vector<framework::TouchEvent> down;
        for (int i = 0; i < app->touches().size(); ++i)
            down.push_back(app->touches()[i]);
        for (const framework::TouchEvent& t : down)
            app->touchEnded(t);
        if (app->isKeyDown(framework::KEY_LBUTTON))
        {
            app->keyUp(framework::KEY_LBUTTON);
            app->setKeyDown(framework::KEY_LBUTTON, false);
        }
        break;
    }
    case InputEvent::KEY:
        framework::App::dispatchKey(app, event.values[0], event.values[1] != 0);
        break;
    case InputEvent::FOCUS:
        app->focusChanged(event.values[0] != 0);
        app->setActive(event.values[0] != 0);
        break;
    default:
        break;
    }
}

void MainWindow::keyPressEvent(QKeyEvent* e)
{
    if (!handleKey(e, true))
        QMainWindow::keyPressEvent(e);
}

void MainWindow::keyReleaseEvent(QKeyEvent* e)
{
    if (!handleKey(e, false))
        QMainWindow::keyReleaseEvent(e);
}

bool MainWindow::handleKey(QKeyEvent* e, bool pressed)
{
    // A key released after its modifier ("+" is Shift and "=" on many keyboards) comes back as
    // another Qt key: release the code its physical key pressed.
    const quint32 scan = e->nativeScanCode();
    int code = keyCode(e->key());
    if (scan > 0 && scan < sizeof(m_keyOfScanCode) / sizeof(m_keyOfScanCode[0]))
    {
        if (pressed && code != framework::KEY_NONE)
            m_keyOfScanCode[scan] = code;
        else if (!pressed && m_keyOfScanCode[scan] != framework::KEY_NONE)
            code = m_keyOfScanCode[scan];
        if (!pressed && !e->isAutoRepeat())
            m_keyOfScanCode[scan] = framework::KEY_NONE;
    }
    if (e->key() == Qt::Key_F5 && !m_replay && !m_recorder)
    {
        // Read everything anew, at any time (also on the error screen).
        if (pressed && !e->isAutoRepeat())
            QTimer::singleShot(0, this, [this] { reloadGame("F5"); });
        return true;
    }
    if (code == framework::KEY_NONE)
        return false;
    if (showsError())
    {
        if (pressed && code == framework::KEY_BACK)
            quitFailed();
        return true;
    }
    // A held key stays down: the desktop's auto-repeat is not a new press. A replay's keys
    // are the recorded ones.
    if (!e->isAutoRepeat() && !m_replay)
        guarded([this, code, pressed] { deliver(InputEvent{m_frames, InputEvent::KEY, {code, pressed ? 1 : 0}, 0.f}); });
    return true;
}

// A replay runs on through the window's own focus changes: the recorded ones count.
void MainWindow::focusOutEvent(QFocusEvent*)
{
    if (m_replay)
        return;
    if (m_timer)
        m_timer->stop();
    guarded([this] { deliver(InputEvent{m_frames, InputEvent::FOCUS, {0}, 0.f}); });
}

void MainWindow::focusInEvent(QFocusEvent*)
{
    if (m_replay)
        return;
    if (m_timer && showsError())
        m_timer->start(m_options.frames > 0 ? 0 : 100);
    else if (m_timer && !m_failed)
        m_timer->start(0);
    guarded([this] { deliver(InputEvent{m_frames, InputEvent::FOCUS, {1}, 0.f}); });
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    if (m_timer)
        m_timer->stop();
    QMainWindow::closeEvent(e);
}

bool MainWindow::saveScreenshot(const lang::String& fileName) const
{
    const gr::GLES2_Context* context = dynamic_cast<const gr::GLES2_Context*>(m_context.ptr());
    int w = 0;
    int h = 0;
    const unsigned char* pixels = context ? context->capturedFrame(&w, &h) : nullptr;
    if (!pixels)
        return false;
    // GL's rows run bottom up.
    QImage image(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(h - 1 - y), pixels + size_t(y) * size_t(w) * 4, size_t(w) * 4);
    return image.convertToFormat(QImage::Format_RGB32).save(QString::fromUtf8(fileName.c_str()), "PNG");
}
