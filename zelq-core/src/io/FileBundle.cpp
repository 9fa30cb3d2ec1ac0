/*
 * Loads an index that maps member paths onto byte ranges of larger data files, and answers lookups
 * on it. load reads the whole index text, splits it into tokens and takes them four at a time:
 * data file, member path, offset and length, with both paths resolved against rootPath. Each
 * lookup goes through find, which throws when the member path is not in the map.
 */
#include <io/ByteArrayInputStream>
#include <io/DataCorruptedException>
#include <io/FileBundle>
#include <io/FileInputStream>
#include <io/PathName>
#include <lang/Array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace io
{

namespace
{
[[noreturn]] void corrupted()
{
    throw DataCorruptedException(lang::Format("FileBundle corrupted"));
}

// Offsets and sizes are decimal (text that is no number gives 0). A negative value would
// make a member read the rest of its data file, so it is rejected like a missing field.
int parseCount(const char* text)
{
    // errno is cleared first because strtol sets ERANGE only on overflow and otherwise leaves
    // errno as it was.
    errno = 0;
    const long v = std::strtol(text, nullptr, 10);
    if (v < 0 || v > INT_MAX || errno == ERANGE)
        corrupted();
    return int(v);
}

bool isSeparator(char c)
{
    return c == ',' || c == '\n';
}
} // namespace

FileBundle::FileBundle()
{
}

void FileBundle::load(const lang::String& indexPath, const lang::String& rootPath)
{
    FileInputStream in(indexPath);
    const ByteArrayInputStream bytes(in);
    const int got = bytes.size();
    // This keeps got + 1 below INT_MAX for the sizing below.
    if (got >= INT_MAX - 1)
        corrupted();
    lang::Array<char> text;
    // At least one zero byte follows the data, so the last token is terminated even without a
    // trailing separator.
    text.resize(got + 1 > 32 ? got + 1 : 32, 0);
    if (got > 0)
        std::memcpy(text.begin(), bytes.data(), size_t(got));

    // Tokens at ',' and line feed; runs of separators count as one.
    lang::Array<const char*> tokens;
    char* p = text.begin();
    char* const end = p + got;
    while (p < end)
    {
        // Overwriting separators with zeros ends the previous token in place; the tokens point
        // into text, which lives until load returns.
        while (p < end && isSeparator(*p))
            *p++ = 0;
        if (p >= end)
            break;
        tokens.add(p);
        while (p < end && !isSeparator(*p))
            ++p;
    }
    if (tokens.size() == 0)
        corrupted();
    for (int i = 0; i < tokens.size(); i += 4)
    {
        // A partial group, such as 6 tokens in all, fails on its second group instead of being
        // dropped.
        if (i + 3 >= tokens.size())
            corrupted();
        const PathName file(rootPath, lang::String(tokens[i]));
        const PathName member(rootPath, lang::String(tokens[i + 1]));
        const int offset = parseCount(tokens[i + 2]);
        const int length = parseCount(tokens[i + 3]);
        // For example, "data.bin,img/a.png,0,120" stores rootPath/img/a.png as bytes 0 to 119 of
        // rootPath/data.bin.
        m_files.put(lang::String(member.toString()), FileDescriptor(file.toString(), offset, length));
    }
}

bool FileBundle::contains(const lang::String& path) const
{
    return m_files.containsKey(path);
}

const FileDescriptor& FileBundle::find(const lang::String& path) const
{
    if (!m_files.containsKey(path))
        throw lang::Exception(lang::Format("File not found in bundle"));
    return m_files.get(path);
}

const lang::String& FileBundle::getFileName(const lang::String& path) const
{
    return find(path).fileName;
}

int FileBundle::getOffset(const lang::String& path) const
{
    return find(path).offset;
}

int FileBundle::getSize(const lang::String& path) const
{
    return find(path).size;
}

} // io
