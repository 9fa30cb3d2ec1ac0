/*
 * Fetches a URL with an HTTP/1.1 GET over a plain socket and exposes the response body as an input
 * stream. The constructor parses the URL into host, port and path, refuses bytes that could break
 * the request, and sends the request with Connection: close. It then reads the header byte by byte
 * up to its blank line, hands it to HttpResponseHeader and requires a 2xx status. read pulls body
 * bytes straight from the socket, clipped to the content length when it is known and bounded by
 * maxBody, and readAll collects what remains; seek always fails and available returns the parsed
 * length.
 */
#include <net/HttpFileInputStream>

#include <lang/Exception>
#include <net/HttpResponseHeader>

#include <cstring>

namespace net
{

namespace
{

/** Bytes that could end or split the request line or a header line. */
bool isUnsafe(const lang::String& text)
{
    // Control bytes, space and DEL are refused: a space would split the request line, and CR or LF
    // would end a line early.
    for (int i = 0; i < text.length(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text.c_str()[i]);
        if (c <= ' ' || c == 0x7F)
            return true;
    }
    return false;
}

} // namespace

void HttpFileInputStream::parseUrl(const lang::String& url, lang::String& host, int& port, lang::String& path)
{
    const char* text = url.c_str();
    const int length = url.length();
    const char* scheme = std::strstr(text, "://");
    // Without "://" the host starts at 0; "h:81/f" gives host h, port 81 and path /f.
    const int hostStart = scheme ? int(scheme - text) + 3 : 0;
    int hostEnd = hostStart;
    while (hostEnd < length && text[hostEnd] != ':' && text[hostEnd] != '/')
        ++hostEnd;
    // The path starts at the first '/' after the host, and any text between a ':' and that '/' is
    // the port.
    int pathStart = hostEnd;
    while (pathStart < length && text[pathStart] != '/')
        ++pathStart;
    // A URL with no '/' after the host is refused, because the path names the file.
    if (pathStart == length)
        throw lang::Exception(lang::Format("Missing filename in url {0}", url));

    port = 80;
    if (hostEnd < length && text[hostEnd] == ':')
    {
        // An explicit port is honoured: a level server on a developer's machine needs one.
        const int digits = pathStart - hostEnd - 1;
        int value = 0;
        for (int i = hostEnd + 1; i < pathStart; ++i)
        {
            // value is checked before each step, so it never exceeds 655359 and cannot overflow
            // int; a five-digit value above 65535 is caught after the loop.
            if (text[i] < '0' || text[i] > '9' || value > 65535)
                throw lang::Exception(lang::Format("Bad port in url {0}", url));
            value = value * 10 + (text[i] - '0');
        }
        if (digits == 0 || value < 1 || value > 65535)
            throw lang::Exception(lang::Format("Bad port in url {0}", url));
        port = value;
    }
    host = lang::String(url, hostStart, hostEnd - hostStart);
    path = lang::String(url, pathStart, length - pathStart);
    // A strlen shorter than length means the URL holds a NUL byte; such URLs are refused, along
    // with empty hosts and unsafe bytes.
    if (host.empty() || int(std::strlen(text)) != length || isUnsafe(host) || isUnsafe(path))
        throw lang::Exception(lang::Format("Bad character in url {0}", url));
}

HttpFileInputStream::HttpFileInputStream(const lang::String& url, const lang::String& userAgent,
                                         const Limits& limits) :
    m_contentLength(-1), m_url(url), m_limits(limits), m_read(0)
{
    lang::String host;
    lang::String path;
    int port = 80;
    parseUrl(url, host, port, path);
    // CR or LF would add header lines to the request, and the strlen check refuses an embedded
    // NUL.
    if (std::strpbrk(userAgent.c_str(), "\r\n") || int(std::strlen(userAgent.c_str())) != userAgent.length())
        throw lang::Exception(lang::Format("Bad character in user agent {0}", userAgent));

    InetSocket::Timeouts timeouts;
    timeouts.connectMs = limits.connectMs;
    timeouts.callMs = limits.callMs;
    // The deadline is fixed here, requestMs from now, while connectMs and callMs are passed on as
    // per-step limits.
    timeouts.deadline = InetSocket::Clock::now() + std::chrono::milliseconds(limits.requestMs);
    m_connection = new InetStream(host, port, timeouts);

    lang::String request = "GET " + path + " HTTP/1.1\r\nHost: " + host;
    // The Host header carries the port only when it is not the default 80.
    if (port != 80)
        request += lang::Format(":{0,d}", port).toString();
    request += "\r\nAccept: */*\r\n";
    if (!userAgent.empty())
        request += "User-Agent: " + userAgent + "\r\n";
    request += "Connection: close\r\n\r\n";
    if (m_connection->writeFully(request.c_str(), request.length()) != request.length())
        throw lang::Exception(lang::Format("Sending the request to {0} failed", url));

    // A byte at a time: the body must stay in the socket for read().
    lang::Array<char> header;
    header.reserve(1024);
    for (;;)
    {
        char c;
        if (m_connection->readFully(&c, 1) != 1)
            throw lang::Exception(lang::Format("Response from {0} ended inside its header", url));
        // Checked before adding, so the header holds at most maxHeader bytes, including its final
        // blank line.
        if (header.size() >= limits.maxHeader)
            throw lang::Exception(lang::Format("Response header from {0} is larger than {1,d} bytes", url,
                                               limits.maxHeader));
        header.add(c);
        const int n = header.size();
        // Checking only the last four bytes is enough because exactly one byte arrives per step.
        if (n >= 4 && std::memcmp(header.begin() + n - 4, "\r\n\r\n", 4) == 0)
            break;
    }
    const HttpResponseHeader parsed(header.begin(), header.size(), limits.maxBody);
    if (parsed.status() / 100 != 2)
        throw lang::Exception(lang::Format("Server answered {0} for {1}", parsed.status(), url));
    m_contentLength = int(parsed.contentLength());
}

int HttpFileInputStream::read(void* buffer, int size)
{
    if (size <= 0)
        return 0;
    // With a known length, reads are clipped to what remains, so the stream does not read past the
    // body.
    if (m_contentLength >= 0 && size > m_contentLength - m_read)
        size = m_contentLength - m_read;
    if (size <= 0)
        return 0;
    const int got = m_connection->readFully(buffer, size);
    // The maxBody limit counts every byte read so far. It is checked after the bytes are already
    // in buffer, and m_read is not advanced when it throws.
    if (got > m_limits.maxBody - m_read)
        throw lang::Exception(
            lang::Format("Response body from {0} is larger than {1,d} bytes", m_url, m_limits.maxBody));
    m_read += got;
    return got;
}

bool HttpFileInputStream::seek(int, int)
{
    return false;
}

int HttpFileInputStream::available() const
{
    return m_contentLength;
}

lang::String HttpFileInputStream::toString() const
{
    return lang::String();
}

void HttpFileInputStream::readAll(lang::Array<char>& body)
{
    body.clear();
    if (m_contentLength >= 0)
    {
        // Known length: a single read of exactly the remaining bytes; a shorter result means the
        // body ended early.
        body.resize(m_contentLength - m_read);
        const int got = body.size() > 0 ? read(body.begin(), body.size()) : 0;
        if (got != body.size())
            throw lang::Exception(lang::Format("Response body from {0} ended after {1,d} of {2,d} bytes", m_url,
                                               m_read, m_contentLength));
        return;
    }
    // Unknown length: the body grows 16 KiB at a time and stops at the first short read, while
    // read's maxBody check still bounds the total.
    const int CHUNK = 16 << 10;
    for (;;)
    {
        const int start = body.size();
        body.resize(start + CHUNK);
        const int got = read(body.begin() + start, CHUNK);
        body.resize(start + got);
        if (got < CHUNK)
            return; // end of stream
    }
}

} // net
