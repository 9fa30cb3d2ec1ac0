/*
 * GoogleTest cases for LuaState, each built on LuaFixture. The fixture supplies a fresh state and
 * its globals table, chunks run through run and errorOf, and a TearDown that expects the stack top
 * back at 0, so every test that leaves values pushed pops them or calls setTop(0) before it ends.
 * The cases cover which libraries scripts see, loading from buffers and streams, and the message
 * format of errors with their "Call stack:" listing. They also cover the accessors that check a
 * stack slot's type, type names and coroutine threads. Errors reach the test as thrown C++
 * exceptions and are compared by their message text.
 */
#include "LuaTestSupport.h"

#include <io/ByteArrayInputStream>
#include <io/IOException>

#include "lua.h"

#include <cstring>
#include <functional>
#include <string>

using lua::LuaException;
using lua::LuaState;
using lua::LuaTable;
using luatest::errorOf;
using luatest::LuaFixture;
using luatest::messageOf;
using luatest::run;

namespace
{

using LuaStateTest = LuaFixture;

TEST_F(LuaStateTest, OpensTheGamesLibrariesAndReplacesError)
{
    for (const char* name : {"string", "math", "table", "io", "os", "package", "coroutine"})
        EXPECT_TRUE(globals.isTable(name)) << name;
    // Only the libraries listed above are expected; the debug table must not be present for
    // scripts.
    EXPECT_TRUE(globals.isNil("debug"));
    // The value is pushed only to inspect its kind at the top of the stack; the pop that follows
    // keeps the fixture's empty-stack check.
    globals.push("error");
    EXPECT_TRUE(state.isCFunction(-1));
    state.pop(1);
    // getState maps the raw interpreter pointer back to the wrapper object that owns it.
    EXPECT_EQ(&state, LuaState::getState(state.lua()));
    // Numbers turn into text with six significant digits, so 1/3 reads "0.333333".
    run(state, "third = tostring(1/3)");
    EXPECT_EQ("0.333333", str("third"));
}

TEST_F(LuaStateTest, ChunkWithEnvironmentLeavesGlobalsAlone)
{
    // The environment table is both where the chunk's global assignments land and, as the ...
    // argument, its first parameter, so x and viaArgument both end up in env.
    LuaTable env(&state);
    run(state, "x = 1\nlocal t = ...\nt.viaArgument = true", "t", &env);
    EXPECT_EQ(1.0f, env.getNumber("x"));
    EXPECT_TRUE(env.getBoolean("viaArgument"));
    EXPECT_TRUE(globals.isNil("x"));
    EXPECT_TRUE(globals.isNil("viaArgument"));
}

TEST_F(LuaStateTest, CompileErrorsNameTheChunk)
{
    // The compiler's own message keeps the chunk name, shown as [string "level"], behind a fixed
    // prefix.
    EXPECT_EQ("Error while compiling Lua: [string \"level\"]:1: unexpected symbol near '='",
              errorOf(state, "x = = 1", "level"));
}

TEST_F(LuaStateTest, StreamsAreReadInPiecesUpToTheirSize)
{
    std::string script = "n = 0\n";
    // Each added line is 10 bytes, so the script is 6 + 7,000 + 11 = 7,017 bytes; tail only gets
    // set if every piece up to the end was read and joined.
    for (int i = 0; i < 700; ++i)
        script += "n = n + 1\n"; // about 7,000 bytes: several reads
    script += "tail = true";
    io::ByteArrayInputStream in(script.data(), int(script.size()), "counted.lua");
    // available() on a fresh byte array stream gives its whole length as the size to read.
    state.doStream(in, in.available(), "counted.lua", nullptr);
    EXPECT_EQ(700.0f, globals.getNumber("n"));
    EXPECT_TRUE(globals.getBoolean("tail"));

    const char twoLines[] = "a = 1\nb = 2";
    io::ByteArrayInputStream cut(twoLines, int(std::strlen(twoLines)));
    // Only the first 5 bytes, "a = 1", are read and run; the rest of the buffer is never seen, so
    // b stays nil.
    state.doStream(cut, 5, "cut", nullptr);
    EXPECT_EQ(1.0f, globals.getNumber("a"));
    EXPECT_TRUE(globals.isNil("b"));
}

// Delivers its first piece, then fails like a broken file.
class BrokenStream : public io::InputStream
{
public:
    // The first call copies the 11-byte line "ran = true\n" and returns 11; every later call
    // throws an IOException naming the requested size.
    int read(void* buffer, int size) override
    {
        // Post-increment: the first call sees 0 and succeeds, and every further call then fails.
        if (m_reads++ > 0)
            throw io::IOException(lang::Format("Failed to read {1} bytes from {0}", "broken.lua", size));
        std::memcpy(buffer, "ran = true\n", 11);
        return 11;
    }
    lang::String toString() const override { return "broken.lua"; }

private:
    // Number of read calls made so far.
    int m_reads = 0;
};

TEST_F(LuaStateTest, AStreamFailureComesOutAsItselfAndNothingRuns)
{
    BrokenStream in;
    // Of the 100 bytes asked for, 11 came in the first read, so the second read asks for the
    // remaining 89; the IOException passes through doStream as itself rather than as a
    // LuaException.
    EXPECT_EQ("Failed to read 89 bytes from broken.lua",
              messageOf<io::IOException>([&] { state.doStream(in, 100, "broken.lua", nullptr); }));
    // The 11 bytes already read are never run, because the failure comes before the chunk is
    // complete.
    EXPECT_TRUE(globals.isNil("ran"));
}

TEST_F(LuaStateTest, ErrorsCarryTheMessageAndTheCallStack)
{
    // Each message is the error text, then "Call stack:", one "chunk(line)" entry per Lua frame,
    // and "(end)". Runtime errors keep Lua's [string "t"]:line: prefix, while error() text has
    // none. A number becomes its text, a table becomes a fixed placeholder, and a level argument
    // does not change the message. In the last case the C++ literal's four backslashes are two in
    // the Lua source, one in the Lua string.
    const luatest::TextCase cases[] = {
        {"local function f()\n  error('boom')\nend\nf()", "boom\nCall stack:\nt(2)\nt(4)\n(end)\n"},
        // The frame that failed heads the stack, then its callers.
        {"local function f()\n  local x = nil + 1\nend\nf()",
         "[string \"t\"]:2: attempt to perform arithmetic on a nil value\nCall stack:\nt(2)\nt(4)\n(end)\n"},
        {"error(42)", "42\nCall stack:\nt(1)\n(end)\n"},
        {"error({})", "(error object is a table value)\nCall stack:\nt(1)\n(end)\n"},
        {"error('level arguments are ignored', 2)", "level arguments are ignored\nCall stack:\nt(1)\n(end)\n"},
        // Script text reaches native code unchanged, braces and backslashes included.
        {"error('value {0} at C:\\\\data\\\\x')", "value {0} at C:\\data\\x\nCall stack:\nt(1)\n(end)\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, errorOf(state, c.input)) << c.input;
}

TEST_F(LuaStateTest, AnErrorElevenCallsDeepListsTenLevels)
{
    // f(10) recurses down to f(0): eleven frames of f plus the main chunk make twelve, yet only
    // ten entries appear, the failing t(2) and nine t(3) callers, so the listing stops after ten
    // levels.
    const std::string message =
        errorOf(state, "local function f(n)\n  if n == 0 then error('deep') end\n  f(n - 1)\nend\nf(10)");
    EXPECT_EQ("deep\nCall stack:\nt(2)\nt(3)\nt(3)\nt(3)\nt(3)\nt(3)\nt(3)\nt(3)\nt(3)\nt(3)\n(end)\n", message);
}

TEST_F(LuaStateTest, ScriptsOwnPcallSeesTheMessage)
{
    run(state, "local ok, e = pcall(function() error('caught') end)\n"
               "okay = ok\nmessage = e\n"
               "local ok2, e2 = pcall(function() local t = nil; return t.x end)\nmessage2 = e2");
    EXPECT_FALSE(globals.getBoolean("okay"));
    // Text raised by error() carries the call stack even when the script's pcall catches it, with
    // the pcall frame shown as =[C](-1); the runtime error in the second pcall comes back as Lua's
    // bare positioned message.
    EXPECT_EQ("caught\nCall stack:\nt(1)\n=[C](-1)\nt(1)\n(end)\n", str("message"));
    EXPECT_EQ("[string \"t\"]:4: attempt to index local 't' (a nil value)", str("message2"));
}

TEST_F(LuaStateTest, TheInterpreterSurvivesAnyNumberOfCaughtErrors)
{
    // inner fails two ways by the parity of n: even n calls error, odd n concatenates nil, so the
    // loop alternates both kinds of error.
    run(state, "function inner(n) if n % 2 == 0 then error('no') else local x = nil .. 'x' end end\n"
               "count = 0\n"
               "function fail() count = count + 1; inner(count) end\n"
               "function ok() okCalls = (okCalls or 0) + 1 end");
    // A value left below the calls lets the checks detect any unwind that pops past the starting
    // top.
    state.pushString("kept");
    const int top = state.getTop();
    for (int i = 0; i < 10000; ++i)
        EXPECT_THROW(globals.call("fail"), LuaException);
    EXPECT_EQ(top, state.getTop());
    globals.call("ok");
    EXPECT_EQ(1.0f, globals.getNumber("okCalls"));
    EXPECT_EQ(10000.0f, globals.getNumber("count"));
    EXPECT_EQ(top, state.getTop());
    EXPECT_STREQ("kept", state.toString(-1));
    // Deep recursion still has its full room after all those unwound errors.
    run(state, "local function down(n) if n > 0 then return 1 + down(n - 1) end return 0 end\ndepth = down(150)");
    EXPECT_EQ(150.0f, globals.getNumber("depth"));
    // Removes "kept" so the fixture's TearDown finds an empty stack.
    state.pop(1);
}

TEST_F(LuaStateTest, ThePanicHandlerIsTheLastResort)
{
    // An unprotected call made past the state's own call(): the panic handler still throws.
    lua_State* lua = state.lua();
    lua_pushnil(lua);
    EXPECT_EQ("attempt to call a nil value (call stack not available)",
              messageOf<LuaException>([&] { lua_call(lua, 0, 0); }));
    // Clears whatever the failed call left on the stack, then checks the state still runs chunks.
    state.setTop(0);
    run(state, "after = 1");
    EXPECT_EQ(1.0f, globals.getNumber("after"));
}

TEST_F(LuaStateTest, CallingAMissingFunctionIsALuaException)
{
    // Calling a missing global gives the same text as an unprotected call of nil.
    EXPECT_EQ("attempt to call a nil value (call stack not available)",
              messageOf<LuaException>([&] { globals.call("nothing"); }));
}

TEST_F(LuaStateTest, VerifyingAccessorsNameExpectedAndFoundTypes)
{
    // Each case sets up the stack with push, then access must throw with a message naming the
    // expected type, the index exactly as passed and the type found. Index 3 on an empty stack
    // reads as NIL, and setEnvironment checks the function at its index and the table at the top.
    struct
    {
        std::function<void(LuaState&)> push;
        std::function<void(LuaState&)> access;
        const char* message;
    } cases[] = {
        {[](LuaState& s) { s.pushString("text"); }, [](LuaState& s) { s.toNumber(1); },
         "Excepted type NUMBER at stack position 1 but found STRING (call stack not available)"},
        {[](LuaState& s) { s.pushNumber(5); }, [](LuaState& s) { s.toString(-1); },
         "Excepted type STRING at stack position -1 but found NUMBER (call stack not available)"},
        {[](LuaState& s) { s.pushNumber(1); }, [](LuaState& s) { s.toBoolean(1); },
         "Excepted type BOOLEAN at stack position 1 but found NUMBER (call stack not available)"},
        {[](LuaState& s) { s.pushLightUserData(&s); }, [](LuaState& s) { s.toUserData(1); },
         "Excepted type USERDATA at stack position 1 but found LIGHTUSERDATA (call stack not available)"},
        {[](LuaState& s) { s.newTable(); }, [](LuaState& s) { s.toLightUserData(1); },
         "Excepted type LIGHTUSERDATA at stack position 1 but found TABLE (call stack not available)"},
        {[](LuaState&) {}, [](LuaState& s) { s.toNumber(3); },
         "Excepted type NUMBER at stack position 3 but found NIL (call stack not available)"},
        {[](LuaState& s) { s.pushBoolean(true); s.pushString("k"); }, [](LuaState& s) { s.rawGet(1); },
         "Excepted type TABLE at stack position 1 but found BOOLEAN (call stack not available)"},
        {[](LuaState& s) { s.pushNumber(1); s.pushNil(); }, [](LuaState& s) { s.rawSetI(1, 1); },
         "Excepted type TABLE at stack position 1 but found NUMBER (call stack not available)"},
        {[](LuaState& s) { s.pushNumber(1); s.newTable(); }, [](LuaState& s) { s.setEnvironment(1); },
         "Excepted type FUNCTION at stack position 1 but found NUMBER (call stack not available)"},
        {[](LuaState& s) { s.getGlobals().push("print"); s.pushNumber(1); }, [](LuaState& s) { s.setEnvironment(1); },
         "Excepted type TABLE at stack position -1 but found NUMBER (call stack not available)"},
        {[](LuaState& s) { luatest::run(s, "function luaFunction() end"); s.getGlobals().push("luaFunction"); },
         [](LuaState& s) { s.toCFunction(1); }, "Excepted type C-function at stack position 1 but found FUNCTION"},
    };
    for (const auto& c : cases)
    {
        c.push(state);
        EXPECT_EQ(c.message, messageOf<LuaException>([&] { c.access(state); }));
        // Resets the stack so each case's indices refer only to its own pushes.
        state.setTop(0);
    }
}

TEST_F(LuaStateTest, VerifyingAccessorsReturnMatchingValues)
{
    // marker only supplies a distinct address to push as light userdata.
    int marker = 0;
    state.pushNumber(2.5f);
    state.pushBoolean(true);
    state.pushString("text");
    state.pushLightUserData(&marker);
    // A 4-byte full userdata at position 5; toUserData must return the same block address that
    // lua_newuserdata gave.
    void* block = lua_newuserdata(state.lua(), 4);
    // print is a C function, so it fills position 6 for toCFunction.
    globals.push("print");
    EXPECT_EQ(2.5f, state.toNumber(1));
    EXPECT_TRUE(state.toBoolean(2));
    EXPECT_STREQ("text", state.toString(3));
    EXPECT_EQ(&marker, state.toLightUserData(4));
    EXPECT_EQ(block, state.toUserData(5));
    EXPECT_NE(nullptr, state.toCFunction(6));
    state.setTop(0);

    state.newTable();
    state.pushString("k");
    state.pushNumber(7);
    // rawSet takes key and value from the top two slots and stores them in the table at 1: t.k =
    // 7.
    state.rawSet(1);
    state.pushString("v");
    // rawSetI stores the top value under integer key 3: t[3] = "v".
    state.rawSetI(1, 3);
    state.pushString("k");
    // rawGet replaces the key on top with its value, 7, read back at -1.
    state.rawGet(1);
    EXPECT_EQ(7.0f, state.toNumber(-1));
    state.rawGetI(1, 3);
    EXPECT_STREQ("v", state.toString(-1));
    state.setTop(0);
}

TEST_F(LuaStateTest, TypeNames)
{
    // Indices 0 to 8 follow Lua's type tags LUA_TNIL through LUA_TTHREAD; anything outside that
    // range, such as -1 or 9, names INVALID.
    const char* names[] = {"NIL", "BOOLEAN", "LIGHTUSERDATA", "NUMBER", "STRING", "TABLE", "FUNCTION", "USERDATA", "THREAD"};
    for (int type = 0; type < 9; ++type)
        EXPECT_STREQ(names[type], LuaState::typeName(type));
    EXPECT_STREQ("INVALID", LuaState::typeName(-1));
    EXPECT_STREQ("INVALID", LuaState::typeName(9));
}

TEST_F(LuaStateTest, CoroutinesResumeAndReportErrorsWithTheirCallStack)
{
    run(state, "function gen()\n  coroutine.yield(1)\n  error('gen failed')\nend\n"
               "function bad()\n  local x = nil + 1\nend");
    {
        // Constructing from a parent state makes a coroutine thread that sees the parent's
        // globals, where gen and bad were defined.
        LuaState co(&state);
        EXPECT_EQ(&co, LuaState::getState(co.lua()));
        co.getGlobals().push("gen");
        // The first resume runs gen up to its yield and leaves the yielded 1 on the thread's
        // stack.
        EXPECT_EQ(LUA_YIELD, co.resume(0));
        EXPECT_EQ(1.0f, co.toNumber(-1));
        co.pop(1);
        EXPECT_EQ("gen failed\nCall stack:\nt(3)\n(end)\n", messageOf<LuaException>([&] { co.resume(0); }));
    }
    LuaState co(&state);
    co.getGlobals().push("bad");
    // A runtime error on the first resume comes back with Lua's positioned text and no call stack.
    EXPECT_EQ("[string \"t\"]:6: attempt to perform arithmetic on a nil value (call stack not available)",
              messageOf<LuaException>([&] { co.resume(0); }));
}

} // namespace
