// libFuzzer target: what a server sends before the body. The input is read as a response
// header, and as the level URL a server hands out.
#include <lang/Throwable>
#include <net/HttpFileInputStream>
#include <net/HttpResponseHeader>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (64 << 10))
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    try
    {
        net::HttpResponseHeader header(text, int(size), 4 << 20);
        if (header.status() < 100 || header.status() > 999 || header.contentLength() < -1 ||
            header.contentLength() > (4 << 20))
            __builtin_trap();
    }
    catch (const lang::Throwable&)
    {
    }
    try
    {
        lang::String host, path;
        int port = 0;
        net::HttpFileInputStream::parseUrl(lang::String(text, int(size)), host, port, path);
        if (host.empty() || port < 1 || port > 65535 || path.empty() || path[0] != '/')
            __builtin_trap();
    }
    catch (const lang::Throwable&)
    {
    }
    return 0;
}
