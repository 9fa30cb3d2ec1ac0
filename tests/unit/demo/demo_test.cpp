// The demo game of data/ on the real host (no window: the scripts lay out for 800x480), played
// through the inputs a player gives: the primary touch, Back and Menu.
#include "../game/game_support.h"

#include "LevelKey.h"
#include <framework/KeyCode>
#include <net/LevelCipher>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// The centre of the first card on a page of the title screen; the next ones follow every 180.
// Three cards to a page: the levels, then the daily level and the editor.
const float LEVEL1_X = 220, LEVEL1_Y = 260;
const int CARDS_PER_PAGE = 3;
// The title screen's arrow to the next page.
const float NEXT_PAGE_X = 740, NEXT_PAGE_Y = 260;
// The result panel's buttons: menu and retry centred under the panel, or menu, retry and next.
const float RESULT_Y = 340, RESULT_RETRY_X = 482, RESULT_NEXT_X = 564;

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

    /** Touches card number k (counted over all pages) on the title screen, turning pages to it. */
    void tapCard(int k)
    {
        frames(1);
        for (int page = 1; page < (k - 1) / CARDS_PER_PAGE + 1; ++page)
            tap(NEXT_PAGE_X, NEXT_PAGE_Y);
        tap(LEVEL1_X + float((k - 1) % CARDS_PER_PAGE) * 180, LEVEL1_Y);
    }

    /** From the title screen into level index, until it is ready for the first shot and the
        view has come to the launcher. */
    void playLevel(int index)
    {
        frames(1);
        ASSERT_EQ("title", eval("game.state"));
        tapCard(index);
        ASSERT_EQ("play", eval("game.state")) << eval("tostring(game.error)");
        ASSERT_TRUE(framesUntil("game.phase == 'aim'", 5));
        ASSERT_TRUE(framesUntil("math.abs(require('view').camera.x - require('view').camera.targetX) < 0.01", 5));
    }

    /** Pulls the launcher back by (dx, dy) world units, lets go, and waits for the shot's end. */
    void shoot(float dx, float dy)
    {
        // Where the view shows the launcher, and its pixels per world unit.
        const float x = number("(require('view').toScreen(require('launcher').point()))");
        const float y = number("select(2, require('view').toScreen(require('launcher').point()))");
        const float unit = number("20 * require('view').camera.scale");
        dx *= unit;
        dy *= unit;
        press(x, y);
        moveTo(x + dx / 2, y + dy / 2);
        moveTo(x + dx, y + dy);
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
        if (entry.path().extension() == ".lua" && entry.path().stem() != "custom") // the editor's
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
    ASSERT_GE(files.size(), 7u); // six levels and the bonus level
    for (const std::string& name : files)
    {
        SCOPED_TRACE(name);
        start();
        const std::string index =
            eval("(function() for i, e in ipairs(levelList) do if e.name == '" + name + "' then return i end end end)()");
        ASSERT_NE("nil", index) << "not in levelList";
        run("settings.bonusUnlocked = true");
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
    shoot(-2.5f, 0.8f);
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
    ASSERT_TRUE(framesUntil("math.abs(require('view').camera.x - require('view').camera.targetX) < 0.01", 5));
    const float x = number("(require('view').toScreen(require('launcher').point()))");
    const float y = number("select(2, require('view').toScreen(require('launcher').point()))");
    press(x, y);
    moveTo(x - 4, y);
    release();
    EXPECT_EQ("aim 2", eval("game.phase .. ' ' .. game.shotsLeft"));
}

// Out of shots with targets standing loses (no high score, and the title screen's card says the
// level was played but not cleared, also after a restart); every target gone wins, saves the
// high score and offers the next level; Back leads to the title and from there out.
TEST_F(DemoGame, LevelsAreLostAndWonAndBackLeavesThem)
{
    // The texts the title screen's cards show (their second line), as drawn in a frame.
    const std::string cardTexts =
        "(function() local texts, l = {}, require('layout') local textIn = l.textIn "
        "l.textIn = function(text, ...) texts[#texts + 1] = text return textIn(text, ...) end "
        "frame() l.textIn = textIn return table.concat(texts, '|', 1, 6) end)()";
    start();
    playLevel(1);
    for (int i = 0; i < 3; ++i)
        shoot(2.5f, 0); // backwards, out of the level
    EXPECT_EQ("lost 0", eval("game.state .. ' ' .. game.blocksHit"));
    EXPECT_FALSE(std::filesystem::exists(appDataFile("highscores.lua")));
    for (int restart = 0; restart < 2; ++restart)
    {
        SCOPED_TRACE(restart);
        if (restart)
        {
            m_app.reset();
            start();
            frames(1);
        }
        else
        {
            key(framework::KEY_BACK);
        }
        ASSERT_EQ("title", eval("game.state"));
        run("frame = function() update(0.02) end");
        EXPECT_EQ("FIRST STEPS|NOT CLEARED|STONE KEEP|NOT PLAYED|THE GALLOWS|NOT PLAYED", eval(cardTexts));
    }
    playLevel(1);
    for (int i = 0; i < 3; ++i)
        shoot(2.5f, 0);
    ASSERT_EQ("lost", eval("game.state"));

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
    // Two fingers spreading zoom in, up to twice the scale that frames the level; Menu shows
    // the overview.
    m_app->touchBegan(framework::TouchEvent(1, 300, 200));
    m_app->touchBegan(framework::TouchEvent(2, 340, 200));
    frames(1);
    m_app->touchMoved(framework::TouchEvent(2, 400, 200));
    frames(10);
    EXPECT_EQ("2", eval("zoomLevel / require('view').camera.base"));
    m_app->touchEnded(framework::TouchEvent(2, 400, 200));
    m_app->touchEnded(framework::TouchEvent(1, 300, 200));
    key(framework::KEY_MENU);
    EXPECT_EQ("0.6", eval("zoomLevel / require('view').camera.base"));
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
    tap(280, 394); // the sound button
    EXPECT_EQ("false", eval("settings.audioEnabled"));
    EXPECT_NE(std::string::npos, readFile(appDataFile("settings.lua")).find("audioEnabled = false"));

    // The language button goes through the texts' languages; the choice is kept.
    const std::string first = eval("res.getLocale()");
    tap(520, 394);
    const std::string chosen = eval("res.getLocale()");
    EXPECT_NE(first, chosen);
    EXPECT_EQ(chosen, eval("settings.language"));
    EXPECT_EQ(chosen == "fi_FI" ? "ÄÄNI POIS" : chosen == "de_DE" ? "TON AUS" : "SOUND OFF",
              eval("res.getString('TEXTS_BASIC', 'SOUND_OFF')"));
    tap(LEVEL1_X + 180, LEVEL1_Y);
    m_app.reset(); // the program ends in level 2

    start();
    frames(1);
    EXPECT_EQ("play 2 false " + chosen,
              eval("game.state .. ' ' .. game.levelIndex .. ' ' .. tostring(settings.audioEnabled) .. ' ' .. "
                   "res.getLocale()"));
    key(framework::KEY_BACK);
    m_app.reset(); // ends on the title

    start();
    frames(1);
    EXPECT_EQ("title", eval("game.state"));
}

// The bonus level stays locked until an NFC identifier arrives on the title screen; each
// identifier opens it once (saved with the settings), and identifiers during play are ignored.
TEST_F(DemoGame, AnNfcIdentifierOpensTheBonusLevel)
{
    start();
    const int bonus = std::stoi(eval("(function() for i, e in ipairs(levelList) do if e.bonus then return i end end end)()"));
    tapCard(bonus);
    EXPECT_EQ("title LOCKED", eval("game.state .. ' ' .. game.popup.title"));
    tap(400, 322);
    EXPECT_EQ("nil", eval("game.popup"));

    game().nfcIdentifierReceived("04:A2:19:7C:33:5E:80");
    EXPECT_EQ("BONUS LEVEL OPEN", eval("game.popup.title"));
    EXPECT_NE(std::string::npos, readFile(appDataFile("settings.lua")).find("bonusUnlocked = true"));
    EXPECT_NE(std::string::npos, readFile(appDataFile("settings.lua")).find("\"04:A2:19:7C:33:5E:80\""));
    tap(400, 322);
    frames(100); // the unlock has been shown
    game().nfcIdentifierReceived("04:A2:19:7C:33:5E:80");
    EXPECT_EQ("TAG USED BEFORE", eval("game.popup.title"));
    tap(400, 322);
    frames(100);

    m_app.reset(); // kept over a restart: the title opens on the first page, the bonus plays
    start();
    playLevel(bonus);
    EXPECT_EQ("bonus", eval("game.levelName"));
    game().nfcIdentifierReceived("120034005600"); // another game, during play: not taken
    EXPECT_EQ("nil 1", eval("tostring(game.popup) .. ' ' .. #settings.NFC"));
}

// Without a level server the daily level's card says so and touching it explains why; with a
// server that does not answer the game waits for it (Back gives up), then says there is no
// daily level, and the title screen stays usable; the day's level cached from the server plays.
TEST_F(DemoGame, TheDailyLevelNeedsItsServer)
{
    const char* const servers[] = {"nil", "'http://127.0.0.1:9/daily?'"}; // 9: nothing listens
    for (const char* server : servers)
    {
        SCOPED_TRACE(server);
        start();
        frames(1);
        run(std::string("settings.levelURLbase = ") + server);
        const int daily = std::stoi(eval("#levelList + 1"));
        tapCard(daily);
        EXPECT_TRUE(framesUntil("game.state == 'title' and game.popup ~= nil", 30)) << eval("game.state");
        EXPECT_EQ("NO DAILY LEVEL", eval("game.popup and game.popup.title"));
        if (std::string(server) == "nil")
        {
            EXPECT_EQ("NO LEVEL SERVER IS SET", eval("game.popup.text"));
        }
        tap(400, 322);
        playLevel(1); // the first page again, where the level left is
        EXPECT_EQ("level1", eval("game.levelName"));
        key(framework::KEY_BACK); // not to be resumed
        m_app.reset();
    }

    // The day's level as the host cached it from the server (encrypted): it is played.
    start();
    frames(1);
    const std::string text = readFile(ZELQ_SOURCE_DIR "/data/levels/level2.lua");
    lang::Array<uint8_t> levelKey, body;
    buildLevelKey(levelKey);
    net::LevelCipher::encrypt(levelKey.begin(), text.data(), int(text.size()), body);
    writeFile(appDataFile(eval("os.date('%Y-%m-%d')") + ".lua"),
              std::string(reinterpret_cast<const char*>(body.begin()), size_t(body.size())));
    run("settings.levelURLbase = 'http://127.0.0.1:9/daily?'");
    tapCard(std::stoi(eval("#levelList + 1")));
    ASSERT_EQ("play daily", eval("game.state .. ' ' .. game.levelName")) << eval("tostring(game.popup and game.popup.text)");
    EXPECT_EQ("DAILY LEVEL", eval("res.getString('TEXTS_BASIC', game.entry.title)"));
    ASSERT_TRUE(framesUntil("game.phase == 'aim'", 5));
    EXPECT_EQ("4", eval("game.shotsLeft")); // level 2's
}

// The editor: blocks placed by touch, dragged, turned and removed, saved as levels/custom.lua
// (in a copy of the game's data: the level goes into the data folder) and played from there;
// the editor opens on the saved level again.
TEST_F(DemoGame, TheEditorBuildsSavesAndPlaysALevel)
{
    std::filesystem::remove_all(m_root + "/data");
    std::filesystem::copy(ZELQ_SOURCE_DIR "/data", m_root + "/data", std::filesystem::copy_options::recursive);
    std::filesystem::remove(m_root + "/data/levels/custom.lua");
    m_os.dataDir = m_root + "/data";
    // The editor's view: 24 pixels per world unit, its top-left at world (2, 0.5).
    auto at = [](float x, float y) { return std::pair<float, float>((x - 2) * 24, (y - 0.5f) * 24); };
    const float TOOL_Y = 30, KIND_X = 152, ROTATE_X = 314, DELETE_X = 446, SAVE_X = 578, PLAY_X = 710;

    start();
    tapCard(std::stoi(eval("#levelList + 2")));
    ASSERT_EQ("editor", eval("game.state"));
    // The block button runs through the block definitions.
    auto choose = [&](const std::string& kind) {
        for (int i = 0; i < 20 && eval("editor.kinds[editor.kind]") != kind; ++i)
            tap(KIND_X, TOOL_Y);
        ASSERT_EQ(kind, eval("editor.kinds[editor.kind]"));
    };
    choose("light_pane");
    auto [x1, y1] = at(20, 17);
    tap(x1, y1); // a pane stands on the ground
    EXPECT_EQ("20 -1", eval("objects.world.block1.x .. ' ' .. objects.world.block1.y"));
    choose("target_small");
    auto [x2, y2] = at(24, 16);
    press(x2, y2); // a target, dragged down: it stops on the ground
    moveTo(x2, y2 + 48);
    release();
    EXPECT_EQ("24 -0.6", eval("objects.world.block2.x .. ' ' .. objects.world.block2.y"));
    press(x1, y1); // the pane, picked up and moved one unit right, then turned
    moveTo(x1 + 24, y1);
    release();
    tap(ROTATE_X, TOOL_Y);
    EXPECT_EQ("21 0.262", eval("objects.world.block1.x .. ' ' .. string.format('%.3f', getAngle('block1'))"));
    auto [x3, y3] = at(28, 10);
    tap(x3, y3); // one too many, removed
    EXPECT_EQ("block3", eval("editor.selected"));
    tap(DELETE_X, TOOL_Y);
    EXPECT_EQ("nil nil", eval("tostring(objects.world.block3) .. ' ' .. tostring(editor.selected)"));

    tap(SAVE_X, TOOL_Y);
    run("custom = {} local f = assert(loadfile('" + m_root + "/data/levels/custom.lua')) setfenv(f, custom) f()");
    EXPECT_EQ("light_pane 21 -1 0.262 | target_small 24 -0.6",
              eval("custom.world.block1.definition .. ' ' .. custom.world.block1.x .. ' ' .. custom.world.block1.y "
                   ".. ' ' .. string.format('%.3f', custom.world.block1.angle) .. ' | ' .. "
                   "custom.world.block2.definition .. ' ' .. custom.world.block2.x .. ' ' .. custom.world.block2.y"));
    EXPECT_EQ("nil", eval("custom.world.block3"));

    tap(PLAY_X, TOOL_Y);
    ASSERT_EQ("play custom", eval("game.state .. ' ' .. game.levelName")) << eval("tostring(game.error)");
    EXPECT_EQ("1", eval("game.targetsLeft"));
    key(framework::KEY_BACK);
    tapCard(std::stoi(eval("#levelList + 2")));
    EXPECT_EQ("editor light_pane target_small", eval("game.state .. ' ' .. objects.world.block1.definition .. ' ' .. "
                                                     "objects.world.block2.definition"));
}
