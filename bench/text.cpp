// Text layout and drawing: 40 strings of 50 glyphs (2,000 glyphs a frame) of the current font,
// measured through the registry's getStringWidth and drawn through its drawString; CPU time per
// glyph and heap allocations per frame. The font is made by zelq-font from DejaVu Sans.
// Run under scripts/test-services.sh (it needs an X display):
//   scripts/test-services.sh build/bench/bench_text
#include "window_context.h"
#include <game/Resources>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

const int WIDTH = 800;
const int HEIGHT = 480;
const int STRINGS = 40;
const int GLYPHS = 50;

std::string toolDirectory()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string exe(path, n > 0 ? size_t(n) : 0);
    // build/bench/bench_text -> build/
    return exe.substr(0, exe.rfind('/')) + "/..";
}

struct Scene
{
    lang::Ptr<gr::GLES2_Context> context = bench::windowContext("bench_text", WIDTH, HEIGHT);
    game::Resources* res = nullptr;
    std::vector<lang::String> texts;
    std::string dir;

    Scene()
    {
        char templ[] = "/tmp/zelq-bench-text-XXXXXX";
        dir = mkdtemp(templ) ? templ : "/tmp";
        const std::string make = toolDirectory() + "/zelq-font --size 16 --range 0x20-0x7E "
                                                   "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf " +
                                 dir + "/bench.font";
        if (std::system(make.c_str()) != 0)
        {
            std::fprintf(stderr, "bench_text: %s failed\n", make.c_str());
            std::exit(1);
        }
        res = new game::Resources(context);
        res->setPath(dir.c_str());
        res->createBitmapFont("bench.font", false);
        res->useFont("bench");
        for (int i = 0; i < STRINGS; ++i)
        {
            std::string s;
            for (int g = 0; g < GLYPHS; ++g)
                s += char(' ' + 1 + (i * 7 + g * 13) % 94);
            texts.push_back(s.c_str());
        }
    }

    ~Scene()
    {
        delete res;
        std::system(("rm -rf '" + dir + "'").c_str());
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void perGlyph(benchmark::State& state, long allocated)
{
    state.counters["per_glyph"] = benchmark::Counter(double(STRINGS * GLYPHS),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = double(allocated) / double(state.iterations());
}

// getStringWidth of every string: UTF-8 to code units, one glyph lookup per unit.
void BM_MeasureText(benchmark::State& state)
{
    Scene& s = scene();
    const long allocations = bench::allocationCount();
    for (auto _ : state)
    {
        int width = 0;
        for (const lang::String& text : s.texts)
            width += s.res->getStringWidth(text);
        benchmark::DoNotOptimize(width);
    }
    perGlyph(state, bench::allocationCount() - allocations);
}
BENCHMARK(BM_MeasureText);

// drawString of every string, centred: measured for the anchor, each glyph batched; the
// batch is dropped without drawing, so this is the CPU side alone.
void BM_DrawText(benchmark::State& state)
{
    Scene& s = scene();
    s.context->drawState() = gr::DrawState2D();
    auto frame = [&] {
        for (int i = 0; i < STRINGS; ++i)
            s.res->drawString("", s.texts[size_t(i)], 400.f, float(i * 12), 0, 1);
        benchmark::DoNotOptimize(s.context->batcher().vertexCount());
        s.context->discardBatch();
    };
    frame(); // the batch arrays reach their size
    const long allocations = bench::allocationCount();
    for (auto _ : state)
        frame();
    perGlyph(state, bench::allocationCount() - allocations);
}
BENCHMARK(BM_DrawText);

// Whole frames: clear, the strings measured, centred and drawn, present.
void BM_TextFrame(benchmark::State& state)
{
    Scene& s = scene();
    bench::measureFrames(state, s.context, [&](int) {
        for (int i = 0; i < STRINGS; ++i)
        {
            const float x = float(WIDTH - s.res->getStringWidth(s.texts[size_t(i)])) / 2;
            s.res->drawString("", s.texts[size_t(i)], x, float(i * 12), 0, 0);
        }
    });
}
BENCHMARK(BM_TextFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
