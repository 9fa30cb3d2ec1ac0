// Fonts made by zelq-font from DejaVu: string widths and metrics are FreeType's own figures.
#include "../io/IoTestSupport.h"
#include <game/BitmapFont>
#include <game/Resources>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <lang/UTFConverter>

namespace
{

const std::string kTool = std::string(ZELQ_BINARY_DIR) + "/zelq-font";
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// FreeType's advances of the text's characters, in whole pixels, and the face's rounded-up
// ascender and descender at size pixels.
struct FreeTypeFigures
{
    int advances = 0;
    int ascender = 0;
    int descender = 0;
};

FreeTypeFigures freeType(const std::string& text, int size)
{
    FreeTypeFigures f;
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, kFont, 0, &face))
    {
        ADD_FAILURE() << "FreeType cannot open " << kFont;
        return f;
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    lang::UTFConverter utf8(lang::UTFConverter::UTF8);
    for (const char* p = text.data(); p < text.data() + text.size();)
    {
        int used = 0;
        int cp = 0;
        utf8.decode(p, text.data() + text.size(), &used, &cp);
        p += used;
        FT_Load_Char(face, FT_ULong(cp), FT_LOAD_DEFAULT);
        f.advances += int((face->glyph->advance.x + 32) >> 6);
    }
    f.ascender = int((face->size->metrics.ascender + 63) >> 6);
    f.descender = int((-face->size->metrics.descender + 63) >> 6);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return f;
}

} // namespace

TEST(FontMaker, WidthsAndMetricsAreFreeTypesAdvancesInEveryScript)
{
    TempDir dir;
    const std::vector<std::string> texts = {"Level cleared!", "Уровень пройден", "Το επίπεδο ολοκληρώθηκε",
                                            "Taso läpäisty, 3/3"};
    std::string all;
    for (const std::string& t : texts)
        all += t + "\n";
    writeFile(dir / "texts.txt", all);
    for (int size : {16, 32})
    {
        SCOPED_TRACE(size);
        std::string out;
        ASSERT_EQ(0, run(kTool + " --size " + std::to_string(size) + " " + kFont + " '" + (dir / "f.font") + "' '" +
                             (dir / "texts.txt") + "' 2>&1",
                         &out))
            << out;
        game::Resources res(nullptr);
        res.setPath(dir.path().c_str());
        res.createBitmapFont("f.font", true);
        res.useFont("f");
        // The glyph cells carry what overhangs the advances; the tracking takes it back.
        const int overhang = -res.getFontTracking();
        EXPECT_GE(overhang, 0);
        for (const std::string& t : texts)
        {
            SCOPED_TRACE(t);
            const FreeTypeFigures f = freeType(t, size);
            EXPECT_EQ(f.advances + overhang, res.getStringWidth(t.c_str()));
            EXPECT_EQ(f.ascender, res.getFontMaxAscending());
            EXPECT_EQ(f.descender, res.getFontMaxDescending());
        }
        // A character the texts do not use is not in the font: it only counts its tracking.
        EXPECT_EQ(res.getStringWidth("LL") + res.getFontTracking(), res.getStringWidth("L\xE2\x98\x83L"));
    }
}
