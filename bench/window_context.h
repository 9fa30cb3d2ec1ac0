// A mapped X window with a GLES2 context drawing with the game's shaders, and whole measured
// frames, for the drawing benchmarks (run under scripts/test-services.sh, which provides the
// display).
#ifndef BENCH_WINDOW_CONTEXT_H
#define BENCH_WINDOW_CONTEXT_H

#include "counting_new.h"
#include <benchmark/benchmark.h>
#include <gr/GLES2_Context>
#include <cstdio>
#include <cstdlib>
// Xlib last: its macros (None, Bool, ...) clash with other headers.
#include <X11/Xlib.h>

namespace bench
{

/** Opens the display (or ends the program, naming it) and makes a width x height window. */
inline lang::Ptr<gr::GLES2_Context> windowContext(const char* program, int width, int height)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        std::fprintf(stderr, "%s needs an X display: run it under scripts/test-services.sh\n", program);
        std::exit(1);
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, unsigned(width),
                                              unsigned(height), 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    lang::Ptr<gr::GLES2_Context> context = new gr::GLES2_Context(width, height, 0, window, display);
    context->setShaderPath(ZELQ_SOURCE_DIR "/data/shaders/");
    return context;
}

/**
 * Whole frames: clear, drawSprites(frame number), present; reports frames per second, draw
 * calls and heap allocations per frame once pools and arrays have reached their steady size.
 */
template <class Draw>
void measureFrames(benchmark::State& state, gr::Context* context, Draw drawSprites)
{
    context->drawState() = gr::DrawState2D();
    auto frame = [&](int n) {
        context->clear(0xFF102030, true, true, false);
        drawSprites(n);
        context->present();
    };
    for (int n = 0; n < 3; ++n)
        frame(n);
    const long allocations = allocationCount();
    const int drawCalls = context->statistic(gr::Context::STAT_DRAW_CALLS);
    int n = 0;
    for (auto _ : state)
        frame(n++);
    // Read before the counters are set: adding them to the state allocates.
    const long allocated = allocationCount() - allocations;
    const int drawn = context->statistic(gr::Context::STAT_DRAW_CALLS) - drawCalls;
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["draw_calls_per_frame"] = double(drawn) / double(state.iterations());
    state.counters["allocs_per_frame"] = double(allocated) / double(state.iterations());
}

} // namespace bench

#endif
