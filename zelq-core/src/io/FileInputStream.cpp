/*
 * Reads a file either whole or as one member of the installed FileBundle. When sm_fileBundle holds
 * the name, the constructor opens the member's data file, seeks to its offset and sets m_left to
 * its size; an m_left of -1 marks a plain file. read, skip, seek and available all keep to that
 * limit, so a member behaves like a file of its own length.
 */
#include <io/FileBundle>
#include <io/FileInputStream>
#include <io/IOException>
#include "StdioSupport.h"
#include <cerrno>
#include <climits>

namespace io
{

FileBundle* FileInputStream::sm_fileBundle = nullptr;

FileInputStream::FileInputStream(const lang::String& name)
    : m_fh(nullptr), m_name(name), m_start(0), m_size(0), m_left(-1)
{
    lang::String physical = name;
    if (sm_fileBundle && sm_fileBundle->contains(name))
    {
        physical = sm_fileBundle->getFileName(name);
        m_start = sm_fileBundle->getOffset(name);
        m_size = sm_fileBundle->getSize(name);
        m_left = m_size;
    }
    m_fh = stdio::openForReading(physical);
    if (!m_fh)
    {
        const int err = errno;
        throw IOException(lang::Format("Failed to open {0} with errno {1}", stdio::shortName(name), err));
    }
    // Offset 0 needs no seek. On failure the handle is closed here because the destructor does not
    // run for a constructor that throws.
    if (m_start > 0 && std::fseek(m_fh, m_start, SEEK_SET) != 0)
    {
        std::fclose(m_fh);
        m_fh = nullptr;
        throw IOException(lang::Format("Failed to seek {0}", name));
    }
}

FileInputStream::~FileInputStream()
{
    if (m_fh)
        std::fclose(m_fh);
}

int FileInputStream::read(void* buffer, int size)
{
    // A member caps the request at the bytes left. For example, asking for 300 with 120 left reads
    // 120, and with 0 left the call returns 0 as end of input.
    const int want = m_left >= 0 && m_left < size ? m_left : size;
    if (want <= 0)
        return 0;
    const size_t got = std::fread(buffer, 1, size_t(want), m_fh);
    // A short count without the error flag is end of file and is returned as is.
    if (got < size_t(want) && std::ferror(m_fh))
        throw IOException(lang::Format("Failed to read {1} bytes from {0}", m_name, size));
    if (m_left >= 0)
        m_left -= int(got);
    return int(got);
}

int FileInputStream::skip(int count)
{
    const int left = available();
    if (count > left)
        count = left;
    if (count <= 0)
        return 0;
    if (std::fseek(m_fh, count, SEEK_CUR) != 0)
        throw IOException(lang::Format("Failed to skip {1} bytes from {0}", m_name, count));
    if (m_left >= 0)
        m_left -= count;
    return count;
}

bool FileInputStream::seek(int offset, int whence)
{
    if (m_left < 0)
    {
        static const int origin[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (whence < FROM_START || whence > FROM_END)
            return false;
        return std::fseek(m_fh, offset, origin[whence]) == 0;
    }
    // A member: stay inside its byte range, or bytes left would turn negative and the
    // stream would read on into the following members.
    long pos;
    switch (whence)
    {
    case FROM_START:
        pos = offset;
        break;
    case FROM_CURRENT:
        // This is the current position within the member. With size 100 and 40 left, offset -10
        // gives 50, and 50 bytes are then left.
        pos = long(m_size) - m_left + offset;
        break;
    case FROM_END:
        pos = long(m_size) + offset;
        break;
    default:
        return false;
    }
    if (pos < 0 || pos > m_size)
        return false;
    if (std::fseek(m_fh, long(m_start) + pos, SEEK_SET) != 0)
        return false;
    m_left = m_size - int(pos);
    return true;
}

int FileInputStream::available() const
{
    if (m_left >= 0)
        return m_left;
    return stdio::bytesToEnd(m_fh, m_name);
}

lang::String FileInputStream::toString() const
{
    return m_name;
}

} // io
