// Helpers of the shell tests: a recording application plugged in through the game's hooks, and
// waiting on the Qt event loop.
#ifndef SHELL_SUPPORT_H
#define SHELL_SUPPORT_H

#include "MainWindow.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <framework/App>
#include <framework/AppConfig>
#include <gr/Context>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <random>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace shelltest
{

const uint32_t CLEAR_COLOUR = 0xFF336699;

// Records what the shell calls, one text per call ("update", "keyDown 57", "touchBegan 0 10,20").
class RecordingApp : public framework::App
{
public:
    std::vector<std::string> log;
    std::vector<float> dts;
    std::function<void(RecordingApp&, int frame)> onFrame; // runs inside update()
    bool recordUpdates = true;
    static inline bool s_destroyed = false;

    explicit RecordingApp(framework::OSInterface* os) : App(os) { s_destroyed = false; }
    ~RecordingApp() override { s_destroyed = true; }

    void update(gr::Context* context, float dt) override
    {
        dts.push_back(dt);
        if (recordUpdates)
            log.push_back("update");
        context->clear(CLEAR_COLOUR, true, true, true);
        if (onFrame)
            onFrame(*this, int(dts.size()));
        context->present();
    }
    void keyDown(int key) override { add("keyDown " + std::to_string(key)); }
    void keyUp(int key) override { add("keyUp " + std::to_string(key)); }
    void pointerMoved(int x, int y) override { add("pointerMoved " + xy(x, y)); }
    void touchBegan(const framework::TouchEvent& t) override
    {
        add("touchBegan " + label(t.id) + " " + xy(t.x, t.y));
        App::touchBegan(t);
    }
    void touchMoved(const framework::TouchEvent& t) override
    {
        add("touchMoved " + label(t.id) + " " + xy(t.x, t.y));
        App::touchMoved(t);
    }
    void touchEnded(const framework::TouchEvent& t) override
    {
        add("touchEnded " + label(t.id) + " " + xy(t.x, t.y));
        App::touchEnded(t);
    }
    void focusChanged(bool focused) override
    {
        add(std::string("focusChanged ") + (focused ? "1" : "0"));
        App::focusChanged(focused);
    }
    bool setActive(bool active) override
    {
        add(std::string("setActive ") + (active ? "1" : "0"));
        return true;
    }

    // Calls other than update(), in order.
    std::vector<std::string> events() const
    {
        std::vector<std::string> r;
        for (const std::string& s : log)
            if (s != "update")
                r.push_back(s);
        return r;
    }

private:
    std::vector<int> m_ids;

    void add(const std::string& s) { log.push_back(s); }
    static std::string xy(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    // Platform touch ids are opaque: name them by order of first appearance.
    std::string label(int id)
    {
        for (size_t i = 0; i < m_ids.size(); ++i)
            if (m_ids[i] == id)
                return std::to_string(i);
        m_ids.push_back(id);
        return std::to_string(m_ids.size() - 1);
    }
};

inline RecordingApp*& currentApp()
{
    static RecordingApp* app = nullptr;
    return app;
}

inline void configureRecording(framework::AppConfig& config, framework::OSInterface&)
{
    config.serviceName = "com.velmora.shelltest";
}

// Applied to every RecordingApp the hooks create (e.g. to set onFrame).
inline std::function<void(RecordingApp&)>& appSetup()
{
    static std::function<void(RecordingApp&)> setup;
    return setup;
}

inline framework::App* createRecording(framework::OSInterface& os, gr::Context*)
{
    currentApp() = new RecordingApp(&os);
    if (appSetup())
        appSetup()(*currentApp());
    return currentApp();
}

using AppHooksFactory = AppHooks (*)();

inline AppHooks recordingHooks()
{
    return AppHooks{&configureRecording, &createRecording};
}

// Runs the event loop until pred() holds or the time is up; returns pred().
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

inline void spin(int ms)
{
    waitFor([] { return false; }, ms);
}

inline bool servicesRunning()
{
    const char* s = std::getenv("ZELQ_TEST_SERVICES");
    return s && std::string(s) == "1";
}

/**
 * A private X server for one test, set as DISPLAY while it lives. Keyboard focus belongs to a
 * whole display, and the program pauses when it loses focus: tests running side by side on a
 * shared display would take it from each other. The display number is a random high one given
 * explicitly (a server searching for a free number probes, and disturbs, the low ones).
 */
class PrivateDisplay
{
public:
    explicit PrivateDisplay(int depth = 24)
    {
        std::random_device random;
        for (int attempt = 0; attempt < 5 && !m_ok; ++attempt)
            start(depth, 1000 + int(random() % 30000));
    }

    ~PrivateDisplay()
    {
        if (m_ok)
            setenv("DISPLAY", m_saved.c_str(), 1);
        stop();
    }

    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool ok() const { return m_ok; }

private:
    pid_t m_pid = -1;
    bool m_ok = false;
    std::string m_saved;

    void start(int depth, int number)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string display = ":" + std::to_string(number);
        m_pid = fork();
        if (m_pid == 0)
        {
            prctl(PR_SET_PDEATHSIG, SIGTERM); // an aborted test leaves no server behind
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = "1024x768x" + std::to_string(depth);
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its number when it is ready; it exits when the display is taken.
        std::string ready;
        pollfd p = {fds[0], POLLIN, 0};
        char c;
        while (m_pid > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            ready += c;
        close(fds[0]);
        if (ready != display.substr(1))
        {
            stop();
            return;
        }
        if (const char* old = std::getenv("DISPLAY"))
            m_saved = old;
        setenv("DISPLAY", display.c_str(), 1);
        m_ok = true;
    }

    void stop()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
};

inline std::string tempDirectory()
{
    char tmpl[] = "/tmp/zelq-shell.XXXXXX";
    return mkdtemp(tmpl);
}

} // namespace shelltest

#define REQUIRE_SERVICES()                                                                 \
    do                                                                                     \
    {                                                                                      \
        if (!shelltest::servicesRunning())                                                 \
            GTEST_FAIL() << "needs X and the session bus: run under scripts/test-services.sh"; \
    } while (0)

#endif
