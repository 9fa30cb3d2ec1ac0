// A real GameApp (without a window: null context) on a data directory of test scripts and a
// private writable directory.
#ifndef GAME_SUPPORT_H
#define GAME_SUPPORT_H

#include "GameApp.h"
#include "GameLua.h"
#include <framework/AppConfig>
#include <framework/OSInterface>
#include <io/AppDataInputStream>
#include <io/AppDataOutputStream>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace gametest
{

// Records each resolution and inactivity call as text in calls, in order. It serves dataDir for
// every data directory request and reports sound as disabled only when a test sets soundDisabled.
class TestOS : public framework::OSInterface
{
public:
    std::string dataDir;
    bool soundDisabled = false;
    std::vector<std::string> calls;

    lang::String resourceRoot() const override { return lang::String(); }
    void setResolution(int w, int h) override { calls.push_back("setResolution " + std::to_string(w) + "x" + std::to_string(h)); }
    void setGameInactive(bool inactive) override { calls.push_back(std::string("setGameInactive ") + (inactive ? "1" : "0")); }
    bool isSoundDisabled() const override { return soundDisabled; }
    // The requested name is ignored; every request gets dataDir.
    lang::String dataDirectory(const lang::String&) const override { return dataDir.c_str(); }
};

// The start-up scripts record what runs, in order, in the list "log".
const char* const LOADLIST_LUA = R"(
_G.setmetatable(this, {__index = _G})
log = {"loadlist"}
if starTable then table.insert(log, "starTable") end
if particleTable then table.insert(log, "particleTable") end
)";

// The script callbacks the host calls, each leaving a trace. log collects the start-up order and
// keeps the entries loadlist made. frames and steps count update and removeBlocks calls.
// keysFalseAtStart is true only if all five listed keys read false in keyPressed, keyReleased and
// keyHold. calculatePlaytime adds 1 to settings.playtime at exit.
const char* const GAMELOGIC_LUA = R"(
_G.setmetatable(this, {__index = _G})
log = log or {}
table.insert(log, "gamelogic")
objects.world = {}
objects.joints = {}
frames, steps = 0, 0
function updateValues() table.insert(log, "updateValues") end
function createStartUpAssets()
  table.insert(log, "createStartUpAssets")
  local all = true
  for _, name in ipairs({"NONE", "A", "LBUTTON", "VOLUME_UP", "DASH"}) do
    all = all and keyPressed[name] == false and keyReleased[name] == false and keyHold[name] == false
  end
  keysFalseAtStart = all
end
function update(dt, dt2) frames = frames + 1; lastDt = dt; lastDt2 = dt2 end
function removeBlocks() steps = steps + 1 end
function gamePaused() table.insert(log, "gamePaused") end
function gameResumed() table.insert(log, "gameResumed") end
function calculatePlaytime() settings.playtime = (settings.playtime or 0) + 1 end
)";

class GameFixture : public ::testing::Test
{
protected:
    // A fresh directory per test made by mkdtemp, which fills in the XXXXXX of the writable
    // pattern in place.
    std::string m_root;
    TestOS m_os;
    // Replaced by start() and destroyed by stop-style helpers or TearDown.
    std::unique_ptr<GameApp> m_app;

    void SetUp() override
    {
        char pattern[] = "/tmp/gametest-XXXXXX";
        m_root = mkdtemp(pattern);
        m_os.dataDir = m_root + "/data";
        std::filesystem::create_directories(m_root + "/data/scripts");
        std::filesystem::create_directories(m_root + "/appdata");
        io::AppDataInputStream::setRootPath(lang::String((m_root + "/appdata").c_str()));
        // Both app-data streams share the test's appdata directory, so what the game saves is what
        // the next start reads.
        io::AppDataOutputStream::setRootPath(lang::String((m_root + "/appdata").c_str()));
        // A game whose scripts switch NFC on meets others only in this test's folder.
        setenv("SKYFOWL_NFC_DIR", (m_root + "/nfc").c_str(), 1);
        // The default scripts. A test may overwrite one with writeScript before calling start().
        writeScript("starLimits.lua", "stars = {3, 2, 1}\n");
        writeScript("particles.lua", "particles = {}\n");
        writeScript("loadlist.lua", LOADLIST_LUA);
        writeScript("gamelogic.lua", GAMELOGIC_LUA);
    }

    void TearDown() override
    {
        // The app is destroyed first, so its exit save still goes to this test's directory before
        // the directory is removed.
        m_app.reset();
        // The static root paths are cleared so that nothing later writes into the removed
        // directory.
        io::AppDataInputStream::setRootPath("");
        io::AppDataOutputStream::setRootPath("");
        std::filesystem::remove_all(m_root);
    }

    void writeScript(const std::string& name, const std::string& text) { writeFile(m_root + "/data/scripts/" + name, text); }
    void removeScript(const std::string& name) { std::filesystem::remove(m_root + "/data/scripts/" + name); }
    std::string appDataFile(const std::string& name) const { return m_root + "/appdata/" + name; }

    // Creates or truncates the file, but no directories.
    static void writeFile(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    // A missing file gives an empty string.
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    GameApp& start()
    {
        framework::AppConfig config;
        GameApp::configure(config);
        // The new GameApp is built before reset destroys the previous one, so the old app's exit
        // save happens after the new app has read its files.
        m_app.reset(new GameApp(nullptr, &m_os));
        return *m_app;
    }

    /** start(), with what it printed to standard output. */
    std::string startCapturing()
    {
        ::testing::internal::CaptureStdout();
        start();
        return ::testing::internal::GetCapturedStdout();
    }

    GameLua& game() { return *m_app->gameLua(); }

    /** Runs Lua text with the game's table as its globals. */
    void run(const std::string& text)
    {
        // The game's table is the environment of the chunk, and "test" is its chunk name.
        m_app->luaState()->doBuffer(text.c_str(), int(text.size()), "test", m_app->gameLua());
    }

    /** tostring() of a Lua expression in the game's globals. */
    std::string eval(const std::string& expression)
    {
        // The result goes through the game-table global testResult, which each call overwrites.
        run("testResult = tostring(" + expression + ")");
        return game().getString("testResult").c_str();
    }

    void frames(int count, float dt = 1.0f / 60.0f)
    {
        // The context argument is null, as in start().
        for (int i = 0; i < count; ++i)
            m_app->update(nullptr, dt);
    }

    /** A body of the world filed under name (objects.world[name] is created for it). */
    GameLua::RenderObjectData* addBody(const std::string& name, b2BodyType type, b2Vec2 position, b2Vec2 velocity,
                                       float radius = 0.5f)
    {
        // The script entry is created before the body, so the host has a table to publish into.
        run("objects.world['" + name + "'] = {}");
        b2BodyDef def;
        def.type = type;
        def.position = position;
        def.linearVelocity = velocity;
        b2Body* body = game().world()->CreateBody(&def);
        b2CircleShape circle;
        circle.m_radius = radius;
        // Density 1 only for dynamic bodies; kinematic and static bodies get 0.
        body->CreateFixture(&circle, type == b2_dynamicBody ? 1.0f : 0.0f);
        GameLua::RenderObjectData* object = game().addRenderObject(name.c_str(), "", body);
        // The radius is also recorded on the render object, alongside the circle fixture.
        object->radius = radius;
        return object;
    }
};

} // namespace gametest

#endif
