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
