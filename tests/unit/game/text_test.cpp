// Texts in a real game (no window): clipText wrapping with the current font, and the
// language chosen at start-up from the texts the scripts loaded.
#include "../text/TextFileBuilder.h"
#include "game_support.h"

#include <game/Resources>
#include <pf/Locale>

using gametest::GameFixture;
using namespace texttest;

namespace
{

// Every glyph 10 pixels wide: lowercase letters, space and hyphen; tracking 0.
std::string evenFont()
{
    std::string glyphs;
    int count = 0;
    for (unsigned code = 'a'; code <= 'z'; ++code, ++count)
        glyphs += u16(code) + u16(0) + u16(0) + u16(10) + u16(10) + u16(8);
    for (unsigned code : {unsigned(' '), unsigned('-')})
    {
        glyphs += u16(code) + u16(0) + u16(0) + u16(10) + u16(10) + u16(8);
        ++count;
    }
    return zelq(chunk("FONT", u16(1) + utf("even.png") + u16(0) + u16(0) + u16(unsigned(count)) + glyphs));
}

class GameTexts : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        std::filesystem::create_directories(m_root + "/data/fonts");
        writeFile(m_root + "/data/fonts/even.font", evenFont());
    }

    /** The lines of clipText joined by '|', then the widest line's width. */
    std::string clip(const std::string& text, int maxWidth)
    {
        run("clipText('NO_SET', '" + text + "', " + std::to_string(maxWidth) + ")");
        return eval("table.concat(clippedText.lines, '|') .. ' ' .. clippedText.widestLine");
    }
};

} // namespace

TEST_F(GameTexts, ClipTextBreaksAtSpacesHyphensAndLineFeedsBelowTheWidth)
{
    start();
    EXPECT_NE(std::string::npos, eval("select(2, pcall(clipText, 'T', 'ab cd', 35))").find("No font is set"));
    run("res.createBitmapFont('fonts/even.font') res.useFont('even')");
    struct Case
    {
        const char* text;
        int width;
        const char* lines;
    } cases[] = {
        {"ab cd", 35, "ab|cd 20"},
        {"ab  cd", 35, "ab|cd 20"},              // the spaces at the break belong to no line
        {"ab cd", 50, "ab|cd 20"},               // a line must stay below the width
        {"ab cd", 51, "ab cd 50"},
        {"abcdefgh", 35, "abc|def|gh 30"},       // a word wider than the limit is cut
        {"ab\\ncd", 100, "ab|cd 20"},
        {"ab\\n", 100, "ab| 20"},                // a line feed always gives a second line
        {"ab\\n  cd", 100, "ab|  cd 40"},        // leading spaces after a line feed stay
        {"ab-cd ef", 45, "ab-|cd|ef 30"},        // a hyphen stays on its line
        {"abc", 5, "a|b|c 10"},                  // narrower than a character: one per line
        {"ab   ", 100, "ab 20"},                 // trailing spaces dropped
        {"ab\\226\\128\\139cd", 35, "ab|cd 20"}, // a zero-width space breaks too
        {"", 100, " 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lines, clip(c.text, c.width)) << c.text << " in " << c.width;
}

TEST_F(GameTexts, TheLanguageIsThePreferredOneWhenTheTextsHaveIt)
{
    // The preferred language of this process, as the platform reports it.
    const lang::String preferred = pf::Locale().preferredLanguages()[0];
    struct Case
    {
        std::vector<std::string> languages;
        std::string chosen;
    } cases[] = {
        {{"de_XX", preferred.c_str(), "en_EN"}, preferred.c_str()},
        {{"de_XX", "en_EN"}, "en_EN"},
        {{"de_XX", "sv_XX"}, "de_XX"}, // no English: the first language
        {{"ALL", "sv_XX"}, "sv_XX"},   // "ALL" is no language: skipped, never loaded by itself
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chosen);
        writeScript("gamelogic.lua", std::string(gametest::GAMELOGIC_LUA) +
                                         "function createStartUpAssets() "
                                         "res.createTextGroupSet('localization/TEXTS_BASIC.texts') end\n");
        std::filesystem::create_directories(m_root + "/data/localization");
        std::string ldat = u16(unsigned(c.languages.size()));
        std::string groups;
        for (const std::string& language : c.languages)
        {
            ldat += utf(language);
            groups += chunk("TXGP", texts({"hello in " + language}));
        }
        writeFile(m_root + "/data/localization/TEXTS_BASIC.texts",
                  zelq(chunk("TEXT", u16(1) + chunk("LDAT", ldat) + chunk("LIDS", strings({"HELLO"})) + groups)));
        start();
        EXPECT_EQ(c.chosen, eval("res.getLocale()"));
        EXPECT_EQ("hello in " + c.chosen, eval("res.getString('TEXTS_BASIC', 'HELLO')"));
        m_app.reset();
    }
}
