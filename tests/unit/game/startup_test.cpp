/*
 * Starts a game through GameFixture in a scratch data folder, then checks what start-up left
 * behind by evaluating Lua in the running state. Each test script appends its name to the global
 * log table, so the joined log shows which scripts ran and in what order. The failure cases remove
 * or rewrite one script each, on a freshly set-up fixture. For each case they check the failure
 * title and text, that the Lua stack is empty, and that the settings file is rewritten only when
 * the start succeeds. Further tests cover print, require, the platform's sound switch, and reading
 * scripts from a bundle that an index file describes.
 */
#include "game_support.h"

#include <io/FileInputStream>
#include <lang/Warning>
#include <lua/LuaState>

#include <cstring>
#include <filesystem>

using gametest::GameFixture;

namespace
{

// Global names that start-up must register. The tests only check that each one is a Lua function,
// so any newly registered native function needs its name added here to be covered.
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


} // namespace

TEST_F(GameFixture, StartUpRunsTheScriptsInOrderWithTheValuesAndKeyTables)
{
    // startCapturing runs the start-up; a clean start writes nothing, so the captured text must be
    // empty.
    const std::string out = startCapturing();
    EXPECT_EQ("", out);
    // The entries after gamelogic come from functions it defines being called. When updateValues
    // fails in a later case, the log stops at gamelogic.
    EXPECT_EQ("loadlist starTable particleTable gamelogic updateValues createStartUpAssets",
              eval("table.concat(log, ' ')"));
    EXPECT_TRUE(game().scriptsLoaded());
    EXPECT_EQ("true", eval("keysFalseAtStart"));
    // Counts only the keyHold entries whose value is false. Exactly 90 must exist, so start-up
    // leaves every key released.
    EXPECT_EQ("90", eval("(function() local n = 0 for k, v in pairs(keyHold) do n = n + (v == false and 1 or 0) end return n end)()"));
    EXPECT_EQ("3", eval("starTable.stars[1]"));
    // The directory globals, plus deviceModel, are joined in a fixed order to check them all in
    // one comparison.
    EXPECT_EQ("images fonts audio localization levels scripts meego",
              eval("table.concat({imagePath, fontPath, audioPath, localizationPath, levelPath, scriptPath, deviceModel}, ' ')"));
    EXPECT_EQ("true false", eval("tostring(isLiteVersion) .. ' ' .. tostring(isBetaVersion)"));
    EXPECT_EQ("523808540401327976f3d4b4c9d9d2ed", eval("uniqueDeviceId"));
    EXPECT_EQ("table table", eval("type(settings) .. ' ' .. type(highscores)"));

    // The shell's first focus call reaches the scripts once they are loaded.
    m_app->focusChanged(true);
    // The focus gain and loss must land at log[7] and log[8], right after the six start-up
    // entries. That shows the calls reached the scripts, and in the order they were made.
    m_app->focusChanged(false);
    EXPECT_EQ("createStartUpAssets gameResumed gamePaused", eval("log[6] .. ' ' .. log[7] .. ' ' .. log[8]"));
}

TEST_F(GameFixture, EveryMethodOfTheTableIsAFunction)
{
    // Plain start() is used here because this test does not check the output.
    start();
    for (const char* name : METHOD_NAMES)
        EXPECT_EQ("function", eval(std::string("type(") + name + ")")) << name;
    // particles is a table, not a function, so it is checked apart from the list.
    EXPECT_EQ("table", eval("type(_G.particles)"));
}

// Of the start-up scripts only the main one must exist; the first script error ends the start,
// named by file and line, and leaves the player's settings file as it was.
TEST_F(GameFixture, StartUpScriptsAreOptionalButTheirErrorsEndTheStart)
{
    struct Case
    {
        const char* file;
        std::string text; // empty: the file is missing
        const char* failure; // empty: the game starts
        // Expected contents of log after the attempt; empty when start-up failed before any script
        // appended to it.
        const char* log;
        // Expected value of scriptsLoaded. It can be true even when the start fails, as in the
        // last case, where gamelogic.lua defines no update.
        bool loaded;
    };
    // A missing loadlist.lua also drops loadlist, starTable and particleTable from the log. A
    // missing starLimits.lua or particles.lua leaves the log whole. A missing gamelogic.lua ends
    // the start right after particleTable.
    const Case cases[] = {
        {"starLimits.lua", "", "", "loadlist starTable particleTable gamelogic updateValues createStartUpAssets", true},
        {"particles.lua", "", "", "loadlist starTable particleTable gamelogic updateValues createStartUpAssets", true},
        {"loadlist.lua", "", "", "gamelogic updateValues createStartUpAssets", true},
        {"particles.lua", "x = noParticles.here", "scripts/particles.lua:1: attempt to index global 'noParticles'", "",
         false},
        {"loadlist.lua", "x = = 1", "Error while compiling Lua: scripts/loadlist.lua:1: unexpected symbol", "", false},
        {"gamelogic.lua", std::string(gametest::GAMELOGIC_LUA) + "function updateValues() nosuch.call() end\n",
         "attempt to index global 'nosuch'", "loadlist starTable particleTable gamelogic", false},
        {"gamelogic.lua", "", "scripts/gamelogic.lua not found in the game's data folder",
         "loadlist starTable particleTable", false},
        {"gamelogic.lua", "log = log or {} table.insert(log, 'gamelogic') function updateValues() end",
         "scripts/gamelogic.lua defines no function update", "loadlist starTable particleTable gamelogic", true},
    };
    // The fixture is already set up for the first case; every later case tears down and sets up
    // again to get a new app and data folder.
    bool first = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + " " + c.text);
        if (!first)
        {
            TearDown();
            SetUp();
        }
        first = false;
        // A known settings file is written before each start so the check after the app is
        // destroyed can tell whether it was rewritten.
        writeFile(appDataFile("settings.lua"), "volume = 0.5\n");
        if (c.text.empty())
            removeScript(c.file);
        else
            writeScript(c.file, c.text);
        ::testing::internal::CaptureStderr();
        const std::string out = startCapturing();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ("", out);
        // An empty failure string marks a case that must start.
        const bool fails = *c.failure != 0;
        EXPECT_EQ(fails, m_app->failed());
        if (fails)
        {
            EXPECT_EQ("Start-up failed", std::string(m_app->failureTitle().c_str()));
            EXPECT_NE(std::string::npos, std::string(m_app->failureText().c_str()).find(c.failure))
                << m_app->failureText().c_str();
        }
        else
        {
            // A missing optional file is said once, naming it.
            EXPECT_EQ("warning: not found, the game runs without: scripts/" + std::string(c.file) + "\n", err);
        }
        // log may be nil when start-up failed before any script ran, as with the loadlist.lua
        // compile error, so it is defaulted to an empty table.
        EXPECT_EQ(c.log, eval("table.concat(log or {}, ' ')"));
        EXPECT_EQ(c.loaded, game().scriptsLoaded());
        // Success or failure, start-up must leave nothing on the Lua stack.
        EXPECT_EQ(0, lua_gettop(m_app->luaState()->lua()));
        // Destroying the app saves the settings on a successful start. The file is read only after
        // the reset.
        m_app.reset();
        const std::string saved = readFile(appDataFile("settings.lua"));
        if (fails)
            EXPECT_EQ("volume = 0.5\n", saved);
        else
            EXPECT_NE(std::string::npos, saved.find("playtime = 1")) << saved;
        // Clears the warnings already given, so the next case's warning about its missing file is
        // not suppressed as a repeat.
        lang::Warning::reset();
    }
}

TEST_F(GameFixture, StartUpErrorsCarryTheirCallStackWithFileNames)
{
    writeScript("particles.lua", "local function inner() return missing.x end\nlocal function outer() inner() end\nouter()\n");
    start();
    ASSERT_TRUE(m_app->failed());
    // The message is followed by one line per stack level, each with the script's path, and a
    // closing "(end)" line.
    EXPECT_EQ("scripts/particles.lua:1: attempt to index global 'missing' (a nil value)\n"
              "Call stack:\n"
              "scripts/particles.lua:1: in function 'inner'\n"
              "scripts/particles.lua:2: in function 'outer'\n"
              "scripts/particles.lua:3: in main chunk\n"
              "(end)\n",
              std::string(m_app->failureText().c_str()));
}

TEST_F(GameFixture, PrintWritesItsArgumentsAsLuasOwnDoes)
{
    start();
    ::testing::internal::CaptureStdout();
    // Covers tab separators, nil and booleans, an empty print giving just a newline, and a value
    // converted through its __tostring metamethod.
    run("print('a', 1, nil, true, 2.5) print() print(setmetatable({}, {__tostring = function() return 'T' end}))");
    EXPECT_EQ("a\t1\tnil\ttrue\t2.5\n\nT\n", ::testing::internal::GetCapturedStdout());
    // The standard library is reachable from the game's globals without any set-up.
    removeScript("loadlist.lua");
    // Evaluating this after the script file was removed shows the standard library needs nothing
    // from the scripts.
    EXPECT_EQ("3 X", eval("math.floor(3.7) .. ' ' .. string.upper('x')"));
}

TEST_F(GameFixture, RequireFindsTheGamesScriptsWithTheGamesGlobals)
{
    // require maps the dots in a module name to folders under scripts, so the nested folder must
    // exist first.
    std::filesystem::create_directories(m_root + "/data/scripts/screens");
    writeScript("screens/title.lua", "titleLoaded = (titleLoaded or 0) + 1\nreturn {draw = function() return screenWidth end}\n");
    writeScript("broken.lua", "local x = \n  nil.y\n");
    start();
    // draw reads the game global screenWidth (0 in this test), which shows the module runs with
    // the game's globals. titleLoaded is 1 after the first require.
    EXPECT_EQ("0 1", eval("require('screens.title').draw() .. ' ' .. titleLoaded"));
    EXPECT_EQ("1", eval("(require('screens.title') and titleLoaded)")); // run once
    // pcall keeps the module's error from ending the test; its message lands in the global
    // message.
    run("ok, message = pcall(require, 'broken')");
    EXPECT_NE(std::string::npos, game().getString("message").indexOf("scripts/broken.lua:2:")) << game().getString("message").c_str();
    run("ok, message = pcall(require, 'missing')");
    // A module with no file fails with a message naming the path it looked for.
    EXPECT_NE(std::string::npos, game().getString("message").indexOf("no file 'scripts/missing.lua' in the game's data folder"));
}

TEST_F(GameFixture, SoundDisabledByThePlatformSwitchesTheSettingOff)
{
    // The saved settings ask for audio on, so only the platform flag can turn it off.
    writeFile(appDataFile("settings.lua"), "audioEnabled = true\nvolume = 0.5\n");
    // The fake platform reports sound as disabled before the start reads the settings.
    m_os.soundDisabled = true;
    start();
    // audioEnabled is switched to false, while volume keeps its saved value.
    EXPECT_EQ("false 0.5", eval("tostring(settings.audioEnabled) .. ' ' .. settings.volume"));
}

TEST_F(GameFixture, ScriptsAreReadFromTheBundleWhileTheGameRuns)
{
    // The main script packed after some other member; the loose copy is gone.
    const std::string packed = std::string("-- padding --\n") + gametest::GAMELOGIC_LUA;
    // The main script is placed after a 14-byte header line ("-- padding --" plus newline), so it
    // can only be found through the index's offset.
    writeFile(m_root + "/data/bundle0.dat", packed);
    writeFile(m_root + "/data/bundleIndex.idx",
              "bundle0.dat,scripts/gamelogic.lua,14," + std::to_string(packed.size() - 14) + "\n");
    removeScript("gamelogic.lua");
    EXPECT_EQ("", startCapturing());
    EXPECT_TRUE(game().scriptsLoaded());
    // While the game runs, file reads go through the bundle that start-up opened.
    EXPECT_NE(nullptr, io::FileInputStream::sm_fileBundle);
    // Readers never see the bundle after the game is gone.
    m_app.reset();
    // Destroying the app clears the bundle, so no later reader reaches one that is gone.
    EXPECT_EQ(nullptr, io::FileInputStream::sm_fileBundle);

    // A broken index is no bundle: the loose files are read.
    writeScript("gamelogic.lua", gametest::GAMELOGIC_LUA);
    // This index line lacks the length field. The start must still succeed from the loose script,
    // with no bundle set.
    writeFile(m_root + "/data/bundleIndex.idx", "bundle0.dat,scripts/gamelogic.lua,14\n");
    EXPECT_EQ("", startCapturing());
    EXPECT_TRUE(game().scriptsLoaded());
    EXPECT_EQ(nullptr, io::FileInputStream::sm_fileBundle);
}
