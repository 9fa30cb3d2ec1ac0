/*
 * A sprite sheet file holds an image name and named sprite rectangles. It comes either as a bare
 * body or as a container whose "SPRT" chunks carry that body after a version number. parse gathers
 * the contents, and the constructor then loads the image relative to the sheet file and creates
 * one Sprite per record. Sprites keep a pointer back to their sheet and read its image when they
 * are built and drawn.
 */
#include <game/ChunkReader>
#include <game/SpriteSheet>
#include <gr/Context>
#include <gr/Image>
#include <io/PathName>

namespace game
{

namespace
{

const uint32_t TAG_SPRT = ChunkReader::tag("SPRT");

void readBody(ChunkReader& in, SpriteSheet::Contents& contents)
{
    contents.imageName = in.readUTF();
    // The body's fields are read in a fixed order, so a record must hold its name, x, y, width,
    // height, pivot x and pivot y in exactly that order.
    const int count = in.readCount();
    for (int i = 0; i < count; ++i)
    {
        SpriteSheet::Record record;
        record.name = in.readUTF();
        record.x = in.readShort();
        record.y = in.readShort();
        record.width = in.readShort();
        record.height = in.readShort();
        record.pivotX = in.readShort();
        record.pivotY = in.readShort();
        // Records keep file order. If a name appears twice, the later addSprite replaces the
        // earlier sprite.
        contents.records.add(record);
    }
}

} // namespace

SpriteSheet::Contents SpriteSheet::parse(const void* data, int size, const lang::String& fileName)
{
    Contents contents;
    ChunkReader file(data, size, fileName);
    if (!file.isContainer())
    {
        readBody(file, contents);
        return contents;
    }
    ChunkReader chunks = file.openContainer();
    ChunkReader body;
    uint32_t tag = 0;
    while (chunks.nextChunk(&tag, &body))
    {
        // Other versions are skipped whole: their layout is unknown.
        if (tag == TAG_SPRT && body.readShort() == 1)
            readBody(body, contents);
    }
    return contents;
}

SpriteSheet::SpriteSheet(gr::Context* context, const lang::String& fileName)
{
    const lang::Array<char> bytes = ChunkReader::readFile(fileName);
    const Contents contents = parse(bytes.begin(), bytes.size(), fileName);
    // The image name is relative to the sheet file.
    const io::PathName imagePath(io::PathName(fileName).parent().toString(), contents.imageName.c_str());
    // Without a context no image is loaded, but the sprites are still created and registered.
    if (context)
        m_image = context->loadImage(imagePath.toString());
    // The image is loaded before any sprite is added, because each Sprite computes its texture
    // coordinates from the image at construction.
    for (const Record& record : contents.records)
        addSprite(record.name, record.x, record.y, record.width, record.height, record.pivotX, record.pivotY);
}

// A sheet built from an existing image starts with no sprites until addSprite is called.
SpriteSheet::SpriteSheet(gr::Image* image) : m_image(image)
{
}

SpriteSheet::~SpriteSheet()
{
}

Sprite* SpriteSheet::addSprite(const lang::String& name, int x, int y, int width, int height, int pivotX, int pivotY)
{
    lang::Ptr<Sprite> sprite = new Sprite(this, x, y, width, height, pivotX, pivotY);
    m_sprites.put(name, sprite);
    return sprite;
}

Sprite* SpriteSheet::getSprite(const lang::String& name) const
{
    return m_sprites.get(name);
}

} // game
