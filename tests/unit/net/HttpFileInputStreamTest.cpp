// The HTTP file stream against a real server on 127.0.0.1: the request it sends, the bodies
// it returns, and every way a server can lie, stall or break, each ending in an exception
// within the request's limits.
#include "HttpTestServer.h"

#include <lang/Exception>
#include <net/HttpFileInputStream>
#include <net/InetStream>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace
{

using nettest::HttpTestServer;
using nettest::Reply;

// Runs action and turns a thrown lang::Throwable into its message. The text "(no exception)" marks
// success, so callers must compare against exactly that string. An exception of any other type is
// not caught here and fails the test that called it.
std::string messageOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const lang::Throwable& e)
    {
        return e.getMessage().c_str();
    }
    return "(no exception)";
}

/** GETs url and returns the body, or the exception's message. */
std::string fetch(const std::string& url, const std::string& agent = "",
                  const net::HttpFileInputStream::Limits& limits = net::HttpFileInputStream::Limits())
{
    std::string body;
    // The stream is built inside the lambda, so a failure in its constructor (a bad URL, a failed
    // connect, a bad header) is caught the same way as a failure while reading.
    const std::string error = messageOf([&] {
        net::HttpFileInputStream in(url.c_str(), agent.c_str(), limits);
        lang::Array<char> bytes;
        in.readAll(bytes);
        // Copies exactly bytes.size() bytes, so zero bytes inside the body are kept.
        body.assign(bytes.begin(), size_t(bytes.size()));
    });
    // The "EXCEPTION: " prefix lets a test tell a thrown message apart from a body that merely
    // contains the same words.
    return error == "(no exception)" ? body : "EXCEPTION: " + error;
}

} // namespace

TEST(HttpFileInputStream, RequestCarriesPathQueryHostAndPort)
{
    // Every request gets the same reply. The server keeps each raw request it receives, so the
    // test can compare the bytes the stream sent.
    HttpTestServer server([](const std::string&) { return Reply::ok("fine"); });
    const std::string port = std::to_string(server.port());
    struct Case
    {
        std::string url;
        const char* agent;
        std::string request;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + port + "/daily?date=2024-05-01&version=1.1.1", "",
         "GET /daily?date=2024-05-01&version=1.1.1 HTTP/1.1\r\nHost: 127.0.0.1:" + port +
             "\r\nAccept: */*\r\nConnection: close\r\n\r\n"},
        {"localhost:" + port + "/levels/a.body", "Skyfowl/1.0",
         "GET /levels/a.body HTTP/1.1\r\nHost: localhost:" + port +
             "\r\nAccept: */*\r\nUser-Agent: Skyfowl/1.0\r\nConnection: close\r\n\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        EXPECT_EQ("fine", fetch(c.url, c.agent));
        // Each fetch makes one request, so back() is the request of this case.
        EXPECT_EQ(c.request, server.requests().back());
    }
}

TEST(HttpFileInputStream, UrlParts)
{
    struct Case
    {
        const char* url;
        const char* expected; // "host|port|path" or the message
    };
    // Without a colon the port is 80. Port 0 and 65536 are outside 1..65535. "99999999999" is too
    // large for the int port. "8o" and an empty port are not digits. An empty host, a space, or
    // CR/LF in the host or path is refused, so no extra header line can be carried into the
    // request.
    const Case cases[] = {
        {"http://levels.example/daily?date=2024-05-01&version=1.1.1", "levels.example|80|/daily?date=2024-05-01&version=1.1.1"},
        {"levels.example:8080/a/b.body", "levels.example|8080|/a/b.body"},
        {"http://10.0.0.2:65535/", "10.0.0.2|65535|/"},
        {"http://levels.example", "Missing filename in url http://levels.example"},
        {"http://levels.example:8080", "Missing filename in url http://levels.example:8080"},
        {"http://levels.example:0/x", "Bad port in url http://levels.example:0/x"},
        {"http://levels.example:65536/x", "Bad port in url http://levels.example:65536/x"},
        {"http://levels.example:99999999999/x", "Bad port in url http://levels.example:99999999999/x"},
        {"http://levels.example:8o/x", "Bad port in url http://levels.example:8o/x"},
        {"http://levels.example:/x", "Bad port in url http://levels.example:/x"},
        {"http:///x", "Bad character in url http:///x"},
        {"http://levels.example/a b", "Bad character in url http://levels.example/a b"},
        {"http://levels.example/a\r\nX-Injected: 1", "Bad character in url http://levels.example/a\r\nX-Injected: 1"},
        {"http://levels\r\n.example/a", "Bad character in url http://levels\r\n.example/a"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        lang::String host, path;
        int port = 0;
        // parseUrl is static and opens no connection. On failure only the message is compared, so
        // whatever host, port and path hold is ignored.
        const std::string error = messageOf([&] { net::HttpFileInputStream::parseUrl(c.url, host, port, path); });
        EXPECT_EQ(c.expected, error == "(no exception)"
                                  ? std::string(host.c_str()) + "|" + std::to_string(port) + "|" + path.c_str()
                                  : error);
    }
}

TEST(HttpFileInputStream, ContentLengthOrEndOfStream)
{
    // Requests for "/sized" get Reply::ok. The rest get a raw HTTP/1.0 reply with no
    // Content-Length, whose body ends only when the server closes the connection.
    HttpTestServer server([](const std::string& request) {
        if (request.find("/sized") != std::string::npos)
            return Reply::ok("0123456789");
        return Reply::raw("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nto the end");
    });
    net::HttpFileInputStream sized(server.url("/sized").c_str(), "");
    // available() already reports the Content-Length, 10, before any read.
    EXPECT_EQ(10, sized.available());
    // The stream cannot seek, and toString() gives nothing for it.
    EXPECT_FALSE(sized.seek(0, 0));
    EXPECT_EQ("", std::string(sized.toString().c_str()));
    char buffer[32] = {};
    EXPECT_EQ(4, sized.read(buffer, 4));
    // Twenty bytes are asked for but only 6 remain, so the reads return 4, 6 and then 0. The
    // zeroed buffer ends the string right after byte 10.
    EXPECT_EQ(6, sized.read(buffer + 4, 20)); // never past the body
    EXPECT_EQ(0, sized.read(buffer, 20));
    EXPECT_EQ("0123456789", std::string(buffer));

    net::HttpFileInputStream unsized(server.url("/unsized").c_str(), "");
    // -1 means the length is unknown, so readAll reads until the server closes.
    EXPECT_EQ(-1, unsized.available());
    lang::Array<char> body;
    unsized.readAll(body);
    EXPECT_EQ("to the end", std::string(body.begin(), size_t(body.size())));
}

// Every server that does not deliver a whole 2xx body fails the request, within the limits
// (here shortened: a wait 400 ms, the request 1.5 s).
TEST(HttpFileInputStream, HostileServersFailInTime)
{
    struct Case
    {
        const char* name;
        Reply reply;
        const char* message;
    };
    // A body sent with 200 ms pauses, each below the 400 ms limit on one wait. The expected
    // message is the same as for a silent server.
    Reply trickle = Reply::ok("a body that takes all day");
    trickle.trickleMs = 200;
    Reply silent;
    silent.silent = true;
    // The connection is reset after 1000 of the 4000 body bytes.
    Reply reset = Reply::ok(std::string(4000, 'x'));
    reset.resetAfter = 1000;
    // A 200 header with no length, followed by 64 KiB of filler, must stop at the 4194304-byte
    // body cap.
    Reply endless = Reply::raw("HTTP/1.1 200 OK\r\n\r\n");
    endless.filler = std::string(64 << 10, 'x');
    // More than 20000 bytes before the blank line exceed the 16384-byte header cap.
    const std::string hugeHeader = "HTTP/1.1 200 OK\r\n" + std::string(20000, 'h') + "\r\n\r\n";
    // 4194305 is one byte over the cap. A length of 23 digits, which no integer holds, gets the
    // same cap message rather than a parse error. Header names are matched regardless of case, so
    // "content-length: 3" conflicts with "Content-Length: 2". The empty reply counts as ending
    // inside the header.
    const Case cases[] = {
        {"404", Reply::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"), "Server answered 404 for"},
        {"500", Reply::raw("HTTP/1.1 500 Oops\r\n\r\n"), "Server answered 500 for"},
        {"redirect", Reply::raw("HTTP/1.1 301 Moved\r\nLocation: /y\r\n\r\n"), "Server answered 301 for"},
        {"lying length", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"),
         "ended after 9 of 100 bytes"},
        {"huge length", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n"),
         "Response body is larger than 4194304 bytes"},
        {"length over the cap", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 4194305\r\n\r\n"),
         "Response body is larger than 4194304 bytes"},
        {"negative length", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"), "not a number: -5"},
        {"two lengths", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length: 3\r\n\r\nabc"),
         "two different Content-Lengths"},
        {"chunked", Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"),
         "unsupported Transfer-Encoding: chunked"},
        {"no status line", Reply::raw("Content-Length: 2\r\n\r\nab"), "no HTTP status line"},
        {"endless body", endless, "is larger than 4194304 bytes"},
        {"oversized header", Reply::raw(hugeHeader), "is larger than 16384 bytes"},
        {"closed in the header", Reply::raw("HTTP/1.1 200 OK\r\nContent-"), "ended inside its header"},
        {"nothing at all", Reply::raw(""), "ended inside its header"},
        {"trickling", trickle, "Receive failed, error: 110"},
        {"silent", silent, "Receive failed, error: 110"},
        {"reset mid-body", reset, "Receive failed, error: 104"},
    };
    // callMs bounds each single wait, and requestMs bounds the whole request.
    net::HttpFileInputStream::Limits limits;
    limits.callMs = 400;
    limits.requestMs = 1500;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh server, so no connection or reply state carries over to the next.
        // The lambda captures c by reference, which lives for this iteration.
        HttpTestServer server([&](const std::string&) { return c.reply; });
        const auto start = std::chrono::steady_clock::now();
        const std::string result = fetch(server.url("/level.body"), "", limits);
        EXPECT_NE(std::string::npos, result.find(c.message)) << result;
        // The message must come from a thrown exception; finding it inside a body would not count.
        EXPECT_EQ(0u, result.find("EXCEPTION: ")) << result;
        // The overall deadline holds, whatever the server does (with room for a slow machine).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(limits.requestMs + 1500));
    }
}

TEST(InetStream, ConnectFailuresAndUnconnectedSockets)
{
    int closedPort;
    {
        // The server is destroyed at the end of this block, so its port has no listener when the
        // connect is tried.
        HttpTestServer gone([](const std::string&) { return Reply(); });
        closedPort = gone.port();
    }
    EXPECT_EQ("Could not connect to host 127.0.0.1", messageOf([&] { net::InetStream("127.0.0.1", closedPort); }));
    // A name under ".invalid" is reserved never to resolve, so the resolver failure is the
    // expected result.
    EXPECT_EQ("Failed to resolve address for no-such-host.invalid",
              messageOf([] { net::InetStream("no-such-host.invalid", 80); }));

    // A default-constructed socket has no connection, so recv and send throw instead of returning
    // a count.
    net::InetSocket socket;
    char byte = 0;
    EXPECT_EQ("Trying to recv from unconnected socket", messageOf([&] { socket.recv(&byte, 1); }));
    EXPECT_EQ("Trying to send to unconnected socket", messageOf([&] { socket.send(&byte, 1); }));
}

// writeFully reports everything it sent; a peer that reset the connection is an exception,
// never a SIGPIPE that ends the program.
TEST(InetStream, WriteFullyAndAResetPeer)
{
    // resetAfter of 0 makes the server reset the connection at once.
    Reply reset;
    reset.resetAfter = 0;
    HttpTestServer server([&](const std::string&) { return reset; });
    net::InetStream stream("127.0.0.1", server.port());
    // The request is about 200 KB, larger than a socket buffer, so writeFully has to loop over
    // partial sends. It must still return the full count.
    const std::string request = "GET /" + std::string(200000, 'p') + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(int(request.size()), stream.writeFully(request.data(), int(request.size())));
    char byte;
    // The reset shows up on the first read after the write.
    EXPECT_EQ("Receive failed, error: 104", messageOf([&] { stream.readFully(&byte, 1); }));
    // Up to 100 more writes to the reset peer must end in an exception rather than a signal that
    // ends the process. The error number depends on timing, so only the prefix is checked.
    const std::string error = messageOf([&] {
        for (int i = 0; i < 100; ++i)
            stream.writeFully(request.data(), int(request.size()));
    });
    EXPECT_EQ(0u, error.find("Send failed, error: ")) << error;
}
