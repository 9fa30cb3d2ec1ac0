/*
 * Walks the file system for entries that match a glob pattern, optionally through all
 * subdirectories. Impl keeps a stack of directories still to search and the matches found in the
 * current one. advance moves to the next match that stat accepts, popping and globbing further
 * directories when the list runs out. FindFile forwards to Impl and reads size and mode from the
 * stat result kept for the current entry.
 */
#include <io/FindFile>
#include <lang/Array>
#include <glob.h>
#include <sys/stat.h>

// Only a hint (directories are told by the trailing slash GLOB_MARK gives); not every C library has it.
#ifndef GLOB_ONLYDIR
#define GLOB_ONLYDIR 0
#endif

namespace io
{

// Directories still to search (a stack) and the matches of the current one.
class FindFile::Impl : public lang::Object
{
public:
    Impl(const lang::String& pattern, int flags) : m_flags(flags), m_index(0)
    {
        const int slash = pattern.lastIndexOf('/');
        m_filePattern = pattern.substring(slash + 1);
        m_dirs.add(pattern.substring(0, slash + 1));
        advance();
    }

    bool more() const { return m_index < m_entries.size(); }

    void next()
    {
        if (more())
            ++m_index;
        advance();
    }

    const lang::String& path() const { return more() ? m_entries[m_index] : m_empty; }
    const struct stat& status() const { return m_status; }

private:
    int m_flags;
    lang::String m_filePattern;
    lang::Array<lang::String> m_dirs;
    lang::Array<lang::String> m_entries;
    int m_index;
    struct stat m_status = {};
    lang::String m_empty;

    // A folder name as a glob pattern that matches just itself.
    static lang::String literal(const lang::String& name)
    {
        lang::String escaped;
        for (int i = 0; i < name.length(); ++i)
        {
            const char c = name.c_str()[i];
            // A backslash before these characters makes a directory name such as "a[1]" match
            // literally when it is joined with the file pattern.
            if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        return escaped;
    }

    static void globInto(const lang::String& pattern, int extraFlags, lang::Array<lang::String>& out)
    {
        glob_t g = {};
        if (glob(pattern.c_str(), GLOB_MARK | extraFlags, nullptr, &g) == 0)
        {
            for (size_t i = 0; i < g.gl_pathc; ++i)
                out.add(lang::String(g.gl_pathv[i]));
        }
        globfree(&g);
    }

    // Finds the next entry that can be stat'ed, opening further directories as needed.
    void advance()
    {
        for (;;)
        {
            while (more())
            {
                // Entries that stat rejects, for example ones removed since the glob, are skipped.
                if (stat(m_entries[m_index].c_str(), &m_status) == 0)
                    return;
                ++m_index;
            }
            if (m_dirs.size() == 0)
                return;
            // Popping from the end makes the walk depth first, starting with the last subdirectory
            // found.
            const lang::String dir = m_dirs[m_dirs.size() - 1];
            m_dirs.remove(m_dirs.size() - 1);
            m_entries.clear();
            m_index = 0;
            globInto(literal(dir) + m_filePattern, 0, m_entries);
            if (m_flags & RECURSIVE)
            {
                lang::Array<lang::String> subdirs;
                globInto(literal(dir) + "*", GLOB_ONLYDIR, subdirs);
                for (const lang::String& d : subdirs)
                {
                    // GLOB_MARK appends '/' to directories, so this test keeps only directories
                    // even where GLOB_ONLYDIR has no effect.
                    if (d.endsWith("/"))
                        m_dirs.add(d);
                }
            }
        }
    }
};

FindFile::FindFile(const lang::String& pattern, int flags) : m_impl(new Impl(pattern, flags))
{
}

FindFile::~FindFile()
{
}

bool FindFile::more() const
{
    return m_impl->more();
}

void FindFile::next()
{
    m_impl->next();
}

const lang::String& FindFile::path() const
{
    return m_impl->path();
}

unsigned int FindFile::mode() const
{
    // The mode is 0 once the search is over, so isDirectory and isFile are then false.
    return more() ? unsigned(m_impl->status().st_mode) : 0u;
}

bool FindFile::isDirectory() const
{
    return S_ISDIR(mode());
}

bool FindFile::isFile() const
{
    return S_ISREG(mode());
}

long long FindFile::size() const
{
    return more() ? (long long)(m_impl->status().st_size) : 0;
}

bool FindFile::exists(const lang::String& pattern)
{
    return FindFile(pattern).more();
}

} // io
