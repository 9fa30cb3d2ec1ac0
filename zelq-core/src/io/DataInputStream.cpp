/*
 * Reads big-endian binary values from another stream. Each typed reader pulls exactly the bytes it
 * needs through readFully, which throws IOException when fewer arrive, and fromBigEndian turns
 * those bytes into a host value. read and skip pass straight to FilterInputStream, so its byte
 * position counts everything read here. readUTF expects a 16-bit length before its bytes and
 * reuses m_scratch between calls.
 */
#include <io/DataInputStream>
#include <io/IOException>
#include <lang/UTFConverter>
#include <cstdint>
#include <cstring>

namespace io
{

namespace
{
// Big-endian bytes to a host value of the same size.
template <class T>
T fromBigEndian(const unsigned char* p)
{
    static_assert(sizeof(T) <= 8, "at most 8 bytes");
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v = v << 8 | p[i];
    // The value is narrowed to an unsigned integer of T's size and copied bit for bit into T, so
    // float and double receive the bit pattern rather than a numeric conversion.
    typename std::conditional<sizeof(T) == 8, uint64_t,
                              typename std::conditional<sizeof(T) == 4, uint32_t, uint16_t>::type>::type bits =
        decltype(bits)(v);
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}
} // namespace

DataInputStream::DataInputStream(InputStream* source) : FilterInputStream(source)
{
}

int DataInputStream::read(void* buffer, int size)
{
    return FilterInputStream::read(buffer, size);
}

int DataInputStream::skip(int count)
{
    return FilterInputStream::skip(count);
}

void DataInputStream::readFully(void* buffer, int size)
{
    if (size <= 0)
        return;
    // A single read call must deliver all size bytes; a shorter count, including 0 at end of
    // input, is an error.
    if (read(buffer, size) < size)
        throw IOException(lang::Format("Unexpected end of file in {0}.", toString()));
}

bool DataInputStream::readBoolean()
{
    return readUnsignedByte() != 0;
}

int DataInputStream::readByte()
{
    return readUnsignedByte();
}

int DataInputStream::readUnsignedByte()
{
    unsigned char b;
    readFully(&b, 1);
    return b;
}

lang::String DataInputStream::readString(int length)
{
    lang::String s;
    char run[249];
    while (length > 0)
    {
        const int n = length < int(sizeof(run)) ? length : int(sizeof(run));
        readFully(run, n);
        // Each chunk is appended only up to its first zero byte, yet all length bytes are
        // consumed, so a zero-padded fixed-width field leaves the stream right after its end.
        s.append(run, int(strnlen(run, size_t(n))));
        length -= n;
    }
    return s;
}

double DataInputStream::readDouble()
{
    unsigned char b[8];
    readFully(b, 8);
    return fromBigEndian<double>(b);
}

float DataInputStream::readFloat()
{
    unsigned char b[4];
    readFully(b, 4);
    return fromBigEndian<float>(b);
}

int DataInputStream::readInt()
{
    unsigned char b[4];
    readFully(b, 4);
    return fromBigEndian<int32_t>(b);
}

short DataInputStream::readShort()
{
    unsigned char b[2];
    readFully(b, 2);
    return fromBigEndian<int16_t>(b);
}

lang::String DataInputStream::readUTF()
{
    // readShort is signed, so lengths of 32768 and more arrive negative and are rejected.
    const int length = readShort();
    if (length < 0)
        throw IOException(lang::Format("Invalid UTF-8 data in {0}.", toString()));
    // One extra byte keeps a zero after the data, and the scratch buffer only ever grows.
    if (m_scratch.size() < length + 1)
        m_scratch.resize(length + 1);
    std::memset(m_scratch.begin(), 0, size_t(length) + 1);
    readFully(m_scratch.begin(), length);
    lang::UTFConverter utf8(lang::UTFConverter::UTF8);
    return lang::String(m_scratch.begin(), length, utf8);
}

void DataInputStream::readUTF(char* buffer, int size)
{
    const int length = readShort();
    if (length < 0)
        throw IOException(lang::Format("Invalid UTF-8 data in {0}.", toString()));
    // The terminator written below needs length plus one bytes, so a length equal to size is
    // already too small.
    if (length >= size)
        throw IOException(lang::Format("Too small buffer ({0}) for UTF-8 data in {1}.", size, toString()));
    readFully(buffer, length);
    buffer[length] = 0;
}

} // io
