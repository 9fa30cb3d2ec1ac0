// Script bridge: a plain float method called from Lua through the raw dispatcher against a
// hand-written lua_CFunction doing the same, and the table writer on a 10,000-entry table.
#include <benchmark/benchmark.h>

#include <lua/LuaObject>
#include <lua/LuaState>
#include <lua/LuaTable>
#include <io/OutputStream>

#include "lauxlib.h"

#include <cstring>

namespace
{

const int CALLS = 1000000;

class Mover : public lua::LuaObject
{
public:
    explicit Mover(lua::LuaState* state) : LuaObject(state) { registerLuaMethod("step", this, &Mover::step); }

    float step(float dt)
    {
        m_position += dt;
        return m_position;
    }

    float m_position = 0;
};

// What a programmer would write by hand for Mover::step: same check, same call, same result.
int handWrittenStep(lua_State* lua)
{
    Mover* mover = static_cast<Mover*>(lua_touserdata(lua, lua_upvalueindex(1)));
    if (lua_type(lua, 1) != LUA_TNUMBER)
        return luaL_error(lua, "number expected");
    lua_pushnumber(lua, mover->step(lua_tonumber(lua, 1)));
    return 1;
}

const char LOOP[] = "local step = obj.step\nfor i = 1, 1000000 do step(0.5) end";
const char EMPTY_LOOP[] = "local step = obj.step\nfor i = 1, 1000000 do end";

void runLoop(benchmark::State& bench, bool handWritten, const char* loop)
{
    lua::LuaState state;
    Mover mover(&state);
    if (handWritten)
    {
        state.pushTable(mover);
        state.pushLightUserData(&mover);
        state.pushCClosure(handWrittenStep, 1);
        lua_setfield(state.lua(), -2, "step");
        state.pop(1);
    }
    state.getGlobals().setTable("obj", mover);
    for (auto _ : bench)
        state.doBuffer(loop, int(std::strlen(loop)), "loop", nullptr);
    bench.SetItemsProcessed(bench.iterations() * CALLS);
    benchmark::DoNotOptimize(mover.m_position);
    state.getGlobals().setNil("obj");
}

void BM_RawDispatcher(benchmark::State& bench) { runLoop(bench, false, LOOP); }
void BM_HandWrittenCFunction(benchmark::State& bench) { runLoop(bench, true, LOOP); }
// The loop alone, to tell call cost from loop cost.
void BM_EmptyLoop(benchmark::State& bench) { runLoop(bench, false, EMPTY_LOOP); }

BENCHMARK(BM_RawDispatcher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenCFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyLoop)->Unit(benchmark::kMillisecond);

class NullOutputStream : public io::OutputStream
{
public:
    void write(const void*, int size) override { m_bytes += size; }
    lang::String toString() const override { return "null"; }
    long m_bytes = 0;
};

// A high-score-like table: 10,000 entries of names, scores, flags and small records.
void BM_WriteTable10000(benchmark::State& bench)
{
    lua::LuaState state;
    const char build[] = "t = {}\n"
                         "for i = 1, 2500 do\n"
                         "  t['level' .. i] = i * 1234.567\n"
                         "  t['name' .. i] = 'player \"' .. i .. '\"'\n"
                         "  t['done' .. i] = i % 2 == 0\n"
                         "  t['stars' .. i] = {i % 3, 1, 2}\n"
                         "end";
    state.doBuffer(build, int(std::strlen(build)), "build", nullptr);
    lua::LuaTable table = state.getGlobals().getTable("t");
    NullOutputStream out;
    for (auto _ : bench)
        table.write(out);
    bench.SetItemsProcessed(bench.iterations() * table.size());
    bench.counters["bytes"] = double(out.m_bytes) / double(bench.iterations());
}
BENCHMARK(BM_WriteTable10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
