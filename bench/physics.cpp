// A level of 1,000 blocks built by the scripts (createBox, with strength, defence and material,
// collision handlers as the game has them) settling for 300 frames of 1/30 s, against the bare
// b2World::Step of the same bodies built directly, in the same iterations. The host's work is
// the difference: contact filter, collision damage with its script calls, "removeBlocks",
// snapshots, interpolation and publishing. The target is below 15 % of the bare steps.
#include "game_bench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

const int FRAMES = 300;
const int COLUMNS = 100;
const int ROWS = 10;
const float STEP = 1.0f / 30.0f;
const float GROUND_TOP = 15;
// Polygons rest with their skins overlapping by about the linear slop.
const float REST_GAP = 0.15f;

struct Block
{
    float x, y, width, height, density, friction, restitution;
};

/** The ground, then 100 stacks of 10 blocks placed just above where they come to rest. */
std::vector<Block> levelBlocks()
{
    std::vector<Block> blocks;
    blocks.push_back({100, GROUND_TOP + 1, 240, 2, 0, 0.8f, 0});
    for (int column = 0; column < COLUMNS; ++column)
    {
        for (int row = 0; row < ROWS; ++row)
        {
            const float size = 0.9f;
            blocks.push_back({column * 2.0f, GROUND_TOP - (row + 0.5f) * (size + REST_GAP) - 0.02f, size, size, 1,
                              0.6f, 0.05f});
        }
    }
    return blocks;
}

const char* const GAMELOGIC = R"(
_G.setmetatable(this, {__index = _G})
objects.world = {}
objects.joints = {}
blockTable = {damageFactors = {}}
scoreTable = {blocks = {score = 0}}
broken = {}
function updateValues() end
function createStartUpAssets() end
function update(dt) end
collisionCount = 0
function blockCollision(a, b, impact, damaged)
  collisionCount = collisionCount + 1
  if damaged then
    for _, name in ipairs({a, b}) do
      local o = objects.world[name]
      if type(o.strength) == 'number' and o.strength < 0 then broken[#broken + 1] = name end
    end
  end
end
function birdCollision() end
function removeBlocks()
  for i = #broken, 1, -1 do
    local name = broken[i]
    broken[i] = nil
    if objects.world[name] then removeObject(name); objects.world[name] = nil end
  end
end
function calculatePlaytime() end
)";

std::string levelScript(const std::vector<Block>& blocks)
{
    std::string script;
    char line[256];
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const Block& b = blocks[i];
        std::snprintf(line, sizeof line,
                      "createBox('b%zu', 'block', %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, true, false, 1)\n", i,
                      double(b.x), double(b.y), double(b.width), double(b.height), double(b.density),
                      double(b.friction), double(b.restitution));
        script += line;
        if (b.density > 0)
        {
            std::snprintf(line, sizeof line,
                          "objects.world.b%zu.strength = 10; objects.world.b%zu.defence = 2; "
                          "objects.world.b%zu.material = 'wood'; setMaterial('b%zu', 'wood')\n",
                          i, i, i, i);
            script += line;
        }
    }
    return script + "setPhysicsEnabled(true)\n";
}

/** The same bodies, made in the same order with the same definitions as the create methods. */
void buildBare(b2World& world, const std::vector<Block>& blocks)
{
    for (const Block& b : blocks)
    {
        b2BodyDef def;
        def.type = b.density == 0 ? b2_staticBody : b2_dynamicBody;
        def.position.Set(b.x, b.y);
        def.angularDamping = 1;
        b2PolygonShape shape;
        shape.SetAsBox(b.width / 2, b.height / 2);
        b2FixtureDef fixture;
        fixture.shape = &shape;
        fixture.density = b.density;
        fixture.friction = b.friction;
        fixture.restitution = b.restitution;
        world.CreateBody(&def)->CreateFixture(&fixture);
    }
}

/** The level twice: built by the scripts in a running game, and built directly in a bare world. */
struct TwoWorlds
{
    benchgame::RunningGame game;
    b2World bare;

    TwoWorlds(const std::vector<Block>& blocks, const std::string& script) : game(GAMELOGIC), bare(b2Vec2(0, 20))
    {
        game.run(script);
        buildBare(bare, blocks);
    }
};

/**
 * One iteration: both worlds built (not timed), then 300 frames of each, alternating, timed on
 * this thread's processor time so that a busy machine does not tilt the share. With argument
 * 1 the game's frame is taken apart to show where the difference goes: its world stepped
 * directly (contact filter, collision damage and its script calls), then a frame update that
 * makes no step (interpolation, publishing, the script "update"; not "removeBlocks").
 * With argument 2 the worlds run one after the other, 300 frames each, as a game runs its one
 * world: neither pays for cache lines the other world's frame pushed out.
 */
void BM_LevelSettling(benchmark::State& state)
{
    const bool split = state.range(0) == 1;
    const bool backToBack = state.range(0) == 2;
    const std::vector<Block> blocks = levelBlocks();
    const std::string script = levelScript(blocks);
    double bareSeconds = 0;
    double hostSeconds = 0;
    double stepPartSeconds = 0;
    double firstFramesHost = 0;
    double firstFramesBare = 0;
    int removed = 0;
    int differing = 0;
    int awakeAtEnd = 0;
    double collisions = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        TwoWorlds worlds(blocks, script);
        GameLua& game = worlds.game.game();
        state.ResumeTiming();

        if (backToBack)
        {
            for (int frame = 0; frame < FRAMES; ++frame)
            {
                const double t0 = benchgame::threadSeconds();
                worlds.bare.Step(STEP, 10, 10);
                const double t = benchgame::threadSeconds() - t0;
                bareSeconds += t;
                firstFramesBare += frame < 30 ? t : 0;
            }
            for (int frame = 0; frame < FRAMES; ++frame)
            {
                const double t0 = benchgame::threadSeconds();
                game.update(STEP);
                const double t = benchgame::threadSeconds() - t0;
                hostSeconds += t;
                firstFramesHost += frame < 30 ? t : 0;
            }
        }
        for (int frame = 0; frame < FRAMES && !backToBack; ++frame)
        {
            const double t0 = benchgame::threadSeconds();
            worlds.bare.Step(STEP, 10, 10);
            const double t1 = benchgame::threadSeconds();
            if (split)
            {
                game.world()->Step(STEP, 10, 10);
                stepPartSeconds += benchgame::threadSeconds() - t1;
                game.update(0);
            }
            else
            {
                game.update(STEP);
            }
            const double t2 = benchgame::threadSeconds();
            bareSeconds += t1 - t0;
            hostSeconds += t2 - t1;
            if (frame < 30)
            {
                firstFramesBare += t1 - t0;
                firstFramesHost += t2 - t1;
            }
        }

        state.PauseTiming();
        // The two worlds must have simulated the same thing for the comparison to hold.
        removed += int(blocks.size()) - game.renderObjectCount();
        collisions += game.getNumber("collisionCount");
        b2Body* bareBody = worlds.bare.GetBodyList();
        for (b2Body* body = game.world()->GetBodyList(); body && bareBody; body = body->GetNext())
        {
            differing += body->GetPosition().x != bareBody->GetPosition().x ||
                         body->GetPosition().y != bareBody->GetPosition().y;
            awakeAtEnd += body->IsAwake();
            bareBody = bareBody->GetNext();
        }
        state.ResumeTiming();
    }
    const double frames = double(state.iterations()) * FRAMES;
    state.counters["bare_step_us"] = bareSeconds / frames * 1e6;
    state.counters["host_frame_us"] = hostSeconds / frames * 1e6;
    state.counters["overhead_us"] = (hostSeconds - bareSeconds) / frames * 1e6;
    state.counters["overhead_pct"] = (hostSeconds - bareSeconds) / bareSeconds * 100;
    state.counters["first_second_pct"] = (firstFramesHost - firstFramesBare) / firstFramesBare * 100;
    if (split)
    {
        state.counters["game_step_us"] = stepPartSeconds / frames * 1e6;
        state.counters["frame_rest_us"] = (hostSeconds - stepPartSeconds) / frames * 1e6;
    }
    state.counters["removed"] = removed;
    state.counters["collisions_per_frame"] = collisions / frames;
    state.counters["differing"] = differing;
    state.counters["awake_at_end"] = awakeAtEnd;
}
BENCHMARK(BM_LevelSettling)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
