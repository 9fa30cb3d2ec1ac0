/*
 * Writes bytes to a file opened with "wb", which creates the file or truncates an existing one.
 * write and flush pass to the stdio helpers, which throw IOException on failure, and the
 * destructor closes the handle without reporting errors.
 */
#include <io/FileNotFoundException>
#include <io/FileOutputStream>
#include "StdioSupport.h"

namespace io
{

FileOutputStream::FileOutputStream(const lang::String& name) : m_fh(nullptr), m_name(name)
{
    m_fh = std::fopen(name.c_str(), "wb");
    if (!m_fh)
        throw FileNotFoundException(lang::Format("Failed to open {0} for writing", name));
}

FileOutputStream::~FileOutputStream()
{
    if (m_fh)
        std::fclose(m_fh);
}

void FileOutputStream::write(const void* data, int size)
{
    stdio::writeAll(m_fh, data, size, m_name);
}

void FileOutputStream::flush()
{
    stdio::flush(m_fh, m_name);
}

lang::String FileOutputStream::toString() const
{
    return m_name;
}

} // io
