// The cost of an empty frame (clear + present) at 800x480 through the program's window, and a
// check that the steady-state frame loop allocates nothing: every C++ heap allocation of the
// process (ours and Qt's) is counted (counting_new.h).
// Run under scripts/test-services.sh (it needs an X display):
//   scripts/test-services.sh build/bench/bench_shell
#include "MApplication.h"
#include "MainWindow.h"
#include <QCoreApplication>
#include "counting_new.h"
#include <benchmark/benchmark.h>
#include <framework/App>
#include <framework/AppConfig>
#include <gr/Context>
#include <cstdio>
#include <cstdlib>

namespace
{

// Clears and presents; every `batch` frames it leaves the event loop so that a benchmark
// iteration can measure whole batches of real event-loop frames.
// The allocations are counted from the first frame of a batch to its last, inside the running
// event loop (entering exec() itself allocates, once per batch).
class EmptyFrameApp : public framework::App
{
public:
    int frames = 0;
    int batch = 0;
    long batchStart = 0;
    long countedAllocations = 0;
    long countedFrames = 0;

    explicit EmptyFrameApp(framework::OSInterface* os) : App(os) {}

    void update(gr::Context* context, float) override
    {
        context->clear(0xFF202830, true, true, true);
        context->present();
        if (batch <= 0)
            return;
        const int inBatch = ++frames % batch;
        if (inBatch == 1)
            batchStart = bench::allocationCount();
        if (inBatch == 0)
        {
            countedAllocations += bench::allocationCount() - batchStart;
            countedFrames += batch - 1;
            QCoreApplication::quit();
        }
    }
};

EmptyFrameApp* s_app = nullptr;
MainWindow* s_window = nullptr;

void configure(framework::AppConfig& config, framework::OSInterface&)
{
    config.serviceName = "com.velmora.benchshell";
}

framework::App* create(framework::OSInterface& os, gr::Context*)
{
    s_app = new EmptyFrameApp(&os);
    return s_app;
}

// One frame tick of the window, called directly.
void BM_EmptyFrameTick(benchmark::State& state)
{
    for (int i = 0; i < 100; ++i)
        s_window->updateApp();
    const long before = bench::allocationCount();
    for (auto _ : state)
        s_window->updateApp();
    const long allocations = bench::allocationCount() - before;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
    if (allocations > 0)
        state.SkipWithError("the steady-state frame allocated on the heap");
}
BENCHMARK(BM_EmptyFrameTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Frames through the real event loop: the zero-interval timer, Qt's dispatch, the tick.
void BM_EmptyFrameEventLoop(benchmark::State& state)
{
    const int batch = 100;
    s_app->batch = batch;
    s_app->frames = 0;
    QCoreApplication::exec(); // warm-up batch
    s_app->countedAllocations = s_app->countedFrames = 0;
    for (auto _ : state)
        QCoreApplication::exec();
    const double frames = double(state.iterations()) * batch;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["allocs_per_frame"] = double(s_app->countedAllocations) / double(s_app->countedFrames);
    if (s_app->countedAllocations > 0)
        state.SkipWithError("the steady-state frame loop allocated on the heap");
    s_app->batch = 0;
}
BENCHMARK(BM_EmptyFrameEventLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_shell: needs an X display (run under scripts/test-services.sh)\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int qtArgc = 1;
    char name[] = "bench_shell";
    char* qtArgv[] = {name, nullptr};
    MApplication app(qtArgc, qtArgv, nullptr);

    ProgramOptions options;
    options.windowWidth = 800;
    options.windowHeight = 480;
    options.appDataDirectory = "/tmp/zelq-bench-shell";
    MainWindow window(qtArgc, qtArgv, AppHooks{&configure, &create}, options);
    window.show();
    s_window = &window;
    while (window.frameCount() < 10) // exposed and running
        QCoreApplication::processEvents();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
