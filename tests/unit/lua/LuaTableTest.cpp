/*
 * GoogleTest cases for LuaTable, a handle to one table in a LuaState, using the same LuaFixture
 * whose TearDown expects an empty stack. They check the typed getters and setters under string,
 * lang::String and integer keys, and conversions between numbers and strings. They also check that
 * access is raw and leaves the stack as found, that copies keep the table alive through garbage
 * collection, and that load and call run code with the table as its environment.
 */
#include "LuaTestSupport.h"

#include <io/ByteArrayInputStream>

#include <cstring>
#include <string>

using lua::LuaException;
using lua::LuaState;
using lua::LuaTable;
using luatest::LuaFixture;
using luatest::run;

namespace
{

using LuaTableTest = LuaFixture;

// Wraps getTable so its LuaException message can be compared as text.
std::string getTableError(const LuaTable& t, LuaTable::Key key)
{
    return luatest::messageOf<LuaException>([&] { t.getTable(key); });
}

TEST_F(LuaTableTest, MissingKeysReadAsNeutralValues)
{
    LuaTable t(&state);
    // Absent keys read as 0, false and "", but getTable throws, naming the key and the type found.
    EXPECT_EQ(0.0f, t.getNumber("missing"));
    EXPECT_FALSE(t.getBoolean("missing"));
    EXPECT_STREQ("", t.getString("missing").c_str());
    EXPECT_TRUE(t.isNil("missing"));
    EXPECT_EQ("Tried to get value missing from table, but type was NIL instead of TABLE", getTableError(t, "missing"));
    t.setNumber(3, 1);
    EXPECT_EQ("Tried to get value 3 from table, but type was NUMBER instead of TABLE", getTableError(t, 3));
}

TEST_F(LuaTableTest, TypedValuesRoundTripUnderEveryKeyKind)
{
    LuaTable t(&state);
    LuaTable inner(&state);
    inner.setString(1, "inside");
    int marker = 0;
    const lang::String key("name key");

    t.setNumber("n", 2.5f);
    t.setBoolean(key, true);
    t.setString(1, "first");
    // A 9-byte string with an embedded zero byte; getString must return all 9 bytes.
    t.setString("s", lang::String("with\0zero", 9));
    t.setTable("t", &inner);
    // setUserData stores a light userdata, read back with toLightUserData after push puts the
    // value on the stack.
    t.setUserData("u", &marker);

    EXPECT_EQ(2.5f, t.getNumber("n"));
    EXPECT_TRUE(t.getBoolean(key));
    EXPECT_TRUE(t.isBoolean("name key"));
    EXPECT_STREQ("first", t.getString(1).c_str());
    EXPECT_EQ(9, t.getString("s").length());
    EXPECT_STREQ("inside", t.getTable("t").getString(1).c_str());
    t.push("u");
    EXPECT_EQ(&marker, state.toLightUserData(-1));
    state.pop(1);
    // size counts every entry, not only the array part: n, name key, 1, s, t and u make 6;
    // clearing n and passing nullptr to setTable remove two, leaving 4.
    EXPECT_EQ(6, t.size());

    t.setNil("n");
    t.setTable("t", nullptr);
    EXPECT_TRUE(t.isNil("n"));
    EXPECT_FALSE(t.isTable("t"));
    EXPECT_EQ(4, t.size());
}

TEST_F(LuaTableTest, NumbersAndStringsConvertLikeLua)
{
    run(state, "numeric = '12'; word = 'x'; big = 1234567; flag = true");
    // Conversions follow Lua's rules: '12' counts as a number, a number counts as a string and
    // prints with six significant digits, a boolean reads as "", and any number is true.
    EXPECT_TRUE(globals.isNumber("numeric"));
    EXPECT_EQ(12.0f, globals.getNumber("numeric"));
    EXPECT_FALSE(globals.isNumber("word"));
    EXPECT_TRUE(globals.isString("big"));
    EXPECT_STREQ("1.23457e+06", globals.getString("big").c_str());
    EXPECT_STREQ("", globals.getString("flag").c_str());
    EXPECT_TRUE(globals.getBoolean("big"));
}

TEST_F(LuaTableTest, AccessIsRawAndLeavesTheStackAlone)
{
    run(state, "guarded = setmetatable({}, {__index = function() return 99 end,\n"
               "  __newindex = function() error('metamethod ran') end})");
    LuaTable t = globals.getTable("guarded");
    state.pushString("unrelated");
    // Neither metamethod runs: the write succeeds, and other reads as nil although __index would
    // return 99.
    t.setNumber("x", 1);
    EXPECT_EQ(1.0f, t.getNumber("x"));
    EXPECT_TRUE(t.isNil("other"));
    // Only the "unrelated" value is on the stack, both before and after the failed getTable.
    EXPECT_EQ(1, state.getTop());
    EXPECT_THROW(t.getTable("x"), LuaException);
    EXPECT_EQ(1, state.getTop());
    state.pop(1);
}

TEST_F(LuaTableTest, HandlesKeepTheirTableAlive)
{
    LuaTable copy;
    EXPECT_TRUE(copy.isEmptyHandle());
    {
        LuaTable original(&state);
        original.setString("k", "v");
        // The copy and the original share one table; moving leaves the original empty, and
        // self-assignment must keep the copy usable.
        copy = original;
        LuaTable moved(std::move(original));
        EXPECT_TRUE(original.isEmptyHandle());
        copy = copy;
    }
    // A full collection after both handles that held the table are gone; the copy must still reach
    // it.
    lua_gc(state.lua(), LUA_GCCOLLECT, 0);
    EXPECT_STREQ("v", copy.getString("k").c_str());

    // A handle to a stack value; a non-table there is a type mismatch.
    state.pushTable(copy);
    // A handle made from a stack slot requires a table there and throws otherwise.
    LuaTable fromStack(&state, -1);
    EXPECT_STREQ("v", fromStack.getString("k").c_str());
    state.pushNumber(1);
    EXPECT_EQ("Excepted type TABLE at stack position -1 but found NUMBER (call stack not available)",
              luatest::messageOf<LuaException>([&] { LuaTable bad(&state, -1); }));
    state.setTop(0);
    // An empty handle pushes nil.
    state.pushTable(LuaTable());
    EXPECT_TRUE(state.isNil(-1));
    state.pop(1);
}

TEST_F(LuaTableTest, CallRunsAFunctionByName)
{
    LuaTable env(&state);
    const char script[] = "calls = 0\nfunction tick() calls = calls + 1 end";
    io::ByteArrayInputStream in(script, int(std::strlen(script)), "tick.lua");
    // load runs the chunk with env as its environment, so tick and the calls counter live in env
    // and globals gain nothing; each call to tick finds calls in env too.
    env.load(in);
    env.call("tick");
    env.call("tick");
    EXPECT_EQ(2.0f, env.getNumber("calls"));
    EXPECT_TRUE(globals.isNil("tick"));
}

} // namespace
