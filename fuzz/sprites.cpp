// libFuzzer target: the sprite sheet file reader, and the sprites made from what it read.
#include <game/SpriteSheet>
#include <lang/Throwable>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try
    {
        const game::SpriteSheet::Contents contents = game::SpriteSheet::parse(data, int(size), "fuzz.sheet");
        lang::Ptr<game::SpriteSheet> sheet = new game::SpriteSheet(static_cast<gr::Image*>(nullptr));
        // Records are added in the order parse returned them.
        for (const game::SpriteSheet::Record& r : contents.records)
            sheet->addSprite(r.name, r.x, r.y, r.width, r.height, r.pivotX, r.pivotY);
        // Walks the sheet rather than the records, so only the sprites addSprite kept are visited.
        // Reading index 7 needs at least eight coordinates per sprite.
        for (game::SpriteSheet::Iterator it = sheet->iterate(); it; it.next())
            (void)sheet->getSprite(it.key())->getTextureCoordinates()[7];
    }
    catch (const lang::Throwable&)
    {
    }
    return 0;
}
