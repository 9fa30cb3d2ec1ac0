#include "MainWindow.h"
#include "AppDataDirectory.h"
#include "BuildTree.h"
#include "ErrorScreen.h"
#include "GameApp.h"
#include <QCloseEvent>
#include <QCoreApplication>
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
    : QMainWindow(nullptr), m_app(nullptr), m_timer(nullptr), m_options(options), m_frames(0), m_failed(false),
      m_hasPrimaryTouch(false), m_primaryTouch(0), m_keyOfScanCode()
{
    s_mainWindow = this;
    try
    {
        construct(argc, argv, hooks);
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

void MainWindow::construct(int argc, char** argv, const AppHooks& hooks)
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
    hooks.configureApp(config, m_osInterface);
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

    m_app = hooks.createApp(m_osInterface, m_context);
    if (!m_app)
        throw lang::Exception("Creating app failed");

    m_lastTime = QTime::currentTime();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &MainWindow::updateApp);
    m_timer->start(0);

    if (m_app->failed())
    {
        showError(m_app->failureTitle(), m_app->failureText());
        return;
    }
    m_app->focusChanged(true);
    m_app->setActive(true);
}

// In reverse: the application (with its device objects) before the context that made them.
void MainWindow::shutdown()
{
    if (m_timer)
        m_timer->stop();
    m_resourceManager = nullptr;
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
        ++m_frames;
        if (m_options.frames > 0 && m_frames >= m_options.frames)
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
        const QTime now = QTime::currentTime();
        const int ms = m_lastTime.msecsTo(now);
        m_lastTime = now;
        float dt = m_options.fixedDt >= 0.f ? m_options.fixedDt : float(ms) * 0.001f;

        if (!m_context->canRender())
            return;
        dt = clampFrameTime(dt);
        m_context->setTime(m_context->time() + dt);
        m_app->update(m_context, dt);
        ++m_frames;

        if (m_app->quitRequested() || (m_options.frames > 0 && m_frames >= m_options.frames))
        {
            m_timer->stop();
            QCoreApplication::exit(m_app->quitRequested() ? m_app->exitCode() : 0);
        }
    });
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
        guarded([this, e] { handleTouch(e); });
        e->accept();
        return true;
    case QEvent::TouchCancel:
        guarded([this] { cancelTouches(); });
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

    // The primary point is the first finger of a touch sequence; it stays primary until lifted.
    if (e->type() == QEvent::TouchBegin)
    {
        m_hasPrimaryTouch = false;
        for (const QTouchEvent::TouchPoint& p : points)
        {
            if (p.state() == Qt::TouchPointPressed)
            {
                m_hasPrimaryTouch = true;
                m_primaryTouch = p.id();
                break;
            }
        }
    }

    framework::App* app = m_app;
    for (const QTouchEvent::TouchPoint& p : points)
    {
        const int x = int(p.pos().x());
        const int y = int(p.pos().y());
        const framework::TouchEvent touch(p.id(), x, y);
        const bool primary = m_hasPrimaryTouch && p.id() == m_primaryTouch;
        switch (p.state())
        {
        case Qt::TouchPointPressed:
            app->touchBegan(touch);
            if (primary && !app->isKeyDown(framework::KEY_LBUTTON))
            {
                app->pointerMoved(x, y);
                app->keyDown(framework::KEY_LBUTTON);
                app->setKeyDown(framework::KEY_LBUTTON, true);
            }
            break;
        case Qt::TouchPointMoved:
            app->touchMoved(touch);
            if (primary)
                app->pointerMoved(x, y);
            break;
        case Qt::TouchPointReleased:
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
        default:
            break;
        }
    }
}

void MainWindow::cancelTouches()
{
    // The system took the touch sequence away: every point ends, as if lifted where it was.
    m_hasPrimaryTouch = false;
    framework::App* app = m_app;
    std::vector<framework::TouchEvent> down;
    for (int i = 0; i < app->touches().size(); ++i)
        down.push_back(app->touches()[i]);
    for (const framework::TouchEvent& touch : down)
        app->touchEnded(touch);
    if (app->isKeyDown(framework::KEY_LBUTTON))
    {
        app->keyUp(framework::KEY_LBUTTON);
        app->setKeyDown(framework::KEY_LBUTTON, false);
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
    if (code == framework::KEY_NONE)
        return false;
    if (showsError())
    {
        if (pressed && code == framework::KEY_BACK)
            quitFailed();
        return true;
    }
    // A held key stays down: the desktop's auto-repeat is not a new press.
    if (!e->isAutoRepeat())
        guarded([this, code, pressed] { framework::App::dispatchKey(m_app, code, pressed); });
    return true;
}

void MainWindow::focusOutEvent(QFocusEvent*)
{
    if (m_timer)
        m_timer->stop();
    guarded([this] {
        m_app->focusChanged(false);
        m_app->setActive(false);
    });
}

void MainWindow::focusInEvent(QFocusEvent*)
{
    if (m_timer && showsError())
        m_timer->start(m_options.frames > 0 ? 0 : 100);
    else if (m_timer && !m_failed)
        m_timer->start(0);
    guarded([this] {
        m_app->focusChanged(true);
        m_app->setActive(true);
    });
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
