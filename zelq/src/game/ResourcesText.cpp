// Fonts and texts of the registry.
//
// Placeholders until the font and text loaders exist: their create calls fail, so no font
// is ever current and no text group set is registered; the rest behaves as with nothing
// loaded.
#include <game/IFont>
#include <game/Resources>
#include <game/TextGroupSet>
#include <lang/Exception>

namespace game
{

IFont* Resources::createBitmapFont(const lang::String&, bool)
{
    throw lang::Exception("createBitmapFont: fonts are not available");
}

void Resources::createSystemFont(const lang::String&, bool)
{
}

TextGroupSet* Resources::createTextGroupSet(const lang::String&, bool)
{
    throw lang::Exception("createTextGroupSet: text group sets are not available");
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
}

void Resources::loadLocale(const lang::String&, const lang::String&)
{
}

lang::String Resources::getString(const lang::String&, const lang::String& textId)
{
    return textId;
}

int Resources::getStringWidth(const lang::String&)
{
    throw lang::Exception("No font is set while trying to get string width");
}

int Resources::getFontHeight()
{
    throw lang::Exception("No font is set while trying to get font height!");
}

int Resources::getFontMaxAscending()
{
    throw lang::Exception("No font is set while trying to get font max ascending");
}

int Resources::getFontMaxDescending()
{
    throw lang::Exception("No font is set while trying to get font max descending");
}

int Resources::getFontLeading()
{
    throw lang::Exception("No font is set while trying to get font leading");
}

int Resources::getFontTracking()
{
    throw lang::Exception("No font is set while trying to get font tracking");
}

void Resources::drawString(const lang::String&, const lang::String&, float, float, int, int)
{
    throw lang::Exception("No font is set while trying to draw string");
}

} // game
