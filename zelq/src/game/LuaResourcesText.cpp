// "res": fonts and texts.
#include <game/LuaResources>

namespace game
{

int LuaResources::createBitmapFont(lua::LuaState* state)
{
    // The second argument, read by booleanFlag, is the reload flag. When it is true the file is
    // read again even if its key is already registered.
    m_resources.createBitmapFont(stringArgument(state, 1), booleanFlag(state, 2));
    return 0;
}

int LuaResources::createSystemFont(lua::LuaState* state)
{
    m_resources.createSystemFont(stringArgument(state, 1), booleanFlag(state, 2));
    return 0;
}

int LuaResources::createTextGroupSet(lua::LuaState* state)
{
    // The second argument is the reload flag. Creating the set also reads the file's language
    // list, so a missing or malformed file fails here rather than at the first text.
    m_resources.createTextGroupSet(stringArgument(state, 1), booleanFlag(state, 2));
    return 0;
}

void LuaResources::releaseFont(const lang::String& name)
{
    m_resources.releaseFont(name);
}

void LuaResources::releaseTextGroupSet(const lang::String& name)
{
    m_resources.releaseTextGroupSet(name);
}

void LuaResources::loadLocale(const lang::String& setKey, const lang::String& language)
{
    // An unknown set key does nothing. Loading one language releases every other loaded language
    // of that set, while "ALL" loads every language and releases none.
    m_resources.loadLocale(setKey, language);
}

void LuaResources::useLocale(const lang::String& locale)
{
    m_resources.useLocale(locale);
}

void LuaResources::useFont(const lang::String& key)
{
    // An unknown key leaves the current font in place and warns once for that key.
    m_resources.useFont(key);
}

int LuaResources::drawString(lua::LuaState* state)
{
    // Texts are drawn every frame: read into reused buffers.
    const lang::String& setKey = scratchName(state, 1);
    const lang::String& textId = scratchString(state, 2, m_textScratch);
    const float x = state->toNumber(3);
    const float y = state->toNumber(4);
    // A default-constructed Anchor is used when fewer than five arguments are given.
    Anchor anchor;
    const int count = state->getTop();
    // With exactly five arguments one anchor value is parsed from index 5. With six or more, two
    // are parsed from indexes 5 and 6.
    if (count >= 5)
        parseAnchors(state, 5, count >= 6 ? 2 : 1, anchor);
    m_resources.drawString(setKey, textId, x, y, anchor.vertical, anchor.horizontal);
    return 0;
}

lang::String LuaResources::getString(const lang::String& setKey, const lang::String& textId)
{
    return m_resources.getString(setKey, textId);
}

int LuaResources::getStringWidth(lua::LuaState* state)
{
    // Texts are measured every frame (to fit them): read into a reused buffer.
    const lang::String& text = scratchString(state, nameIndex(state), m_textScratch);
    // The registry's integer width is pushed as a Lua number. It is 0 while the current font name
    // refers to a released font, and an exception is raised when no font was ever chosen.
    state->pushNumber(float(m_resources.getStringWidth(text)));
    return 1;
}

float LuaResources::getFontMaxAscending()
{
    return float(m_resources.getFontMaxAscending());
}

float LuaResources::getFontMaxDescending()
{
    return float(m_resources.getFontMaxDescending());
}

float LuaResources::getFontLeading()
{
    return float(m_resources.getFontLeading());
}

float LuaResources::getFontTracking()
{
    return float(m_resources.getFontTracking());
}

float LuaResources::getFontHeight()
{
    // The height is the current font's maximum ascending plus its maximum descending. For example,
    // 12 and 4 give 16.
    return float(m_resources.getFontHeight());
}

lang::String LuaResources::getLocale()
{
    return m_resources.getLocale();
}

} // game
