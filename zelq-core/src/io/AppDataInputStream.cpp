/*
 * Reads a file under a root folder shared by all instances, so setRootPath must run before a
 * stream is constructed for the root to count. The constructor opens the stdio handle and throws
 * IOException when it can't; the destructor closes it. Reads, seeks and size queries go straight
 * to stdio, and read errors are raised as IOException.
 */
#include <io/AppDataInputStream>
#include <io/IOException>
#include <io/PathName>
#include "StdioSupport.h"

namespace io
{

lang::String AppDataInputStream::m_rootPath;

AppDataInputStream::AppDataInputStream(const lang::String& name)
    : m_fh(nullptr), m_path(PathName(m_rootPath, name).toString())
{
    m_fh = stdio::openForReading(m_path);
    if (!m_fh)
        throw IOException(lang::Format("Failed to open {0}", stdio::shortName(m_path)));
}

AppDataInputStream::~AppDataInputStream()
{
    if (m_fh)
        std::fclose(m_fh);
}

int AppDataInputStream::read(void* buffer, int size)
{
    if (size <= 0)
        return 0;
    const size_t got = std::fread(buffer, 1, size_t(size), m_fh);
    // A short count without a stream error means end of file and is returned as is.
    if (got < size_t(size) && std::ferror(m_fh))
        throw IOException(lang::Format("Failed to read {1} bytes from {0}", m_path, size));
    return int(got);
}

bool AppDataInputStream::seek(int offset, int whence)
{
    // Indexed by whence, so FROM_START, FROM_CURRENT and FROM_END must be 0, 1 and 2.
    static const int origin[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < FROM_START || whence > FROM_END)
        return false;
    return std::fseek(m_fh, offset, origin[whence]) == 0;
}

int AppDataInputStream::available() const
{
    if (!m_fh)
        return 0;
    return stdio::bytesToEnd(m_fh, m_path);
}

lang::String AppDataInputStream::toString() const
{
    return m_path;
}

void AppDataInputStream::setRootPath(const lang::String& path)
{
    m_rootPath = path;
}

const lang::String& AppDataInputStream::rootPath()
{
    return m_rootPath;
}

} // io
