/*
 * Wraps a non-blocking TCP socket in POSIX calls and bounds every connect, receive and send with a
 * poll wait whose length comes from m_timeouts. connect resolves the host and tries each address
 * in turn. On the first address that connects, it replaces the descriptor opened by the
 * constructor and also sets the kernel send and receive timeouts. recv and send refuse to run
 * before connect succeeds, and each waits for readiness through waitFor, which also honours an
 * overall deadline. The destructor closes whatever descriptor is held.
 */
#include <net/InetSocket>

#include <lang/Exception>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace net
{

namespace
{

int openSocket(int family, int type, int protocol)
{
    // Non-blocking, so that every wait goes through poll and its limits.
    return socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
}

} // namespace

// m_socket may be -1 if socket fails, which the destructor checks. recv and send never use this
// descriptor, since m_connected turns true only when connect replaces it.
InetSocket::InetSocket() : m_socket(openSocket(AF_INET, SOCK_STREAM, 0)), m_connected(false)
{
}

InetSocket::~InetSocket()
{
    if (m_socket >= 0)
        close(m_socket);
}

// Returns true when fd is ready, or when poll fails with an error other than EINTR, and false on
// timeout. Each wait is the smaller of ms and the time left before m_timeouts.deadline; a deadline
// of time_point::max() means none. On EINTR the elapsed time comes off ms before the retry, so ms
// 500 interrupted after 200 ms retries with 300.
bool InetSocket::waitFor(int fd, short events, int ms) const
{
    for (;;)
    {
        int wait = ms;
        if (m_timeouts.deadline != Clock::time_point::max())
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_timeouts.deadline - Clock::now()).count();
            // An expired deadline fails before any poll, however large ms is.
            if (left <= 0)
                return false;
            if (left < wait)
                wait = int(left);
        }
        pollfd entry = {fd, events, 0};
        const Clock::time_point start = Clock::now();
        const int ready = poll(&entry, 1, wait);
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return true; // the call that follows reports the error
        ms -= int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (ms <= 0)
            return false;
    }
}

void InetSocket::connect(const lang::String& host, int port)
{
    // Zeroed hints leave the family unspecified, so getaddrinfo may return both IPv4 and IPv6
    // addresses.
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    // Sixteen bytes hold any int in decimal, with its sign and terminator.
    char service[16];
    std::snprintf(service, sizeof(service), "%d", port);
    addrinfo* addresses = nullptr;
    if (getaddrinfo(host.c_str(), service, &hints, &addresses) != 0 || !addresses)
        throw lang::Exception(lang::Format("Failed to resolve address for {0}", host));

    // Every exit from here on frees addresses first.
    for (addrinfo* address = addresses; address; address = address->ai_next)
    {
        const int fd = openSocket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (fd < 0)
        {
            freeaddrinfo(addresses);
            throw lang::Exception(lang::Format("Failed to create sockey to {0}", host));
        }
        bool connected = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0;
        // A non-blocking connect normally fails with EINPROGRESS. Completion is then judged by
        // SO_ERROR once the socket turns writable within connectMs. Any other error, or a timeout,
        // moves on to the next address.
        if (!connected && errno == EINPROGRESS && waitFor(fd, POLLOUT, m_timeouts.connectMs))
        {
            int error = 0;
            socklen_t length = sizeof(error);
            connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        if (!connected)
        {
            close(fd);
            continue;
        }
        freeaddrinfo(addresses);
        // Closes the constructor's socket, or the one from an earlier connect.
        if (m_socket >= 0)
            close(m_socket);
        m_socket = fd;
        // The platform's own limits too, for any call that blocks despite the poll.
        timeval limit = {m_timeouts.callMs / 1000, (m_timeouts.callMs % 1000) * 1000};
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        m_connected = true;
        return;
    }
    freeaddrinfo(addresses);
    throw lang::Exception(lang::Format("Could not connect to host {0}", host));
}

int InetSocket::recv(void* buffer, int size)
{
    if (!m_connected)
        throw lang::Exception("Trying to recv from unconnected socket");
    for (;;)
    {
        // A timeout is reported with ETIMEDOUT's number, as though recv itself had failed with it.
        if (!waitFor(m_socket, POLLIN, m_timeouts.callMs))
            throw lang::Exception(lang::Format("Receive failed, error: {0}", int(ETIMEDOUT)));
        const ssize_t got = ::recv(m_socket, buffer, size_t(size > 0 ? size : 0), 0);
        // Zero means the peer closed the connection, and it is returned as is.
        if (got >= 0)
            return int(got);
        // EINTR, and EAGAIN or EWOULDBLOCK after a readiness report, loop back to a fresh wait of
        // callMs.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            throw lang::Exception(lang::Format("Receive failed, error: {0}", errno));
    }
}

int InetSocket::send(const void* data, int size)
{
    if (!m_connected)
        throw lang::Exception("Trying to send to unconnected socket");
    for (;;)
    {
        if (!waitFor(m_socket, POLLOUT, m_timeouts.callMs))
            throw lang::Exception(lang::Format("Send failed, error: {0}", int(ETIMEDOUT)));
        // A peer that reset the connection must not end the program by SIGPIPE.
        const ssize_t sent = ::send(m_socket, data, size_t(size > 0 ? size : 0), MSG_NOSIGNAL);
        if (sent >= 0)
            return int(sent);
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            throw lang::Exception(lang::Format("Send failed, error: {0}", errno));
    }
}

} // net
