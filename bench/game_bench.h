// A running game without a window for the benchmarks: a temporary data directory with the
// given main script and empty start-up scripts, the real GameApp and GameLua on it.
#ifndef GAME_BENCH_H
#define GAME_BENCH_H

#include "GameApp.h"
#include "GameLua.h"
#include <framework/AppConfig>
#include <framework/OSInterface>
#include <io/AppDataInputStream>
#include <io/AppDataOutputStream>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace benchgame
{

/** This thread's processor time: a busy machine does not tilt a comparison made with it. */
inline double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class BenchOS : public framework::OSInterface
{
public:
    std::string dataDir;
    lang::String resourceRoot() const override { return lang::String(); }
    void setResolution(int, int) override {}
    void setGameInactive(bool) override {}
    bool isSoundDisabled() const override { return false; }
    lang::String dataDirectory(const lang::String&) const override { return dataDir.c_str(); }
};

class RunningGame
{
public:
    explicit RunningGame(const char* gamelogic)
    {
        char pattern[] = "/tmp/bench-game-XXXXXX";
        m_root = mkdtemp(pattern);
        m_os.dataDir = m_root + "/data";
        std::filesystem::create_directories(m_root + "/data/scripts");
        std::ofstream(m_root + "/data/scripts/gamelogic.lua") << gamelogic;
        io::AppDataInputStream::setRootPath(m_root.c_str());
        io::AppDataOutputStream::setRootPath(m_root.c_str());
        framework::AppConfig config;
        GameApp::configure(config);
        // Empty data scripts: start-up has nothing to report.
        for (const char* name : {"starLimits.lua", "particles.lua", "loadlist.lua"})
            std::fclose(std::fopen((m_root + "/data/scripts/" + name).c_str(), "w"));
        m_app.reset(new GameApp(nullptr, &m_os));
    }

    ~RunningGame()
    {
        m_app.reset();
        std::filesystem::remove_all(m_root);
    }

    RunningGame(const RunningGame&) = delete;
    RunningGame& operator=(const RunningGame&) = delete;

    GameApp& app() { return *m_app; }
    GameLua& game() { return *m_app->gameLua(); }

    /** Runs Lua text with the game's table as its globals. */
    void run(const std::string& text) { m_app->luaState()->doBuffer(text.c_str(), int(text.size()), "bench", &game()); }

private:
    std::string m_root;
    BenchOS m_os;
    std::unique_ptr<GameApp> m_app;
};

} // namespace benchgame

#endif
