#include "game_support.h"

#include <io/FileInputStream>
#include <lua/LuaState>

using gametest::GameFixture;

namespace
{

const char* const METHOD_NAMES[] = {
    "requestExit", "print", "setBGColor", "createBox", "createCircle", "createPolygon", "createJoint",
    "setJointParameters", "checkJointLimits", "destroyJoint", "createThemeSprite", "removeThemeSprite",
    "modifyThemeSprite", "clearVertices", "addVertex", "applyImpulse", "applyForce", "setPosition", "setRotation",
    "setVelocity", "setAngularVelocity", "setPhysicsSimulationScale", "setPhysicsEnabled", "isPhysicsEnabled",
    "setTopLeft", "removeObject", "setEditing", "setWorldScale", "drawRect", "drawTexturedRect", "setRenderState",
    "loadLevel", "loadLevelFile", "getLoadStatus", "saveLevel", "saveLuaFile", "createDirectory", "checkDirectory",
    "drawGameNative", "drawBackgroundNative", "drawLayer", "drawParticlesNative", "clearParticlesNative",
    "setSprite", "setMaterial", "setTexture", "setTheme", "setSleeping", "drawLine2D", "drawForegroundNative",
    "setObjectParameter", "clipText", "startNewTrajectory", "addToTrajectory", "addPuffToTrajectory",
    "setLevelLimits", "goToTaskSwitcherLua", "setGameOn", "checkForLuaFile", "postHighscore", "unlockAchievement",
    "showAlertBox", "initGameCenter", "getLeaderboardScoresForPlayers", "getLeaderboardScoresForRange",
    "showLeaderboards", "showAchievements", "drawSome", "showAdvertisement", "hideAdvertisement",
    "showVideoAdvertisement", "requestVideoAd", "requestAndShowVideo", "requestAd", "enableiAds", "disableiAds",
    "toggleNFC", "logFlurryEvent", "logFlurryEventWithParam", "logFlurryEventWithParams", "getAngle",
    "getWorldPoint", "getLocalPoint", "printGlobals", "playVideo", "setMaxTranslation"};

int countLines(const std::string& text, const std::string& start)
{
    int count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        count += line.compare(0, start.size(), start) == 0;
    return count;
}

} // namespace

TEST_F(GameFixture, StartUpRunsTheScriptsInOrderWithTheValuesAndKeyTables)
{
    const std::string out = startCapturing();
    EXPECT_EQ("", out);
    EXPECT_EQ("loadlist starTable particleTable gamelogic updateValues createStartUpAssets",
              eval("table.concat(log, ' ')"));
    EXPECT_TRUE(game().scriptsLoaded());
    EXPECT_EQ("true", eval("keysFalseAtStart"));
    EXPECT_EQ("90", eval("(function() local n = 0 for k, v in pairs(keyHold) do n = n + (v == false and 1 or 0) end return n end)()"));
    EXPECT_EQ("3", eval("starTable.stars[1]"));
    EXPECT_EQ("images fonts audio localization levels scripts meego",
              eval("table.concat({imagePath, fontPath, audioPath, localizationPath, levelPath, scriptPath, deviceModel}, ' ')"));
    EXPECT_EQ("true false", eval("tostring(isLiteVersion) .. ' ' .. tostring(isBetaVersion)"));
    EXPECT_EQ("523808540401327976f3d4b4c9d9d2ed", eval("uniqueDeviceId"));
    EXPECT_EQ("table table", eval("type(settings) .. ' ' .. type(highscores)"));

    // The shell's first focus call reaches the scripts once they are loaded.
    m_app->focusChanged(true);
    m_app->focusChanged(false);
    EXPECT_EQ("createStartUpAssets gameResumed gamePaused", eval("log[6] .. ' ' .. log[7] .. ' ' .. log[8]"));
}

TEST_F(GameFixture, EveryMethodOfTheTableIsAFunction)
{
    start();
    for (const char* name : METHOD_NAMES)
        EXPECT_EQ("function", eval(std::string("type(") + name + ")")) << name;
    EXPECT_EQ("table", eval("type(_G.particles)"));
}

// A start-up script that fails is reported once and start-up goes on without its data.
TEST_F(GameFixture, FailingStartUpScriptsAreReportedOnceAndStartUpGoesOn)
{
    struct Case
    {
        const char* file;
        std::string text; // empty: the file is missing
        const char* message;
        const char* log;
        bool loaded;
    };
    const Case cases[] = {
        {"starLimits.lua", "", "starLimits.lua", "loadlist particleTable gamelogic updateValues createStartUpAssets", true},
        {"particles.lua", "x = noParticles.here", "noParticles",
         "loadlist starTable gamelogic updateValues createStartUpAssets", true},
        {"loadlist.lua", "x = = 1", "Error while compiling Lua", "gamelogic updateValues createStartUpAssets", true},
        {"gamelogic.lua", std::string(gametest::GAMELOGIC_LUA) + "function updateValues() nosuch.call() end\n", "nosuch",
         "loadlist starTable particleTable gamelogic createStartUpAssets", false},
    };
    bool first = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        if (!first)
        {
            TearDown();
            SetUp();
        }
        first = false;
        if (c.text.empty())
            removeScript(c.file);
        else
            writeScript(c.file, c.text);
        const std::string out = startCapturing();
        EXPECT_EQ(1, countLines(out, "EXCEPTION: ")) << out;
        EXPECT_NE(std::string::npos, out.find(c.message)) << out;
        EXPECT_EQ(c.log, eval("table.concat(log, ' ')"));
        EXPECT_EQ(c.loaded, game().scriptsLoaded());
        EXPECT_EQ(0, lua_gettop(m_app->luaState()->lua()));

        // Before the scripts are loaded focus changes call neither "gamePaused" nor "gameResumed".
        const int before = std::stoi(eval("#log"));
        m_app->focusChanged(false);
        m_app->focusChanged(true);
        EXPECT_EQ(c.loaded ? before + 2 : before, std::stoi(eval("#log")));
    }
}

TEST_F(GameFixture, StartUpErrorsCarryTheirCallStack)
{
    writeScript("particles.lua", "local function inner() return missing.x end\nlocal function outer() inner() end\nouter()\n");
    const std::string out = startCapturing();
    EXPECT_EQ(1, countLines(out, "EXCEPTION: "));
    EXPECT_NE(std::string::npos, out.find("missing")) << out;
    EXPECT_NE(std::string::npos, out.find("particles.lua(2)")) << out;
    EXPECT_NE(std::string::npos, out.find("particles.lua(3)")) << out;
}

TEST_F(GameFixture, SoundDisabledByThePlatformSwitchesTheSettingOff)
{
    writeFile(appDataFile("settings.lua"), "audioEnabled = true\nvolume = 0.5\n");
    m_os.soundDisabled = true;
    start();
    EXPECT_EQ("false 0.5", eval("tostring(settings.audioEnabled) .. ' ' .. settings.volume"));
}

TEST_F(GameFixture, ScriptsAreReadFromTheBundleWhileTheGameRuns)
{
    // The main script packed after some other member; the loose copy is gone.
    const std::string packed = std::string("-- padding --\n") + gametest::GAMELOGIC_LUA;
    writeFile(m_root + "/data/bundle0.dat", packed);
    writeFile(m_root + "/data/bundleIndex.idx",
              "bundle0.dat,scripts/gamelogic.lua,14," + std::to_string(packed.size() - 14) + "\n");
    removeScript("gamelogic.lua");
    EXPECT_EQ("", startCapturing());
    EXPECT_TRUE(game().scriptsLoaded());
    EXPECT_NE(nullptr, io::FileInputStream::sm_fileBundle);
    // Readers never see the bundle after the game is gone.
    m_app.reset();
    EXPECT_EQ(nullptr, io::FileInputStream::sm_fileBundle);

    // A broken index is no bundle: the loose files are read.
    writeScript("gamelogic.lua", gametest::GAMELOGIC_LUA);
    writeFile(m_root + "/data/bundleIndex.idx", "bundle0.dat,scripts/gamelogic.lua,14\n");
    EXPECT_EQ("", startCapturing());
    EXPECT_TRUE(game().scriptsLoaded());
    EXPECT_EQ(nullptr, io::FileInputStream::sm_fileBundle);
}
