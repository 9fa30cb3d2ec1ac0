// A scripted HTTP server on 127.0.0.1 (an ephemeral port) for tests of the network client:
// it answers each request as a function of the request text chooses, well or badly
// (stalling, trickling, resetting, never ending), and records every request it read.
#ifndef HTTP_TEST_SERVER_H
#define HTTP_TEST_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nettest
{

/** How one connection is answered, after its request has been read. */
struct Reply
{
    /** Sent first (status line, header, body). */
    std::string bytes;
    /** > 0: bytes go one at a time, this many milliseconds apart. */
    int trickleMs = 0;
    /** Sent over and over after bytes until the client goes (a body without end). */
    std::string filler;
    /** >= 0: after this many bytes of bytes the connection is reset (RST). */
    int resetAfter = -1;
    /** Nothing is sent; the connection is held until the client closes it. */
    bool silent = false;

    static Reply ok(const std::string& body, const std::string& headers = "")
    {
        Reply r;
        r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
        return r;
    }
    static Reply raw(const std::string& bytes)
    {
        Reply r;
        r.bytes = bytes;
        return r;
    }
};

class HttpTestServer
{
public:
    typedef std::function<Reply(const std::string& request)> Script;

    explicit HttpTestServer(Script script) : m_script(std::move(script))
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("test server cannot listen");
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~HttpTestServer()
    {
        m_stop = true;
        m_acceptor.join();
        for (std::thread& t : m_connections)
            t.join();
        close(m_listen);
    }

    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    std::vector<std::string> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    /** Connections whose client has gone (or that were answered and closed). */
    int closedConnections() const { return m_closed; }

private:
    Script m_script;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_closed{0};
    std::thread m_acceptor;
    std::vector<std::thread> m_connections; // acceptor thread only, joined after it
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;

    bool readable(int fd, int ms) const
    {
        pollfd entry = {fd, POLLIN, 0};
        return poll(&entry, 1, ms) > 0;
    }

    void acceptLoop()
    {
        while (!m_stop)
        {
            if (!readable(m_listen, 20))
                continue;
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                m_connections.emplace_back([this, fd] { serve(fd); });
        }
    }

    /** Sleeps ms in short steps; false when the server is stopping. */
    bool pause(int ms) const
    {
        for (int waited = 0; waited < ms && !m_stop; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !m_stop;
    }

    bool sendAll(int fd, const char* data, size_t size) const
    {
        while (size > 0)
        {
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= size_t(sent);
        }
        return true;
    }

    void serve(int fd)
    {
        std::string request;
        char buffer[4096];
        while (!m_stop && request.find("\r\n\r\n") == std::string::npos)
        {
            if (!readable(fd, 20))
                continue;
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            request.append(buffer, size_t(got));
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
        }
        const Reply reply = m_script(request);
        if (reply.silent)
        {
            // Until the client gives up (end of stream or error) or the server stops.
            while (!m_stop)
            {
                if (readable(fd, 20) && ::recv(fd, buffer, sizeof(buffer), 0) <= 0)
                    break;
            }
        }
        else if (reply.resetAfter >= 0)
        {
            sendAll(fd, reply.bytes.data(), std::min(reply.bytes.size(), size_t(reply.resetAfter)));
            pause(50);
            linger reset = {1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        }
        else if (reply.trickleMs > 0)
        {
            for (size_t i = 0; i < reply.bytes.size() && sendAll(fd, &reply.bytes[i], 1) && pause(reply.trickleMs);)
                ++i;
        }
        else if (sendAll(fd, reply.bytes.data(), reply.bytes.size()))
        {
            while (!reply.filler.empty() && !m_stop && sendAll(fd, reply.filler.data(), reply.filler.size()))
            {
            }
        }
        close(fd);
        ++m_closed;
    }
};

} // namespace nettest

#endif
