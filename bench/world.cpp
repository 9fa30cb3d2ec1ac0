// The world drawing of the game: drawGameNative for a level of 1,000 boxes (sprites of one
// sheet, a quarter of them static and textured) plus 500 particles, on the host side (the
// processor time of the call: transforms, batching, the masked batch), with its draw calls and
// heap allocations per frame; then the same 1,000 boxes in whole frames at 800x480, drawn with
// sprites against the scripts' rectangles (an edge and a fill per box, as the demo draws them).
// Run under scripts/test-services.sh (it needs an X display, ImageMagick and zelq-sprites):
//   scripts/test-services.sh build/bench/bench_world
#include "GameApp.h"
#include "GameLua.h"
#include "game_bench.h"
#include "Particles.h"
#include <benchmark/benchmark.h>
#include <framework/AppConfig>
#include <framework/OSInterface>
#include <gr/GLES2_Context>
#include <io/AppDataInputStream>
#include <io/AppDataOutputStream>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "counting_new.h"
#include "window_context.h"

namespace
{

const int WIDTH = 800;
const int HEIGHT = 480;

using benchgame::BenchOS;
using benchgame::threadSeconds;

// Written as scripts/gamelogic.lua. The hooks the game calls are empty stubs, so only buildLevel
// and drawBoxesWithRectangles do work, and both are run from C++. In buildLevel box i sits at
// column i % 40 and row floor(i / 40). For example, i = 41 gives x = y = 1.5, is not static (41 %
// 4 = 1) and is turned by 4.1. i = 40 is static and textured with "stone", so 250 of the 1,000
// boxes are static.
const char* const GAMELOGIC = R"(
objects.world = {}
objects.joints = {}
function updateValues() end
function createStartUpAssets()
  res.createSpriteSheet("images/boxes.sheet", false)
  res.createSpriteSheet("images/stone.sheet", false)
end
function update(dt) end
function removeBlocks() end
function gamePaused() end
function gameResumed() end
function calculatePlaytime() end

-- 40 x 25 boxes of 16 x 16 pixels on a 20-pixel grid; every fourth static and textured.
function buildLevel()
  for i = 0, 999 do
    local name = "box" .. i
    local x, y = (i % 40) + 0.5, math.floor(i / 40) + 0.5
    local static = i % 4 == 0
    createBox(name, static and "mask" or "box", x, y, 0.8, 0.8, static and 0 or 1, 0.5, 0, true, false, 1)
    if static then setTexture(name, "stone") else setRotation(name, i * 0.1) end
  end
end

-- The boxes as the demo's scripts draw them without sprites: an edge and a fill, turned.
local edge, fill = {0.45, 0.29, 0.14}, {0.72, 0.50, 0.27}
function drawBoxesWithRectangles()
  for _, o in pairs(objects.world) do
    local pw, ph = o.width * 20, o.height * 20
    local px, py = o.x * 20 - pw / 2, o.y * 20 - ph / 2
    setRenderState(0, 0, 1, 1, o.angle, pw / 2, ph / 2)
    drawRect(edge[1], edge[2], edge[3], 1, px, py, px + pw, py + ph, true)
    setRenderState(0, 0, 1, 1, o.angle, pw / 2 - 2, ph / 2 - 2)
    drawRect(fill[1], fill[2], fill[3], 1, px + 2, py + 2, px + pw - 2, py + ph - 2, true)
  end
end
)";

// Written as scripts/particles.lua. The "dust" sprite it names comes from the boxes sheet, built
// from the dust.png that makeData draws.
const char* const PARTICLES = R"(
particles = {
  dust = {
    gravityX = 0, gravityY = 0, minVelX = -20, maxVelX = 20, minVelY = -20, maxVelY = 20,
    minAngleVel = -1, maxAngleVel = 1, minScaleBegin = 0.5, maxScaleBegin = 1.5, minScaleEnd = 0.5, maxScaleEnd = 1,
    lifeTime = 1000, sheet = "boxes", sprites = {"dust"},
  },
}
)";

// Any non-zero status ends the program, since the world cannot be built without each file.
// Standard output is discarded, so only the failing command is reported.
void shell(const std::string& command)
{
    if (std::system((command + " >/dev/null").c_str()) != 0)
    {
        std::fprintf(stderr, "bench_world: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// The game on a window, with its level built, for the whole run.
struct World
{
    lang::Ptr<gr::GLES2_Context> context;
    std::string root;
    BenchOS os;
    std::unique_ptr<GameApp> app;

    // The context comes first because GameApp is given it. The data tree is written before the
    // root paths are set and the app is made, so the files exist by the time the app can read
    // them.
    World()
    {
        context = bench::windowContext("bench_world", WIDTH, HEIGHT);

        char pattern[] = "/tmp/bench-world-XXXXXX";
        root = mkdtemp(pattern);
        makeData();
        io::AppDataInputStream::setRootPath(root.c_str());
        io::AppDataOutputStream::setRootPath(root.c_str());
        framework::AppConfig config;
        GameApp::configure(config);
        app.reset(new GameApp(context, &os));
        // The level is built once here, and every benchmark draws these same boxes.
        run("buildLevel(); setTopLeft(0, 0); setWorldScale(1)");
    }

    // The app goes before the context it was given, and the temporary tree is removed last.
    ~World()
    {
        app.reset();
        context = nullptr;
        std::filesystem::remove_all(root);
    }

    // Lays out root/data with scripts, images and shaders, and writes the source pictures under
    // root/pictures. The zelq-sprites tool then packs those pictures into the two sheets that
    // createStartUpAssets loads.
    void makeData()
    {
        namespace fs = std::filesystem;
        const std::string data = root + "/data";
        os.dataDir = data;
        fs::create_directories(data + "/scripts");
        fs::create_directories(data + "/images");
        fs::create_directories(root + "/pictures/boxes");
        fs::create_directories(root + "/pictures/stone");
        fs::copy(ZELQ_SOURCE_DIR "/data/shaders", data + "/shaders");
        std::ofstream(data + "/scripts/starLimits.lua") << "";
        std::ofstream(data + "/scripts/loadlist.lua") << "_G.setmetatable(this, {__index = _G})\n";
        std::ofstream(data + "/scripts/gamelogic.lua") << GAMELOGIC;
        std::ofstream(data + "/scripts/particles.lua") << PARTICLES;
        const std::string pictures = root + "/pictures";
        // box.png is a 16 x 16 fill with a darker band over rows 0 and 1. The fixed plasma seed
        // for stone.png keeps the texture the same from run to run.
        shell("convert -size 16x16 xc:'#B8804A' -fill '#734A24' -draw 'rectangle 0,0 15,1' PNG32:" + pictures +
              "/boxes/box.png");
        shell("convert -size 16x16 xc:white PNG32:" + pictures + "/boxes/mask.png");
        shell("convert -size 4x4 xc:'#C0B0A0' PNG32:" + pictures + "/boxes/dust.png");
        shell("convert -size 64x64 plasma:fractal -seed 7 PNG32:" + pictures + "/stone/stone.png");
        // The sprite tool sits beside the build's bench folder.
        char exe[PATH_MAX] = {0};
        // readlink does not end the path with a zero, so n is used as its length. On failure n is
        // -1, which gives an empty path. For build/bench/bench_world the two parent_path calls
        // leave build/, so the tool is build/zelq-sprites.
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        const std::string tool =
            (fs::path(std::string(exe, n > 0 ? size_t(n) : 0)).parent_path().parent_path() / "zelq-sprites").string();
        shell(tool + " " + pictures + "/boxes " + data + "/images/boxes.sheet");
        shell(tool + " -p 0 --pot " + pictures + "/stone " + data + "/images/stone.sheet");
    }

    // Valid only while app exists.
    GameLua& game() { return *app->gameLua(); }

    void run(const std::string& text) { app->luaState()->doBuffer(text.c_str(), int(text.size()), "bench", &game()); }

    // The particles are cleared first, so repeated calls do not add up. Two calls of 250 each give
    // the header's 500 particles, and the calls differ only in their last argument.
    void addParticles()
    {
        Particles& particles = *game().particles();
        particles.clear();
        particles.addParticles("dust", 250, 400, 240, 800, 480, 0, true, false);
        particles.addParticles("dust", 250, 400, 240, 800, 480, 0, true, true);
    }
};

// Built on first use by a benchmark and destroyed at program exit, after every benchmark has run.
World& world()
{
    static World w;
    return w;
}

// drawGameNative's own processor time per frame; the last batch is drawn after it, untimed.
void BM_DrawGameNative(benchmark::State& state)
{
    World& w = world();
    w.addParticles();
    GameLua& game = w.game();
    // Only drawGameNative is timed, on the thread's processor clock. flushBatch then draws what it
    // queued outside the measurement. The returned time goes to SetIterationTime, which the
    // UseManualTime registration below relies on.
    auto frame = [&] {
        const double start = threadSeconds();
        game.drawGameNative();
        const double host = threadSeconds() - start;
        w.context->flushBatch();
        return host;
    };
    for (int i = 0; i < 3; ++i) // arrays and pooled primitives reach their steady size
        frame();
    const long allocations = bench::allocationCount();
    // The statistics are read before the loop, and their change is divided by the number of
    // frames.
    const int drawCalls = w.context->statistic(gr::Context::STAT_DRAW_CALLS);
    const int sprites = w.context->statistic(gr::Context::STAT_SPRITES);
    for (auto _ : state)
        state.SetIterationTime(frame());
    const long allocated = bench::allocationCount() - allocations;
    const double frames = double(state.iterations());
    state.counters["draw_calls_per_frame"] =
        double(w.context->statistic(gr::Context::STAT_DRAW_CALLS) - drawCalls) / frames;
    state.counters["sprites_per_frame"] = double(w.context->statistic(gr::Context::STAT_SPRITES) - sprites) / frames;
    state.counters["allocs_per_frame"] = double(allocated) / frames;
    // 1500 is the 1,000 boxes plus the 500 particles. As an inverted iteration-invariant rate it
    // reports time per object, so a 150 µs frame gives 100 ns per object.
    state.counters["ns_per_object"] =
        benchmark::Counter(1500, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    w.context->resetStatistics();
}
BENCHMARK(BM_DrawGameNative)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Whole frames of the 1,000 boxes (no particles): clear, draw, present.
void boxFrames(benchmark::State& state, bool sprites)
{
    World& w = world();
    // BM_DrawGameNative leaves its 500 particles in the world, so they are cleared here and both
    // box runs draw the boxes alone.
    w.game().particles()->clear();
    bench::measureFrames(state, w.context, [&](int) {
        // The rectangle path passes the text to doBuffer each frame, so that per-frame Lua call is
        // included in the frame time.
        if (sprites)
            w.game().drawGameNative();
        else
            w.run("drawBoxesWithRectangles()");
    });
}

void BM_BoxFramesWithSprites(benchmark::State& state)
{
    boxFrames(state, true);
}
BENCHMARK(BM_BoxFramesWithSprites)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoxFramesWithRectangles(benchmark::State& state)
{
    boxFrames(state, false);
}
BENCHMARK(BM_BoxFramesWithRectangles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
