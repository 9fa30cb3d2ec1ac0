// Text layout and drawing: 40 strings of 50 glyphs (2,000 glyphs a frame) of the current font,
// measured through the registry's getStringWidth and drawn through its drawString; CPU time per
// glyph and heap allocations per frame. The font is made by zelq-font from DejaVu Sans.
// Run under scripts/test-services.sh (it needs an X display):
//   scripts/test-services.sh build/bench/bench_text
#include <benchmark/benchmark.h>
#include <game/Resources>
#include <gr/GLES2_Context>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>
// Xlib last: its macros (None, Bool, ...) clash with other headers.
#include <X11/Xlib.h>

namespace
{
std::atomic<long> s_allocations{0};
}

// Counts every C++ heap allocation (the library's delete frees what malloc gave).
void* operator new(size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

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
    Display* display = nullptr;
    Window window = 0;
    lang::Ptr<gr::GLES2_Context> context;
    game::Resources* res = nullptr;
    std::vector<lang::String> texts;
    std::string dir;

    Scene()
    {
        display = XOpenDisplay(nullptr);
        if (!display)
        {
            std::fprintf(stderr, "bench_text needs an X display: run it under scripts/test-services.sh\n");
            std::exit(1);
        }
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, WIDTH, HEIGHT, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        context = new gr::GLES2_Context(WIDTH, HEIGHT, 0, window, display);
        context->setShaderPath(ZELQ_SOURCE_DIR "/data/shaders/");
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
    const long allocations = s_allocations.load();
    for (auto _ : state)
    {
        int width = 0;
        for (const lang::String& text : s.texts)
            width += s.res->getStringWidth(text);
        benchmark::DoNotOptimize(width);
    }
    perGlyph(state, s_allocations.load() - allocations);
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
    const long allocations = s_allocations.load();
    for (auto _ : state)
        frame();
    perGlyph(state, s_allocations.load() - allocations);
}
BENCHMARK(BM_DrawText);

// Whole frames: clear, the strings measured and drawn, present.
void BM_TextFrame(benchmark::State& state)
{
    Scene& s = scene();
    auto frame = [&] {
        s.context->clear(0xFF102030, true, true, false);
        for (int i = 0; i < STRINGS; ++i)
        {
            const float x = float(WIDTH - s.res->getStringWidth(s.texts[size_t(i)])) / 2;
            s.res->drawString("", s.texts[size_t(i)], x, float(i * 12), 0, 0);
        }
        s.context->present();
    };
    for (int n = 0; n < 3; ++n)
        frame();
    const long allocations = s_allocations.load();
    for (auto _ : state)
        frame();
    perGlyph(state, s_allocations.load() - allocations);
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TextFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
