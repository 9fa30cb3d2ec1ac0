// Helpers shared by the stdio-based streams.
#ifndef IO_STDIOSUPPORT_H
#define IO_STDIOSUPPORT_H

#include <lang/String>
#include <cstdio>

namespace io
{
namespace stdio
{

/** name, or "... " and its last 124 bytes when it is longer than 128 bytes. */
lang::String shortName(const lang::String& name);

/** Opens path for reading ("rb") if it is a regular file; otherwise returns null with errno
    set (EISDIR for a directory: stdio would open one, and its size would read as huge). A
    FIFO or device is not waited on. */
FILE* openForReading(const lang::String& path);

/** Bytes from the current position to the end of fh; throws "Failed to seek {0}". */
int bytesToEnd(FILE* fh, const lang::String& name);

/** Writes all size bytes or throws "Failed to write {1} bytes to {0}" (also when fh is
    null, i.e. the stream was already closed). */
void writeAll(FILE* fh, const void* data, int size, const lang::String& name);

/** Flushes stdio's buffer; throws "Failed to write {0}, with errno {1}". */
void flush(FILE* fh, const lang::String& name);

/** Creates an empty temporary file in the directory of path (mode as fopen would give
    it) and opens it for writing; throws "Failed to open {0} for writing, with errno {1}". */
FILE* openTemporary(const lang::String& path, lang::String& tempPath);

/**
 * Flushes, syncs and closes fh (fh becomes null); with a temporary path, renames it over
 * path and syncs the directory. On failure the temporary file is removed, the target stays
 * as it was, and "Failed to write {0}, with errno {1}" is thrown.
 */
void commit(FILE*& fh, const lang::String& path, lang::String& tempPath);

/** Closes fh (if open) and removes the temporary file (if any), ignoring errors. */
void discard(FILE*& fh, lang::String& tempPath);

} // stdio
} // io

#endif
