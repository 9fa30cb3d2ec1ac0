#include "BoundedReader.h"
#include <game/TextGroupSet>
#include <lang/Exception>

namespace game
{

namespace
{

const char* const ALL = "ALL";

// Count-prefixed UTF strings; a negative count is malformed.
void readStrings(BoundedReader& in, int count, lang::Array<lang::String>& out)
{
    if (count < 0)
        in.malformed();
    out.clear();
    for (int i = 0; i < count; ++i)
        out.add(in.readUTF());
}

// Calls visit(tag, data) for each sub-chunk of every "TEXT" chunk of version 1 until visit
// returns false. Other chunks, and text chunks of another version, are skipped by size.
template <class Visit>
void walkTextChunks(BoundedReader& file, Visit visit)
{
    while (!file.atEnd())
    {
        const uint32_t tag = file.readUnsignedInt();
        BoundedReader chunk = file.chunk(file.readUnsignedInt());
        if (tag != chunkTag("TEXT") || chunk.readShort() != 1)
            continue;
        while (!chunk.atEnd())
        {
            const uint32_t subTag = chunk.readUnsignedInt();
            BoundedReader sub = chunk.chunk(chunk.readUnsignedInt());
            if (!visit(subTag, sub))
                return;
        }
    }
}

lang::Ptr<TextGroup> readTexts(BoundedReader& in, const lang::Array<lang::String>& ids)
{
    lang::Ptr<TextGroup> group = new TextGroup;
    for (const lang::String& id : ids)
        group->setString(id, in.readUTF());
    return group;
}

} // namespace

TextGroupSet::TextGroupSet(const lang::String& fileName) : m_fileName(fileName)
{
}

lang::Array<lang::String> TextGroupSet::readLanguages(const char* data, int size, const lang::String& name)
{
    BoundedReader file(data, size, name);
    lang::Array<lang::String> languages;
    if (file.readChunkedHeader())
    {
        walkTextChunks(file, [&](uint32_t tag, BoundedReader& sub) {
            if (tag == chunkTag("LDAT"))
                readStrings(sub, sub.readShort(), languages);
            return true;
        });
        return languages;
    }
    file.readUnsignedByte();
    BoundedReader block = file.chunk(file.readUnsignedInt());
    readStrings(block, block.readUnsignedByte(), languages);
    return languages;
}

lang::Ptr<TextGroup> TextGroupSet::readGroup(const char* data, int size, const lang::String& name, int index,
                                             lang::Array<lang::String>* idsOut)
{
    BoundedReader file(data, size, name);
    lang::Array<lang::String> own;
    lang::Array<lang::String>& ids = idsOut ? *idsOut : own;
    lang::Ptr<TextGroup> group;
    if (file.readChunkedHeader())
    {
        int ordinal = 0;
        walkTextChunks(file, [&](uint32_t tag, BoundedReader& sub) {
            if (tag == chunkTag("LIDS"))
            {
                readStrings(sub, sub.readShort(), ids);
            }
            else if (tag == chunkTag("TXGP"))
            {
                if (ids.size() == 0)
                    throw io::IOException(lang::Format("Missing LIDS chunk before TXGP chunk in file {0}", name));
                if (ordinal++ == index)
                    group = readTexts(sub, ids);
            }
            return !group;
        });
        return group;
    }
    if (index < 0)
        return group;
    file.readUnsignedByte();
    file.skip(file.readUnsignedInt());
    readStrings(file, file.readShort(), ids);
    file.skip(4 * uint32_t(index));
    file.skip(file.readUnsignedInt());
    return readTexts(file, ids);
}

void TextGroupSet::readLanguages()
{
    const lang::Array<char> bytes = readDataFile(m_fileName);
    m_languages = readLanguages(bytes.begin(), bytes.size(), m_fileName);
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
        return m_languages.size() > 0 ? getTextGroup(m_languages[0]) : nullptr;
    }
    const int index = languageIndex(language);
    if (index < 0)
        throw lang::Exception(lang::Format(
            "Trying to load TextGroup for language not present in data file. Language: \"{0}\"", language));
    const lang::Array<char> bytes = readDataFile(m_fileName);
    const lang::Ptr<TextGroup> group = readGroup(bytes.begin(), bytes.size(), m_fileName, index);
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
    if (languageIndex(language) < 0)
        throw lang::Exception(lang::Format(
            "Trying to release TextGroup for language not present in data file. Language: \"{0}\"", language));
    m_groups.remove(language);
}

TextGroup* TextGroupSet::getTextGroup(const lang::String& language) const
{
    if (TextGroup* group = m_groups.get(language))
        return group;
    if (languageIndex(language) < 0)
        throw lang::Exception(lang::Format(
            "Trying to get TextGroup for language not present in data file. Language: \"{0}\"", language));
    throw lang::Exception(
        lang::Format("Trying to get TextGroup for language which is not loaded. Language: \"{0}\"", language));
}

} // game
