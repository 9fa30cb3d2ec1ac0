// The resource object "res" of a real game (no window): its method table, the registry's
// sprite names, and what the kinds without a loader yet answer.
#include "game_support.h"

#include "resource_files.h"

#include <game/CompoSprite>
#include <game/Resources>
#include <gr/Rect>

using gametest::GameFixture;
using namespace resfiles;

// Every test of this fixture and of GameSprites begins with the game already started, so "res" is
// present for eval and run.
class GameResources : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        start();
    }

    /** The error message of a Lua call that must fail ("" when it succeeds). */
    std::string errorOf(const std::string& call)
    {
        // On an error, pcall returns false and the message, and select(2, ...) picks the message;
        // on success the wrapped function returns nothing, so select yields nil and "or ''" turns
        // that into "".
        return eval("select(2, pcall(function() " + call + " end)) or ''");
    }
};

TEST_F(GameResources, ResHasEveryMethodOfItsTable)
{
    const char* const methods[] = {
        "setPath", "createSpriteSheet", "createCompoSpriteSet", "createBitmapFont", "createSystemFont",
        "createTextGroupSet", "createAudioOutput", "createAudioInput", "createAudio", "releaseSpriteSheet",
        "releaseCompoSpriteSet", "releaseFont", "releaseTextGroupSet", "loadLocale", "useLocale", "useFont",
        "drawSprite", "drawCompoSprite", "drawString", "setClipRect", "getString", "playAudio", "stopAudio",
        "stopAllAudio", "isAudioPlaying", "getSpriteBounds", "getSpritePivot", "getCompoSpriteBounds",
        "getCompoSpriteData", "getStringWidth", "getFontMaxAscending", "getFontMaxDescending", "getFontLeading",
        "getFontTracking", "getFontHeight", "getLocale", "startAudioOutput", "stopAudioOutput", "startAudioInput",
        "stopAudioInput", "setMasterVolume", "setTrackVolume", "getTrackVolume", "openURL"};
    // The Lua type of each listed member of res must be "function".
    for (const char* method : methods)
        EXPECT_EQ("function", eval(std::string("type(res.") + method + ")")) << method;
    // resources() gives the same object on every call.
    EXPECT_EQ(&m_app->resources(), &m_app->resources());
}

TEST_F(GameResources, KindsWithoutLoaderFailByNameAndTheRestIsNeutral)
{
    struct Case
    {
        const char* call;
        const char* error;
    };
    const Case failing[] = {
        {"res.createBitmapFont('fonts/big.font')", "Failed to open"},
        {"res.createTextGroupSet('localization/TEXTS_BASIC.texts')", "Failed to open"},
        {"res.createAudioOutput(3, 16, 44100)", "Unsupported count of channels while creating AudioOutput"},
        {"res.createAudio('audio/a.wav', 'a')", "no audio output has been created"},
        {"res.playAudio('a')", "Trying to play audio clip but no audio output has been created"},
        {"res.stopAllAudio()", "Trying to stop all audio clips but no audio output has been created"},
        {"res.getStringWidth('x')", "No font is set while trying to get string width"},
        {"res.drawString('TEXTS_BASIC', 'HELLO', 1, 2)", "No font is set while trying to draw string"},
    };
    // Each case passes if its message contains the expected text, so prefixes such as a script
    // location are allowed; errorOf is called a second time only to print the full message on
    // failure.
    for (const Case& c : failing)
        EXPECT_NE(std::string::npos, errorOf(c.call).find(c.error)) << c.call << ": " << errorOf(c.call);

    EXPECT_EQ("", errorOf("res.createSystemFont('Sans')"));
    // With no text group loaded, getString answers with the key it was given.
    EXPECT_EQ("HELLO", eval("res.getString('TEXTS_BASIC', 'HELLO')"));
    EXPECT_EQ("false", eval("res.isAudioPlaying('a')"));
    // The colon form passes res as an extra first argument and still answers false, so both call
    // styles are accepted.
    EXPECT_EQ("false", eval("res:isAudioPlaying(1)"));
    EXPECT_EQ("en_EN", eval("res.getLocale()"));
    // The clip rectangle's corners are truncated after adding the size.
    run("res.setClipRect(10.7, 20.2, 30.5, 40.9)");
    // Worked through: left 10.7 gives 10, top 20.2 gives 20, right 10.7 + 30.5 = 41.2 gives 41 and
    // bottom 20.2 + 40.9 = 61.1 gives 61, so the Rect holds corners, not a width and height.
    EXPECT_EQ(gr::Rect(10, 20, 41, 61), m_app->resources().getClipRect());
    run("res.useLocale('fi_FI')");
    EXPECT_EQ("fi_FI", eval("res.getLocale()"));
}

// ---- sprite sheets and composite sprites, from files written here ----

class GameSprites : public GameResources
{
protected:
    void SetUp() override
    {
        GameResources::SetUp();
        // writeData puts files under m_root/data; the images/sub directory lets a sheet be loaded
        // from a deeper path.
        std::filesystem::create_directories(m_root + "/data/images/sub");
    }

    void writeData(const std::string& name, const std::string& bytes) { writeFile(m_root + "/data/" + name, bytes); }

    game::Resources& res() { return m_app->resources(); }

    // Collects getSpriteBounds' several return values into a table joined by spaces, e.g. "30 20";
    // an unknown name gives "0 0".
    std::string bounds(const std::string& name) { return eval("table.concat({res.getSpriteBounds('" + name + "')}, ' ')"); }
    // Uses the colon form, unlike bounds, so both call forms get exercised.
    std::string pivot(const std::string& name) { return eval("table.concat({res:getSpritePivot('" + name + "')}, ' ')"); }
};

// Sheets are registered under their file name without directory or extension, "a" and "b" here, as
// getSpriteSheet and setName show.
TEST_F(GameSprites, SheetsRegisterTheirSpritesByNameAndTheNewestLoadWins)
{
    // A name given twice keeps its last record.
    writeData("images/a.sheet", sheetFile("a.png", {{"hero", 9, 9, 9, 9, 9, 9}, {"rock", 30, 0, 7, 9, 1, 2},
                                                    {"hero", 0, 0, 30, 20, 15, 10}}));
    writeData("images/sub/b.sheet", sheetFile("b.png", {{"hero", 0, 0, 40, 50, 4, 5}}));
    run("res.createSpriteSheet('images/a.sheet')");
    // The third record of a.sheet, not the first, decides "hero": 30 by 20 with pivot 15 10.
    EXPECT_EQ("30 20", bounds("hero"));
    EXPECT_EQ("15 10", pivot("hero"));
    EXPECT_EQ(eval("table.concat({res.getSpriteBounds('hero')}, ' ')"),
              eval("table.concat({res:getSpriteBounds('hero')}, ' ')"));
    EXPECT_EQ("0 0", bounds("nothing"));

    // Loading b moves "hero" to sheet b while "rock" still comes from a.
    run("res.createSpriteSheet('images/sub/b.sheet')");
    EXPECT_EQ("40 50", bounds("hero"));
    EXPECT_EQ("7 9", bounds("rock"));
    EXPECT_EQ("b", res().getSpriteEntry("hero").setName);
    // Releasing the first sheet takes the name with it, wherever it leads now.
    run("res.releaseSpriteSheet('a')");
    // Releasing a removes every name a registered, "hero" included, even though that name now
    // leads to b.
    EXPECT_EQ("0 0", bounds("hero"));
    EXPECT_EQ("0 0", bounds("rock"));
    EXPECT_EQ(nullptr, res().getSpriteSheet("a"));
    // A bare name releases the sheet that was loaded with a directory.
    run("res.releaseSpriteSheet('b.sheet')");
    // "b.sheet" loses its extension and finds the sheet loaded from images/sub.
    EXPECT_EQ(nullptr, res().getSpriteSheet("b"));
}

TEST_F(GameSprites, OnlyBooleanTrueReloadsAndAReloadDropsTheOldNames)
{
    writeData("images/a.sheet", sheetFile("a.png", {{"old", 0, 0, 1, 1, 0, 0}, {"kept", 0, 0, 2, 2, 0, 0}}));
    run("res.createSpriteSheet('images/a.sheet')");
    writeData("images/a.sheet", sheetFile("a.png", {{"kept", 0, 0, 3, 3, 0, 0}, {"new", 0, 0, 4, 4, 0, 0}}));
    // Without the boolean true as second argument (absent, false, the number 1 or the string
    // 'true'), an already loaded sheet is kept and the changed file is not read, so "kept" stays 2
    // by 2.
    for (const char* notReloading : {"", ", false", ", 1", ", 'true'"})
    {
        run(std::string("res.createSpriteSheet('images/a.sheet'") + notReloading + ")");
        EXPECT_EQ("2 2", bounds("kept")) << notReloading;
    }
    run("res.createSpriteSheet('images/a.sheet', true)");
    EXPECT_EQ("3 3", bounds("kept"));
    EXPECT_EQ("4 4", bounds("new"));
    // A reload replaces the sheet's names as a whole, so "old", absent from the new file,
    // disappears.
    EXPECT_EQ("0 0", bounds("old"));
}

TEST_F(GameSprites, CompositeBoundsPivotAndPartsFollowTheirSprites)
{
    writeData("images/a.sheet", sheetFile("a.png", {{"A", 0, 0, 30, 20, 15, 10}, {"B", 30, 0, 10, 10, 0, 0}}));
    // Both file versions must give the same composite; the extra entries of version 2 leave it
    // unchanged.
    for (int version : {1, 2})
    {
        writeData("images/hero.compo", compoFile({{"hero", {{"A", 0, 0}, {"B", 20, -30}}}}, version));
        // The sheet is loaded once and then kept; the composite set is reloaded with true so each
        // pass reads the rewritten file.
        run("res.createSpriteSheet('images/a.sheet') res.createCompoSpriteSet('images/hero.compo', true)");
        // Worked through: A at 0,0 with pivot 15,10 covers x -15..15 and y -10..10; B at 20,-30
        // with pivot 0,0 covers x 20..30 and y -30..-20; together x -15..30 is 45 wide and y
        // -30..10 is 40 high.
        EXPECT_EQ("45 40", bounds("hero")) << version;
        // The pivot is the distance from the union's top left corner (-15,-30) to the origin: 15
        // and 30.
        EXPECT_EQ("15 30", pivot("hero")) << version;
        // getCompoSpriteBounds answers left, top, right and bottom of that same union.
        EXPECT_EQ("-15 -30 30 10", eval("table.concat({res:getCompoSpriteBounds('hero')}, ' ')"));
        // Each part comes back as a table of sprite name, x and y, in file order.
        EXPECT_EQ("A 0 0, B 20 -30", eval("(function() local t = {} for _, p in ipairs(res.getCompoSpriteData('hero')) "
                                           "do t[#t + 1] = table.concat(p, ' ') end return table.concat(t, ', ') end)()"));
    }
    // "hero" is registered only as a composite, yet getSpriteBounds above answered for it.
    EXPECT_EQ(nullptr, res().getSprite("hero"));
    EXPECT_NE(nullptr, res().getCompoSprite("hero"));
    // A plain sprite's name gives an empty parts table rather than an error.
    EXPECT_EQ("0", eval("#res.getCompoSpriteData('A')"));
}

TEST_F(GameSprites, ACompositeSetNeedsItsSheetLoadedFirst)
{
    writeData("images/hero.compo", compoFile({{"hero", {{"A", 0, 0}}}}));
    // Every part's sprite must already be registered; the failed load leaves no set named "hero".
    EXPECT_NE(std::string::npos,
              errorOf("res.createCompoSpriteSet('images/hero.compo')").find("Sprite \"A\" not loaded while loading "));
    EXPECT_EQ(nullptr, res().getCompoSpriteSet("hero"));
}

// Composites hold the sheets of their parts: releasing or reloading a sheet under a composite
// leaves it drawable (the sanitizer build sees any use of a freed sprite).
TEST_F(GameSprites, CompositesOutliveTheReleaseAndReloadOfTheirSheets)
{
    // The composite keeps working through pointers into the sheet after the registry lets go of
    // it.
    writeData("images/a.sheet", sheetFile("a.png", {{"A", 0, 0, 30, 20, 15, 10}}));
    writeData("images/hero.compo", compoFile({{"hero", {{"A", 0, 0}}}}));
    run("res.createSpriteSheet('images/a.sheet') res.createCompoSpriteSet('images/hero.compo')");
    // The raw pointer is kept across the release and the reloads below.
    game::CompoSprite* hero = res().getCompoSprite("hero");
    run("res.releaseSpriteSheet('a')");
    // Width 30 is still read through the part after sheet a was released.
    EXPECT_EQ(30, hero->getPart(0).sprite->getWidth());
    // drawSprite also accepts a composite's name, and drawCompoSprite takes alignment names as
    // well.
    run("res.drawSprite('hero', 10, 10) res:drawCompoSprite('hero', 10, 10, 'BOTTOM', 'RIGHT')");
    writeData("images/a.sheet", sheetFile("a.png", {{"A", 0, 0, 8, 8, 0, 0}}));
    // Two forced reloads replace the sheet twice, yet the composite keeps the A it was built with,
    // so its bounds stay 30 20 rather than those of the new 8 by 8 sprite.
    run("res.createSpriteSheet('images/a.sheet', true) res.createSpriteSheet('images/a.sheet', true)");
    run("res.drawSprite('hero', 10, 10)");
    EXPECT_EQ("30 20", bounds("hero"));
    run("res.releaseCompoSpriteSet('hero')");
    // Releasing the set removes the composite's name from the registry.
    EXPECT_EQ("0 0", bounds("hero"));
}

TEST_F(GameSprites, AFailedLoadLeavesTheRegistryAsItWas)
{
    writeData("images/a.sheet", sheetFile("a.png", {{"A", 0, 0, 30, 20, 15, 10}}));
    run("res.createSpriteSheet('images/a.sheet')");
    // The SPRT chunk states a size one byte short of its data, so the forced reload fails.
    writeData("images/a.sheet", container(chunk("SPRT", Bytes().u16(1).raw(sheetBody("a.png", {{"B", 0, 0, 1, 1, 0, 0}})).s, -1)));
    EXPECT_NE("", errorOf("res.createSpriteSheet('images/a.sheet', true)"));
    // After the failure, "A" keeps its old bounds and "B" was never registered: a reload takes
    // effect only when the whole file is read.
    EXPECT_EQ("30 20", bounds("A"));
    EXPECT_EQ("0 0", bounds("B"));
    // A missing file also fails and registers no sheet.
    EXPECT_NE("", errorOf("res.createSpriteSheet('images/missing.sheet')"));
    EXPECT_EQ(nullptr, res().getSpriteSheet("missing"));
}

// The game API goes first at shutdown: its last script call still finds "res" working.
TEST_F(GameFixture, ResStillWorksInTheScriptsLastCall)
{
    // calculatePlaytime is appended so that the last script call writes the locale into settings;
    // it can reach settings.lua only if res still answers then.
    writeScript("gamelogic.lua", std::string(gametest::GAMELOGIC_LUA) +
                                     "function calculatePlaytime() settings.lastLocale = res.getLocale() end\n");
    start();
    // Destroying the app runs its shutdown, which calls calculatePlaytime and writes settings.lua.
    m_app.reset();
    EXPECT_NE(std::string::npos, readFile(appDataFile("settings.lua")).find("en_EN"));
}
