#include "QuitSignals.h"
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The write end for the handler (only async-signal-safe calls there).
volatile sig_atomic_t s_writeSocket = -1;

void onSignal(int signal)
{
    const int savedErrno = errno;
    const char byte = char(signal);
    if (s_writeSocket >= 0)
    {
        const ssize_t written = ::write(s_writeSocket, &byte, 1);
        (void)written; // a full socket already holds a quit
    }
    errno = savedErrno;
}

const int SIGNALS[QuitSignals::SIGNAL_COUNT] = {SIGTERM, SIGINT};

} // namespace

QuitSignals::QuitSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_sockets) != 0)
        return; // the signals keep their default: the program ends at once, as before
    s_writeSocket = m_sockets[0];
    m_notifier = new QSocketNotifier(m_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { received(); });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < SIGNAL_COUNT; ++i)
    {
        // A signal ignored from the start stays ignored: a shell does so for SIGINT of a
        // program it runs in the background, so that Ctrl+C does not reach it.
        struct sigaction previous = {};
        m_installed[i] = ::sigaction(SIGNALS[i], nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN &&
                         ::sigaction(SIGNALS[i], &action, nullptr) == 0;
    }
}

QuitSignals::~QuitSignals()
{
    if (m_sockets[0] < 0)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < SIGNAL_COUNT; ++i)
    {
        if (m_installed[i])
            ::sigaction(SIGNALS[i], &action, nullptr);
    }
    s_writeSocket = -1;
    delete m_notifier;
    ::close(m_sockets[0]);
    ::close(m_sockets[1]);
}

void QuitSignals::received()
{
    char bytes[16];
    while (::read(m_sockets[1], bytes, sizeof(bytes)) > 0)
    {
    }
    QCoreApplication::quit();
}
