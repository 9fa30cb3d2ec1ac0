// Fonts and texts of the registry (without a context: measuring, metrics and texts; drawing is
// tested in real frames by the text_drawing shell test), with hand-made fonts of known glyphs.
#include "TextFileBuilder.h"
#include <game/BitmapFont>
#include <game/Resources>
#include <game/TextGroupSet>
#include <io/IOException>
#include <lang/Exception>

#include <functional>

using namespace texttest;

namespace
{

std::string glyph(unsigned code, int w, int h, int baseline)
{
    return u16(code) + u16(0) + u16(0) + u16(unsigned(w)) + u16(unsigned(h)) + u16(unsigned(baseline));
}

// A: 10 wide, 20 high, baseline 15; B: 12 wide, 16 high, baseline 16; the Cyrillic Ж and
// the musical G clef (outside the basic plane: two code units, each its own glyph) 7 wide.
std::string fontFile(int tracking)
{
    return zelq(chunk("FONT", u16(1) + utf("none.png") + u16(1) + u16(unsigned(tracking) & 0xFFFF) + u16(5) +
                                  glyph('A', 10, 20, 15) + glyph('B', 12, 16, 16) + glyph(0x0416, 7, 10, 10) +
                                  glyph(0xD834, 7, 10, 10) + glyph(0xDD1E, 7, 10, 10)));
}

class RegistryTexts : public ::testing::Test
{
protected:
    TempDir dir;
    game::Resources res{nullptr};

    void SetUp() override
    {
        res.setPath(dir.path().c_str());
        writeFile(dir / "fonts/ab.font", fontFile(2));
        writeFile(dir / "fonts/wide.font", fontFile(5));
        const std::string text = u16(1) + chunk("LDAT", strings({"en_EN", "fi_FI", "sv_SE"})) +
                                 chunk("LIDS", strings({"HELLO"})) + chunk("TXGP", texts({"Hello"})) +
                                 chunk("TXGP", texts({"Hei"}));
        // sv_SE is listed but has no texts.
        writeFile(dir / "texts/T.texts", zelq(chunk("TEXT", text)));
        writeFile(dir / "texts/EMPTY.texts", zelq(chunk("TEXT", u16(1) + chunk("LDAT", strings({})))));
    }
};

} // namespace

TEST_F(RegistryTexts, WidthsAddGlyphsAndTrackingOverCodeUnits)
{
    game::IFont* font = res.createBitmapFont("fonts/ab.font", false);
    ASSERT_TRUE(font);
    EXPECT_EQ(16, font->getMaxAscending());
    EXPECT_EQ(5, font->getMaxDescending());
    EXPECT_EQ(1, font->getLeading());
    const std::string longText(40000, 'A'); // beyond the scratch memory as code units
    struct Case
    {
        const char* what;
        std::string text;
        int start;
        int count;
        int width;
    } cases[] = {
        {"two glyphs", "AB", 0, 100, 24},
        {"no glyph", "x", 0, 100, 0},
        {"two without glyphs: one tracking", "xy", 0, 100, 2},
        {"empty text", "", 0, 100, 0},
        {"empty range", "AB", 1, 0, 0},
        {"start beyond the end", "AB", 5, 3, 0},
        {"negative start counts from 0", "AB", -3, 1, 10},
        {"range in the middle", "ABA", 1, 1, 12},
        {"Cyrillic", "ЖA", 0, 100, 19},
        {"outside the basic plane: two units", "\xF0\x9D\x84\x9E", 0, 100, 16},
        {"half of that pair", "\xF0\x9D\x84\x9E", 1, 1, 7},
        {"malformed bytes skipped", "A\xC3\x28\xFF" "B", 0, 100, 10 + 12 + 2 * 2},
        {"a long text", longText, 0, 1 << 30, 40000 * 12 - 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.width, font->getStringWidth(c.text.c_str(), c.start, c.count));
    }
    EXPECT_STREQ("AB\xF0\x9D\x84\x9E", font->getDrawableText("xAyB\xF0\x9D\x84\x9E!").c_str());
    res.useFont("ab");
    EXPECT_EQ(24, res.getStringWidth("AB"));
    EXPECT_EQ(21, res.getFontHeight());
}

TEST_F(RegistryTexts, WithoutAFontEveryFontOperationNamesItself)
{
    struct Case
    {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { res.getStringWidth("A"); }, "No font is set while trying to get string width"},
        {[&] { res.getFontHeight(); }, "No font is set while trying to get font height!"},
        {[&] { res.getFontTracking(); }, "No font is set while trying to get font tracking"},
        {[&] { res.getFontLeading(); }, "No font is set while trying to get font leading"},
        {[&] { res.getFontMaxDescending(); }, "No font is set while trying to get font max descending"},
        {[&] { res.getFontMaxAscending(); }, "No font is set while trying to get font max ascending"},
        {[&] { res.drawString("T", "HELLO", 0, 0, 0, 0); }, "No font is set while trying to draw string"},
    };
    res.createBitmapFont("fonts/ab.font", false);
    res.useFont("missing"); // not registered: still no font
    for (const Case& c : cases)
        EXPECT_THROW_MESSAGE(c.call(), lang::Exception, c.message);
}

TEST_F(RegistryTexts, TheCurrentFontFollowsItsNameThroughReleaseAndReload)
{
    res.createBitmapFont("fonts/ab.font", false);
    res.useFont("ab");
    EXPECT_EQ(2, res.getFontTracking());

    // Reloading under the current name: the new font is current.
    writeFile(dir / "fonts/ab.font", fontFile(3));
    res.createBitmapFont("fonts/ab.font", false); // not reloaded without the flag
    EXPECT_EQ(2, res.getFontTracking());
    res.createBitmapFont("fonts/ab.font", true);
    EXPECT_EQ(3, res.getFontTracking());
    EXPECT_EQ(25, res.getStringWidth("AB"));

    // Released: nothing to measure or draw with, and no error (a font was chosen).
    res.releaseFont("fonts/ab.font");
    EXPECT_EQ(nullptr, res.getCurrentFont());
    EXPECT_EQ(0, res.getStringWidth("AB"));
    EXPECT_EQ(0, res.getFontHeight());
    res.drawString("T", "HELLO", 0, 0, 0, 0);

    // Loaded again under that name: current again. Another font does not take over.
    res.createBitmapFont("fonts/wide.font", false);
    EXPECT_EQ(0, res.getFontTracking());
    res.createBitmapFont("fonts/ab.font", false);
    EXPECT_EQ(3, res.getFontTracking());
}

TEST_F(RegistryTexts, LoadLocaleLoadsTheNewLanguageBeforeReleasingTheOld)
{
    EXPECT_STREQ("HELLO", res.getString("T", "HELLO").c_str()); // no such set: the id
    res.loadLocale("T", "en_EN");                                 // no such set: nothing
    game::TextGroupSet* set = res.createTextGroupSet("texts/T.texts", false);
    ASSERT_TRUE(set);
    EXPECT_EQ(set, res.getTextGroupSet("T"));
    EXPECT_STREQ("en_EN", res.getLocale().c_str());

    res.loadLocale("T", "en_EN");
    EXPECT_STREQ("Hello", res.getString("T", "HELLO").c_str());

    // Failures keep the language shown so far.
    EXPECT_THROW_MESSAGE(res.loadLocale("T", "xx_XX"), lang::Exception,
                         "Trying to load TextGroup for language not present in data file. Language: \"xx_XX\"");
    EXPECT_THROW_MESSAGE(res.loadLocale("T", "sv_SE"), io::IOException,
                         "No texts for language \"sv_SE\" in file " + (dir / "texts/T.texts"));
    EXPECT_STREQ("Hello", res.getString("T", "HELLO").c_str());

    res.loadLocale("T", "fi_FI");
    EXPECT_FALSE(set->isLoaded("en_EN")) << "the former language is released";
    // The locale changes only with useLocale.
    EXPECT_THROW_MESSAGE(res.getString("T", "HELLO"), lang::Exception,
                         "Trying to get TextGroup for language which is not loaded. Language: \"en_EN\" (texts file " +
                             std::string(set->fileName().c_str()) + ")");
    res.useLocale("fi_FI");
    EXPECT_STREQ("Hei", res.getString("T", "HELLO").c_str());

    // A file without languages: "ALL" loads nothing and is no error.
    res.createTextGroupSet("texts/EMPTY.texts", false);
    res.loadLocale("EMPTY", "ALL");
    EXPECT_EQ(0, res.getTextGroupSet("EMPTY")->getLanguages().size());
}
