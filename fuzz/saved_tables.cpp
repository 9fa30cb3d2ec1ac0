// libFuzzer target: a saved table (settings.lua, highscores.lua) as a hostile file, read as the
// game reads it: text only, run in the sandbox into a table of its own, within its limits.
#include <lang/Throwable>
#include <lua/LuaSandbox>
#include <lua/LuaState>
#include <lua/LuaTable>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lua::LuaState* state = new lua::LuaState();
    try
    {
        lua::LuaTable table(state);
        lua::LuaSandbox::Limits limits;
        limits.instructions = 200000; // a fuzzer's loop ends soon
        lua::LuaSandbox::run(state, reinterpret_cast<const char*>(data), int(size), "settings.lua", table,
                             "settings.lua", limits);
        table.size();
    }
    catch (const lang::Throwable&)
    {
    }
    return 0;
}
