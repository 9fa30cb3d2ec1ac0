// The property-driven particle system with 10,000 live particles (10 emissions of 1,000): the
// CPU cost per particle of one frame's simulation and vertex building, for upright and for
// turning sprites (goal: under 25 ns a particle, no heap allocation per frame), and whole
// frames drawn at 800x480 (frames per second).
// Every C++ heap allocation of the process is counted (counting_new.h).
// Run under scripts/test-services.sh (it needs an X display):
//   scripts/test-services.sh build/bench/bench_particles
#include "counting_new.h"
#include <benchmark/benchmark.h>
#include <gr/GLES2_Context>
#include <hgr/Camera>
#include <hgr/ParticleSystem>
#include <io/PropertyParser>
#include <cstdio>
#include <cstdlib>
#include <string>
// Xlib last: its macros (None, Bool, ...) clash with other headers.
#include <X11/Xlib.h>

namespace
{

const int WIDTH = 800;
const int HEIGHT = 480;
const float DT = 1.f / 60.f;

// Ten emissions that never end, each emitting 1,000 particles a second that live one second:
// 10,000 live particles, about 170 replaced every frame.
std::string effect(const char* rotation, const char* rotationSpeed)
{
    return std::string("systemMaxEmissions = 10\nsystemLimitKill = NONE\nsystemRate = CONSTANT 10000\n"
                       "systemStopTime = CONSTANT -1\nsystemLifeTime = CONSTANT -1\n"
                       "emissionMaxParticles = 1000\nemissionLimitKill = NONE\nemissionRate = CONSTANT 1000\n"
                       "emissionStopTime = CONSTANT -1\nemissionLifeTime = CONSTANT -1\n"
                       "emissionPosition = BOX -20 -10 0 20 10 0\n"
                       "particleLifeTime = CONSTANT 1\nparticleUpdateAlways = true\n"
                       "particleStartPosition = SPHERE 0 0 0 0 1\nparticleStartVelocity = SPHERE 0 0 0 1 4\n"
                       "particleStartSize = RANGE 0.5 1\nparticleEndSize = CONSTANT 0.1\n"
                       "particleStartAlpha = CONSTANT 1\nparticleEndAlpha = CONSTANT 0\n"
                       "particleStartColor = BOX 0.5 0.5 0.5 1 1 1\nparticleEndColor = POINT 1 0 0\n"
                       "particleSpriteElasticity = CONSTANT 0\n"
                       "particleSpriteRotation = ") +
           rotation + "\nparticleSpriteStartRotationSpeed = " + rotationSpeed +
           "\nparticleSpriteEndRotationSpeed = CONSTANT 0\n"
           "textureView = CAMERAUP\ntextureName = none\ntextureAnimation = LOOP\nshaderName = particle\n"
           "textureFrameRate = 10\ntextureFrames = 4\ngravity = -9.8\nwind = 0.5 0 0\n";
}

// One window and context for the whole run.
struct Scene
{
    Display* display = nullptr;
    Window window = 0;
    lang::Ptr<gr::GLES2_Context> context;
    lang::Ptr<gr::Texture> texture;
    lang::Ptr<gr::Shader> shader;

    Scene()
    {
        display = XOpenDisplay(nullptr);
        if (!display)
        {
            std::fprintf(stderr, "bench_particles needs an X display: run it under scripts/test-services.sh\n");
            std::exit(1);
        }
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, WIDTH, HEIGHT, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        context = new gr::GLES2_Context(WIDTH, HEIGHT, 0, window, display);
        texture = context->createTexture(16, 16, 0, gr::SurfaceFormat::SURFACE_A8R8G8B8, 0);
        shader = context->createShader(ZELQ_SOURCE_DIR "/data/shaders/particle", 0);
        shader->setTexture("BASEMAP", texture);
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

// A system of the effect 50 units in front of a camera, run until it holds 10,000 particles.
struct Effect
{
    lang::Ptr<hgr::Node> root = new hgr::Node;
    lang::Ptr<hgr::Camera> camera = new hgr::Camera;
    lang::Ptr<hgr::ParticleSystem> system;

    Effect(const char* rotation, const char* rotationSpeed)
    {
        Scene& s = scene();
        lang::Ptr<hgr::ParticleSystem::Description> d = new hgr::ParticleSystem::Description;
        d->read(io::PropertyParser(effect(rotation, rotationSpeed).c_str(), "bench.prop"));
        d->validate("bench.prop");
        d->texture = s.texture;
        d->shader = s.shader;
        std::srand(1);
        system = new hgr::ParticleSystem(d);
        camera->setAspect(float(WIDTH) / float(HEIGHT));
        camera->setParent(root);
        system->setParent(root);
        system->setPosition(math::float3(0, 0, 50));
        s.context->setProjection(camera->projectionTransform());
        for (int i = 0; i < 120; ++i)
            system->update(DT);
        system->buildVertices(s.context, camera);
    }
};

void simulateAndBuild(benchmark::State& state, const char* rotation, const char* rotationSpeed)
{
    Scene& s = scene();
    Effect fx(rotation, rotationSpeed);
    long particles = 0;
    const long allocations = bench::allocationCount();
    for (auto _ : state)
    {
        fx.system->update(DT);
        particles += fx.system->particles();
        benchmark::DoNotOptimize(fx.system->buildVertices(s.context, fx.camera));
    }
    // Read before the counters are set: adding them to the state allocates.
    const long allocated = bench::allocationCount() - allocations;
    state.counters["per_particle"] = benchmark::Counter(double(particles), benchmark::Counter::kIsRate |
                                                                               benchmark::Counter::kInvert);
    state.counters["particles"] = double(particles) / double(state.iterations());
    state.counters["allocs_per_frame"] = double(allocated) / double(state.iterations());
    if (allocated)
        state.SkipWithError("heap allocations in the steady-state frame");
}

void BM_SimulateAndBuildUpright(benchmark::State& state)
{
    simulateAndBuild(state, "CONSTANT 0", "CONSTANT 0");
}
BENCHMARK(BM_SimulateAndBuildUpright);

void BM_SimulateAndBuildTurning(benchmark::State& state)
{
    simulateAndBuild(state, "RANGE 0 360", "RANGE -90 90");
}
BENCHMARK(BM_SimulateAndBuildTurning);

// The simulation alone.
void BM_Simulate(benchmark::State& state)
{
    Effect fx("RANGE 0 360", "RANGE -90 90");
    long particles = 0;
    for (auto _ : state)
    {
        fx.system->update(DT);
        particles += fx.system->particles();
    }
    state.counters["per_particle"] = benchmark::Counter(double(particles), benchmark::Counter::kIsRate |
                                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_Simulate);

// Whole frames: simulate, build, draw and present.
void BM_Frame(benchmark::State& state)
{
    Scene& s = scene();
    Effect fx("RANGE 0 360", "RANGE -90 90");
    for (auto _ : state)
    {
        fx.system->update(DT);
        s.context->clear(0xFF000000, true, true, true);
        s.context->setProjection(fx.camera->projectionTransform());
        fx.system->render(s.context, fx.camera, s.shader->priority());
        s.context->present();
    }
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
