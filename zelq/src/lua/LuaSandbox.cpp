#include <lua/LuaSandbox>

#include <lang/Assert>
#include <lang/Format>

#include "lauxlib.h"

namespace lua
{

namespace
{

// What one run may still use; found by the hook through the allocator's user data, so the
// state needs no extra global of ours.
struct Budget
{
    lua_Alloc alloc = nullptr;
    void* allocData = nullptr;
    // Bytes allocated during the run. Frees are not credited: otherwise the game's own
    // garbage, collected meanwhile, would widen the budget (and the time spent) by however
    // much of it the collector happens to find.
    long long allocated = 0;
    long long memoryLimit = 0;
    long instructions = 0;
    long instructionLimit = 0;
    bool outOfMemory = false;
    bool outOfInstructions = false;
};

void* limitedAlloc(void* data, void* block, size_t oldSize, size_t newSize)
{
    Budget& budget = *static_cast<Budget*>(data);
    const size_t old = block ? oldSize : 0;
    const size_t growth = newSize > old ? newSize - old : 0;
    if (growth > 0 && budget.allocated + static_cast<long long>(growth) > budget.memoryLimit)
    {
        budget.outOfMemory = true;
        return nullptr; // Lua raises its memory error
    }
    void* result = budget.alloc(budget.allocData, block, oldSize, newSize);
    if (result)
        budget.allocated += static_cast<long long>(growth);
    return result;
}

void countHook(lua_State* lua, lua_Debug*)
{
    void* data = nullptr;
    lua_getallocf(lua, &data);
    Budget& budget = *static_cast<Budget*>(data);
    budget.instructions += LuaSandbox::INSTRUCTION_STEP;
    if (budget.instructions > budget.instructionLimit)
    {
        budget.outOfInstructions = true;
        luaL_error(lua, "instruction limit reached");
    }
}

int noFunction(lua_State*)
{
    return 0;
}

// Installs the limits and hides the shared metatables for one run; the destructor puts
// everything back, also when the run throws.
class SandboxScope
{
public:
    SandboxScope(lua_State* lua, const LuaSandbox::Limits& limits) : m_lua(lua), m_base(lua_gettop(lua))
    {
        if (!lua_checkstack(lua, 2 * SAMPLES + 2))
            throw LuaException("Lua stack overflow");
        // One value of every type whose metatable is shared by all its values, each with
        // its current metatable (or nil) above it, at fixed places below the chunk's stack.
        lua_pushnil(lua);
        lua_pushboolean(lua, 0);
        lua_pushlightuserdata(lua, nullptr);
        lua_pushnumber(lua, 0);
        lua_pushstring(lua, "");
        lua_pushcfunction(lua, noFunction);
        lua_pushthread(lua);
        for (int i = 0; i < SAMPLES; ++i)
        {
            if (!lua_getmetatable(lua, sample(i)))
                lua_pushnil(lua);
        }
        for (int i = 0; i < SAMPLES; ++i)
        {
            lua_pushnil(lua);
            lua_setmetatable(lua, sample(i));
        }

        m_budget.alloc = lua_getallocf(lua, &m_budget.allocData);
        m_budget.memoryLimit = static_cast<long long>(limits.memory);
        m_budget.instructionLimit = limits.instructions;
        lua_setallocf(lua, limitedAlloc, &m_budget);

        m_hook = lua_gethook(lua);
        m_hookMask = lua_gethookmask(lua);
        m_hookCount = lua_gethookcount(lua);
        lua_sethook(lua, countHook, LUA_MASKCOUNT, LuaSandbox::INSTRUCTION_STEP);
    }

    ~SandboxScope()
    {
        lua_sethook(m_lua, m_hook, m_hookMask, m_hookCount);
        lua_setallocf(m_lua, m_budget.alloc, m_budget.allocData);
        for (int i = 0; i < SAMPLES; ++i)
        {
            lua_pushvalue(m_lua, metatable(i));
            lua_setmetatable(m_lua, sample(i));
        }
        lua_settop(m_lua, m_base);
    }

    SandboxScope(const SandboxScope&) = delete;
    SandboxScope& operator=(const SandboxScope&) = delete;

    const Budget& budget() const { return m_budget; }

private:
    enum
    {
        SAMPLES = 7
    };

    lua_State* m_lua;
    int m_base;
    Budget m_budget;
    lua_Hook m_hook = nullptr;
    int m_hookMask = 0;
    int m_hookCount = 0;

    int sample(int i) const { return m_base + 1 + i; }
    int metatable(int i) const { return m_base + 1 + SAMPLES + i; }
};

} // namespace

void LuaSandbox::run(LuaState* state, const char* text, int size, const lang::String& chunkName, LuaTable& table,
                     const lang::String& label, const Limits& limits)
{
    LANG_VERIFY(state != nullptr && size >= 0 && (text != nullptr || size == 0));
    LANG_VERIFY(!table.isEmptyHandle());
    // Precompiled chunks skip the compiler's checks, and malformed ones can break the
    // interpreter: levels are text only.
    if (size > 0 && text[0] == LUA_SIGNATURE[0])
        throw LuaException(lang::Format("{0}: not Lua text", label));

    LuaStackRestore restore(state->lua()); // also when setting up the scope fails
    SandboxScope scope(state->lua(), limits);
    try
    {
        state->doBuffer(text, size, chunkName, &table);
    }
    catch (const LuaException& e)
    {
        if (scope.budget().outOfInstructions)
            throw LuaException(lang::Format("{0}: ran over {1,d} instructions", label, limits.instructions));
        if (scope.budget().outOfMemory)
            throw LuaException(lang::Format("{0}: ran over {1,d} bytes of memory", label, double(limits.memory)));
        throw LuaException(lang::Format("{0}: {1}", label, e.getMessage()));
    }
}

} // lua
