#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "InputRecording.h"
#include "ProgramOptions.h"
#include "QtOSInterface.h"
#include <QMainWindow>
#include <QTime>
#include <gr/Context>
#include <gr/GraphicsException>
#include <hgr/DefaultResourceManager>
#include <lang/Ptr>
#include <memory>

class DataWatcher;
class QTimer;

namespace framework
{
class App;
struct AppConfig;
}

/** The game's two hooks (normally framework::configureApp and framework::createApp). */
struct AppHooks
{
    void (*configureApp)(framework::AppConfig& config, framework::OSInterface& os);
    framework::App* (*createApp)(framework::OSInterface& os, gr::Context* context);

    /** The game's own hooks. */
    static AppHooks game();
};

/**
 * The program's one window: an OpenGL ES 2.0 surface (gr::GLES2_Context) on which the
 * application object draws, and the frame loop that drives it (a zero-interval timer: the next
 * frame runs as soon as the event loop is idle). Qt's touch, key and focus events become calls
 * on the application; the mouse acts as the primary touch point.
 *
 * Construction creates the context and the application (through the hooks) and throws when
 * either fails. A game that fails to start, or an exception that escapes a frame or an input
 * handler, ends the game: the error goes to standard error once, the window shows it (the
 * error screen) until Escape or closing, and the window is failed().
 */
/** The rendering context could not be made on the window (no usable EGL surface). */
class SurfaceException : public gr::GraphicsException
{
public:
    explicit SurfaceException(const lang::Format& message) : gr::GraphicsException(message) {}
};

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    /** With the game's hooks and no desktop options. */
    MainWindow(int argc, char** argv);
    MainWindow(int argc, char** argv, const AppHooks& hooks, const ProgramOptions& options);
    ~MainWindow() override;

    /** The one window (null before construction and after destruction). */
    static MainWindow* mainWindow();

    framework::App* app() const { return m_app; }
    gr::Context* context() const { return m_context; }
    QtOSInterface& osInterface() { return m_osInterface; }

    /** Frames run so far. */
    int frameCount() const { return m_frames; }
    /** Whether the game ended on an error (the window then shows it until closed). */
    bool failed() const { return m_failed; }
    /** Whether the window shows the error screen. */
    bool showsError() const { return !m_errorTitle.empty(); }
    /** The writable data directory in use. */
    const lang::String& appDataDirectory() const { return m_appDataDirectory; }

    /** Ends --record's file; false (told on standard error) when it could not be written. */
    bool endRecording();

    /** Writes the last presented frame as PNG (--screenshot); false when there is none or the
        file cannot be written. */
    bool saveScreenshot(const lang::String& fileName) const;

    /** A frame time in seconds from a measured interval: 0 for a negative one (the clock went
        back), at most 0.1 (a stall never feeds one huge step into the game). */
    static float clampFrameTime(float seconds);

    /** The key code of a Qt key (0: not a key of this system). */
    static int keyCode(int qtKey);

public Q_SLOTS:
    /** Runs one frame. */
    void updateApp();
    /** Stops the frame loop and quits (a backup or restore is starting). */
    void backUpHandler();
    /** Starts the game again from its data with the same window and context: the settings
        are saved by the game that goes (unless it never started), every picture, sound and
        script is read anew. A game that fails to start shows the error screen until the next
        reload. `what` names the cause on standard error ("F5"). Nothing while recording or
        replaying. */
    void reloadGame(const QString& what);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // The surface belongs to EGL: Qt paints nothing on it.
    QPaintEngine* paintEngine() const override { return nullptr; }

private:
    QtOSInterface m_osInterface;
    framework::App* m_app;
    lang::Ptr<gr::Context> m_context;
    /** Shared textures and shaders by name, bound to the context (the current manager while we run). */
    lang::Ptr<hgr::DefaultResourceManager> m_resourceManager;
    QTimer* m_timer;
    QTime m_lastTime;
    ProgramOptions m_options;
    AppHooks m_hooks;
    /** --watch: the data folder's changes reload the game. */
    DataWatcher* m_watcher;
    lang::String m_appDataDirectory;
    int m_frames;
    bool m_failed;
    lang::String m_errorTitle;
    lang::String m_errorText;
    bool m_hasPrimaryTouch;
    int m_primaryTouch;
    bool m_choosePrimaryTouch;
    int m_keyOfScanCode[256]; // key code each pressed X key code produced
    /** --record: what the game receives is written here as it is handed over. */
    std::unique_ptr<InputRecorder> m_recorder;
    /** --replay: the game receives this instead of the window's input. */
    std::unique_ptr<InputReplay> m_replay;

    void construct(int argc, char** argv);
    /** The game, made by the hooks, started or showing why not. */
    void startApp();
    void dataChanged(const QStringList& paths);
    void shutdown();
    void handleTouch(QEvent* e);
    /** Hands one input to the game (recording it with --record). */
    void deliver(InputEvent event);
    /** A frame's time: the recorded one with --replay, else --fixed-dt or the clock. */
    float frameTime();
    /** Whether the frame just run was the last (--frames, the end of --replay). */
    bool lastFrame() const;
    bool handleKey(QKeyEvent* e, bool pressed);
    template <class F>
    void guarded(F f);
    /** Ends the game on an error: tells it once on standard error and shows it in the window
        until Escape or closing (or the last of --frames). */
    void showError(const lang::String& title, const lang::String& text);
    void drawErrorScreen();
    /** Ends the event loop with the failure status. */
    void quitFailed();
};

#endif
