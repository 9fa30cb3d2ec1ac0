#include "../lua/LuaTestSupport.h"

#include <lua/LuaSandbox>

#include <gtest/gtest.h>

#include <string>

using lua::LuaSandbox;
using lua::LuaTable;
using luatest::LuaFixture;
using luatest::messageOf;

namespace
{

struct Sandbox : LuaFixture
{
    LuaTable level{&state};

    void runLevel(const std::string& text, const LuaSandbox::Limits& limits = LuaSandbox::Limits())
    {
        LuaSandbox::run(&state, text.data(), int(text.size()), "dummy", level, "Level castle1", limits);
    }

    std::string failure(const std::string& text, const LuaSandbox::Limits& limits = LuaSandbox::Limits())
    {
        return messageOf<lua::LuaException>([&] { runLevel(text, limits); });
    }

    // The state must be the game's again after every run: globals, string methods, no
    // hook, the ordinary allocator (a large string fits again).
    void expectStateRestored()
    {
        EXPECT_EQ(nullptr, lua_gethook(state.lua()));
        luatest::run(state, "probe = ('ab'):rep(3) .. tostring(#string.rep('x', 40000000) == 40000000)");
        EXPECT_EQ("abababtrue", str("probe"));
    }
};

} // namespace

TEST_F(Sandbox, LevelTextBuildsItsOwnTable)
{
    runLevel("theme = 'snow'\n"
             "world = {box1 = {x = 1.5, y = -2, name = \"box1\"}}\n"
             "(...)[\"odd key\"] = true\n");
    EXPECT_EQ("snow", std::string(level.getString("theme").c_str()));
    EXPECT_FLOAT_EQ(1.5f, level.getTable("world").getTable("box1").getNumber("x"));
    EXPECT_TRUE(level.getBoolean("odd key"));
    EXPECT_TRUE(globals.isNil("theme"));
}

// Names that are globals of the game (and the libraries) read as nil inside a level, and
// what the level assigns lands in its own table.
TEST_F(Sandbox, GameGlobalsAndLibrariesAreOutOfReach)
{
    luatest::run(state, "settings = {uid = 'abc'}");
    runLevel("seen = {settings, os, io, string, print, _G, require, loadstring, getfenv, setmetatable}\n"
             "settings = 'overwritten'\n"
             "count = select and 1 or 0\n");
    EXPECT_EQ(0, level.getTable("seen").size());
    EXPECT_EQ(0.0f, level.getNumber("count"));
    EXPECT_EQ("abc", std::string(globals.getTable("settings").getString("uid").c_str()));
    EXPECT_EQ("overwritten", std::string(level.getString("settings").c_str()));

    for (const char* text : {"os.exit(1)", "io.open('/tmp/x', 'w')", "x = ('a'):rep(10)", "x = (''):len()",
                             "settings.uid = 'stolen'"})
    {
        SCOPED_TRACE(text);
        const std::string message = failure(text);
        EXPECT_EQ(0u, message.find("Level castle1: ")) << message;
        EXPECT_NE(std::string::npos, message.find("attempt to")) << message;
    }
    EXPECT_EQ("abc", std::string(globals.getTable("settings").getString("uid").c_str()));
    expectStateRestored();
}

TEST_F(Sandbox, EndlessLoopsStopAtTheInstructionLimit)
{
    for (const char* text : {"while true do end", "local function f() return f() end f()",
                             "for i = 1, 1e30 do x = i end"})
    {
        SCOPED_TRACE(text);
        EXPECT_EQ("Level castle1: ran over 10000000 instructions", failure(text));
        expectStateRestored();
    }
}

TEST_F(Sandbox, UnboundedAllocationStopsAtTheMemoryLimit)
{
    for (const char* text : {"local s = 'x' while true do s = s .. s end",
                             "local t = {} while true do t[#t + 1] = {1, 2, 3, 4} end",
                             "t = {} local s = 'x' for i = 1, 1e9 do t[i] = s .. i end"})
    {
        SCOPED_TRACE(text);
        LuaSandbox::Limits limits;
        limits.instructions = 1000000000; // the memory limit must be what stops it
        EXPECT_EQ("Level castle1: ran over 33554432 bytes of memory", failure(text, limits));
        expectStateRestored();
    }
    level = LuaTable(); // drop what the last case built before the leak check below
    state.getGlobals().setNil("t");
    lua_gc(state.lua(), LUA_GCCOLLECT, 0);
    lua_gc(state.lua(), LUA_GCCOLLECT, 0);
    EXPECT_LT(lua_gc(state.lua(), LUA_GCCOUNT, 0), 8 * 1024); // KB: the garbage went
}

// The budget is heap growth during the run, not the heap's size: a game that already holds
// much memory can still load a level.
TEST_F(Sandbox, MemoryHeldBeforeTheRunDoesNotCount)
{
    luatest::run(state, "big = string.rep('y', 4000000)");
    LuaSandbox::Limits limits;
    limits.memory = 1 << 20;
    runLevel("world = {a = {x = 1}, b = {x = 2}}", limits);
    EXPECT_TRUE(level.isTable("world"));
    EXPECT_EQ("Level castle1: ran over 1048576 bytes of memory",
              failure("local s = 'x' while true do s = s .. s end", limits));
    EXPECT_EQ(4000000, globals.getString("big").length());
}

TEST_F(Sandbox, BrokenAndPrecompiledTextIsRefused)
{
    std::string message = failure("world = {");
    EXPECT_EQ(0u, message.find("Level castle1: Error while compiling Lua: ")) << message;

    message = failure("x = {} .. 'my own'");
    EXPECT_EQ(0u, message.find("Level castle1: ")) << message;
    EXPECT_NE(std::string::npos, message.find("attempt to concatenate")) << message;

    luatest::run(state, "dumped = string.dump(function() return 1 end)");
    const lang::String dumped = globals.getString("dumped");
    EXPECT_EQ("Level castle1: not Lua text",
              messageOf<lua::LuaException>([&] {
                  LuaSandbox::run(&state, dumped.c_str(), dumped.length(), "dummy", level, "Level castle1");
              }));
    expectStateRestored();
}

// A hook the game installed (a profiler, say) is the game's again after the run.
TEST_F(Sandbox, KeepsTheGamesOwnHook)
{
    static int calls;
    calls = 0;
    lua_sethook(state.lua(), [](lua_State*, lua_Debug*) { ++calls; }, LUA_MASKCOUNT, 100);
    runLevel("x = 1");
    EXPECT_EQ(LUA_MASKCOUNT, lua_gethookmask(state.lua()));
    EXPECT_EQ(100, lua_gethookcount(state.lua()));
    luatest::run(state, "for i = 1, 1000 do end");
    EXPECT_GT(calls, 0);
    lua_sethook(state.lua(), nullptr, 0, 0);
}
