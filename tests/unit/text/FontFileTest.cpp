// The font file's description: chunked and bare forms, the first font chunk only, and files
// that would read outside their chunk.
#include "TextFileBuilder.h"
#include <game/BitmapFont>
#include <io/IOException>

using namespace texttest;

namespace
{

// A glyph record is six 16-bit fields: code, x, y, width, height and baseline. Negative values are
// passed as their unsigned 16-bit form.
std::string glyph(unsigned code, int x, int y, int w, int h, int baseline)
{
    return u16(code) + u16(unsigned(x)) + u16(unsigned(y)) + u16(unsigned(w)) + u16(unsigned(h)) + u16(unsigned(baseline));
}

// Image name, leading 3, tracking -2, glyphs A and B.
const std::string BODY = utf("glyphs.png") + u16(3) + u16(0xFFFE) + u16(2) + glyph('A', 0, 0, 10, 20, 15) +
                         glyph('B', 10, 0, 12, 16, 16);

// The file name given here appears in every error message the tests expect.
game::BitmapFont::Description read(const std::string& bytes)
{
    return game::BitmapFont::readDescription(bytes.data(), int(bytes.size()), "f.font");
}

} // namespace

TEST(FontFile, ChunkedAndBareFormsDescribeTheSameFont)
{
    // A glyph that must never show up in the result.
    const std::string other = glyph('Z', 1, 1, 1, 1, 1);
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"bare body", BODY},
        {"one font chunk", zelq(chunk("FONT", u16(1) + BODY))},
        {"another chunk first", zelq(chunk("SPRT", "whatever") + chunk("FONT", u16(1) + BODY))},
        {"a newer version skipped", zelq(chunk("FONT", u16(2) + "future") + chunk("FONT", u16(1) + BODY))},
        {"a later font chunk ignored",
         zelq(chunk("FONT", u16(1) + BODY) + chunk("FONT", u16(1) + utf("x.png") + u16(0) + u16(0) + u16(1) + other))},
    };
    // Every case must give the same description: the bare body, the first version-1 font chunk
    // after other chunks or a version-2 font chunk, and never a later font chunk.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const game::BitmapFont::Description font = read(c.bytes);
        EXPECT_STREQ("glyphs.png", font.imageName.c_str());
        EXPECT_EQ(3, font.leading);
        EXPECT_EQ(-2, font.tracking);
        // Exactly two glyphs; the 'Z' from the later chunk is not added.
        ASSERT_EQ(2, font.glyphs.size());
        EXPECT_EQ('B', font.glyphs[1].code);
        EXPECT_EQ(12, font.glyphs[1].width);
        EXPECT_EQ(16, font.glyphs[1].baseline);
    }
}

TEST(FontFile, ABodyNeverReadsPastItsChunkOrFile)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"length one beyond the file", "ZELQ" + u32(uint32_t(chunk("FONT", u16(1) + BODY).size() + 1)) +
                                           chunk("FONT", u16(1) + BODY),
         "Malformed ZELQ file: f.font"},
        {"glyphs past the chunk", zelq(chunk("FONT", u16(1) + BODY.substr(0, BODY.size() - 4)) + chunk("PADD", "12345678")),
         "Malformed ZELQ file: f.font"},
        {"negative glyph count", zelq(chunk("FONT", u16(1) + utf("g.png") + u16(0) + u16(0) + u16(0x8000))),
         "Malformed ZELQ file: f.font"},
        {"no font chunk", zelq(chunk("SPRT", "xx")), "Malformed ZELQ file: f.font"},
        {"truncated chunk header", zelq(chunk("SPRT", "") + "FO"), "Malformed ZELQ file: f.font"},
        {"bare body cut short", BODY.substr(0, 20), "Unexpected end of file in f.font."},
    };
    // The failing cases: a container length one byte past the file, and a body cut 4 bytes short
    // so its glyphs would run into the next chunk. Also a count of 0x8000, which is negative as a
    // signed 16-bit value, no font chunk at all and a chunk header of two bytes. Only the bare
    // body reports a plain end of file.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_THROW_MESSAGE(read(c.bytes), io::IOException, c.message);
    }
}
