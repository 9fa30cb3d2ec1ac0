// The 2D drawing path: the batcher's CPU cost per sprite (transform, rejection test, vertex
// write) for unrotated and rotated sprites, and whole frames of 10,000 moving sprites of one
// sheet at 800x480 (frames per second, draw calls per frame, heap allocations per frame).
// Every C++ heap allocation of the process is counted (counting_new.h).
// Run under scripts/test-services.sh (it needs an X display):
//   scripts/test-services.sh build/bench/bench_draw
#include "counting_new.h"
#include "window_context.h"
#include <benchmark/benchmark.h>
#include <gr/GLES2_Context>
#include <gr/Image>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

const int WIDTH = 800;
const int HEIGHT = 480;
const int CELL = 32;
const int SHEET = 256;

// One window, context and sprite sheet for the whole run.
struct Scene
{
    lang::Ptr<gr::GLES2_Context> context;
    lang::Ptr<gr::Image> sheet;

    Scene()
    {
        context = bench::windowContext("bench_draw", WIDTH, HEIGHT);
        // An opaque sheet of 8 x 8 coloured cells.
        sheet = context->createImage(SHEET, SHEET, 0, gr::SurfaceFormat::SURFACE_R8G8B8);
        std::vector<uint32_t> argb(size_t(SHEET) * SHEET);
        for (int y = 0; y < SHEET; ++y)
            for (int x = 0; x < SHEET; ++x)
                argb[size_t(y) * SHEET + x] = 0xFF000000u | uint32_t((x / CELL) * 32) << 16 |
                                              uint32_t((y / CELL) * 32) << 8 | uint32_t((x ^ y) & 0xFF);
        std::vector<unsigned char> pixels(size_t(SHEET) * SHEET * 4);
        sheet->format().copyPixels(pixels.data(), gr::SurfaceFormat(), nullptr,
                                   gr::SurfaceFormat::SURFACE_A8R8G8B8, argb.data(), gr::SurfaceFormat(), nullptr,
                                   SHEET * SHEET);
        sheet->upload(0, 0, pixels.data(), SHEET * sheet->format().bitsPerPixel() / 8, 0, SHEET, SHEET,
                      sheet->format(), nullptr, gr::SurfaceFormat());
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

// Draws sprite i of a frame: cell i % 64 of the sheet, moving with the frame.
inline void drawSprite(gr::Image* sheet, int i, int frame)
{
    const int cell = i & 63;
    const float x = float((i * 37 + frame * 3) % (WIDTH - CELL));
    const float y = float((i * 53 + frame * 2) % (HEIGHT - CELL));
    sheet->drawImageRect((cell & 7) * CELL, (cell >> 3) * CELL, x, y, float(CELL), float(CELL), CELL, CELL);
}

// The batcher alone: sprites queued, the batch dropped without drawing.
void batchSprites(benchmark::State& state, float angle)
{
    Scene& s = scene();
    gr::DrawState2D& ds = s.context->drawState();
    ds = gr::DrawState2D();
    ds.angle = angle;
    ds.m00 = std::cos(angle);
    ds.m01 = std::sin(angle);
    ds.m10 = -std::sin(angle);
    ds.m11 = std::cos(angle);
    ds.ox = ds.oy = CELL / 2;
    const int sprites = int(state.range(0));
    for (int i = 0; i < sprites; ++i) // the arrays reach their size before the count
        drawSprite(s.sheet, i, 0);
    s.context->discardBatch();
    const long allocations = bench::allocationCount();
    int frame = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < sprites; ++i)
            drawSprite(s.sheet, i, frame);
        benchmark::DoNotOptimize(s.context->batcher().vertexCount());
        s.context->discardBatch();
        ++frame;
    }
    // Read before the counters are set: adding them to the state allocates.
    const long allocated = bench::allocationCount() - allocations;
    state.counters["per_sprite"] =
        benchmark::Counter(double(sprites), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_batch"] = double(allocated) / double(state.iterations());
    ds = gr::DrawState2D();
}

void BM_BatchUnrotated(benchmark::State& state)
{
    batchSprites(state, 0.f);
}
BENCHMARK(BM_BatchUnrotated)->Arg(10000);

void BM_BatchRotated(benchmark::State& state)
{
    batchSprites(state, 0.3f);
}
BENCHMARK(BM_BatchRotated)->Arg(10000);

// Whole frames: clear, the sprites, present.
void BM_Frame(benchmark::State& state)
{
    Scene& s = scene();
    const int sprites = int(state.range(0));
    bench::measureFrames(state, s.context, [&](int n) {
        for (int i = 0; i < sprites; ++i)
            drawSprite(s.sheet, i, n);
    });
}
BENCHMARK(BM_Frame)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
