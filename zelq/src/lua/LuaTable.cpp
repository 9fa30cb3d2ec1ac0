/*
 * Wraps a Lua table that is held by a registry reference rather than a stack slot, so a C++ object
 * can keep it past any stack change. The constructors push a table (a new one, or a copy of a
 * stack slot), and takeTop turns the top of the stack into the reference; release drops it again.
 * Reads call pushValue, which pushes the table and then the value under a key using raw access, so
 * metamethods are bypassed. Writes put the value between beginSet and endSet, which push the table
 * (and a string key) first and then store with rawset or rawseti. Each read and write opens a
 * LuaStackRestore before touching the stack, except push, which leaves one value on top for the
 * caller.
 */
#include <lua/LuaTable>

#include <lua/LuaState>
#include <io/InputStream>
#include <io/OutputStream>
#include <lang/Assert>
#include <lang/Format>

#include "lauxlib.h"

#include <cstring>

namespace lua
{

int LuaTable::Key::nameLength() const
{
    // A negative length marks a NUL-terminated name, measured with strlen on each call; a name
    // with an explicit length may hold NUL bytes, since pushKey passes the length to
    // lua_pushlstring.
    return m_length >= 0 ? m_length : int(std::strlen(m_name));
}

LuaTable::LuaTable(LuaState* state) : m_state(nullptr), m_ref(NO_TABLE)
{
    lua_newtable(state->lua());
    // luaL_ref pops the new table, so the stack ends as it began.
    takeTop(state);
}

LuaTable::LuaTable(LuaState* state, int index) : m_state(nullptr), m_ref(NO_TABLE)
{
    lua_State* lua = state->lua();
    // Only a real table is accepted; lua_pushvalue copies the slot to the top so that takeTop can
    // pop it while the original stays where it was.
    if (!lua_istable(lua, index))
        LuaState::throwTypeMismatch(lua, index, LUA_TTABLE);
    lua_pushvalue(lua, index);
    takeTop(state);
}

LuaTable::LuaTable(const LuaTable& other) : lang::Object(), m_state(nullptr), m_ref(NO_TABLE)
{
    // Copying an empty handle gives another empty handle; otherwise the copy takes its own
    // registry reference to the same table, so the two are released independently.
    if (!other.isEmptyHandle())
    {
        other.pushSelf();
        takeTop(other.m_state);
    }
}

LuaTable::LuaTable(LuaTable&& other) noexcept : lang::Object(), m_state(other.m_state), m_ref(other.m_ref)
{
    // Only the reference needs clearing, because release checks m_ref alone; the moved-from object
    // keeps its state pointer but frees nothing.
    other.m_ref = NO_TABLE;
}

LuaTable& LuaTable::operator=(const LuaTable& other)
{
    // The new reference is taken before the old one is released: self-assignment is safe.
    LuaTable copy(other);
    release();
    m_state = copy.m_state;
    m_ref = copy.m_ref;
    // Cleared so that the destructor of copy does not unref the reference this object now owns.
    copy.m_ref = NO_TABLE;
    return *this;
}

LuaTable& LuaTable::operator=(LuaTable&& other) noexcept
{
    if (this != &other)
    {
        release();
        m_state = other.m_state;
        m_ref = other.m_ref;
        other.m_ref = NO_TABLE;
    }
    return *this;
}

LuaTable::~LuaTable()
{
    release();
}

// Precondition: the value to keep is on top of the stack, and luaL_ref pops it and returns its
// registry slot. Any reference held before is overwritten, not released, so callers release first
// or start empty.
void LuaTable::takeTop(LuaState* state)
{
    m_state = state;
    m_ref = luaL_ref(state->lua(), LUA_REGISTRYINDEX);
}

void LuaTable::release()
{
    if (m_ref != NO_TABLE)
    {
        luaL_unref(m_state->lua(), LUA_REGISTRYINDEX, m_ref);
        m_ref = NO_TABLE;
    }
}

void LuaTable::pushSelf() const
{
    // Fails on an empty handle, such as one that was moved from.
    LANG_VERIFY(m_ref != NO_TABLE);
    lua_rawgeti(m_state->lua(), LUA_REGISTRYINDEX, m_ref);
}

void LuaTable::pushKey(const Key& key) const
{
    if (key.isIndex())
        lua_pushinteger(m_state->lua(), key.index());
    else
        lua_pushlstring(m_state->lua(), key.name(), size_t(key.nameLength()));
}

// Leaves two values on the stack, the table below and the value on top, and returns the value's
// type; a missing key gives LUA_TNIL.
int LuaTable::pushValue(const Key& key) const
{
    lua_State* lua = m_state->lua();
    pushSelf();
    if (key.isIndex())
    {
        // rawgeti reads an index without pushing a key, so pushKey is needed only for names.
        lua_rawgeti(lua, -1, key.index());
    }
    else
    {
        pushKey(key);
        lua_rawget(lua, -2);
    }
    return lua_type(lua, -1);
}

// After this the stack holds the table, then the key for a name; the caller pushes the value and
// endSet stores it.
void LuaTable::beginSet(const Key& key) const
{
    pushSelf();
    if (!key.isIndex())
        pushKey(key);
}

void LuaTable::endSet(const Key& key) const
{
    lua_State* lua = m_state->lua();
    // For an index the table sits at -2 under the value; a name key adds one slot, which moves the
    // table to -3.
    if (key.isIndex())
        lua_rawseti(lua, -2, key.index());
    else
        lua_rawset(lua, -3);
}

// ---- reads ----

float LuaTable::getNumber(Key key) const
{
    LuaStackRestore restore(m_state->lua());
    pushValue(key);
    // lua_tonumber gives 0 for a value that is neither a number nor a numeric string, so a missing
    // key reads as 0.
    return lua_tonumber(m_state->lua(), -1);
}

bool LuaTable::getBoolean(Key key) const
{
    LuaStackRestore restore(m_state->lua());
    pushValue(key);
    // Lua truthiness applies: only nil and false give false, so a missing key reads as false and
    // the number 0 reads as true.
    return lua_toboolean(m_state->lua(), -1) != 0;
}

lang::String LuaTable::getString(Key key) const
{
    lua_State* lua = m_state->lua();
    LuaStackRestore restore(lua);
    const int type = pushValue(key);
    // Numbers are accepted and converted to text. Any other type, nil included, reads as an empty
    // string, the same as a stored empty string.
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return lang::String();
    size_t length = 0;
    const char* text = lua_tolstring(lua, -1, &length);
    return lang::String(text, int(length));
}

LuaTable LuaTable::getTable(Key key) const
{
    lua_State* lua = m_state->lua();
    LuaStackRestore restore(lua);
    const int type = pushValue(key);
    if (type != LUA_TTABLE)
    {
        const char* format = "Tried to get value {0} from table, but type was {1} instead of {2}";
        const char* found = LuaState::typeName(type);
        if (key.isIndex())
            throw LuaException(lang::Format(format, key.index(), found, "TABLE"));
        throw LuaException(lang::Format(format, lang::String(key.name(), key.nameLength()), found, "TABLE"));
    }
    // takeTop pops the found value into the registry, which leaves only the pushed table on the
    // stack.
    LuaTable table;
    table.takeTop(m_state);
    return table;
}

bool LuaTable::isNil(Key key) const
{
    LuaStackRestore restore(m_state->lua());
    return pushValue(key) == LUA_TNIL;
}

bool LuaTable::isBoolean(Key key) const
{
    LuaStackRestore restore(m_state->lua());
    return pushValue(key) == LUA_TBOOLEAN;
}

bool LuaTable::isNumber(Key key) const
{
    LuaStackRestore restore(m_state->lua());
    pushValue(key);
    // Also true for a string that converts to a number, such as "12".
    return lua_isnumber(m_state->lua(), -1) != 0;
}

bool LuaTable::isString(Key key) const
{
    LuaStackRestore restore(m_state->lua());
    pushValue(key);
    // Also true for numbers, which Lua converts to strings.
    return lua_isstring(m_state->lua(), -1) != 0;
}

bool LuaTable::isTable(Key key) const
{
    LuaStackRestore restore(m_state->lua());
    return pushValue(key) == LUA_TTABLE;
}

void LuaTable::push(Key key) const
{
    lua_State* lua = m_state->lua();
    pushValue(key);
    // Removes the table from under the value and opens no restore, so one value stays on the stack
    // and the caller must pop it.
    lua_remove(lua, -2);
}

// ---- writes ----

void LuaTable::setNumber(Key key, float value)
{
    LuaStackRestore restore(m_state->lua());
    beginSet(key);
    lua_pushnumber(m_state->lua(), value);
    endSet(key);
}

void LuaTable::setBoolean(Key key, bool value)
{
    LuaStackRestore restore(m_state->lua());
    beginSet(key);
    lua_pushboolean(m_state->lua(), value ? 1 : 0);
    endSet(key);
}

void LuaTable::setString(Key key, const char* value)
{
    LuaStackRestore restore(m_state->lua());
    beginSet(key);
    lua_pushstring(m_state->lua(), value);
    endSet(key);
}

void LuaTable::setString(Key key, const lang::String& value)
{
    LuaStackRestore restore(m_state->lua());
    beginSet(key);
    lua_pushlstring(m_state->lua(), value.c_str(), size_t(value.length()));
    endSet(key);
}

void LuaTable::setTable(Key key, const LuaTable* value)
{
    LuaStackRestore restore(m_state->lua());
    beginSet(key);
    // A null pointer or an empty handle stores nil, which removes the key.
    if (value && !value->isEmptyHandle())
        value->pushSelf();
    else
        lua_pushnil(m_state->lua());
    endSet(key);
}

void LuaTable::setUserData(Key key, void* value)
{
    LuaStackRestore restore(m_state->lua());
    beginSet(key);
    // Only the pointer is stored; Lua neither owns nor frees what it points to.
    lua_pushlightuserdata(m_state->lua(), value);
    endSet(key);
}

void LuaTable::setNil(Key key)
{
    LuaStackRestore restore(m_state->lua());
    beginSet(key);
    lua_pushnil(m_state->lua());
    endSet(key);
}

// ---- the rest ----

int LuaTable::size() const
{
    lua_State* lua = m_state->lua();
    LuaStackRestore restore(lua);
    pushSelf();
    int count = 0;
    lua_pushnil(lua);
    // Counts every entry, not only the sequence, by walking the whole table: each lua_next pushes
    // a key and a value, the value is popped and the key stays for the next step, and the loop
    // ends when lua_next pushes nothing.
    while (lua_next(lua, -2))
    {
        ++count;
        lua_pop(lua, 1);
    }
    return count;
}

void LuaTable::call(const char* name)
{
    LuaStackRestore restore(m_state->lua());
    pushValue(Key(name));
    // pushValue left the function under name on top, and it is called with no arguments and no
    // results.
    m_state->call(0, 0);
}

void LuaTable::load(io::InputStream& in)
{
    m_state->doStream(in, in.available(), in.toString(), this);
}

void LuaTable::write(io::OutputStream& out, int indent, bool bracketKeys) const
{
    // Built whole first: a table that cannot be written must not leave a cut file behind.
    const lang::String text = toLuaText(indent, bracketKeys);
    out.write(text.c_str(), text.length());
}

} // lua
