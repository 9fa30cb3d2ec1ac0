// One frame of the game API's update with 1,000 awake bodies (one physics step, snapshot,
// interpolation, publishing and the call of an empty script "update") against the bare
// b2World::Step of an identical world. The host's own work is the difference; the target is
// below 15 % of the step. BM_HostShare measures both in the same iterations and reports the share.
#include "game_bench.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace
{

const int BODY_COUNT = 1000;
const int COLUMNS = 100;
const float STEP = 1.0f / 30.0f;

const char* const GAMELOGIC = R"(
_G.setmetatable(this, {__index = _G})
objects.world = {}
function updateValues() end
function createStartUpAssets() end
function update(dt) end
function removeBlocks() end
function calculatePlaytime() end
)";

// 100 stacks of 10 boxes on a ground, never sleeping: every body is awake every step.
void buildStacks(b2World* world, const std::function<void(b2Body*, int)>& added)
{
    b2BodyDef groundDef;
    groundDef.position.Set(50, 16);
    b2Body* ground = world->CreateBody(&groundDef);
    b2PolygonShape groundShape;
    groundShape.SetAsBox(60, 1);
    ground->CreateFixture(&groundShape, 0);

    b2PolygonShape box;
    box.SetAsBox(0.4f, 0.4f);
    for (int i = 0; i < BODY_COUNT; ++i)
    {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.allowSleep = false;
        def.angularDamping = 1.0f;
        def.position.Set(float(i % COLUMNS), 14.5f - float(i / COLUMNS) * 0.85f);
        b2Body* body = world->CreateBody(&def);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.density = 1;
        fixture.friction = 0.6f;
        body->CreateFixture(&fixture);
        added(body, i);
    }
}

void settle(const std::function<void()>& step)
{
    for (int i = 0; i < 60; ++i)
        step();
}

/** A running game (no window) whose world holds the stacks, each body filed as an object. */
class BenchGame
{
public:
    BenchGame() : m_running(GAMELOGIC)
    {
        GameLua& game = m_running.game();
        lua::LuaTable world = game.getTable("objects").getTable("world");
        buildStacks(game.world(), [&](b2Body* body, int i) {
            const lang::String name = lang::String("block") + std::to_string(i).c_str();
            lua::LuaTable table(m_running.app().luaState());
            world.setTable(name, table);
            game.addRenderObject(name, "", body);
        });
        game.setPhysicsEnabled(true);
        settle([&] { game.update(STEP); });
    }

    GameLua& game() { return m_running.game(); }

private:
    benchgame::RunningGame m_running;
};

class BareWorld
{
public:
    BareWorld() : m_world(b2Vec2(0, 20))
    {
        buildStacks(&m_world, [](b2Body*, int) {});
        settle([&] { step(); });
    }
    void step() { m_world.Step(STEP, 10, 10); }

private:
    b2World m_world;
};

void BM_BareStep(benchmark::State& state)
{
    BareWorld world;
    for (auto _ : state)
        world.step();
    state.SetItemsProcessed(state.iterations() * BODY_COUNT);
}
BENCHMARK(BM_BareStep)->Unit(benchmark::kMicrosecond);

void BM_GameLuaUpdate(benchmark::State& state)
{
    BenchGame game;
    for (auto _ : state)
        game.game().update(STEP);
    state.SetItemsProcessed(state.iterations() * BODY_COUNT);
}
BENCHMARK(BM_GameLuaUpdate)->Unit(benchmark::kMicrosecond);

// The host's work alone: a frame whose time makes no step (interpolation, publishing of the
// 1,000 awake objects, the touches table and the script call).
void BM_GameLuaUpdateWithoutStep(benchmark::State& state)
{
    BenchGame game;
    for (auto _ : state)
        game.game().update(0);
    state.SetItemsProcessed(state.iterations() * BODY_COUNT);
}
BENCHMARK(BM_GameLuaUpdateWithoutStep)->Unit(benchmark::kMicrosecond);

// Both worlds in the same iterations, on this thread's processor time, so that the share
// compares like with like even on a busy machine.
void BM_HostShare(benchmark::State& state)
{
    BareWorld world;
    BenchGame game;
    double stepSeconds = 0;
    double frameSeconds = 0;
    for (auto _ : state)
    {
        const double t0 = benchgame::threadSeconds();
        world.step();
        const double t1 = benchgame::threadSeconds();
        game.game().update(STEP);
        const double t2 = benchgame::threadSeconds();
        stepSeconds += t1 - t0;
        frameSeconds += t2 - t1;
    }
    const double n = double(state.iterations());
    state.counters["step_us"] = stepSeconds / n * 1e6;
    state.counters["frame_us"] = frameSeconds / n * 1e6;
    state.counters["host_us"] = (frameSeconds - stepSeconds) / n * 1e6;
    state.counters["host_pct"] = (frameSeconds - stepSeconds) / stepSeconds * 100;
}
BENCHMARK(BM_HostShare)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
