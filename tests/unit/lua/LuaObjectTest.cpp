/*
 * Tests how LuaObject exposes a native object to Lua: Target registers methods covering each
 * parameter and result shape, and the fixture stores it in the global "obj" so scripts reach those
 * methods through a table. The tests check the table's own entries, calls with the dot syntax
 * (also from a coroutine), the text of argument type errors, native exceptions surfacing as their
 * own C++ types, errors passing through a method that calls back into Lua with the stack left
 * balanced, and that registering a null object aborts.
 */
#include "LuaTestSupport.h"
#include "../lang/LangTestSupport.h"

#include <lua/LuaObject>
#include <io/IOException>

#include <stdexcept>
#include <string>

using lua::LuaException;
using lua::LuaObject;
using lua::LuaState;
using lua::LuaTable;
using luatest::errorOf;
using luatest::LuaFixture;
using luatest::messageOf;
using luatest::run;

namespace luatest
{

// kind returns 1 here and 2 in Target, so a script call that answers 2 proves the registered base
// member pointer still dispatches virtually.
class Base : public LuaObject
{
public:
    explicit Base(LuaState* state) : LuaObject(state) {}
    virtual float kind() { return 1; }
};

// One method of every parameter and result combination scripts use.
class Target : public Base
{
public:
    explicit Target(LuaState* state) : Base(state)
    {
        registerLuaMethod("add", this, &Target::add);
        registerLuaMethod("callBack", this, &Target::callBack);
        registerLuaMethod("reset", this, &Target::reset);
        registerLuaMethod("set1", this, &Target::set1);
        registerLuaMethod("set2", this, &Target::set2);
        registerLuaMethod("set3", this, &Target::set3);
        registerLuaMethod("set4", this, &Target::set4);
        registerLuaMethod("sum", this, &Target::sum);
        registerLuaMethod("twice", this, &Target::twice);
        registerLuaMethod("lengthOf", this, &Target::lengthOf);
        registerLuaMethod("hasName", this, &Target::hasName);
        registerLuaMethod("name", this, &Target::name);
        registerLuaMethod("join", this, &Target::join);
        registerLuaMethod("setName", this, &Target::setName);
        registerLuaMethod("setPair", this, &Target::setPair);
        registerLuaMethod("setFlag", this, &Target::setFlag);
        // Registered through Base's member pointer on purpose; the call goes through the vtable,
        // so scripts get Target's 2.
        registerLuaMethod("kind", this, &Base::kind);
        registerLuaMethod("failIO", this, &Target::failIO);
        registerLuaMethod("failStd", this, &Target::failStd);
    }

    float kind() override { return 2; }

    // Takes the raw state: reads stack positions 1 and 2 as numbers, pushes their sum and returns
    // 1 as the count of results; obj.add(1, 2) leaves 3 for the script.
    int add(LuaState* s)
    {
        s->pushNumber(s->toNumber(1) + s->toNumber(2));
        return 1;
    }
    // Calls back into Lua from a method that Lua called.
    int callBack(LuaState* s)
    {
        // The Lua function "inner" runs while this native method is still on the call stack, so an
        // error raised there has to cross back through the method to the outer script.
        s->getGlobals().call("inner");
        return 0;
    }
    void reset() { m_sum = 0; }
    // The setters overwrite m_sum rather than add to it, and surplus script arguments are dropped:
    // obj.set1(7, 'extra', {}) leaves 7.
    void set1(float a) { m_sum = a; }
    void set2(float a, float b) { m_sum = a + b; }
    void set3(float a, float b, float c) { m_sum = a + b + c; }
    void set4(float a, float b, float c, float d) { m_sum = a + b + c + d; }
    float sum() { return m_sum; }
    float twice(float a) { return 2 * a; }
    float lengthOf(lang::String s) { return float(s.length()); }
    bool hasName(lang::String s) { return s.compare(m_name) == 0; }
    lang::String name() { return m_name; }
    lang::String join(lang::String a, lang::String b) { return a + "+" + b; }
    void setName(lang::String s) { m_name = s; }
    // Stores b before a, so setPair('x', 'y') reads back as "yx", which shows the arguments arrive
    // in order.
    void setPair(lang::String a, lang::String b) { m_name = b + a; }
    void setFlag(bool on) { m_flag = on; }
    // Both throw C++ exceptions; the tests expect globals.call to rethrow them with their own
    // types and messages.
    void failIO() { throw io::IOException(lang::Format("Disk {0} is full", "A")); }
    void failStd() { throw std::runtime_error("out of range"); }

    // Public so the test can read it directly after a script calls setFlag(true).
    bool m_flag = false;

private:
    float m_sum = 0;
    lang::String m_name;
};

} // luatest

namespace
{

using luatest::Target;

struct LuaObjectTest : LuaFixture
{
    // Built on the fixture's state, so it exists before the constructor body publishes it as
    // "obj".
    Target target{&state};

    LuaObjectTest() { globals.setTable("obj", target); }
    // The destructor body runs before target is destroyed, so the global stops naming the table
    // while the object still exists.
    ~LuaObjectTest() override { globals.setNil("obj"); }
};

TEST_F(LuaObjectTest, TheTableHoldsTheObjectItselfAndTheGlobals)
{
    // obj.this is the table itself, obj._G the globals table, and obj[0] a light userdata holding
    // the native pointer.
    run(state, "isThis = rawequal(obj.this, obj)\nisG = rawequal(obj._G, _G)\nptr = obj[0]");
    EXPECT_TRUE(globals.getBoolean("isThis"));
    EXPECT_TRUE(globals.getBoolean("isG"));
    globals.push("ptr");
    // The stored pointer is the LuaObject base's address, hence the cast before comparing; the pop
    // then restores the stack.
    EXPECT_EQ(static_cast<LuaObject*>(&target), state.toLightUserData(-1));
    state.pop(1);
}

TEST_F(LuaObjectTest, ScriptsCallMethodsWithTheDotSyntax)
{
    run(state, R"lua(
        r = {}
        r.add = obj.add(1, 2)
        obj.set1(5); r.set1 = obj.sum()
        obj.set2(1, 2); r.set2 = obj.sum()
        obj.set3(1, 2, 3); r.set3 = obj.sum()
        obj.set4(1, 2, 3, 4); r.set4 = obj.sum()
        obj.reset(); r.reset = obj.sum()
        obj.set1(7, 'extra', {}); r.extra = obj.sum()
        r.twice = obj.twice(1.25)
        r.lengthOf = obj.lengthOf('four')
        obj.setName('ann'); r.hasName = obj.hasName('ann'); r.name = obj.name()
        r.join = obj.join('a', 'b')
        obj.setPair('x', 'y'); r.pair = obj.name()
        obj.setFlag(true)
        r.kind = obj.kind()
        r.co = coroutine.wrap(function() return obj.add(3, 4) end)()
    )lua");
    LuaTable r = globals.getTable("r");
    EXPECT_EQ(3.0f, r.getNumber("add"));
    EXPECT_EQ(5.0f, r.getNumber("set1"));
    EXPECT_EQ(3.0f, r.getNumber("set2"));
    EXPECT_EQ(6.0f, r.getNumber("set3"));
    EXPECT_EQ(10.0f, r.getNumber("set4"));
    EXPECT_EQ(0.0f, r.getNumber("reset"));
    EXPECT_EQ(7.0f, r.getNumber("extra"));
    EXPECT_EQ(2.5f, r.getNumber("twice"));
    EXPECT_EQ(4.0f, r.getNumber("lengthOf"));
    EXPECT_TRUE(r.isBoolean("hasName"));
    EXPECT_TRUE(r.getBoolean("hasName"));
    EXPECT_STREQ("ann", r.getString("name").c_str());
    EXPECT_STREQ("a+b", r.getString("join").c_str());
    EXPECT_STREQ("yx", r.getString("pair").c_str());
    EXPECT_TRUE(target.m_flag);
    EXPECT_EQ(2.0f, r.getNumber("kind")) << "a virtual method dispatches to the override";
    EXPECT_EQ(7.0f, r.getNumber("co")) << "a coroutine the script made";
    globals.setNil("r");
}

TEST_F(LuaObjectTest, ArgumentTypeErrorsNameTypesAndPosition)
{
    const luatest::TextCase cases[] = {
        {"obj.setName(5)", "Excepted type STRING at stack position 1 but found NUMBER"},
        {"obj.set2(1)", "Excepted type NUMBER at stack position 2 but found NIL"},
        {"obj.set2('x', {})", "Excepted type NUMBER at stack position 1 but found STRING"},
        {"obj.setFlag(1)", "Excepted type BOOLEAN at stack position 1 but found NUMBER"},
        {"obj.setPair('a', nil)", "Excepted type STRING at stack position 2 but found NIL"},
        {"obj.add(1)", "Excepted type NUMBER at stack position 2 but found NIL"},
    };
    for (const auto& c : cases)
    {
        const std::string script = std::string("local x = 1\n") + c.input;
        EXPECT_EQ(std::string(c.expected) + "\nCall stack:\ns(2)\n(end)\n", errorOf(state, script, "s")) << c.input;
    }
}

TEST_F(LuaObjectTest, NativeExceptionsComeBackAsThemselves)
{
    run(state, "function useIO() obj.failIO() end\n"
               "function useStd() obj.failStd() end\n"
               "function catchIt() local ok, e = pcall(obj.failIO); caught = e end\n"
               "function other() error('other') end");
    EXPECT_EQ("Disk A is full", messageOf<io::IOException>([&] { globals.call("useIO"); }));
    EXPECT_EQ("out of range", messageOf<std::runtime_error>([&] { globals.call("useStd"); }));

    // Caught by the script: it sees the message, and a later error is the later error.
    globals.call("catchIt");
    EXPECT_EQ("Disk A is full", str("caught"));
    EXPECT_THROW(globals.call("other"), LuaException);
    EXPECT_THROW(globals.call("useIO"), io::IOException);
}

TEST_F(LuaObjectTest, AnErrorBelowANestedCallReachesTheOuterCaller)
{
    run(state, "function inner()\n  error('inner failed')\nend\nfunction outer()\n  obj.callBack()\nend");
    EXPECT_EQ("inner failed\nCall stack:\nt(2)\n=[C](-1)\nt(5)\n(end)\n",
              messageOf<LuaException>([&] { globals.call("outer"); }));
    // A sentinel value sits below 1000 failing calls; a top of 1 afterwards shows each failure
    // leaves nothing extra on the stack.
    state.pushString("kept");
    for (int i = 0; i < 1000; ++i)
        EXPECT_THROW(globals.call("outer"), LuaException);
    EXPECT_EQ(1, state.getTop());
    state.pop(1);
}

TEST(LuaObjectDeathTest, RegisteringANullObjectAborts)
{
    // The threadsafe style runs the death test in a freshly started copy of the test binary
    // instead of a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LuaState state;
    LuaObject object(&state);
    // A null object must trip the assertion in registerLuaMethod, whose text names the condition
    // "func != 0 && obj != 0".
    EXPECT_DEATH(object.registerLuaMethod("add", static_cast<Target*>(nullptr), &Target::add),
                 assertionText("../../../zelq/include/lua/LuaObject", 448,
                               "void lua::LuaObject::registerLuaMethod(const char*, T*, int (T::*)(lua::LuaState*)) "
                               "[with T = luatest::Target]",
                               "func != 0 && obj != 0"));
}

} // namespace
