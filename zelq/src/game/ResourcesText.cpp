// Fonts and texts of the registry.
//
// The current font is the font registered under the current font name: releasing it leaves
// the name set and no font (texts then draw nothing and measure 0), and a reload under that
// name makes the new font current, so the registry never points at a freed font.
#include <game/BitmapFont>
#include <lang/Format>
#include <lang/Warning>
#include <game/IFont>
#include <game/Resources>
#include <game/TextGroupSet>
#include <io/IOException>
#include <lang/Exception>

namespace game
{

namespace
{

// A font query: the current font's value, 0 when the current font was released, and the
// error message when no font was ever chosen.
template <class Query>
int fontValue(IFont* font, const lang::String& fontName, const char* noFont, Query query)
{
    if (font)
        return query(*font);
    if (fontName.empty())
        throw lang::Exception(noFont);
    return 0;
}

} // namespace

IFont* Resources::createBitmapFont(const lang::String& fileName, bool reload)
{
    const lang::String key = keyOf(fileName);
    if (!reload)
    {
        if (IFont* font = m_fonts.get(key))
            return font;
    }
    // The new font is whole before it replaces the old one; a failed load keeps the old.
    const lang::Ptr<IFont> font = new BitmapFont(m_context, pathOf(fileName));
    m_fonts.put(key, font);
    if (key == m_currentFontName)
        m_currentFont = font;
    return font;
}

void Resources::createSystemFont(const lang::String&, bool)
{
}

TextGroupSet* Resources::createTextGroupSet(const lang::String& fileName, bool reload)
{
    const lang::String key = keyOf(fileName);
    if (!reload)
    {
        if (TextGroupSet* set = m_textGroupSets.get(key))
            return set;
    }
    const lang::Ptr<TextGroupSet> set = new TextGroupSet(pathOf(fileName));
    set->readLanguages();
    m_textGroupSets.put(key, set);
    return set;
}

void Resources::releaseFont(const lang::String& name)
{
    const lang::String key = keyOf(name);
    if (m_fonts.get(key) == m_currentFont)
        m_currentFont = nullptr;
    m_fonts.remove(key);
}

void Resources::releaseTextGroupSet(const lang::String& name)
{
    m_textGroupSets.remove(keyOf(name));
}

void Resources::useFont(const lang::String& key)
{
    if (IFont* font = m_fonts.get(key))
    {
        m_currentFont = font;
        m_currentFontName = key;
    }
    else
    {
        lang::Warning::once("font", key, lang::Format("useFont: no font \"{0}\" (the font in use stays)", key));
    }
}

const lang::String& Resources::textOf(TextGroupSet* set, const lang::String& setKey, const lang::String& textId)
{
    // Only the start-up set is loaded for the language by the host: another set the game made
    // and never loaded gets the language in use when its first text is wanted. A set whose
    // languages the game manages itself stays as the game left it.
    if (!set->isAnyLoaded())
        set->load(m_locale);
    TextGroup* group = set->getTextGroup(m_locale);
    if (!group->hasString(textId))
        lang::Warning::once("text id", textId,
                            lang::Format("no text \"{0}\" in the texts {1} ({2}): the id is shown", textId, setKey,
                                         m_locale));
    return group->getText(textId);
}

void Resources::loadLocale(const lang::String& setKey, const lang::String& language)
{
    TextGroupSet* set = m_textGroupSets.get(setKey);
    if (!set)
        return;
    // The new language first: when it fails, the texts shown so far stay.
    if (!set->load(language) && language != "ALL")
        throw io::IOException(
            lang::Format("No texts for language \"{0}\" in file {1}", language, set->fileName()));
    if (language == "ALL")
        return;
    for (const lang::String& other : set->getLanguages())
    {
        if (other != language && set->isLoaded(other))
            set->release(other);
    }
}

lang::String Resources::getString(const lang::String& setKey, const lang::String& textId)
{
    TextGroupSet* set = m_textGroupSets.get(setKey);
    if (!set)
        return textId;
    return textOf(set, setKey, textId);
}

int Resources::getStringWidth(const lang::String& text)
{
    return fontValue(m_currentFont, m_currentFontName, "No font is set while trying to get string width",
                     [&](IFont& font) { return font.getStringWidth(text, 0, text.length()); });
}

int Resources::getFontHeight()
{
    return fontValue(m_currentFont, m_currentFontName, "No font is set while trying to get font height!",
                     [](IFont& font) { return font.getMaxAscending() + font.getMaxDescending(); });
}

int Resources::getFontMaxAscending()
{
    return fontValue(m_currentFont, m_currentFontName, "No font is set while trying to get font max ascending",
                     [](IFont& font) { return font.getMaxAscending(); });
}

int Resources::getFontMaxDescending()
{
    return fontValue(m_currentFont, m_currentFontName, "No font is set while trying to get font max descending",
                     [](IFont& font) { return font.getMaxDescending(); });
}

int Resources::getFontLeading()
{
    return fontValue(m_currentFont, m_currentFontName, "No font is set while trying to get font leading",
                     [](IFont& font) { return font.getLeading(); });
}

int Resources::getFontTracking()
{
    return fontValue(m_currentFont, m_currentFontName, "No font is set while trying to get font tracking",
                     [](IFont& font) { return font.getTracking(); });
}

void Resources::drawString(const lang::String& setKey, const lang::String& textId, float x, float y, int vertical,
                           int horizontal)
{
    if (!m_currentFont && m_currentFontName.empty())
        throw lang::Exception("No font is set while trying to draw string");
    TextGroupSet* set = m_textGroupSets.get(setKey);
    const lang::String& text = set ? textOf(set, setKey, textId) : textId;
    if (m_currentFont && m_context)
        m_currentFont->drawString(m_context, text, vertical, x, y, horizontal);
}

} // game
