/*
 * Forwards every call to m_source and counts in m_pos the bytes read or skipped through it.
 */
#include <io/FilterInputStream>

namespace io
{

FilterInputStream::FilterInputStream(InputStream* source) : m_source(source), m_pos(0)
{
}

int FilterInputStream::read(void* buffer, int size)
{
    const int n = m_source->read(buffer, size);
    m_pos += n;
    return n;
}

int FilterInputStream::skip(int count)
{
    const int n = m_source->skip(count);
    m_pos += n;
    return n;
}

bool FilterInputStream::seek(int offset, int whence)
{
    if (!m_source->seek(offset, whence))
        return false;
    // m_pos is set only for seeks from the start or from the current position; a seek from the end
    // leaves it unchanged.
    if (whence == FROM_START)
        m_pos = offset;
    else if (whence == FROM_CURRENT)
        m_pos += offset;
    return true;
}

int FilterInputStream::available() const
{
    return m_source->available();
}

lang::String FilterInputStream::toString() const
{
    return m_source->toString();
}

} // io
