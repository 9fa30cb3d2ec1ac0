// The demo game of data/ as a player runs it, through the program's own window (MainWindow with
// the game's hooks, at 800x480), with a temporary writable directory so that no player's
// settings are read or written. Both use manual time (the "Time" column); "CPU" is the
// process's time for the whole loop, set-up included.
// - BM_StartUpToTitleFrame: the wall time from the window's construction (the context, the
//   scripts, the start-up assets, the sound output) to the first frame of the title screen
//   presented on the shown window; each iteration builds and tears down the whole game. The goal
//   is below 150 ms with a warm file cache. first_frame_ms: the first frame presented at all,
//   which may come before the window is on the screen.
// - BM_ProgramRunToFirstFrame: the same from a new process of build/skyfowl, with its end
//   (--frames 1): what a player waits for, the libraries and the graphics driver included.
// - BM_BusyLevelFrame: frames of a level of 250 blocks collapsing (with every layer of its
//   theme, particles, and the sound output on), on the host side: this thread's processor time
//   for the whole frame (MainWindow::updateApp: physics step, the scripts' update, all drawing
//   calls and the buffer swap), not the rasteriser's or the mixer's threads (process_cpu_ms
//   counts those too). The goal is below 2 ms. allocs_per_frame counts every C++ heap
//   allocation of the process during the frames, lua_allocs_per_frame the scripts' own.
//   The level is generated into a copy of data/ from the block kit in scripts/blocks.lua and
//   added to the level list; the game goes straight into it, as into a level left in play. Each
//   game is timed for two seconds of play, then started again.
// Run under scripts/test-services.sh (it needs an X display and a sound server):
//   scripts/test-services.sh build/bench/bench_demo
#include "GameApp.h"
#include "GameLua.h"
#include "MApplication.h"
#include "MainWindow.h"
#include "Particles.h"
#include <QCoreApplication>
#include <QWindow>
#include "counting_new.h"
#include "game_bench.h"
#include <benchmark/benchmark.h>
#include <game/Resources>
#include <lang/Throwable>
#include <lua/LuaState>

#include <box2d/box2d.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

const int WIDTH = 800;
const int HEIGHT = 480;
const char* const DEMO_DATA = ZELQ_SOURCE_DIR "/data";
// A frame as the display refreshes: fixed, so that every round plays the same collapse.
const float FRAME_TIME = 1.0f / 60.0f;
const double GIVE_UP_SECONDS = 20;

char s_programName[] = "bench_demo";
char* s_argv[] = {s_programName, nullptr};

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double processSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/** A directory under /tmp, removed with everything in it. */
class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/bench-demo-XXXXXX";
        if (!mkdtemp(pattern))
        {
            std::perror("bench_demo: mkdtemp");
            std::exit(1);
        }
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

/** The program's window on the game data in data, writing to appData. */
std::unique_ptr<MainWindow> openGame(const std::string& data, const std::string& appData, float fixedDt)
{
    ProgramOptions options;
    options.windowWidth = WIDTH;
    options.windowHeight = HEIGHT;
    options.dataDirectory = data.c_str();
    options.appDataDirectory = appData.c_str();
    options.fixedDt = fixedDt;
    std::unique_ptr<MainWindow> window(new MainWindow(1, s_argv, AppHooks::game(), options));
    window->show();
    return window;
}

/** Closes the window and lets Qt finish what it deferred (deleteLater) before the next one. */
void closeGame(std::unique_ptr<MainWindow>& window)
{
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool exposed(MainWindow& window)
{
    const QWindow* handle = window.windowHandle();
    return handle && handle->isExposed();
}

/**
 * Runs the event loop until a frame has been presented on the exposed window. Returns false
 * when the game failed or nothing was shown in time; *firstFrame: when the first frame of all
 * was presented (the window may not have been on the screen yet).
 */
bool runToVisibleFrame(MainWindow& window, double start, double* firstFrame)
{
    int framesAtExposure = -1;
    *firstFrame = 0;
    while (!window.failed() && wallSeconds() - start < GIVE_UP_SECONDS)
    {
        QCoreApplication::processEvents();
        if (*firstFrame == 0 && window.frameCount() > 0)
            *firstFrame = wallSeconds();
        if (framesAtExposure < 0 && exposed(window))
            framesAtExposure = window.frameCount();
        if (framesAtExposure >= 0 && window.frameCount() > framesAtExposure)
            return true;
    }
    return false;
}

GameLua* gameOf(MainWindow& window)
{
    GameApp* app = dynamic_cast<GameApp*>(window.app());
    return app ? app->gameLua() : nullptr;
}

// ---- start-up ----

void BM_StartUpToTitleFrame(benchmark::State& state)
{
    TempDir appData;
    // One start first, untimed: the files are in the cache and the settings written, as for a
    // player's second start.
    try
    {
        std::unique_ptr<MainWindow> window = openGame(DEMO_DATA, appData.path(), -1.f);
        double firstFrame = 0;
        runToVisibleFrame(*window, wallSeconds(), &firstFrame);
        closeGame(window);
    }
    catch (const lang::Throwable&)
    {
        // told by the timed starts
    }
    double firstFrameSeconds = 0;
    double cpuSeconds = 0;
    for (auto _ : state)
    {
        std::unique_ptr<MainWindow> window;
        const double start = wallSeconds();
        const double cpuStart = benchgame::threadSeconds();
        double firstFrame = 0;
        bool shown = false;
        try
        {
            window = openGame(DEMO_DATA, appData.path(), -1.f);
            shown = runToVisibleFrame(*window, start, &firstFrame);
        }
        catch (const lang::Throwable& e)
        {
            state.SkipWithError((std::string("the game did not start: ") + e.getMessage().c_str()).c_str());
            break;
        }
        const double end = wallSeconds();
        cpuSeconds += benchgame::threadSeconds() - cpuStart;
        if (!shown)
        {
            state.SkipWithError("the game showed no frame");
            break;
        }
        state.SetIterationTime(end - start);
        firstFrameSeconds += firstFrame - start;
        closeGame(window);
    }
    const double n = double(state.iterations());
    if (n > 0)
    {
        state.counters["first_frame_ms"] = firstFrameSeconds / n * 1e3;
        state.counters["main_thread_cpu_ms"] = cpuSeconds / n * 1e3;
    }
}
BENCHMARK(BM_StartUpToTitleFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

// The program of the build next to this one (build/skyfowl), or empty.
std::string programPath()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path program = self.parent_path().parent_path() / "skyfowl";
    return !error && fs::exists(program) ? program.string() : std::string();
}

// What a player waits for from a new process: the program started, its first title frame
// presented, and its end (--frames 1), which is short against the rest (settings saved, sound
// and window closed). The libraries, the toolkit and the graphics driver are loaded anew here,
// which the in-process start above does only once.
void BM_ProgramRunToFirstFrame(benchmark::State& state)
{
    const std::string program = programPath();
    if (program.empty())
    {
        state.SkipWithError("build/skyfowl is not built");
        return;
    }
    TempDir appData;
    std::string args[] = {program,      "--window", std::to_string(WIDTH) + "x" + std::to_string(HEIGHT),
                          "--data",     DEMO_DATA,  "--appdata",
                          appData.path(), "--frames", "1"};
    char* argv[sizeof(args) / sizeof(args[0]) + 1] = {};
    for (size_t i = 0; i < sizeof(args) / sizeof(args[0]); ++i)
        argv[i] = &args[i][0];
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    auto run = [&] {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv, environ) != 0)
            return false;
        int status = 0;
        return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    run(); // files in the cache, settings written
    for (auto _ : state)
    {
        const double start = wallSeconds();
        const bool ok = run();
        state.SetIterationTime(wallSeconds() - start);
        if (!ok)
        {
            state.SkipWithError("the program failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&quiet);
}
BENCHMARK(BM_ProgramRunToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

// ---- a busy level ----

const char* const BUSY_LEVEL_NAME = "busy";
const int BUSY_BLOCKS = 250;

// Run after scripts/blocks.lua (the game's block kit, plain data): "busyLevel" becomes the text
// of a level file of BUSY_BLOCKS small movable blocks of every material (targets among them) in
// columns standing on the ground (world y 0), slightly apart and tilted so that they fall, with the theme
// that has the most layers.
const char* const BUSY_LEVEL_SCRIPT = R"(
local GROUND, LEFT, RIGHT = 0, 8.5, 33.5
local function sortedKeys(t)
  local keys = {}
  for k in pairs(t or {}) do keys[#keys + 1] = k end
  table.sort(keys)
  return keys
end
local function size(def)
  if def.shape == "circle" or def.shape == "octagon" then
    return 2 * (def.radius or 0.5), 2 * (def.radius or 0.5)
  end
  return def.width or 1, def.height or 1
end
local kinds, targets, pitch = {}, {}, 0
for _, name in ipairs(sortedKeys(blocks)) do
  local def = blocks[name]
  local material = materials and materials[def.material]
  local w, h = size(def)
  if material and (material.density or 0) > 0 and math.max(w, h) <= 1.25 then
    local list = def.target and targets or kinds
    list[#list + 1] = {name = name, h = h}
    pitch = math.max(pitch, w, h)
  end
end
if #kinds == 0 then
  error("the block kit has no small movable block")
end
pitch = pitch + 0.15
local theme, layers = nil, -1
for _, name in ipairs(sortedKeys(themes)) do
  local t = themes[name]
  local n = (type(t.bgLayers) == "table" and #t.bgLayers or 0) + (type(t.fgLayers) == "table" and #t.fgLayers or 0)
  if n > layers then theme, layers = name, n end
end
local columns = math.floor((RIGHT - LEFT) / pitch)
local out = {}
if theme then out[#out + 1] = string.format("theme = %q", theme) end
out[#out + 1] = "physicsToWorld = 20"
out[#out + 1] = "counts = {shots = 3}"
out[#out + 1] = "birdCameraData = {x = 6, y = -3.2}"
out[#out + 1] = string.format("castleCameraData = {x = %.3f, y = -8, width = %.3f}", (LEFT + RIGHT) / 2, RIGHT - LEFT - 2)
out[#out + 1] = "world = {"
for i = 0, COUNT - 1 do
  local column, row = i % columns, math.floor(i / columns)
  local kind = kinds[(row * 7 + column) % #kinds + 1]
  if #targets > 0 and i % 12 == 5 then
    kind = targets[i % #targets + 1]
  end
  local x = LEFT + (column + 0.5) * pitch
  local y = GROUND - row * pitch - 0.05 - kind.h / 2
  local angle = ((column * 13 + row * 7) % 5 - 2) * 0.04
  local name = string.format("busy%03d", i)
  out[#out + 1] = string.format("  %s = {name = %q, definition = %q, x = %.3f, y = %.3f, angle = %.3f},", name, name,
    kind.name, x, y, angle)
end
out[#out + 1] = "}"
busyLevel = table.concat(out, "\n") .. "\n"
)";

std::string busyLevelText(const fs::path& blocksFile)
{
    lua::LuaState lua;
    const std::string kit = readFile(blocksFile);
    lua.doBuffer(kit.data(), int(kit.size()), "blocks.lua");
    const std::string script = "local COUNT = " + std::to_string(BUSY_BLOCKS) + "\n" + BUSY_LEVEL_SCRIPT;
    lua.doBuffer(script.data(), int(script.size()), "busy level");
    lua_State* L = lua.lua();
    lua_getglobal(L, "busyLevel");
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string level(text ? text : "", length);
    lua_pop(L, 1);
    return level;
}

/**
 * A copy of the demo's data with the busy level added to the end of its level list (as a copy
 * of the first entry under the busy level's name, so that it has whatever the game's entries
 * have), and a writable directory whose settings resume that level.
 */
class BusyGame
{
public:
    BusyGame()
    {
        const fs::path data = fs::path(m_root.path()) / "data";
        fs::copy(DEMO_DATA, data, fs::copy_options::recursive);
        std::ofstream(data / "levels" / (std::string(BUSY_LEVEL_NAME) + ".lua"))
            << busyLevelText(data / "scripts" / "blocks.lua");
        std::ofstream(data / "scripts" / "loadlist.lua", std::ios::app)
            << "\ndo\n  local busy = {}\n  for k, v in pairs(levelList[1]) do busy[k] = v end\n"
            << "  busy.name = \"" << BUSY_LEVEL_NAME << "\"\n  levelList[#levelList + 1] = busy\nend\n";
        m_data = data.string();
        // To look at the level: BENCH_DEMO_KEEP_DATA=DIR keeps a copy of this data for
        // build/skyfowl --data DIR (with resumeLevel = "busy" in the settings of its --appdata).
        if (const char* keep = std::getenv("BENCH_DEMO_KEEP_DATA"))
        {
            std::error_code ignored;
            fs::remove_all(keep, ignored);
            fs::copy(data, keep, fs::copy_options::recursive);
        }
    }

    /** A new game in the busy level, a few frames in (the level is built and drawn). */
    std::unique_ptr<MainWindow> start()
    {
        const fs::path appData = fs::path(m_root.path()) / "appdata";
        fs::remove_all(appData);
        fs::create_directories(appData);
        std::ofstream(appData / "settings.lua") << "resumeLevel = \"" << BUSY_LEVEL_NAME << "\"\n";
        std::unique_ptr<MainWindow> window = openGame(m_data, appData.string(), FRAME_TIME);
        double firstFrame = 0;
        if (!runToVisibleFrame(*window, wallSeconds(), &firstFrame))
            window.reset();
        return window;
    }

private:
    TempDir m_root;
    std::string m_data;
};

int awakeBodies(b2World* world)
{
    int awake = 0;
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext())
        awake += body->GetType() == b2_dynamicBody && body->IsAwake();
    return awake;
}

// Lua's allocations (its own allocator, not operator new), counted by a wrapper of the game
// state's allocator.
struct LuaAllocation
{
    lua_Alloc alloc = nullptr;
    void* data = nullptr;
    long count = 0;
};
LuaAllocation s_luaAllocation;

void* countingLuaAlloc(void* ud, void* block, size_t oldSize, size_t newSize)
{
    LuaAllocation* wrapped = static_cast<LuaAllocation*>(ud);
    if (newSize > oldSize)
        ++wrapped->count;
    return wrapped->alloc(wrapped->data, block, oldSize, newSize);
}

// Frames timed per game: the collapse of the towers (two seconds), after a few frames in which
// the level is built and drawn for the first time.
const int WARM_UP_FRAMES = 10;
const int FRAMES_PER_GAME = 120;

void BM_BusyLevelFrame(benchmark::State& state)
{
    BusyGame busy;
    std::unique_ptr<MainWindow> window;
    GameLua* game = nullptr;
    int frame = FRAMES_PER_GAME;
    long allocations = 0;
    long luaAllocations = 0;
    double wall = 0;
    double process = 0;
    double objects = 0;
    int fewestObjects = 1 << 30;
    double awake = 0;
    double particles = 0;
    int games = 0;
    bool sound = false;
    for (auto _ : state)
    {
        if (frame == FRAMES_PER_GAME)
        {
            closeGame(window);
            window = busy.start();
            game = window ? gameOf(*window) : nullptr;
            for (int i = 0; game && i < WARM_UP_FRAMES; ++i)
                window->updateApp();
            if (!game || window->failed())
            {
                state.SkipWithError("the game did not start");
                break;
            }
            if (game->renderObjectCount() < 200)
            {
                state.SkipWithError(("the busy level is not in play: " + std::to_string(game->renderObjectCount()) +
                                     " objects")
                                        .c_str());
                break;
            }
            GameApp* app = dynamic_cast<GameApp*>(window->app());
            sound = app->resources().getAudioOutput() != nullptr;
            lua_State* L = app->luaState()->lua();
            s_luaAllocation.alloc = lua_getallocf(L, &s_luaAllocation.data);
            lua_setallocf(L, countingLuaAlloc, &s_luaAllocation);
            frame = 0;
            ++games;
        }
        objects += game->renderObjectCount();
        fewestObjects = std::min(fewestObjects, game->renderObjectCount());
        awake += awakeBodies(game->world());
        particles += game->particles()->screenParticles().size() + game->particles()->worldParticles().size();

        const long allocationsBefore = bench::allocationCount();
        const long luaBefore = s_luaAllocation.count;
        const double wallStart = wallSeconds();
        const double processStart = processSeconds();
        const double start = benchgame::threadSeconds();
        window->updateApp();
        const double end = benchgame::threadSeconds();
        process += processSeconds() - processStart;
        wall += wallSeconds() - wallStart;
        luaAllocations += s_luaAllocation.count - luaBefore;
        allocations += bench::allocationCount() - allocationsBefore;

        state.SetIterationTime(end - start);
        ++frame;
        if (window->failed())
        {
            state.SkipWithError("a frame failed");
            break;
        }
    }
    closeGame(window);
    const double n = double(state.iterations());
    if (n > 0)
    {
        state.counters["games"] = games;
        state.counters["sound_output"] = sound;
        state.counters["objects"] = objects / n;
        state.counters["fewest_objects"] = fewestObjects;
        state.counters["awake_bodies"] = awake / n;
        state.counters["host_particles"] = particles / n;
        state.counters["wall_ms"] = wall / n * 1e3;
        state.counters["process_cpu_ms"] = process / n * 1e3;
        state.counters["allocs_per_frame"] = double(allocations) / n;
        state.counters["lua_allocs_per_frame"] = double(luaAllocations) / n;
    }
}
BENCHMARK(BM_BusyLevelFrame)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_demo: needs an X display (run under scripts/test-services.sh)\n");
        return 1;
    }
    // As the program sets them up.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("EGL_PLATFORM", "x11", 1);
    QCoreApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents);
    int qtArgc = 1;
    MApplication app(qtArgc, s_argv, nullptr);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
