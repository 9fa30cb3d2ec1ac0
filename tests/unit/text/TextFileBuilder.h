// Hand-made chunked resource files for the text and font tests: big-endian fields, UTF
// strings and chunks with their sizes.
#ifndef TESTS_TEXT_TEXTFILEBUILDER_H
#define TESTS_TEXT_TEXTFILEBUILDER_H

#include "../io/IoTestSupport.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace texttest
{

inline std::string u16(unsigned v)
{
    return std::string{char(v >> 8 & 0xFF), char(v & 0xFF)};
}

inline std::string u32(uint32_t v)
{
    return u16(v >> 16) + u16(v & 0xFFFF);
}

inline std::string utf(const std::string& s)
{
    return u16(unsigned(s.size())) + s;
}

inline std::string chunk(const std::string& tag, const std::string& data)
{
    return tag + u32(uint32_t(data.size())) + data;
}

inline std::string strings(std::initializer_list<std::string> list)
{
    std::string out = u16(unsigned(list.size()));
    for (const std::string& s : list)
        out += utf(s);
    return out;
}

inline std::string texts(std::initializer_list<std::string> list)
{
    std::string out;
    for (const std::string& s : list)
        out += utf(s);
    return out;
}

/** "ZELQ", the length of the rest, the chunks. */
inline std::string zelq(const std::string& chunks)
{
    return "ZELQ" + u32(uint32_t(chunks.size())) + chunks;
}

} // namespace texttest

#endif
