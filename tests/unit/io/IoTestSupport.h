/*
 * Shared helpers for the io tests: a scratch directory that deletes itself, small helpers that
 * write, read and check files, a seeded byte generator, a shell runner, and a macro that checks an
 * exception's exact message. A test usually creates a TempDir first and builds paths inside it
 * with operator/, and the destructor removes the whole tree when the test scope ends. TempDir and
 * writeFile report setup trouble as gtest failures instead of throwing, so the failure shows up in
 * the test result.
 */
#ifndef TESTS_IO_IOTESTSUPPORT_H
#define TESTS_IO_IOTESTSUPPORT_H

#include <lang/Throwable>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A fresh directory below $TMPDIR (or /tmp), removed with its content at the end.
class TempDir
{
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp, and mkdtemp replaces the trailing six X
        // characters in place.
        std::string templ = std::string(base && *base ? base : "/tmp") + "/zelq-io-XXXXXX";
        // mkdtemp needs a writable, zero-terminated buffer, which c_str does not give, so the
        // template is copied into a vector and a terminator is appended.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        // On failure the test is only marked failed, and construction continues.
        if (!mkdtemp(buf.data()))
            ADD_FAILURE() << "mkdtemp failed";
        m_path = buf.data();
    }
    ~TempDir()
    {
        // FTW_DEPTH visits a directory's content before the directory itself, so each remove()
        // meets an already emptied directory. FTW_PHYS keeps symbolic links from being followed,
        // so a link is removed rather than its target. 16 caps the file descriptors that nftw
        // holds open.
        nftw(m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    // Copying is disabled so that only one object ever deletes the directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // Joins with a single slash, so dir / "a/b" gives "<path>/a/b", and writeFile can then create
    // the "a" level.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Writes bytes to path, creating the directories on the way.
inline void writeFile(const std::string& path, const std::string& bytes)
{
    // Starting at index 1 skips the root slash of an absolute path. Every later slash ends a
    // prefix that is created as a directory, and mkdir failing on an existing prefix is ignored.
    for (size_t i = 1; i < path.size(); ++i)
    {
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0777);
    }
    // trunc drops any earlier content, and binary keeps bytes such as \r\n unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // On failure, ASSERT_TRUE only returns from this void helper, so the calling test keeps
    // running unless it checks for a fatal failure.
    ASSERT_TRUE(out.good()) << path;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // Copying rdbuf reads to the end of the file. A file that cannot be opened yields an empty
    // string, not an error.
    ss << in.rdbuf();
    return ss.str();
}

inline bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Pseudo-random bytes (a fixed sequence for a given seed).
inline std::string randomBytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    // The seed is scrambled once so that nearby seeds start from different states. Each output
    // byte is then the top 8 bits of the state after one linear congruential step.
    unsigned x = seed * 2654435761u + 1;
    for (char& c : s)
    {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return s;
}

// Runs a shell command; returns its exit status and, optionally, its standard output.
inline int run(const std::string& command, std::string* output = nullptr)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    std::string out;
    char buf[4096];
    size_t n;
    // The output is read to the end before pclose, so the child never blocks on a full pipe while
    // the caller waits for it.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    if (output)
        *output = out;
    // A command ended by a signal returns -1, the same as a failed popen. Otherwise the command's
    // own exit code is returned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Expects statement to throw exception type E with exactly the message text.
#define EXPECT_THROW_MESSAGE(statement, E, text)                                   \
    do                                                                             \
    {                                                                              \
        try                                                                        \
        {                                                                          \
            statement;                                                             \
            ADD_FAILURE() << "no exception from " #statement;                      \
        }                                                                          \
        catch (const E& e_)                                                        \
        {                                                                          \
            EXPECT_EQ(std::string(e_.getMessage().c_str()), std::string(text));    \
        }                                                                          \
    } while (0)

#endif
