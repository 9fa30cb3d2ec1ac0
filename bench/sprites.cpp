// Drawing sprites by name through the resource registry: 10,000 sprites of one sheet per
// frame, by the native call (game::Resources::drawSprite) and from Lua (res.drawSprite), as
// CPU time per sprite up to the batcher's queue, and as whole frames (draw calls and heap
// allocations per frame). Every C++ heap allocation of the process is counted (counting_new.h).
// Run under scripts/test-services.sh (it needs an X display):
//   scripts/test-services.sh build/bench/bench_sprites
#include "counting_new.h"
#include "window_context.h"
#include <benchmark/benchmark.h>
#include <game/Anchor>
#include <game/LuaResources>
#include <gr/GLES2_Context>
#include <img/Picture>
#include <img/TextureWriter>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

const int WIDTH = 800;
const int HEIGHT = 480;
const int CELL = 32;
const int CELLS = 64;
const int SPRITES = 10000;

// The 64 sprites of the sheet, named with more than a short string's inline room.
std::string spriteName(int cell)
{
    return "bench_sprite_number_" + std::to_string(cell);
}

void put16(std::string& out, int v)
{
    out += char(v >> 8 & 0xff);
    out += char(v & 0xff);
}

// One window, context, Lua state and registry with a sheet of 8 x 8 cells for the whole run.
struct Scene
{
    lang::Ptr<gr::GLES2_Context> context;
    lang::Ptr<lua::LuaState> lua;
    lang::Ptr<game::LuaResources> res;
    std::vector<lang::String> names;

    Scene()
    {
        context = bench::windowContext("bench_sprites", WIDTH, HEIGHT);

        // The sheet's files, as the sprite tool writes them.
        char dir[] = "/tmp/bench-sprites-XXXXXX";
        if (!mkdtemp(dir))
            std::exit(1);
        img::Picture picture(8 * CELL, 8 * CELL);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.at(x, y) = 0xFF000000u | uint32_t((x / CELL) * 32) << 16 | uint32_t((y / CELL) * 32) << 8;
        img::TextureWriter::writeFile(std::string(dir) + "/bench.png", img::TextureWriter::png(picture));
        std::string body;
        put16(body, 1);
        put16(body, 9);
        body += "bench.png";
        put16(body, CELLS);
        for (int cell = 0; cell < CELLS; ++cell)
        {
            const std::string name = spriteName(cell);
            put16(body, int(name.size()));
            body += name;
            for (int v : {(cell & 7) * CELL, (cell >> 3) * CELL, CELL, CELL, CELL / 2, CELL / 2})
                put16(body, v);
            names.push_back(name.c_str());
        }
        std::string file = "ZELQ";
        for (uint32_t v : {uint32_t(body.size() + 8), uint32_t('S') << 24 | 'P' << 16 | 'R' << 8 | 'T',
                           uint32_t(body.size())})
            for (int shift = 24; shift >= 0; shift -= 8)
                file += char(v >> shift & 0xff);
        file += body;
        img::TextureWriter::writeFile(std::string(dir) + "/bench.sheet",
                                      std::vector<uint8_t>(file.begin(), file.end()));

        lua = new lua::LuaState();
        res = new game::LuaResources(lua, context);
        res->setPath(dir);
        res->resources().createSpriteSheet("bench.sheet", false);
        std::remove((std::string(dir) + "/bench.sheet").c_str());
        std::remove((std::string(dir) + "/bench.png").c_str());
        rmdir(dir);

        const std::string script = R"(
names = {}
for i = 0, 63 do names[i] = "bench_sprite_number_" .. i end
function drawSprites(frame)
  local draw = res.drawSprite
  for i = 0, )" + std::to_string(SPRITES - 1) + R"( do
    draw(names[i % 64], (i * 37 + frame * 3) % 768, (i * 53 + frame * 2) % 448)
  end
end
)";
        lua->doBuffer(script.c_str(), int(script.size()), "bench");
    }

    // One frame's sprites by the native call.
    void drawNative(int frame)
    {
        game::Resources& r = res->resources();
        for (int i = 0; i < SPRITES; ++i)
            r.drawSprite(names[size_t(i & 63)], game::Anchor::TOP, game::Anchor::LEFT,
                         float((i * 37 + frame * 3) % (WIDTH - CELL)), float((i * 53 + frame * 2) % (HEIGHT - CELL)));
    }

    // One frame's sprites from Lua.
    void drawLua(int frame)
    {
        lua_State* L = lua->lua();
        lua_getglobal(L, "drawSprites");
        lua_pushnumber(L, float(frame));
        lua->call(1, 0);
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

// Sprites by name up to the batcher's queue; the batch is dropped without drawing.
template <void (Scene::*Draw)(int)>
void drawByName(benchmark::State& state)
{
    Scene& s = scene();
    s.context->drawState() = gr::DrawState2D();
    (s.*Draw)(0); // the arrays reach their size before the count
    s.context->discardBatch();
    const long allocations = bench::allocationCount();
    int frame = 0;
    for (auto _ : state)
    {
        (s.*Draw)(frame++);
        benchmark::DoNotOptimize(s.context->batcher().vertexCount());
        s.context->discardBatch();
    }
    // Read before the counters are set: adding them to the state allocates.
    const long allocated = bench::allocationCount() - allocations;
    state.counters["per_sprite"] =
        benchmark::Counter(double(SPRITES), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = double(allocated) / double(state.iterations());
}

void BM_DrawByNameNative(benchmark::State& state)
{
    drawByName<&Scene::drawNative>(state);
}
BENCHMARK(BM_DrawByNameNative);

void BM_DrawByNameLua(benchmark::State& state)
{
    drawByName<&Scene::drawLua>(state);
}
BENCHMARK(BM_DrawByNameLua);

// Whole frames drawn from Lua: clear, the sprites, present.
void BM_FrameByNameLua(benchmark::State& state)
{
    Scene& s = scene();
    bench::measureFrames(state, s.context, [&](int n) { s.drawLua(n); });
}
BENCHMARK(BM_FrameByNameLua)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
