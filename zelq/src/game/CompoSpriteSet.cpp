/*
 * Loads named composite sprites from the COMP chunks of a chunked file, building each one from
 * parts that name sprites the provider must already hold. Versions 1 and 2 are read; version 2
 * adds a list of extra entries, which are read only to move past them. All other chunks are
 * ignored.
 */
#include <game/ChunkReader>
#include <game/CompoSpriteSet>
#include <game/SpriteProvider>
#include <lang/Exception>

namespace game
{

namespace
{
const uint32_t TAG_COMP = ChunkReader::tag("COMP");
}

CompoSpriteSet::CompoSpriteSet(const lang::String& fileName, SpriteProvider* provider)
{
    const lang::Array<char> bytes = ChunkReader::readFile(fileName);
    read(bytes.begin(), bytes.size(), fileName, provider);
}

CompoSpriteSet::CompoSpriteSet(const void* data, int size, const lang::String& fileName, SpriteProvider* provider)
{
    read(data, size, fileName, provider);
}

CompoSprite* CompoSpriteSet::getCompoSprite(const lang::String& name) const
{
    return m_compoSprites.get(name);
}

void CompoSpriteSet::read(const void* data, int size, const lang::String& fileName, SpriteProvider* provider)
{
    ChunkReader file(data, size, fileName);
    // Data without the container header throws as malformed.
    ChunkReader chunks = file.openContainer();
    ChunkReader body;
    uint32_t tag = 0;
    while (chunks.nextChunk(&tag, &body))
    {
        if (tag != TAG_COMP)
            continue;
        const int version = body.readShort();
        // Other versions are skipped whole: their layout is unknown.
        if (version != 1 && version != 2)
            continue;
        // A composite with no parts gets zero size and pivot.
        const int count = body.readCount();
        for (int i = 0; i < count; ++i)
        {
            lang::Ptr<CompoSprite> compo = new CompoSprite;
            const lang::String name = body.readUTF();
            const int parts = body.readCount();
            for (int p = 0; p < parts; ++p)
            {
                const lang::String spriteName = body.readUTF();
                Sprite* sprite = provider ? provider->getSprite(spriteName) : nullptr;
                // A null provider fails at the first part.
                if (!sprite)
                    throw lang::Exception(
                        lang::Format("Sprite \"{0}\" not loaded while loading {1}", spriteName, fileName));
                const int x = body.readShort();
                const int y = body.readShort();
                // Parts are appended, so they keep their file order.
                compo->addPart(compo->getPartCount(), spriteName, sprite, float(x), float(y));
            }
            if (version == 2)
            {
                const int extras = body.readCount();
                for (int e = 0; e < extras; ++e)
                {
                    // Each extra entry is a string and two shorts, all discarded.
                    body.readUTF();
                    body.readShort();
                    body.readShort();
                }
            }
            m_compoSprites.put(name, compo);
        }
    }
}

} // game
