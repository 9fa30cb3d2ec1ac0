// The response header parser on headers a server may send, well-formed or not.
#include <lang/Exception>
#include <net/HttpResponseHeader>

#include <gtest/gtest.h>

#include <string>

TEST(HttpResponseHeader, StatusAndLength)
{
    struct Case
    {
        const char* text;
        const char* expected; // "status|length" or the message
    };
    // 204 without a length gives -1. Header names match regardless of case, and values are trimmed
    // of tabs and spaces. Bare LF line ends are accepted, and a repeated equal length is allowed.
    // X-Content-Length is ignored and "identity" encoding is allowed. Text after the blank line is
    // body, so its Content-Length is not read. The status code must be exactly three digits with
    // no leading 0.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n", "200|42"},
        {"HTTP/1.0 204\r\n\r\n", "204|-1"},
        {"HTTP/1.1 404 Not Found\r\ncontent-LENGTH:\t7 \r\nServer: x\r\n\r\n", "404|7"},
        {"HTTP/1.1 200 OK\nContent-Length: 5\n\n", "200|5"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n", "200|3"},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 9\r\nTransfer-Encoding: identity\r\n\r\n", "200|-1"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nContent-Length: 9\r\n", "200|0"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n", "200|1048576"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n", "Response body is larger than 1048576 bytes"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 184467440737095516160\r\n\r\n", "Response body is larger than 1048576 bytes"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1e3\r\n\r\n", "Content-Length of the response is not a number: 1e3"},
        {"HTTP/1.1 200 OK\r\nContent-Length: +3\r\n\r\n", "Content-Length of the response is not a number: +3"},
        {"HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", "Content-Length of the response is empty"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n", "Response has two different Content-Lengths"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
         "Response has an unsupported Transfer-Encoding: gzip, chunked"},
        {"", "Response has no HTTP status line"},
        {"\r\n\r\n", "Response has no HTTP status line"},
        {"ICY 200 OK\r\n\r\n", "Response has no HTTP status line"},
        {"HTTP/1.1 2000 OK\r\n\r\n", "Response has no HTTP status code"},
        {"HTTP/1.1 20 OK\r\n\r\n", "Response has no HTTP status code"},
        {"HTTP/1.1 020 OK\r\n\r\n", "Response has no HTTP status code"},
        {"HTTP/1.1 OK 200\r\n\r\n", "Response has no HTTP status code"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string result;
        try
        {
            const std::string text = c.text;
            // The third argument is the body cap, 1 << 20 = 1048576. A length of 1048577 is
            // refused, and the message quotes the cap.
            net::HttpResponseHeader header(text.data(), int(text.size()), 1 << 20);
            result = std::to_string(header.status()) + "|" + std::to_string(header.contentLength());
        }
        catch (const lang::Throwable& e)
        {
            result = e.getMessage().c_str();
        }
        EXPECT_EQ(c.expected, result);
    }
}
