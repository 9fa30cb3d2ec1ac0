// The registry itself and its sprite half: sprite sheets, composite sprite sets, the sprite
// names and drawing by name.
#include <audio/AudioClip>
#include <lang/Format>
#include <lang/Warning>
#include <audio/AudioInput>
#include <audio/AudioOutput>
#include <game/IFont>
#include <game/Resources>
#include <game/TextGroupSet>
#include <gr/Context>

namespace game
{

namespace
{

// One size or pivot of whatever a sprite name leads to; 0 for an unregistered name.
template <int (Sprite::*OfSprite)() const, int (CompoSprite::*OfCompo)() const>
int measure(const Resources::SpriteEntry& entry)
{
    // The entry's kind decides how its untyped object pointer is cast. An entry of neither kind,
    // as for an unregistered name, measures 0.
    if (entry.kind == Resources::KIND_SPRITE)
        return (static_cast<const Sprite*>(entry.object)->*OfSprite)();
    if (entry.kind == Resources::KIND_COMPO_SPRITE)
        return (static_cast<const CompoSprite*>(entry.object)->*OfCompo)();
    return 0;
}

} // namespace

// The clip rectangle starts as (-10000, -10000, 10000, 10000). No font is current and the locale
// starts as en_EN.
Resources::Resources(gr::Context* context)
    : m_context(context), m_clipRect(-10000, -10000, 10000, 10000), m_currentFont(nullptr), m_locale("en_EN")
{
}

Resources::~Resources()
{
    // The sound server's thread stops before the clips it plays are let go.
    if (m_audioOutput)
        m_audioOutput->stop();
    // The name entries are cleared before the sheets and sets whose sprites they point at, and the
    // current font pointer is dropped before the font map. This way no raw pointer outlives its
    // object during teardown.
    m_spriteNames.clear();
    m_audioClips.clear();
    m_currentFont = nullptr;
    m_fonts.clear();
    m_compoSpriteSets.clear();
    m_spriteSheets.clear();
    m_textGroupSets.clear();
    // The input and output are released last, after every clip the output could still refer to.
    m_audioInput = nullptr;
    m_audioOutput = nullptr;
}

lang::String Resources::keyOf(const lang::String& fileName)
{
    // Keys are base names, so two files with the same base name in different folders share one
    // key. The second load then returns, or on reload replaces, the first.
    return io::PathName(fileName).basename();
}

lang::String Resources::pathOf(const lang::String& fileName) const
{
    // Every file name is resolved against the folder given to setPath.
    return io::PathName(m_path.toString(), fileName.c_str()).toString();
}

void Resources::setPath(const lang::String& path)
{
    m_path = io::PathName(path);
}

template <class Set> void Resources::forgetNames(const Set& set)
{
    // By name, whichever sheet the entry leads to now: a name is never left pointing into
    // a sheet that is going away.
    for (typename Set::Iterator it = set.iterate(); it; it.next())
        m_spriteNames.remove(it.key());
}

template <class Set> void Resources::putNames(const Set& set, int kind, const lang::String& key)
{
    for (typename Set::Iterator it = set.iterate(); it; it.next())
    {
        SpriteEntry entry;
        entry.kind = kind;
        entry.setName = key;
        entry.object = it.value();
        // put replaces an existing entry, so a name that appears in two sheets leads to whichever
        // sheet registered it last.
        m_spriteNames.put(it.key(), entry);
    }
}

SpriteSheet* Resources::createSpriteSheet(const lang::String& fileName, bool reload)
{
    const lang::String key = keyOf(fileName);
    // Without reload an existing key returns the registered sheet and the file is not read again.
    if (!reload && m_spriteSheets.containsKey(key))
        return m_spriteSheets.get(key);
    // Built whole before anything changes: a failed load leaves the registry as it was.
    lang::Ptr<SpriteSheet> sheet = new SpriteSheet(m_context, pathOf(fileName));
    if (SpriteSheet* old = m_spriteSheets.get(key))
        forgetNames(*old);
    putNames(*sheet, KIND_SPRITE, key);
    // Putting the new sheet under the same key lets go of the old one, after no name entry points
    // into it any more.
    m_spriteSheets.put(key, sheet);
    return sheet;
}

CompoSpriteSet* Resources::createCompoSpriteSet(const lang::String& fileName, bool reload)
{
    const lang::String key = keyOf(fileName);
    if (!reload && m_compoSpriteSets.containsKey(key))
        return m_compoSpriteSets.get(key);
    // Its parts are looked up among the sprites registered before its own names change.
    lang::Ptr<CompoSpriteSet> set = new CompoSpriteSet(pathOf(fileName), this);
    if (CompoSpriteSet* old = m_compoSpriteSets.get(key))
        forgetNames(*old);
    putNames(*set, KIND_COMPO_SPRITE, key);
    m_compoSpriteSets.put(key, set);
    return set;
}

void Resources::releaseSpriteSheet(const lang::String& name)
{
    const lang::String key = keyOf(name);
    SpriteSheet* sheet = m_spriteSheets.get(key);
    // Releasing an unknown name does nothing.
    if (!sheet)
        return;
    forgetNames(*sheet);
    m_spriteSheets.remove(key);
}

void Resources::releaseCompoSpriteSet(const lang::String& name)
{
    const lang::String key = keyOf(name);
    CompoSpriteSet* set = m_compoSpriteSets.get(key);
    if (!set)
        return;
    forgetNames(*set);
    m_compoSpriteSets.remove(key);
}

Sprite* Resources::getSprite(const lang::String& name)
{
    const SpriteEntry& entry = m_spriteNames.get(name);
    // A name registered as a composite sprite gives nullptr here, just as an unknown name does.
    return entry.kind == KIND_SPRITE ? static_cast<Sprite*>(entry.object) : nullptr;
}

CompoSprite* Resources::getCompoSprite(const lang::String& name) const
{
    const SpriteEntry& entry = m_spriteNames.get(name);
    return entry.kind == KIND_COMPO_SPRITE ? static_cast<CompoSprite*>(entry.object) : nullptr;
}

int Resources::getSpriteWidth(const lang::String& name) const
{
    return measure<&Sprite::getWidth, &CompoSprite::getWidth>(m_spriteNames.get(name));
}

int Resources::getSpriteHeight(const lang::String& name) const
{
    return measure<&Sprite::getHeight, &CompoSprite::getHeight>(m_spriteNames.get(name));
}

int Resources::getSpritePivotX(const lang::String& name) const
{
    return measure<&Sprite::getPivotX, &CompoSprite::getPivotX>(m_spriteNames.get(name));
}

int Resources::getSpritePivotY(const lang::String& name) const
{
    return measure<&Sprite::getPivotY, &CompoSprite::getPivotY>(m_spriteNames.get(name));
}

void Resources::drawSprite(const lang::String& name, int vertical, int horizontal, float x, float y)
{
    const SpriteEntry& entry = m_spriteNames.get(name);
    // The entry's kind picks the draw call. A name of neither kind draws nothing and warns once.
    if (entry.kind == KIND_SPRITE)
        static_cast<Sprite*>(entry.object)->draw(m_context, vertical, horizontal, x, y);
    else if (entry.kind == KIND_COMPO_SPRITE)
        static_cast<CompoSprite*>(entry.object)->draw(m_context, vertical, horizontal, x, y);
    else
        warnMissingSprite("drawSprite", name);
}

void Resources::warnMissingSprite(const char* method, const lang::String& name)
{
    // The warning is keyed by the category "sprite" and the name, so each missing name is reported
    // once however often it is drawn.
    lang::Warning::once("sprite", name,
                        lang::Format("{0}: no sprite or composite sprite \"{1}\" (not drawn)", lang::String(method), name));
}

void Resources::drawSprite(const lang::String& name, int vertical, int horizontal, float x, float y, float width,
                           float height)
{
    const SpriteEntry& entry = m_spriteNames.get(name);
    // Only a plain sprite takes the width and height. A composite sprite is drawn with the
    // five-argument call, at its own size.
    if (entry.kind == KIND_SPRITE)
        static_cast<Sprite*>(entry.object)->draw(m_context, vertical, horizontal, x, y, width, height);
    else if (entry.kind == KIND_COMPO_SPRITE)
        static_cast<CompoSprite*>(entry.object)->draw(m_context, vertical, horizontal, x, y);
    else
        warnMissingSprite("drawSprite", name);
}

void Resources::setClipRect(const gr::Rect& rect)
{
    m_clipRect = rect;
    // The rectangle is stored even without a context, so m_clipRect always holds the last value
    // set.
    if (m_context)
        m_context->drawState().clip = rect;
}

} // game
