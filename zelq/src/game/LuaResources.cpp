// "res": registration, the sprite methods and the platform method.
#include <game/LuaResources>
#include <lang/Exception>
#include <pf/Launcher>

#include <climits>

namespace game
{

LuaResources::LuaResources(lua::LuaState* state, gr::Context* context) : lua::LuaObject(state), m_resources(context)
{
    // Methods are registered before the object is published as the global "res".
    registerMethods();
    state->getGlobals().setTable("res", *this);
}

LuaResources::~LuaResources()
{
    // Scripts that still find "res" must not reach a destroyed object through it.
    lua::LuaState* state = getLuaState();
    lua_State* lua = state->lua();
    lua::LuaStackRestore restore(lua);
    // Clears "res" only when it still holds this object, checked through the userdata in slot 0 of
    // its table, so a newer object published under that name keeps it; the stack is restored on
    // return.
    lua_getglobal(lua, "res");
    bool mine = false;
    if (lua_istable(lua, -1))
    {
        lua_rawgeti(lua, -1, 0);
        mine = lua_touserdata(lua, -1) == static_cast<lua::LuaObject*>(this);
    }
    if (mine)
        state->getGlobals().setNil("res");
}

void LuaResources::registerMethods()
{
    registerLuaMethod("setPath", this, &LuaResources::setPath);
    registerLuaMethod("createSpriteSheet", this, &LuaResources::createSpriteSheet);
    registerLuaMethod("createCompoSpriteSet", this, &LuaResources::createCompoSpriteSet);
    registerLuaMethod("createBitmapFont", this, &LuaResources::createBitmapFont);
    registerLuaMethod("createSystemFont", this, &LuaResources::createSystemFont);
    registerLuaMethod("createTextGroupSet", this, &LuaResources::createTextGroupSet);
    registerLuaMethod("createAudioOutput", this, &LuaResources::createAudioOutput);
    registerLuaMethod("createAudioInput", this, &LuaResources::createAudioInput);
    registerLuaMethod("createAudio", this, &LuaResources::createAudio);
    registerLuaMethod("releaseSpriteSheet", this, &LuaResources::releaseSpriteSheet);
    registerLuaMethod("releaseCompoSpriteSet", this, &LuaResources::releaseCompoSpriteSet);
    registerLuaMethod("releaseFont", this, &LuaResources::releaseFont);
    registerLuaMethod("releaseTextGroupSet", this, &LuaResources::releaseTextGroupSet);
    registerLuaMethod("loadLocale", this, &LuaResources::loadLocale);
    registerLuaMethod("useLocale", this, &LuaResources::useLocale);
    registerLuaMethod("useFont", this, &LuaResources::useFont);
    registerLuaMethod("drawSprite", this, &LuaResources::drawSprite);
    // The same by-name drawing: a name leads to a sprite or a composite sprite alike.
    registerLuaMethod("drawCompoSprite", this, &LuaResources::drawSprite);
    registerLuaMethod("drawString", this, &LuaResources::drawString);
    registerLuaMethod("setClipRect", this, &LuaResources::setClipRect);
    registerLuaMethod("getString", this, &LuaResources::getString);
    registerLuaMethod("playAudio", this, &LuaResources::playAudio);
    registerLuaMethod("stopAudio", this, &LuaResources::stopAudio);
    registerLuaMethod("stopAllAudio", this, &LuaResources::stopAllAudio);
    registerLuaMethod("isAudioPlaying", this, &LuaResources::isAudioPlaying);
    registerLuaMethod("getSpriteBounds", this, &LuaResources::getSpriteBounds);
    registerLuaMethod("getSpritePivot", this, &LuaResources::getSpritePivot);
    registerLuaMethod("getCompoSpriteBounds", this, &LuaResources::getCompoSpriteBounds);
    registerLuaMethod("getCompoSpriteData", this, &LuaResources::getCompoSpriteData);
    registerLuaMethod("getStringWidth", this, &LuaResources::getStringWidth);
    registerLuaMethod("getFontMaxAscending", this, &LuaResources::getFontMaxAscending);
    registerLuaMethod("getFontMaxDescending", this, &LuaResources::getFontMaxDescending);
    registerLuaMethod("getFontLeading", this, &LuaResources::getFontLeading);
    registerLuaMethod("getFontTracking", this, &LuaResources::getFontTracking);
    registerLuaMethod("getFontHeight", this, &LuaResources::getFontHeight);
    registerLuaMethod("getLocale", this, &LuaResources::getLocale);
    registerLuaMethod("startAudioOutput", this, &LuaResources::startAudioOutput);
    registerLuaMethod("stopAudioOutput", this, &LuaResources::stopAudioOutput);
    registerLuaMethod("startAudioInput", this, &LuaResources::startAudioInput);
    registerLuaMethod("stopAudioInput", this, &LuaResources::stopAudioInput);
    registerLuaMethod("setMasterVolume", this, &LuaResources::setMasterVolume);
    registerLuaMethod("setTrackVolume", this, &LuaResources::setTrackVolume);
    registerLuaMethod("getTrackVolume", this, &LuaResources::getTrackVolume);
    registerLuaMethod("openURL", this, &LuaResources::openURL);
}

// ---- argument helpers ----

int LuaResources::toInt(float value)
{
    // NaN fails both comparisons and gives 0; values at or past the int limits clamp to them, as
    // float(INT_MAX) is 2147483648; the rest truncate toward zero, so 3e9 gives INT_MAX and -7.9
    // gives -7.
    if (!(value > float(INT_MIN)))
        return value != value ? 0 : INT_MIN;
    if (!(value < float(INT_MAX)))
        return INT_MAX;
    return int(value);
}

bool LuaResources::booleanFlag(lua::LuaState* state, int index)
{
    lua_State* lua = state->lua();
    // Only a real boolean true counts; a missing argument, a number or a string gives false.
    return lua_type(lua, index) == LUA_TBOOLEAN && lua_toboolean(lua, index);
}

void LuaResources::parseAnchors(lua::LuaState* state, int first, int count, Anchor& anchor)
{
    lua_State* lua = state->lua();
    for (int index = first; index < first + count; ++index)
    {
        const int type = lua_type(lua, index);
        // Nil skips the argument and leaves the anchor as it was.
        if (type == LUA_TNIL)
            continue;
        // Tables, booleans and other types throw, naming the Lua type.
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
            throw lang::Exception(lang::Format("Invalid anchor: {0}", lua_typename(lua, type)));
        // A number is parsed in its string form, so it too must match an anchor name.
        anchor.parse(lua_tostring(lua, index));
    }
}

int LuaResources::nameIndex(lua::LuaState* state)
{
    // A lone argument is the name; otherwise the name is argument 2, after the object, as in
    // res:getSpriteBounds("ship").
    return state->getTop() == 1 ? 1 : 2;
}

lang::String LuaResources::stringArgument(lua::LuaState* state, int index)
{
    state->toString(index);
    size_t length = 0;
    // The length comes from Lua, so the String keeps every byte, zero bytes included.
    const char* text = lua_tolstring(state->lua(), index, &length);
    return lang::String(text, int(length));
}

const lang::String& LuaResources::scratchName(lua::LuaState* state, int index)
{
    // Returns the shared scratch string, which the next scratchName call overwrites, so a method
    // can hold only one such name at a time.
    return scratchString(state, index, m_nameScratch);
}

const lang::String& LuaResources::scratchString(lua::LuaState* state, int index, lang::String& buffer)
{
    state->toString(index);
    size_t length = 0;
    const char* text = lua_tolstring(state->lua(), index, &length);
    buffer.assign(text, int(length));
    return buffer;
}

// ---- sprites ----

void LuaResources::setPath(const lang::String& path)
{
    m_resources.setPath(path);
}

int LuaResources::createSpriteSheet(lua::LuaState* state)
{
    // The name and the flag sit at fixed positions 1 and 2; any flag other than boolean true
    // counts as false.
    m_resources.createSpriteSheet(stringArgument(state, 1), booleanFlag(state, 2));
    return 0;
}

int LuaResources::createCompoSpriteSet(lua::LuaState* state)
{
    m_resources.createCompoSpriteSet(stringArgument(state, 1), booleanFlag(state, 2));
    return 0;
}

void LuaResources::releaseSpriteSheet(const lang::String& name)
{
    m_resources.releaseSpriteSheet(name);
}

void LuaResources::releaseCompoSpriteSet(const lang::String& name)
{
    m_resources.releaseCompoSpriteSet(name);
}

int LuaResources::drawSprite(lua::LuaState* state)
{
    // Example: res:drawSprite("ship", 10, 20, "TOP", "LEFT", 2, 3) has "ship" at 2, which is not a
    // number, so first is 2 and arguments is 8 - 2 + 1 = 7.
    const int count = state->getTop();
    // (name, x, y, ...) or, with the object first, (self, name, x, y, ...).
    const int first = lua_type(state->lua(), 2) == LUA_TNUMBER ? 1 : 2;
    const lang::String& name = scratchName(state, first);
    const float x = state->toNumber(first + 1);
    const float y = state->toNumber(first + 2);
    const int arguments = count - first + 1;
    Anchor anchor;
    // Four arguments read one anchor and five or more read two; with seven or more, the two
    // numbers after the anchors also go to drawSprite.
    if (arguments == 4)
        parseAnchors(state, first + 3, 1, anchor);
    else if (arguments >= 5)
        parseAnchors(state, first + 3, 2, anchor);
    if (arguments >= 7)
        m_resources.drawSprite(name, anchor.vertical, anchor.horizontal, x, y, state->toNumber(first + 5),
                               state->toNumber(first + 6));
    else
        m_resources.drawSprite(name, anchor.vertical, anchor.horizontal, x, y);
    return 0;
}

void LuaResources::setClipRect(float x, float y, float width, float height)
{
    // The far edges are added in float before clamping: x 10 and width 5.5 give a right edge of
    // 15.
    m_resources.setClipRect(
        gr::Rect(toInt(x), toInt(y), toInt(x + width), toInt(y + height)));
}

int LuaResources::getSpriteBounds(lua::LuaState* state)
{
    const lang::String& name = scratchName(state, nameIndex(state));
    state->pushNumber(float(m_resources.getSpriteWidth(name)));
    state->pushNumber(float(m_resources.getSpriteHeight(name)));
    return 2;
}

int LuaResources::getSpritePivot(lua::LuaState* state)
{
    const lang::String& name = scratchName(state, nameIndex(state));
    state->pushNumber(float(m_resources.getSpritePivotX(name)));
    state->pushNumber(float(m_resources.getSpritePivotY(name)));
    return 2;
}

int LuaResources::getCompoSpriteBounds(lua::LuaState* state)
{
    // A name may lead to a composite, so the sprite getters serve here too.
    const lang::String& name = scratchName(state, nameIndex(state));
    const int width = m_resources.getSpriteWidth(name);
    const int height = m_resources.getSpriteHeight(name);
    const int pivotX = m_resources.getSpritePivotX(name);
    const int pivotY = m_resources.getSpritePivotY(name);
    // The box is returned relative to the pivot as left, top, right, bottom: width 4, height 6 and
    // pivot (-8, -2) give 8, 2, 12, 8.
    state->pushNumber(float(-pivotX));
    state->pushNumber(float(-pivotY));
    state->pushNumber(float(width - pivotX));
    state->pushNumber(float(height - pivotY));
    return 4;
}

int LuaResources::getCompoSpriteData(lua::LuaState* state)
{
    const lang::String& name = scratchName(state, nameIndex(state));
    lua_State* lua = state->lua();
    // An unknown name still returns an empty table.
    lua_newtable(lua);
    const CompoSprite* compo = m_resources.getCompoSprite(name);
    for (int i = 0; compo && i < compo->getPartCount(); ++i)
    {
        const CompoSprite::Part& part = compo->getPart(i);
        // Each part becomes {spriteName, x, y}: the inner table is at -1 above the outer one, so
        // the three values go into the inner table and the last rawseti stores it in the outer one
        // at i + 1.
        lua_createtable(lua, 3, 0);
        state->pushString(part.spriteName);
        lua_rawseti(lua, -2, 1);
        state->pushNumber(part.x);
        lua_rawseti(lua, -2, 2);
        state->pushNumber(part.y);
        lua_rawseti(lua, -2, 3);
        lua_rawseti(lua, -2, i + 1);
    }
    return 1;
}

bool LuaResources::openURL(const lang::String& url)
{
    lang::Ptr<pf::Launcher> launcher = new pf::Launcher;
    // Returns what the launcher reports.
    return launcher->openURL(url);
}

} // game
