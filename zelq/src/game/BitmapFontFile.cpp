// Reading a font file (no drawing here: the fuzz target and the tools use this part alone).
#include <game/BitmapFont>
#include <game/ChunkReader>

namespace game
{

namespace
{

void readBody(ChunkReader& in, BitmapFont::Description& font)
{
    font.imageName = in.readUTF();
    font.leading = in.readShort();
    font.tracking = in.readShort();
    const int count = in.readCount();
    font.glyphs.clear();
    font.glyphs.reserve(count);
    for (int i = 0; i < count; ++i)
    {
        BitmapFont::Glyph g;
        g.code = (unsigned short)(in.readShort() & 0xFFFF);
        g.x = short(in.readShort());
        g.y = short(in.readShort());
        g.width = short(in.readShort());
        g.height = short(in.readShort());
        g.baseline = short(in.readShort());
        font.glyphs.add(g);
    }
}

} // namespace

BitmapFont::Description BitmapFont::readDescription(const char* data, int size, const lang::String& name)
{
    ChunkReader file(data, size, name);
    Description font;
    if (!file.isContainer())
    {
        readBody(file, font);
        return font;
    }
    // Only the first font chunk is read: a second one would replace the sheet that the
    // glyphs of the first point into.
    ChunkReader chunks = file.openContainer();
    ChunkReader chunk;
    uint32_t tag;
    while (chunks.nextChunk(&tag, &chunk))
    {
        if (tag == ChunkReader::tag("FONT") && chunk.readShort() == 1)
        {
            readBody(chunk, font);
            return font;
        }
    }
    file.malformed();
}

} // game
