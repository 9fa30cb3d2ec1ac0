/*
 * Reads the chunked container format from memory: a four-byte magic, a 32-bit big-endian length,
 * then chunks made of a four-byte tag, a 32-bit size and that many body bytes. openContainer
 * returns a reader over the chunk area, nextChunk hands out one reader per body, and the typed
 * reads take big-endian values through take, which checks bounds. Readers point into the caller's
 * data without owning it, so the bytes must outlive every reader made from them. kindOf and
 * expectKind identify a file's kind from its first bytes or its chunk tags.
 */
#include <game/ChunkReader>
#include <io/ByteArrayInputStream>
#include <io/FileInputStream>
#include <io/IOException>
#include <lang/Format>
#include <lang/UTFConverter>

#include <cstring>

namespace game
{

namespace
{
const char MAGIC[] = "ZELQ";
}

lang::Array<char> ChunkReader::readFile(const lang::String& fileName)
{
    io::FileInputStream file(fileName);
    io::ByteArrayInputStream bytes(file);
    lang::Array<char> data(bytes.size());
    if (bytes.size() > 0)
        std::memcpy(data.begin(), bytes.data(), size_t(bytes.size()));
    return data;
}

// The first four bytes, big-endian: "FONT" gives 0x464F4E54.
uint32_t ChunkReader::tag(const char* name)
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}

ChunkReader::ChunkReader() : m_data(nullptr), m_size(0), m_pos(0), m_inContainer(false)
{
}

ChunkReader::ChunkReader(const void* data, int size, const lang::String& fileName)
    : m_data(static_cast<const unsigned char*>(data)), m_size(size < 0 ? 0 : size), m_pos(0), m_fileName(fileName),
      m_inContainer(false)
{
}

bool ChunkReader::isContainer() const
{
    return remaining() >= 4 && std::memcmp(m_data + m_pos, MAGIC, 4) == 0;
}

ChunkReader ChunkReader::openContainer()
{
    // Needs eight bytes: the magic and the length.
    if (!isContainer() || remaining() < 8)
        malformed();
    m_pos += 4;
    const uint32_t length = readU32();
    if (length > uint32_t(remaining()))
        malformed();
    // The chunks run to the end of the data, as the length is only a lower bound.
    ChunkReader chunks(m_data + m_pos, remaining(), m_fileName);
    chunks.m_inContainer = true;
    // Leaves this reader at its end, so any further read on it fails.
    m_pos = m_size;
    return chunks;
}

bool ChunkReader::nextChunk(uint32_t* tag, ChunkReader* body)
{
    if (remaining() <= 0)
        return false;
    const bool container = m_inContainer;
    // Container mode is on while the eight-byte header is read, so a cut-off header, including
    // trailing bytes fewer than eight, is reported as malformed rather than as an unexpected end.
    m_inContainer = true;
    *tag = readU32();
    const uint32_t size = readU32();
    m_inContainer = container;
    // Example: with 10 bytes left before the header, a size of 3 exceeds the 2 that remain and is
    // malformed.
    if (size > uint32_t(remaining()))
        malformed();
    *body = ChunkReader(m_data + m_pos, int(size), m_fileName);
    body->m_inContainer = true;
    m_pos += int(size);
    return true;
}

const unsigned char* ChunkReader::take(int count)
{
    if (count < 0 || count > remaining())
    {
        if (m_inContainer)
            malformed();
        throw io::IOException(lang::Format("Unexpected end of file in {0}.", m_fileName));
    }
    const unsigned char* p = m_data + m_pos;
    m_pos += count;
    return p;
}

int ChunkReader::readUnsignedByte()
{
    return *take(1);
}

int ChunkReader::readShort()
{
    const unsigned char* p = take(2);
    return int16_t(uint16_t(p[0] << 8 | p[1]));
}

int ChunkReader::readCount()
{
    const int count = readShort();
    // Counts are signed 16-bit values, so they run from 0 to 32767.
    if (count < 0)
        malformed();
    return count;
}

uint32_t ChunkReader::readU32()
{
    const unsigned char* p = take(4);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

lang::String ChunkReader::readUTF()
{
    // String lengths go through readCount, so they stay within 0 to 32767 bytes.
    const int length = readCount();
    const unsigned char* p = take(length);
    lang::UTFConverter utf8(lang::UTFConverter::UTF8);
    return lang::String(p, length, utf8);
}

void ChunkReader::skip(int count)
{
    take(count);
}

const char* ChunkReader::kindOf(const void* data, int size, uint32_t* tagOut)
{
    static const struct
    {
        const char* tag;
        const char* kind;
    } CHUNKS[] = {{"SPRT", "a sprite sheet"}, {"COMP", "a composite sprite set"}, {"FONT", "a font"},
                  {"TEXT", "a texts file"}};
    static const struct
    {
        const char* signature;
        int length;
        const char* kind;
    } PICTURES[] = {{"\x89PNG\r\n\x1a\n", 8, "a PNG picture"}, {"\xFF\xD8\xFF", 3, "a JPEG picture"},
                    {"BM", 2, "a BMP picture"}};
    if (tagOut)
        *tagOut = 0;
    // Picture signatures are checked first and leave the tag at 0; otherwise the first chunk with
    // a known tag decides, and unknown tags are passed over.
    for (const auto& p : PICTURES)
    {
        if (size >= p.length && std::memcmp(data, p.signature, size_t(p.length)) == 0)
            return p.kind;
    }
    ChunkReader file(data, size, lang::String());
    if (!file.isContainer())
        return nullptr;
    try
    {
        ChunkReader chunks = file.openContainer();
        ChunkReader body;
        uint32_t tag = 0;
        while (chunks.nextChunk(&tag, &body))
        {
            for (const auto& c : CHUNKS)
            {
                if (tag == ChunkReader::tag(c.tag))
                {
                    if (tagOut)
                        *tagOut = tag;
                    return c.kind;
                }
            }
        }
    }
    catch (const io::IOException&)
    {
        // A damaged container: its reader says so.
    }
    // Data that is neither a picture nor a readable container with a known chunk has no kind.
    return nullptr;
}

void ChunkReader::expectKind(const void* data, int size, const lang::String& fileName, const char* tags,
                             const char* wanted)
{
    uint32_t tag = 0;
    const char* kind = kindOf(data, size, &tag);
    // Unrecognized data passes here, and the reader that loads it decides.
    if (!kind)
        return;
    // tags holds four-character tags run together, such as "SPRTCOMP"; a zero tag, as for a
    // picture, matches none, so a PNG given where a font is wanted throws "... is a PNG picture,
    // not a font".
    for (const char* t = tags; tag && std::strlen(t) >= 4; t += 4)
    {
        if (ChunkReader::tag(t) == tag)
            return;
    }
    throw io::IOException(lang::Format("{0} is {1}, not {2}", fileName, lang::String(kind), lang::String(wanted)));
}

void ChunkReader::malformed() const
{
    throw io::IOException(lang::Format("Malformed ZELQ file: {0}", m_fileName));
}

} // game
