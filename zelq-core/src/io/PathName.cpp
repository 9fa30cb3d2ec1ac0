/*
 * Builds a path from a base and an optional name, normalises it to forward slashes without "./" or
 * foldable ".." components, and splits it into drive, directory, base name and extension. The full
 * path and all four parts are stored by store as zero-terminated strings in the object's own fixed
 * buffer, so copying has to rebase the pointers. parent and fileName recombine the stored parts.
 */
#include <io/IOException>
#include <io/PathName>
#include <cstring>

namespace io
{

namespace
{
// Copies s into a 250-byte buffer as the String constructors do; longer is an error.
bool fitsArgument(const lang::String& s)
{
    return s.length() <= PathName::MAX_ARGUMENT;
}

bool isSlash(char c)
{
    return c == '/' || c == '\\';
}

// Removes "./" components and folds "name/../" pairs, left to right. A ".." at the start
// ends the work; a ".." at the end stays. Empty components (a leading '/', "//") are never
// folded, so an absolute path stays absolute.
void normalise(lang::String& s)
{
    int i = 0;
    while (i < s.length())
    {
        int j = s.indexOf('/', i);
        if (j < 0)
            j = s.length();
        const int n = j - i;
        const char* c = s.c_str() + i;
        // A "." that is the last component stays; one followed by '/' is erased together with its
        // slash.
        if (n == 1 && c[0] == '.' && j < s.length())
        {
            s.erase(i, 2);
            continue;
        }
        if (n == 2 && c[0] == '.' && c[1] == '.')
        {
            if (i == 0)
                return;
            i = j + 1;
            continue;
        }
        if (n > 0 && s.compare(j, 4, "/../", 4) == 0)
        {
            // This drops the component and its "/../", so "a/b/../c" becomes "a/c".
            s.erase(i, n + 4);
            // The previous component may now be followed by "/../" in its turn.
            if (i > 0)
            {
                // Stepping back to the start of the previous component lets "a/b/../../c" fold
                // twice, down to "c".
                const int prev = i >= 2 ? s.lastIndexOf('/', i - 2) : -1;
                i = prev + 1;
            }
            continue;
        }
        i = j + 1;
    }
}
} // namespace

PathName::PathName()
{
    build("", nullptr);
}

PathName::PathName(const char* path)
{
    build(path, nullptr);
}

PathName::PathName(const lang::String& path)
{
    if (!fitsArgument(path))
        throw IOException(lang::Format("Too long path name: \"{0}\"", path));
    build(path.c_str(), nullptr);
}

PathName::PathName(const char* base, const char* name)
{
    build(base, name);
}

PathName::PathName(const lang::String& base, const lang::String& name)
{
    if (!fitsArgument(base) || !fitsArgument(name))
        throw IOException(lang::Format("Too long path name: \"{0}\" and \"{1}\"", base, name));
    build(base.c_str(), name.c_str());
}

PathName::PathName(const PathName& other)
{
    *this = other;
}

PathName& PathName::operator=(const PathName& other)
{
    if (this != &other)
    {
        // Only m_used bytes are copied, and each part pointer moves to the same offset in this
        // buffer.
        std::memcpy(m_buf, other.m_buf, size_t(other.m_used));
        m_used = other.m_used;
        m_path = m_buf + (other.m_path - other.m_buf);
        m_drive = m_buf + (other.m_drive - other.m_buf);
        m_dir = m_buf + (other.m_dir - other.m_buf);
        m_base = m_buf + (other.m_base - other.m_buf);
        m_ext = m_buf + (other.m_ext - other.m_buf);
    }
    return *this;
}

lang::String PathName::fileName() const
{
    return lang::String(m_base) + m_ext;
}

PathName PathName::parent() const
{
    lang::String s(m_path);
    // One trailing slash is ignored and then the last component is cut, so "a/b/c.txt" and
    // "a/b/c/" both give "a/b".
    if (s.length() > 0 && s[s.length() - 1] == '/')
        s.erase(s.length() - 1, 1);
    const int slash = s.lastIndexOf('/');
    s.erase(slash < 0 ? 0 : slash);
    return PathName(s.c_str());
}

void PathName::build(const char* base, const char* name)
{
    LANG_VERIFY(base);
    lang::String path(base);
    if (name)
    {
        // The joining slash comes from base or is added once, so "dir" with "/f" and "dir/" with
        // "f" both give "dir/f".
        if (path.length() > 0 && isSlash(name[0]))
            ++name;
        if (path.length() > 0 && !isSlash(path[path.length() - 1]))
            path += '/';
        path += name;
    }
    path = path.replace('\\', '/');
    normalise(path);

    const char* const p = path.c_str();
    const int len = path.length();
    // The drive is only a prefix that ends with ':' before any directory separator.
    const char* colon = static_cast<const char*>(std::memchr(p, ':', size_t(len)));
    const char* firstSlash = static_cast<const char*>(std::memchr(p, '/', size_t(len)));
    // For example, "c:/a/b.txt" gives drive "c:", directory "/a/", base "b" and extension ".txt".
    // A ':' after the first '/' is not a drive.
    const int driveEnd = colon && (!firstSlash || colon < firstSlash) ? int(colon - p) + 1 : 0;
    int dirEnd = path.lastIndexOf('/');
    dirEnd = dirEnd < driveEnd ? driveEnd : dirEnd + 1;
    int dot = path.lastIndexOf('.');
    // A dot in the directory part is not an extension, so "a.d/f" has an empty extension.
    if (dot < dirEnd)
        dot = len;

    m_used = 0;
    m_path = store(p, len, p);
    m_drive = store(p, driveEnd, p);
    m_dir = store(p + driveEnd, dirEnd - driveEnd, p);
    m_base = store(p + dirEnd, dot - dirEnd, p);
    m_ext = store(p + dot, len - dot, p);
}

const char* PathName::store(const char* s, int n, const char* initial)
{
    // The full path takes len + 1 bytes and its parts take len bytes plus four terminators, so a
    // path of len bytes needs 2 * len + 5 bytes in all.
    if (m_used + n + 1 > BUFFER_SIZE)
    {
        throw IOException(lang::Format("Path name buffer overflow, {0} bytes. Initial path name was \"{1}\".",
                                       m_used + n + 1, initial));
    }
    char* d = m_buf + m_used;
    std::memcpy(d, s, size_t(n));
    d[n] = 0;
    m_used += n + 1;
    return d;
}

} // io
