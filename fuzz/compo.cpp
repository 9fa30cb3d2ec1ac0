// libFuzzer target: the composite sprite file reader, with sprites for every part name but
// those starting with 'x' (which take the missing-sprite path).
#include <game/CompoSpriteSet>
#include <game/SpriteProvider>
#include <game/SpriteSheet>
#include <lang/Throwable>

#include <cstddef>
#include <cstdint>

namespace
{

// Returns null for names starting with 'x'. Any other name is looked up in one sheet and added on
// first use, with a size taken from the name.
class Sprites : public game::SpriteProvider
{
public:
    Sprites() : m_sheet(new game::SpriteSheet(static_cast<gr::Image*>(nullptr))) {}
    game::Sprite* getSprite(const lang::String& name) override
    {
        // An empty name passes this check and goes on to the sheet.
        if (name.length() > 0 && name[0] == 'x')
            return nullptr;
        game::Sprite* sprite = m_sheet->getSprite(name);
        // For example, "wing" is added at 0, 0 with width 4, height 7 and pivot (2, 3); an empty
        // name gets width 0.
        return sprite ? sprite : m_sheet->addSprite(name, 0, 0, name.length(), 7, name.length() / 2, 3);
    }

private:
    lang::Ptr<game::SpriteSheet> m_sheet;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Declared outside the try and before the set, so it outlives the set that was given its
    // address.
    Sprites sprites;
    try
    {
        lang::Ptr<game::CompoSpriteSet> set = new game::CompoSpriteSet(data, int(size), "fuzz.compo", &sprites);
        for (game::CompoSpriteSet::Iterator it = set->iterate(); it; it.next())
        {
            const game::CompoSprite* compo = set->getCompoSprite(it.key());
            (void)(compo->getWidth() + compo->getHeight() + compo->getPivotX() + compo->getPivotY());
            for (int i = 0; i < compo->getPartCount(); ++i)
                (void)compo->getPart(i).sprite->getWidth();
        }
    }
    catch (const lang::Throwable&)
    {
    }
    return 0;
}
