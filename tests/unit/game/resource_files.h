// Resource files (sprite sheets, composite sprite sets) written byte by byte, right or wrong.
#ifndef RESOURCE_FILES_H
#define RESOURCE_FILES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace resfiles
{

// Big-endian pieces of the resource files.
struct Bytes
{
    // The bytes appended so far; each appender returns the same Bytes, so calls chain as in
    // Bytes().u16(1).raw(body).s and the result is read from s.
    std::string s;

    // Writes the high byte first and keeps only the low 16 bits of v, so u16(-1) and u16(0xFFFF)
    // both write FF FF; the tests use this to write counts and lengths that a signed reader sees
    // as negative.
    Bytes& u16(int v)
    {
        s += char(v >> 8 & 0xff);
        s += char(v & 0xff);
        return *this;
    }
    Bytes& u32(uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            s += char(v >> shift & 0xff);
        return *this;
    }
    // A 16-bit big-endian byte count followed by the text's bytes as they are, with no terminator.
    Bytes& utf(const std::string& text)
    {
        u16(int(text.size()));
        s += text;
        return *this;
    }
    Bytes& raw(const std::string& bytes)
    {
        s += bytes;
        return *this;
    }
};

struct SpriteRecord
{
    std::string name;
    int x, y, w, h, px, py;
};

inline std::string sheetBody(const std::string& image, const std::vector<SpriteRecord>& sprites)
{
    Bytes b;
    b.utf(image).u16(int(sprites.size()));
    for (const SpriteRecord& r : sprites)
        b.utf(r.name).u16(r.x).u16(r.y).u16(r.w).u16(r.h).u16(r.px).u16(r.py);
    return b.s;
}

// A 4-byte tag, a 32-bit size and the data; sizeDelta misstates only the size, so 10 bytes of data
// with sizeDelta -2 are all written under a stated size of 8.
inline std::string chunk(const char* tag, const std::string& data, int sizeDelta = 0)
{
    return Bytes().raw(tag).u32(uint32_t(int(data.size()) + sizeDelta)).raw(data).s;
}

// A "ZELQ" container of the chunks; lengthDelta misstates its length.
inline std::string container(const std::string& chunks, int lengthDelta = 0)
{
    return Bytes().raw("ZELQ").u32(uint32_t(int(chunks.size()) + lengthDelta)).raw(chunks).s;
}

inline std::string sheetFile(const std::string& image, const std::vector<SpriteRecord>& sprites)
{
    // The SPRT chunk body begins with version 1, ahead of the image name and records.
    return container(chunk("SPRT", Bytes().u16(1).raw(sheetBody(image, sprites)).s));
}

struct PartRecord
{
    std::string sprite;
    int x, y;
};

inline std::string compoFile(const std::vector<std::pair<std::string, std::vector<PartRecord>>>& compos, int version = 1)
{
    Bytes b;
    b.u16(version).u16(int(compos.size()));
    for (const auto& c : compos)
    {
        b.utf(c.first).u16(int(c.second.size()));
        for (const PartRecord& p : c.second)
            b.utf(p.sprite).u16(p.x).u16(p.y);
        // In version 2, each composite's parts are followed by a count of 1 and one named entry
        // with two numbers, which a reader must step over.
        if (version == 2)
            b.u16(1).utf("unused").u16(7).u16(8);
    }
    return container(chunk("COMP", b.s));
}

} // namespace resfiles

#endif
