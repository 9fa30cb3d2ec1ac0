#ifndef TESTS_LUA_LUATESTSUPPORT_H
#define TESTS_LUA_LUATESTSUPPORT_H

#include <lua/LuaException>
#include <lua/LuaState>
#include <lua/LuaTable>
#include <io/OutputStream>

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <string>

namespace luatest
{

/** Collects what is written. */
class MemoryOutputStream : public io::OutputStream
{
public:
    void write(const void* data, int size) override { text.append(static_cast<const char*>(data), size_t(size)); }
    lang::String toString() const override { return "memory"; }

    std::string text;
};

/** One row of a table of cases: an input text and the text it must give. */
struct TextCase
{
    const char* input;
    const char* expected;
};

/** Runs code as chunk name (in environment, when given). */
inline void run(lua::LuaState& state, const std::string& code, const char* name = "t",
                lua::LuaTable* environment = nullptr)
{
    state.doBuffer(code.data(), int(code.size()), name, environment);
}

inline std::string messageText(const lang::Throwable& e) { return e.getMessage().c_str(); }
inline std::string messageText(const std::exception& e) { return e.what(); }

/** The message of the E that action throws ("" and a failure when it throws none). */
template <class E, class Action>
std::string messageOf(Action action)
{
    try
    {
        action();
    }
    catch (const E& e)
    {
        return messageText(e);
    }
    ADD_FAILURE() << "nothing thrown";
    return "";
}

/** The message of the LuaException that running code throws. */
inline std::string errorOf(lua::LuaState& state, const std::string& code, const char* name = "t")
{
    return messageOf<lua::LuaException>([&] { run(state, code, name); });
}

/** A state whose stack must be back at 0 after every test. */
struct LuaFixture : ::testing::Test
{
    lua::LuaState state;
    lua::LuaTable& globals = state.getGlobals();

    void TearDown() override { EXPECT_EQ(0, state.getTop()); }

    std::string str(const char* global) { return globals.getString(global).c_str(); }
};

} // luatest

#endif
