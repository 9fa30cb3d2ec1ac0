/*
 * Two writers of stdio files built on the same helpers. AppDataOutputStream resolves a name under
 * a root folder shared by all instances. It either truncates the file at once or, with
 * REPLACE_ON_COMMIT, writes to a temporary. AtomicFileOutputStream takes its path as given and
 * always writes to a temporary. For a temporary, commit() must follow the last write for the data
 * to take the target's place.
 */
#include <io/AppDataOutputStream>
#include <io/IOException>
#include <io/PathName>
#include "StdioSupport.h"
#include <cerrno>

namespace io
{

lang::String AppDataOutputStream::m_rootPath;

AppDataOutputStream::AppDataOutputStream(const lang::String& name, Mode mode)
    : m_fh(nullptr), m_path(PathName(m_rootPath, name).toString())
{
    if (mode == REPLACE_ON_COMMIT)
    {
        m_fh = stdio::openTemporary(m_path, m_tempPath);
        return;
    }
    // The existing file is truncated here, before anything is written.
    m_fh = std::fopen(m_path.c_str(), "wb");
    if (!m_fh)
    {
        // errno is saved before the message is built, because building it may change errno.
        const int err = errno;
        throw IOException(lang::Format("Failed to open {0} for writing, with errno {1}", m_path, err));
    }
}

AppDataOutputStream::~AppDataOutputStream()
{
    // Without commit() a temporary file is removed and the old file stays as it was.
    stdio::discard(m_fh, m_tempPath);
}

void AppDataOutputStream::write(const void* data, int size)
{
    stdio::writeAll(m_fh, data, size, m_path);
}

void AppDataOutputStream::flush()
{
    stdio::flush(m_fh, m_path);
}

lang::String AppDataOutputStream::toString() const
{
    return m_path;
}

void AppDataOutputStream::commit()
{
    stdio::commit(m_fh, m_path, m_tempPath);
}

void AppDataOutputStream::setRootPath(const lang::String& path)
{
    m_rootPath = path;
}

const lang::String& AppDataOutputStream::rootPath()
{
    return m_rootPath;
}

AtomicFileOutputStream::AtomicFileOutputStream(const lang::String& path) : m_fh(nullptr), m_path(path)
{
    m_fh = stdio::openTemporary(m_path, m_tempPath);
}

AtomicFileOutputStream::~AtomicFileOutputStream()
{
    stdio::discard(m_fh, m_tempPath);
}

void AtomicFileOutputStream::write(const void* data, int size)
{
    stdio::writeAll(m_fh, data, size, m_path);
}

void AtomicFileOutputStream::flush()
{
    stdio::flush(m_fh, m_path);
}

lang::String AtomicFileOutputStream::toString() const
{
    return m_path;
}

void AtomicFileOutputStream::commit()
{
    stdio::commit(m_fh, m_path, m_tempPath);
}

} // io
