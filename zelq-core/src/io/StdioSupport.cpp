/*
 * Wraps POSIX and C stdio calls for the stream classes. It opens regular files for reading,
 * measures the bytes left, writes and flushes with IOException on failure, and replaces a file
 * through a temporary one. The temporary is used in this order: openTemporary, then writes, then
 * either commit, which renames the finished temporary over the target, or discard, which removes
 * it.
 */
#include "StdioSupport.h"
#include <io/IOException>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace io
{
namespace stdio
{

lang::String shortName(const lang::String& name)
{
    if (name.length() <= 128)
        return name;
    // The result is at most 128 characters: the last 124 after the four-character prefix "... ".
    return lang::String("... ") + name.substring(name.length() - 124);
}

FILE* openForReading(const lang::String& path)
{
    // O_NONBLOCK keeps an open of a FIFO from waiting for a writer; the flag is cleared again once
    // the file is known to be regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errno;
    FILE* fh = err ? nullptr : ::fdopen(fd, "rb");
    if (!fh)
    {
        if (!err)
            err = errno;
        ::close(fd);
        // errno is restored after close so that the caller reports the real cause, for example
        // EISDIR for a directory.
        errno = err;
    }
    return fh;
}

int bytesToEnd(FILE* fh, const lang::String& name)
{
    const long pos = std::ftell(fh);
    if (pos < 0 || std::fseek(fh, 0, SEEK_END) != 0)
        throw IOException(lang::Format("Failed to seek {0}", name));
    const long end = std::ftell(fh);
    if (end < 0 || std::fseek(fh, pos, SEEK_SET) != 0)
        throw IOException(lang::Format("Failed to seek {0}", name));
    const long left = end - pos;
    // The value is clamped to the int range, and the saved position has already been restored
    // above.
    return left < 0 ? 0 : left > INT_MAX ? INT_MAX : int(left);
}

void writeAll(FILE* fh, const void* data, int size, const lang::String& name)
{
    // Failures, not quiet successes: a negative size (a count over 2 GiB cut to int) and a
    // short write without the error flag, which would still lose data.
    if (size == 0)
        return;
    if (size < 0 || !fh || std::fwrite(data, 1, size_t(size), fh) != size_t(size))
        throw IOException(lang::Format("Failed to write {1} bytes to {0}", name, size));
}

void flush(FILE* fh, const lang::String& name)
{
    if (fh && std::fflush(fh) != 0)
    {
        const int err = errno;
        throw IOException(lang::Format("Failed to write {0}, with errno {1}", name, err));
    }
}

FILE* openTemporary(const lang::String& path, lang::String& tempPath)
{
    static unsigned s_counter = 0;
    int err = 0;
    // Names take the form path.<pid>-<n>.tmp. A name that already exists moves on to the next
    // number for up to 100 tries, and any other open error stops at once.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        char suffix[48];
        std::snprintf(suffix, sizeof(suffix), ".%ld-%u.tmp", long(getpid()), s_counter++);
        tempPath = path + suffix;
        // O_EXCL: never reuse (or follow a link planted at) someone else's file.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            err = errno;
            if (err == EEXIST)
                continue;
            break;
        }
        FILE* fh = ::fdopen(fd, "wb");
        if (fh)
            return fh;
        err = errno;
        ::close(fd);
        ::unlink(tempPath.c_str());
        break;
    }
    tempPath = lang::String();
    throw IOException(lang::Format("Failed to open {0} for writing, with errno {1}", path, err));
}

void commit(FILE*& fh, const lang::String& path, lang::String& tempPath)
{
    int err = 0;
    if (!fh)
        err = EBADF;
    else if (std::fflush(fh) != 0 || std::ferror(fh) || ::fsync(fileno(fh)) != 0)
        err = errno ? errno : EIO;
    if (fh && std::fclose(fh) != 0 && !err)
        err = errno;
    // The handle is closed and cleared on every path, so discard below does not close it again.
    fh = nullptr;
    if (!err && !tempPath.empty())
    {
        if (std::rename(tempPath.c_str(), path.c_str()) != 0)
        {
            err = errno;
        }
        else
        {
            tempPath = lang::String();
            // Make the rename itself durable; a failure here cannot lose the old data.
            const int slash = path.lastIndexOf('/');
            // This is the directory that holds path: "/data/x.cfg" gives "/data", "/x" gives "/"
            // and "x" gives ".".
            const lang::String dirName = slash > 0 ? path.substring(0, slash) : slash == 0 ? "/" : ".";
            const int dir = ::open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0)
            {
                ::fsync(dir);
                ::close(dir);
            }
        }
    }
    if (err)
    {
        // On any failure the temporary is removed and the target keeps its old contents.
        discard(fh, tempPath);
        throw IOException(lang::Format("Failed to write {0}, with errno {1}", path, err));
    }
}

// Closes fh if it is still open, deletes the temporary and clears both, so a second call does
// nothing.
void discard(FILE*& fh, lang::String& tempPath)
{
    if (fh)
        std::fclose(fh);
    fh = nullptr;
    if (!tempPath.empty())
        ::unlink(tempPath.c_str());
    tempPath = lang::String();
}

} // stdio
} // io
