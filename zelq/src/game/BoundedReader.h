// Reading the chunked resource files (fonts, text groups) from memory, never past a limit.
#ifndef GAME_BOUNDEDREADER_H
#define GAME_BOUNDEDREADER_H

#include <io/IOException>
#include <lang/Array>
#include <lang/String>

#include <cstdint>

namespace game
{

/**
 * Big-endian reader over a byte range of a file held in memory. Reading past the range throws
 * io::IOException with the reader's message and the file name; a chunk's reader (chunk())
 * calls that "Malformed ZELQ file: {0}", so a body can never run into the next chunk. Sizes,
 * counts and string lengths that a caller reads as unsigned can never make it skip backwards.
 */
class BoundedReader
{
public:
    /** The whole of data; running past its end is "Unexpected end of file in {0}.". */
    BoundedReader(const char* data, int size, const lang::String& fileName);

    int remaining() const { return int(m_end - m_pos); }
    bool atEnd() const { return m_pos == m_end; }

    int readUnsignedByte();
    int readShort();
    int readUnsignedShort();
    uint32_t readUnsignedInt();
    /** A 16-bit unsigned length, then that many bytes of UTF-8 (malformed bytes dropped). */
    lang::String readUTF();
    void skip(uint32_t bytes);
    /** Back to the first byte. */
    void rewind() { m_pos = m_begin; }

    /** The next size bytes as a reader of their own (this one moves past them); a size
        beyond what is left is a malformed file. */
    BoundedReader chunk(uint32_t size);

    /** Throws io::IOException "Malformed ZELQ file: {0}" with the file name. */
    [[noreturn]] void malformed() const;

    /**
     * The start of a chunked file: when the first four bytes are the magic "ZELQ", reads the
     * length that follows (a length beyond the file is malformed) and returns true; else
     * stays at the start and returns false (the headerless form).
     */
    bool readChunkedHeader();

    const lang::String& fileName() const { return *m_name; }

private:
    const char* m_begin;
    const char* m_pos;
    const char* m_end;
    const lang::String* m_name;
    bool m_inChunk;

    BoundedReader(const char* begin, const char* end, const lang::String* name, bool inChunk);
    const unsigned char* take(uint32_t bytes);
};

/** Four ASCII characters as the big-endian tag of a chunk. */
constexpr uint32_t chunkTag(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}

/** The whole content of a data file (the bundle's member when a bundle lists it). */
lang::Array<char> readDataFile(const lang::String& fileName);

} // game

#endif
