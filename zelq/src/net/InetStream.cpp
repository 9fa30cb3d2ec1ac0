/*
 * Connects a socket at construction, with the timeouts applied before the connect, and offers
 * loops that read or write a whole buffer.
 */
#include <net/InetStream>

namespace net
{

InetStream::InetStream(const lang::String& host, int port, const InetSocket::Timeouts& timeouts)
{
    m_socket.setTimeouts(timeouts);
    m_socket.connect(host, port);
}

int InetStream::readFully(void* buffer, int size)
{
    char* bytes = static_cast<char*>(buffer);
    int total = 0;
    while (total < size)
    {
        const int got = m_socket.recv(bytes + total, size - total);
        // Stops early and returns the short count when recv returns 0 because the peer closed;
        // failures and timeouts arrive as exceptions from InetSocket.
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

int InetStream::writeFully(const void* data, int size)
{
    const char* bytes = static_cast<const char*>(data);
    int total = 0;
    while (total < size)
    {
        const int sent = m_socket.send(bytes + total, size - total);
        if (sent <= 0)
            break;
        total += sent;
    }
    return total;
}

} // net
