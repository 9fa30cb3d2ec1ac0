// The demo game of data/ on the real host (no window: the scripts lay out for 800x480), played
// through the inputs a player gives: the primary touch, Back and Menu.
#include "../game/game_support.h"

#include <framework/KeyCode>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// 800x480 at zoom 1: 24 pixels per world unit, the view's top-left at world (1, 0.5); the
// launcher holds the shot at world (6, 14.8).
const float LAUNCHER_X = (6 - 1) * 24;
const float LAUNCHER_Y = (14.8f - 0.5f) * 24;
// The centre of the first level's card on the title screen; the next ones follow every 180.
const float LEVEL1_X = 220, LEVEL1_Y = 260;
// The result panel's buttons: menu and retry centred under the panel, or menu, retry and next.
const float RESULT_Y = 340, RESULT_RETRY_X = 475, RESULT_NEXT_X = 550;

class DemoGame : public gametest::GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        m_os.dataDir = ZELQ_SOURCE_DIR "/data";
    }

    void press(float x, float y)
    {
        m_app->pointerMoved(int(x), int(y));
        m_app->keyDown(framework::KEY_LBUTTON);
        m_app->setKeyDown(framework::KEY_LBUTTON, true);
        frames(2);
    }

    void moveTo(float x, float y)
    {
        m_app->pointerMoved(int(x), int(y));
        frames(2);
    }

    void release()
    {
        m_app->keyUp(framework::KEY_LBUTTON);
        m_app->setKeyDown(framework::KEY_LBUTTON, false);
        frames(2);
    }

    void tap(float x, float y)
    {
        press(x, y);
        release();
    }

    void key(int code)
    {
        m_app->keyDown(code);
        m_app->keyUp(code);
        frames(1);
    }

    /** Runs frames of 0.02 s until the Lua condition holds; false when it did not within seconds. */
    bool framesUntil(const std::string& condition, float seconds)
    {
        for (int i = 0; i < int(seconds * 50) && eval(condition) != "true"; ++i)
            frames(1, 0.02f);
        return eval(condition) == "true";
    }

    /** From the title screen into level index, until it is ready for the first shot. */
    void playLevel(int index)
    {
        frames(1);
        ASSERT_EQ("title", eval("game.state"));
        tap(LEVEL1_X + float(index - 1) * 180, LEVEL1_Y);
        ASSERT_EQ("play", eval("game.state")) << eval("tostring(game.error)");
        ASSERT_TRUE(framesUntil("game.phase == 'aim'", 5));
    }

    /** Pulls the launcher back by (dx, dy) pixels, lets go, and waits for the shot's end. */
    void shoot(float dx, float dy)
    {
        press(LAUNCHER_X, LAUNCHER_Y);
        moveTo(LAUNCHER_X + dx / 2, LAUNCHER_Y + dy / 2);
        moveTo(LAUNCHER_X + dx, LAUNCHER_Y + dy);
        release();
        ASSERT_EQ("flight", eval("game.phase"));
        ASSERT_TRUE(framesUntil("game.phase == 'aim' or game.state ~= 'play'", 30));
    }

    float number(const std::string& expression) { return std::stof(eval(expression)); }
    std::string score() { return eval("scoreTable.blocks.score + scoreTable.bonus.score"); }
};

std::vector<std::string> levelFiles()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ZELQ_SOURCE_DIR "/data/levels"))
        if (entry.path().extension() == ".lua")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Every level file: in the game's level list, read through the host's level loading, its world
// built without a script error, and standing still until the first shot.
TEST_F(DemoGame, EveryLevelFileLoadsBuildsAndStandsStill)
{
    const std::vector<std::string> files = levelFiles();
    ASSERT_GE(files.size(), 3u);
    for (const std::string& name : files)
    {
        SCOPED_TRACE(name);
        start();
        const std::string index =
            eval("(function() for i, e in ipairs(levelList) do if e.name == '" + name + "' then return i end end end)()");
        ASSERT_NE("nil", index) << "not in levelList";
        playLevel(std::stoi(index));
        EXPECT_EQ("nil", eval("game.error"));
        EXPECT_EQ("true", eval("loadedObjects == game.level"));
        run("count = function(t) local n = 0 for _ in pairs(t or {}) do n = n + 1 end return n end");
        EXPECT_EQ(eval("count(game.level.world) + 1"), eval("count(objects.world)")); // and the ground
        EXPECT_EQ(eval("count(game.level.joints)"), eval("count(objects.joints)"));
        EXPECT_GT(number("game.targetsLeft"), 0);
        // Nothing fell, broke or scored while the towers came to rest.
        run("moved = {} for n, e in pairs(game.level.world) do local t = objects.world[n] "
            "if not t or math.abs(t.x - e.x) + math.abs(t.y - e.y) > 0.1 then table.insert(moved, n) end end");
        EXPECT_EQ("", eval("table.concat(moved, ' ')"));
        EXPECT_EQ("false", eval("hasAwakeObjects"));
        EXPECT_EQ("0 0", eval("game.blocksHit") + " " + score());
        m_app.reset();
        std::filesystem::remove(appDataFile("settings.lua"));
    }
}

// A shot pulled from the launcher flies, breaks blocks, and the score and the saved record grow.
TEST_F(DemoGame, AShotFromTheLauncherBreaksBlocksAndScores)
{
    start();
    playLevel(1);
    EXPECT_EQ("3", eval("game.shotsLeft"));
    shoot(-60, 24);
    EXPECT_EQ("play 2", eval("game.state .. ' ' .. game.shotsLeft"));
    EXPECT_GT(number("game.blocksHit"), 0);
    EXPECT_GT(number("game.blocksBroken"), 0);
    EXPECT_GT(std::stof(score()), 0);

    // Saved after the shot: the player's totals and the level's record so far.
    const std::string saved = readFile(appDataFile("settings.lua"));
    EXPECT_NE(std::string::npos, saved.find("lastLevel = \"level1\"")) << saved;
    run("saved = {} local f = loadfile('" + appDataFile("settings.lua") + "') setfenv(f, saved) f()");
    EXPECT_EQ("level1 1 1", eval("saved.lastRun.level .. ' ' .. saved.lastRun.shots .. ' ' .. saved.stats.shots"));
    EXPECT_EQ(score(), eval("saved.lastRun.score"));
    EXPECT_EQ(eval("game.blocksHit"), eval("saved.lastRun.blocksHit"));

    // A pull too short to count is let go without a shot.
    press(LAUNCHER_X, LAUNCHER_Y);
    moveTo(LAUNCHER_X - 4, LAUNCHER_Y);
    release();
    EXPECT_EQ("aim 2", eval("game.phase .. ' ' .. game.shotsLeft"));
}

// Out of shots with targets standing loses (no high score); every target gone wins, saves the
// high score and offers the next level; Back leads to the title and from there out.
TEST_F(DemoGame, LevelsAreLostAndWonAndBackLeavesThem)
{
    start();
    playLevel(1);
    for (int i = 0; i < 3; ++i)
        shoot(60, 0); // backwards, out of the level
    EXPECT_EQ("lost 0", eval("game.state .. ' ' .. game.blocksHit"));
    EXPECT_FALSE(std::filesystem::exists(appDataFile("highscores.lua")));

    tap(RESULT_RETRY_X, RESULT_Y);
    ASSERT_EQ("play", eval("game.state"));
    ASSERT_TRUE(framesUntil("game.phase == 'aim'", 5));
    // The targets leave the level: knocked out like broken ones.
    run("for n, t in pairs(objects.world) do if t.isTarget then setSleeping(n, false) setPosition(n, -20, 5) end end");
    ASSERT_TRUE(framesUntil("game.state ~= 'play'", 10));
    EXPECT_EQ("won 0", eval("game.state .. ' ' .. game.targetsLeft"));
    const std::string best = score();
    EXPECT_EQ("29000", best); // four targets and three shots left
    EXPECT_EQ("level1 = " + best + "\n", readFile(appDataFile("highscores.lua")));

    tap(RESULT_NEXT_X, RESULT_Y);
    EXPECT_EQ("play 2", eval("game.state .. ' ' .. game.levelIndex"));
    // Two fingers spreading zoom in, up to twice the level's scale of 1.2; Menu shows the
    // overview.
    m_app->touchBegan(framework::TouchEvent(1, 300, 200));
    m_app->touchBegan(framework::TouchEvent(2, 340, 200));
    frames(1);
    m_app->touchMoved(framework::TouchEvent(2, 400, 200));
    frames(10);
    EXPECT_EQ("2.4", eval("zoomLevel"));
    m_app->touchEnded(framework::TouchEvent(2, 400, 200));
    m_app->touchEnded(framework::TouchEvent(1, 300, 200));
    key(framework::KEY_MENU);
    EXPECT_EQ("0.72", eval("zoomLevel"));
    key(framework::KEY_BACK);
    EXPECT_EQ("title", eval("game.state"));
    EXPECT_FALSE(m_app->quitRequested());
    key(framework::KEY_BACK);
    EXPECT_TRUE(m_app->quitRequested());
}

// The sound switch on the title screen is kept in the settings; messages for the player show
// until OK; a game that ended in a level starts there again.
TEST_F(DemoGame, TitleScreenMessagesAndResuming)
{
    start();
    frames(1);
    run("showAlertBox('LEVEL 9', 'NOT THERE')"); // no native box here: the game shows its own
    frames(1);
    EXPECT_EQ("LEVEL 9", eval("game.popup.title"));
    tap(LEVEL1_X, LEVEL1_Y); // the message is in front
    EXPECT_EQ("title", eval("game.state"));
    tap(400, 322);
    EXPECT_EQ("nil", eval("game.popup"));

    EXPECT_EQ("true", eval("settings.audioEnabled"));
    tap(400, 396); // the sound button
    EXPECT_EQ("false", eval("settings.audioEnabled"));
    EXPECT_NE(std::string::npos, readFile(appDataFile("settings.lua")).find("audioEnabled = false"));
    tap(LEVEL1_X + 180, LEVEL1_Y);
    m_app.reset(); // the program ends in level 2

    start();
    frames(1);
    EXPECT_EQ("play 2 false", eval("game.state .. ' ' .. game.levelIndex .. ' ' .. tostring(settings.audioEnabled)"));
    key(framework::KEY_BACK);
    m_app.reset(); // ends on the title

    start();
    frames(1);
    EXPECT_EQ("title", eval("game.state"));
}
