// libFuzzer target: a downloaded level body, decrypted with the level key and, when it decrypts,
// checked as a level the way a download or a cached file is before it is used.
#include <lang/Array>
#include <lang/Throwable>
#include <lua/LuaSandbox>
#include <lua/LuaState>
#include <lua/LuaTable>
#include <net/LevelCipher>
#include "../source/LevelKey.h"
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lua::LuaState* state = new lua::LuaState();
    // The game's own key: the seeds are levels zelq-level encrypted, as a server serves them.
    static lang::Array<uint8_t>* key = [] {
        lang::Array<uint8_t>* k = new lang::Array<uint8_t>;
        buildLevelKey(*k);
        return k;
    }();
    lang::Array<uint8_t> text;
    if (!net::LevelCipher::decrypt(key->begin(), data, int(size), text))
        return 0;
    try
    {
        lua::LuaTable level(state);
        lua::LuaSandbox::Limits limits;
        limits.instructions = 200000;
        lua::LuaSandbox::run(state, reinterpret_cast<const char*>(text.begin()), text.size(), "level download", level,
                             "Level", limits);
    }
    catch (const lang::Throwable&)
    {
    }
    return 0;
}
