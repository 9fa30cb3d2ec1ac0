// The game depends on compile-time settings of Lua and Box2D that stock builds don't have.
#include <gtest/gtest.h>

#include "lua.h"
#include "lauxlib.h"
#include "lualib.h"
#include <box2d/box2d.h>

#include <cmath>
#include <string>

namespace {

struct LuaFixture : ::testing::Test {
    lua_State* L = luaL_newstate();
    LuaFixture() { luaL_openlibs(L); }
    ~LuaFixture() override { lua_close(L); }

    std::string eval(const char* expr) {
        std::string chunk = std::string("return tostring(") + expr + ")";
        EXPECT_EQ(0, luaL_loadstring(L, chunk.c_str()));
        EXPECT_EQ(0, lua_pcall(L, 0, 1, 0)) << lua_tostring(L, -1);
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }
};

TEST_F(LuaFixture, NumbersAreSinglePrecisionPrintedWithSixDigits) {
    static_assert(sizeof(lua_Number) == sizeof(float), "lua_Number must be a 32-bit float");
    struct { const char* expr; const char* text; } cases[] = {
        {"1/3", "0.333333"},
        {"2^24 + 1 == 2^24", "true"},
        {"1234567", "1.23457e+06"},
        {"0.1 + 0.2", "0.3"},
        {"tonumber('16777217')", "1.67772e+07"},
        {"string.format('%d', 2^24 + 1)", "16777216"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, eval(c.expr)) << c.expr;
}

// A Lua error raised below a native frame must unwind it as a C++ exception (destructors run),
// which is what lets native code hold RAII objects across calls into Lua.
int s_destroyed = 0;
struct Guard { ~Guard() { ++s_destroyed; } };
int raiseWithGuard(lua_State* L) {
    Guard g;
    return luaL_error(L, "boom");
}

TEST_F(LuaFixture, ErrorsUnwindNativeFramesAsCppExceptions) {
    s_destroyed = 0;
    lua_pushcfunction(L, raiseWithGuard);
    EXPECT_EQ(LUA_ERRRUN, lua_pcall(L, 0, 0, 0));
    EXPECT_EQ(1, s_destroyed);
    EXPECT_NE(std::string::npos, std::string(lua_tostring(L, -1)).find("boom"));
}

TEST(Box2DSettings, CompileTimeConstantsAreTheGames) {
    EXPECT_FLOAT_EQ(0.05f, b2_linearSlop);
    EXPECT_FLOAT_EQ(0.1f, b2_polygonRadius);
    EXPECT_FLOAT_EQ(0.1f, b2_linearSleepTolerance);
    EXPECT_FLOAT_EQ(0.25f, b2_timeToSleep);
    EXPECT_FLOAT_EQ(2.0f, b2_maxTranslation);
    EXPECT_FLOAT_EQ(4.0f, b2_maxTranslationSquared);
}

// Distance a fast body travels in one 1/30 s step with the given translation limit.
float oneStepTravel(float limit) {
    const float saved = b2_maxTranslation;
    b2_maxTranslation = limit;
    b2_maxTranslationSquared = limit * limit;
    b2World world(b2Vec2(0.0f, 0.0f));
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.linearVelocity.Set(300.0f, 0.0f);  // 10 units per step unclamped
    b2Body* body = world.CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    body->CreateFixture(&circle, 1.0f);
    world.Step(1.0f / 30.0f, 8, 3);
    b2_maxTranslation = saved;
    b2_maxTranslationSquared = saved * saved;
    return body->GetPosition().x;
}

TEST(Box2DSettings, MaximumTranslationIsChangeableAtRunTime) {
    EXPECT_NEAR(2.0f, oneStepTravel(2.0f), 1e-4f);
    EXPECT_NEAR(5.0f, oneStepTravel(5.0f), 1e-4f);
    EXPECT_NEAR(10.0f, oneStepTravel(50.0f), 1e-4f);  // below the limit: not clamped
}

TEST(Box2DSettings, BodiesFallAsleepAfterAQuarterSecondAtRest) {
    b2World world(b2Vec2(0.0f, 0.0f));
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.linearVelocity.Set(0.05f, 0.0f);  // below the 0.1 tolerance: counts as resting
    b2Body* body = world.CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    body->CreateFixture(&box, 1.0f);
    int steps = 0;
    while (body->IsAwake() && steps < 100) {
        world.Step(1.0f / 30.0f, 8, 3);
        ++steps;
    }
    // 0.25 s at 30 Hz is 7.5 steps: asleep on the 8th, well before stock Box2D's 0.5 s.
    EXPECT_EQ(8, steps);
}

}  // namespace
