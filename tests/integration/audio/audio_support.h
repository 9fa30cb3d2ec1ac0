// The sound tests' view of the private PulseAudio daemon: an output started through the event
// loop, parec recording the null sink's monitor, and pactl's lists.
#ifndef TESTS_INTEGRATION_AUDIO_SUPPORT_H
#define TESTS_INTEGRATION_AUDIO_SUPPORT_H

#include "../../unit/audio/AudioTestSupport.h"
#include <audio/AudioOutput>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace audiotest
{

#define REQUIRE_PULSE()                                                                    \
    do                                                                                     \
    {                                                                                      \
        if (!std::getenv("ZELQ_TEST_SERVICES"))                                           \
            GTEST_FAIL() << "needs the PulseAudio daemon: run under scripts/test-services.sh"; \
    } while (0)

// The one Qt application of the test program (the resource policy answers through its loop).
inline QCoreApplication& qtApp()
{
    static int argc = 1;
    static char name[] = "it_audio";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                 : new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until done() or seconds passed; returns done().
template <class F> bool waitUntil(F done, double seconds = 10)
{
    qtApp();
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < seconds * 1000)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

inline void sleepWithEvents(double seconds)
{
    waitUntil([] { return false; }, seconds);
}

// The output of a shell command.
inline std::string capture(const std::string& command)
{
    std::string out;
    run(command, &out);
    return out;
}

// parec on the null sink's monitor (16-bit stereo, 44.1 kHz) into a file while it lives.
class Recorder
{
public:
    explicit Recorder(const std::string& path) : m_path(path)
    {
        m_pid = fork();
        if (m_pid == 0)
        {
            execl("/bin/sh", "sh", "-c",
                  ("exec parec --latency-msec=20 -d zelq_null.monitor --format=s16le --rate=44100 --channels=2 "
                   "--raw > '" + path + "'").c_str(),
                  (char*)nullptr);
            _exit(127);
        }
        // Recording has begun once bytes arrive.
        waitUntil([&] { return size() > 0; }, 20);
    }
    ~Recorder() { stop(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    size_t size() const { return readFile(m_path).size(); }

    // Stops recording; the samples from the first non-zero one on (the stream's start is lost).
    std::vector<int16_t> stop()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        const std::string bytes = readFile(m_path);
        std::vector<int16_t> s = samples16(bytes.data(), bytes.size());
        size_t first = 0;
        while (first < s.size() && s[first] == 0)
            ++first;
        first &= ~size_t(1); // whole frames
        return std::vector<int16_t>(s.begin() + long(first), s.end());
    }

private:
    std::string m_path;
    pid_t m_pid;
};

// A PulseAudio daemon of the test's own, with a null sink named as the services' one, that the
// test may stop (SIGSTOP), kill and start again on the same socket. While it lives the test's
// process (and what it starts, parec and pactl) talks to it instead of the services' daemon.
class PrivateDaemon
{
public:
    explicit PrivateDaemon(const std::string& dir) : m_dir(dir), m_runtime(dir + "/xdg")
    {
        run("mkdir -p " + m_runtime + "/pulse " + dir + "/home && chmod 700 " + m_runtime);
        m_previous = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
        setenv("PULSE_SERVER", ("unix:" + socket()).c_str(), 1);
        start();
    }
    ~PrivateDaemon()
    {
        kill(SIGKILL);
        setenv("PULSE_SERVER", m_previous.c_str(), 1);
    }
    PrivateDaemon(const PrivateDaemon&) = delete;
    PrivateDaemon& operator=(const PrivateDaemon&) = delete;

    std::string socket() const { return m_runtime + "/pulse/native"; }

    // Starts the daemon and waits until it answers.
    void start()
    {
        m_pid = fork();
        if (m_pid == 0)
        {
            setenv("HOME", (m_dir + "/home").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
            // a second daemon on the test's session bus would find its bus name taken
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            unsetenv("DISPLAY");
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                   "--disable-shm=yes",
                   ("--load=module-native-protocol-unix socket=" + socket() + " auth-anonymous=1").c_str(),
                   "--load=module-null-sink sink_name=zelq_null rate=44100 channels=2", (char*)nullptr);
            _exit(127);
        }
        EXPECT_TRUE(waitUntil([&] { return capture("pactl info 2>/dev/null").size() > 0; }, 20))
            << "the private daemon did not start";
    }

    // Sends sig (SIGSTOP, SIGCONT); SIGKILL also reaps the daemon.
    void kill(int sig)
    {
        if (m_pid <= 0)
            return;
        if (sig == SIGKILL)
            ::kill(m_pid, SIGCONT);
        ::kill(m_pid, sig);
        if (sig == SIGKILL)
        {
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    std::string m_dir;
    std::string m_runtime;
    std::string m_previous;
    pid_t m_pid = -1;
};

// An output on 16-bit stereo 44.1 kHz, started and open (or a failed test).
inline lang::Ptr<audio::AudioOutput> openOutput()
{
    qtApp();
    lang::Ptr<audio::AudioOutput> out = new audio::AudioOutput(audio::AudioFormat(2, 16, 44100));
    out->start();
    EXPECT_TRUE(waitUntil([&] { return out->isStarted(); })) << "the output did not open";
    return out;
}

} // namespace audiotest

#endif
