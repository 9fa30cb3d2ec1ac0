/*
 * Keeps bytes in its own buffer and reads them at a position that read, skip and seek move and
 * available() measures. The bytes come from a copy of a caller's block through reset(), or from
 * draining another InputStream at construction.
 */
#include <io/ByteArrayInputStream>
#include <cstring>

namespace io
{

ByteArrayInputStream::ByteArrayInputStream() : m_pos(0)
{
}

ByteArrayInputStream::ByteArrayInputStream(const void* data, int size, const lang::String& name)
    : m_name(name), m_pos(0)
{
    reset(data, size);
}

ByteArrayInputStream::ByteArrayInputStream(InputStream& source) : m_name(source.toString()), m_pos(0)
{
    const int size = source.available();
    if (size >= 0)
    {
        // The size is the source's word: the buffer grows (doubling) only as bytes arrive,
        // so a size that is wrong costs no more memory than the bytes that are there.
        const int FIRST = 1 << 20;
        int got = 0;
        while (got < size)
        {
            // Steps are 1 MiB until more than 1 MiB has arrived, then equal to what has arrived. A
            // 5 MiB source is read as 1, 1, 2 and 1 MiB.
            const int step = got > FIRST ? got : FIRST;
            const int want = size - got < step ? size - got : step;
            m_data.resize(got + want);
            const int n = source.read(m_data.begin() + got, want);
            // A source that ends early stops the loop, and the buffer is cut to what arrived.
            if (n <= 0)
                break;
            got += n;
        }
        m_data.resize(got);
        return;
    }
    // With a negative size, 1 KiB chunks are read until one comes back short.
    const int CHUNK = 1024;
    for (;;)
    {
        const int have = m_data.size();
        m_data.resize(have + CHUNK);
        const int n = source.read(m_data.begin() + have, CHUNK);
        m_data.resize(have + (n > 0 ? n : 0));
        if (n < CHUNK)
            break;
    }
}

void ByteArrayInputStream::reset(const void* data, int size)
{
    // A negative size gives an empty buffer, and the position always returns to the start.
    if (size < 0)
        size = 0;
    m_data.resize(size);
    if (size > 0)
        std::memcpy(m_data.begin(), data, size_t(size));
    m_pos = 0;
}

int ByteArrayInputStream::read(void* buffer, int size)
{
    // Reads and skips are clamped to what is left, so at the end they return 0.
    const int n = size < available() ? size : available();
    if (n <= 0)
        return 0;
    std::memcpy(buffer, m_data.begin() + m_pos, size_t(n));
    m_pos += n;
    return n;
}

int ByteArrayInputStream::skip(int count)
{
    const int n = count < available() ? count : available();
    if (n <= 0)
        return 0;
    m_pos += n;
    return n;
}

bool ByteArrayInputStream::seek(int offset, int whence)
{
    long base;
    switch (whence)
    {
    case FROM_START:
        base = 0;
        break;
    case FROM_CURRENT:
        base = m_pos;
        break;
    case FROM_END:
        base = m_data.size();
        break;
    default:
        return false;
    }
    // A position outside the data would make later reads copy from outside the buffer.
    const long pos = base + offset;
    // The end itself is a valid position: seek(0, FROM_END) succeeds and leaves available() at 0.
    if (pos < 0 || pos > m_data.size())
        return false;
    m_pos = int(pos);
    return true;
}

int ByteArrayInputStream::available() const
{
    return m_data.size() - m_pos;
}

lang::String ByteArrayInputStream::toString() const
{
    // An unnamed stream reports the class name instead.
    return m_name.empty() ? lang::String("ByteArrayInputStream") : m_name;
}

} // io
