#include <lua/LuaObject>

namespace lua
{

LuaObject::LuaObject(LuaState* state) : LuaTable(state)
{
    lua_State* lua = state->lua();
    LuaStackRestore restore(lua);
    state->pushTable(*this);
    lua_pushlightuserdata(lua, this);
    lua_rawseti(lua, -2, 0);
    lua_pushvalue(lua, LUA_GLOBALSINDEX);
    lua_setfield(lua, -2, "_G");
    lua_pushvalue(lua, -1);
    lua_setfield(lua, -2, "this");
}

LuaObject::~LuaObject() {}

void LuaObject::pushMethod(const char* name)
{
    LuaState* state = getLuaState();
    state->pushTable(*this);
    state->pushString(name);
}

void LuaObject::storeMethod()
{
    // Not raw: a metatable's __newindex, if the owner set one, sees the method.
    lua_settable(getLuaState()->lua(), -3);
}

} // lua
