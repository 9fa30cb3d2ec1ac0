/*
 * Tests how the game handles its saved settings.lua and highscores.lua in app data. Both are read
 * into script tables at start. At destruction, calculatePlaytime runs and settings is written
 * back. Errors met at exit are printed with an "EXCEPTION: " prefix instead of being thrown, so
 * stop() returns the captured output and an empty string means a clean exit.
 */
#include "game_support.h"

#include <lua/LuaException>

#include <sys/stat.h>

using gametest::GameFixture;

class GameExit : public GameFixture
{
protected:
    std::string settingsFile() { return readFile(appDataFile("settings.lua")); }

    /** Destroys the application, returning what it printed. */
    std::string stop()
    {
        ::testing::internal::CaptureStdout();
        // Destroying the app is what runs calculatePlaytime and saves the settings.
        m_app.reset();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(GameExit, SettingsAreReadAtStartAndSavedWithThePlaytimeAtExit)
{
    // The saved text holds an escaped string and a nested table, so the reader must handle more
    // than flat numbers.
    writeFile(appDataFile("settings.lua"), "volume = 0.5\nname = \"Ann \\\"A\\\"\\n\"\nlevels = {1, 2, {stars = 3}}\n");
    writeFile(appDataFile("highscores.lua"), "level1 = 1200\n");
    start();
    EXPECT_EQ("0.5 3 1200", eval("settings.volume .. ' ' .. settings.levels[3].stars .. ' ' .. highscores.level1"));
    run("settings.third = 1/3");
    EXPECT_EQ("", stop());
    // GAMELOGIC_LUA's calculatePlaytime turns a missing playtime (nil, counted as 0) into 1 at
    // exit.
    EXPECT_NE(std::string::npos, settingsFile().find("playtime = 1\n")) << settingsFile();

    // The next run reads back exactly what was saved.
    start();
    EXPECT_EQ("1 0.333333 true", eval("settings.playtime .. ' ' .. settings.third .. ' ' .. tostring(settings.name == 'Ann \"A\"\\n')"));
    EXPECT_EQ("", stop());
    // Each run adds one, so the second exit saves 2.
    EXPECT_NE(std::string::npos, settingsFile().find("playtime = 2\n"));
    // The highscores file is still the exact text written before the first run.
    EXPECT_EQ("level1 = 1200\n", readFile(appDataFile("highscores.lua")));
}

TEST_F(GameExit, BrokenSavedFilesGiveEmptyTables)
{
    writeFile(appDataFile("settings.lua"), "volume = = 3");
    writeFile(appDataFile("highscores.lua"), "a = 1\nerror_here()\nb = 2\n");
    start();
    // The syntax error leaves settings empty. The runtime error keeps a = 1, set before the error,
    // but never reaches b.
    EXPECT_EQ("nil 1 nil", eval("tostring(next(settings)) .. ' ' .. highscores.a .. ' ' .. tostring(highscores.b)"));
}

// The saved tables are data: they run as text only, within the limits of a level, and a file
// that breaks them gives the table as far as it got.
TEST_F(GameExit, SavedFilesRunAsDataWithinLimits)
{
    // A precompiled chunk, made by this interpreter.
    start();
    // string.dump gives the bytecode of the chunk, which becomes the second case's file.
    run("dumped = string.dump(loadstring('volume = 0.75'))");
    const lang::String dumped = game().getString("dumped");
    // Destroying the app here keeps it from saving over the files the cases write next.
    EXPECT_EQ("", stop());

    struct Case
    {
        std::string settings;
        const char* expected; // settings.volume, settings.reached
    };
    // The outcomes are: plain text is read fully; bytecode is not run, so both values are nil; the
    // long loop and the endless loop are cut off after volume is set but before reached.
    const Case cases[] = {
        {"volume = 0.5\nreached = true\n", "0.5 true"},
        {std::string(dumped.c_str(), size_t(dumped.length())), "nil nil"},
        // 60 million instructions: far beyond what a saved table takes to build
        {"volume = 0.5\nfor i = 1, 2e7 do end\nreached = true\n", "0.5 nil"},
        {"volume = 0.5\nwhile true do end\n", "0.5 nil"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings);
        // This runs after the previous case's reset at 381, so that app's exit save lands before
        // this text is written, not on top of it.
        writeFile(appDataFile("settings.lua"), c.settings);
        start();
        EXPECT_EQ(c.expected, eval("tostring(settings.volume) .. ' ' .. tostring(settings.reached)"));
        // Limiting the saved files' chunk does not strip standard libraries such as os from the
        // game's own globals.
        EXPECT_EQ("table", eval("type(os)")); // the game's own globals are untouched
        m_app.reset();
    }
}

TEST_F(GameExit, AScriptErrorInAFrameStillSavesTheSettings)
{
    writeScript("gamelogic.lua", std::string(gametest::GAMELOGIC_LUA) +
                                     "function update() settings.beforeCrash = true; local t = nil; t.x = 1 end\n");
    start();
    // update runs the script's update, where indexing the nil t throws.
    EXPECT_THROW(m_app->update(nullptr, 0.02f), lua::LuaException);
    // The Lua stack is back to empty after the exception.
    EXPECT_EQ(0, lua_gettop(m_app->luaState()->lua()));
    EXPECT_EQ("", stop());
    const std::string saved = settingsFile();
    // The settings are still saved at exit, including what the failing frame set before its error.
    EXPECT_NE(std::string::npos, saved.find("beforeCrash = true")) << saved;
    EXPECT_NE(std::string::npos, saved.find("playtime = 1")) << saved;
}

TEST_F(GameExit, AFailingCalculatePlaytimeIsReportedAndTheSettingsSaved)
{
    writeScript("gamelogic.lua", std::string(gametest::GAMELOGIC_LUA) + "function calculatePlaytime() settings.x = 1; nope() end\n");
    start();
    const std::string out = stop();
    // The output starts with the prefix and names the missing function nope.
    EXPECT_EQ(0u, out.find("EXCEPTION: ")) << out;
    EXPECT_NE(std::string::npos, out.find("nope"));
    // No settings file existed before, so settings started empty. The saved file holds exactly
    // what the script set before failing.
    EXPECT_EQ("x = 1\n", settingsFile());
}

TEST_F(GameExit, WithoutASettingsTableTheSavedFileStays)
{
    writeFile(appDataFile("settings.lua"), "volume = 0.25\n");
    writeScript("gamelogic.lua", std::string(gametest::GAMELOGIC_LUA) + "function calculatePlaytime() settings = nil end\n");
    start();
    EXPECT_EQ("", stop());
    // With settings set to nil, nothing is written, and the earlier file stays byte for byte.
    EXPECT_EQ("volume = 0.25\n", settingsFile());
}

TEST_F(GameExit, AnUnwritableDirectoryIsReportedNotThrown)
{
    start();
    // The root path is moved after start, so the exit save aims at a directory that does not
    // exist.
    io::AppDataOutputStream::setRootPath(lang::String((m_root + "/missing/dir").c_str()));
    const std::string out = stop();
    EXPECT_EQ(0u, out.find("EXCEPTION: ")) << out;
    // Nothing is written in the old directory either.
    EXPECT_FALSE(std::filesystem::exists(appDataFile("settings.lua")));
}
