/*
 * A texts file lists its languages and its text ids, then holds one group of texts per language.
 * It comes either as a container of version-1 "TEXT" chunks, with "LDAT", "LIDS" and "TXGP"
 * sub-chunks, or as a headerless form read by byte counts. readLanguages must run before load: it
 * records the usable languages and, in m_fileIndices, where each one sits in the file. load reads
 * the file again for every language and keeps the group until release. getTextGroup only returns
 * groups that were loaded before.
 */
#include <game/ChunkReader>
#include <game/TextGroupSet>
#include <io/IOException>
#include <lang/Exception>

#include <cstdio>

namespace game
{

namespace
{

const char* const ALL = "ALL";

void readStrings(ChunkReader& in, int count, lang::Array<lang::String>& out)
{
    // The list is cleared first, so a later "LDAT" or "LIDS" chunk replaces the one read before
    // it.
    out.clear();
    for (int i = 0; i < count; ++i)
        out.add(in.readUTF());
}

// Calls visit(tag, data) for each sub-chunk of every "TEXT" chunk of version 1 until visit
// returns false. Other chunks, and text chunks of another version, are skipped by size.
template <class Visit>
void walkTextChunks(ChunkReader& file, Visit visit)
{
    ChunkReader chunks = file.openContainer();
    ChunkReader chunk;
    uint32_t tag;
    while (chunks.nextChunk(&tag, &chunk))
    {
        // readShort consumes the chunk's version, so the sub-chunks are read from just after it.
        if (tag != ChunkReader::tag("TEXT") || chunk.readShort() != 1)
            continue;
        ChunkReader sub;
        uint32_t subTag;
        while (chunk.nextChunk(&subTag, &sub))
        {
            // Returning false ends both loops, not only the current chunk.
            if (!visit(subTag, sub))
                return;
        }
    }
}

lang::Ptr<TextGroup> readTexts(ChunkReader& in, const lang::Array<lang::String>& ids)
{
    lang::Ptr<TextGroup> group = new TextGroup;
    // Texts follow the id order: the i-th text read belongs to ids[i].
    for (const lang::String& id : ids)
        group->setString(id, in.readUTF());
    return group;
}

// A byte count of the headerless form; one beyond the file is malformed, never a negative skip.
int skipSize(const ChunkReader& in, uint64_t bytes)
{
    // The count is compared as 64 bits, so a huge value or 4 * index cannot wrap around. For
    // example, with 10 bytes remaining a count of 12 is malformed.
    if (bytes > uint64_t(in.remaining()))
        in.malformed();
    return int(bytes);
}

} // namespace

TextGroupSet::TextGroupSet(const lang::String& fileName) : m_fileName(fileName)
{
}

lang::Array<lang::String> TextGroupSet::readLanguages(const char* data, int size, const lang::String& name)
{
    ChunkReader file(data, size, name);
    lang::Array<lang::String> languages;
    if (file.isContainer())
    {
        walkTextChunks(file, [&](uint32_t tag, ChunkReader& sub) {
            if (tag == ChunkReader::tag("LDAT"))
                readStrings(sub, sub.readCount(), languages);
            return true;
        });
        return languages;
    }
    // In the headerless form one byte is skipped and a 32-bit value is read and not used. After
    // that, a single byte gives the number of language names that follow.
    file.skip(1);
    file.readU32();
    readStrings(file, file.readUnsignedByte(), languages);
    return languages;
}

lang::Ptr<TextGroup> TextGroupSet::readGroup(const char* data, int size, const lang::String& name, int index,
                                             lang::Array<lang::String>* idsOut)
{
    ChunkReader file(data, size, name);
    lang::Array<lang::String> own;
    lang::Array<lang::String>& ids = idsOut ? *idsOut : own;
    lang::Ptr<TextGroup> group;
    if (file.isContainer())
    {
        int ordinal = 0;
        walkTextChunks(file, [&](uint32_t tag, ChunkReader& sub) {
            if (tag == ChunkReader::tag("LIDS"))
            {
                readStrings(sub, sub.readCount(), ids);
            }
            else if (tag == ChunkReader::tag("TXGP"))
            {
                // A "TXGP" chunk before any "LIDS" chunk has no ids to pair its texts with, so it
                // raises an error.
                if (ids.size() == 0)
                    throw io::IOException(lang::Format("Missing LIDS chunk before TXGP chunk in file {0}", name));
                // ordinal counts "TXGP" chunks across every "TEXT" chunk. Only the one at position
                // index is read.
                if (ordinal++ == index)
                    group = readTexts(sub, ids);
            }
            // The walk stops as soon as the wanted group is read.
            return !group;
        });
        return group;
    }
    // A negative index gives a null group in the headerless form.
    if (index < 0)
        return group;
    file.skip(1);
    // The language block is skipped by the size read in front of it, then the ids are read.
    file.skip(skipSize(file, file.readU32()));
    readStrings(file, file.readCount(), ids);
    // For example, index 2 skips two 4-byte entries. The entry read next is used as a byte count
    // to skip before the group's texts start.
    file.skip(skipSize(file, 4 * uint64_t(index)));
    file.skip(skipSize(file, file.readU32()));
    return readTexts(file, ids);
}

void TextGroupSet::readLanguages()
{
    const lang::Array<char> bytes = ChunkReader::readFile(m_fileName);
    const lang::Array<lang::String> inFile = readLanguages(bytes.begin(), bytes.size(), m_fileName);
    m_languages.clear();
    m_fileIndices.clear();
    // For example, file languages [en, ALL, de] give m_languages [en, de] and m_fileIndices [0,
    // 2].
    for (int i = 0; i < inFile.size(); ++i)
    {
        // "ALL" names every language in load() and release(): a language of that name could
        // never be asked for, and loading "ALL" must not reach itself again.
        if (inFile[i] == ALL)
        {
            std::fprintf(stderr, "skyfowl: %s: the language \"ALL\" is skipped: the name stands for every language\n",
                         m_fileName.c_str());
            continue;
        }
        m_languages.add(inFile[i]);
        m_fileIndices.add(i);
    }
}

int TextGroupSet::languageIndex(const lang::String& language) const
{
    for (int i = 0; i < m_languages.size(); ++i)
    {
        if (m_languages[i] == language)
            return i;
    }
    return -1;
}

TextGroup* TextGroupSet::load(const lang::String& language)
{
    if (language == ALL)
    {
        // A file without languages loads nothing.
        for (const lang::String& each : m_languages)
            load(each);
        // "ALL" returns the group of the first language, or nullptr when the file has none.
        return m_languages.size() > 0 ? getTextGroup(m_languages[0]) : nullptr;
    }
    const int index = languageIndex(language);
    if (index < 0)
        throw lang::Exception(lang::Format(
            "Trying to load TextGroup for language not present in data file. Language: \"{0}\"", language));
    const lang::Array<char> bytes = ChunkReader::readFile(m_fileName);
    // The index into the file is used rather than the position in m_languages, because any "ALL"
    // entry has been left out of m_languages.
    const lang::Ptr<TextGroup> group = readGroup(bytes.begin(), bytes.size(), m_fileName, m_fileIndices[index]);
    // A group that was not found in the file is not stored, and null is returned.
    if (group)
        m_groups.put(language, group);
    return group;
}

void TextGroupSet::release(const lang::String& language)
{
    if (language == ALL)
    {
        m_groups.clear();
        return;
    }
    // An unknown language throws, while a known but unloaded one is simply not there to remove.
    if (languageIndex(language) < 0)
        throw lang::Exception(lang::Format(
            "Trying to release TextGroup for language not present in data file. Language: \"{0}\"", language));
    m_groups.remove(language);
}

TextGroup* TextGroupSet::getTextGroup(const lang::String& language) const
{
    if (TextGroup* group = m_groups.get(language))
        return group;
    // The two errors tell a language missing from the file apart from one that was never loaded.
    if (languageIndex(language) < 0)
        throw lang::Exception(lang::Format(
            "Trying to get TextGroup for language not present in data file. Language: \"{0}\" (texts file {1})",
            language, m_fileName));
    throw lang::Exception(lang::Format(
        "Trying to get TextGroup for language which is not loaded. Language: \"{0}\" (texts file {1})", language,
        m_fileName));
}

} // game
