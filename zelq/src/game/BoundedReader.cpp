/*
 * Implements BoundedReader, whose reads all go through take, which checks the byte count against
 * what is left before moving and otherwise throws a message that depends on whether the reader is
 * inside a chunk. chunk() returns a reader over the next bytes that shares the file name by
 * pointer, so that string must outlive the reader and every reader taken from it. readDataFile
 * loads a whole file into memory for these readers.
 */
#include "BoundedReader.h"
#include <io/FileInputStream>
#include <lang/UTFConverter>

namespace game
{

// A negative size reads as empty.
BoundedReader::BoundedReader(const char* data, int size, const lang::String& fileName)
    : BoundedReader(data, data + (size > 0 ? size : 0), &fileName, false)
{
}

BoundedReader::BoundedReader(const char* begin, const char* end, const lang::String* name, bool inChunk)
    : m_begin(begin), m_pos(begin), m_end(end), m_name(name), m_inChunk(inChunk)
{
}

void BoundedReader::malformed() const
{
    throw io::IOException(lang::Format("Malformed ZELQ file: {0}", *m_name));
}

const unsigned char* BoundedReader::take(uint32_t bytes)
{
    // Comparing as unsigned makes a size read from the file, even one near 4 GiB, fail here
    // instead of wrapping; remaining() is never negative.
    if (bytes > uint32_t(remaining()))
    {
        if (m_inChunk)
            malformed();
        throw io::IOException(lang::Format("Unexpected end of file in {0}.", *m_name));
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_pos);
    m_pos += bytes;
    return p;
}

int BoundedReader::readUnsignedByte()
{
    return *take(1);
}

int BoundedReader::readShort()
{
    const unsigned char* p = take(2);
    // Sign-extends: bytes FF FE give 0xFFFE, which reads as -2.
    return int16_t(uint16_t(p[0] << 8 | p[1]));
}

int BoundedReader::readUnsignedShort()
{
    const unsigned char* p = take(2);
    return p[0] << 8 | p[1];
}

uint32_t BoundedReader::readUnsignedInt()
{
    const unsigned char* p = take(4);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

lang::String BoundedReader::readUTF()
{
    const int length = readUnsignedShort();
    // Lengths run from 0 to 65535 bytes.
    const char* bytes = reinterpret_cast<const char*>(take(uint32_t(length)));
    // ASCII is copied as it is; anything else goes through the strict decoder.
    bool ascii = true;
    for (int i = 0; i < length && ascii; ++i)
        ascii = (bytes[i] & 0x80) == 0;
    if (ascii)
        return lang::String(bytes, length);
    lang::UTFConverter utf8(lang::UTFConverter::UTF8);
    return lang::String(bytes, length, utf8);
}

void BoundedReader::skip(uint32_t bytes)
{
    take(bytes);
}

BoundedReader BoundedReader::chunk(uint32_t size)
{
    if (size > uint32_t(remaining()))
        malformed();
    const char* begin = m_pos;
    m_pos += size;
    return BoundedReader(begin, begin + size, m_name, true);
}

bool BoundedReader::readChunkedHeader()
{
    if (remaining() < 4)
        return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_pos);
    // Peeks at the magic without moving, so a headerless file stays at its first byte.
    const uint32_t magic = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    if (magic != chunkTag("ZELQ"))
        return false;
    m_pos += 4;
    // From here on, running out of bytes is a malformed chunked file.
    m_inChunk = true;
    // The length is only checked against what is left and is not kept; reading resumes right after
    // it.
    if (remaining() < 4 || readUnsignedInt() > uint32_t(remaining()))
        malformed();
    return true;
}

lang::Array<char> readDataFile(const lang::String& fileName)
{
    io::FileInputStream in(fileName);
    const int size = in.available();
    lang::Array<char> bytes(size > 0 ? size : 0);
    if (bytes.size() > 0 && in.read(bytes.begin(), bytes.size()) != bytes.size())
        throw io::IOException(lang::Format("Unexpected end of file in {0}.", fileName));
    return bytes;
}

} // game
