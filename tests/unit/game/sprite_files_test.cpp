// Reading sprite sheet and composite sprite files: both forms, chunks bounded by their size,
// and the malformed files each refused with a message naming the file.
#include "resource_files.h"

#include <game/CompoSpriteSet>
#include <game/SpriteProvider>
#include <game/SpriteSheet>
#include <lang/Throwable>

#include <gtest/gtest.h>

using namespace resfiles;

namespace
{

// "name x y w h px py; ..." of what a sheet file holds.
std::string describe(const game::SpriteSheet::Contents& contents)
{
    // Image name first, then "; " and the seven fields of each record.
    std::string text = contents.imageName.c_str();
    for (const game::SpriteSheet::Record& r : contents.records)
        text += "; " + std::string(r.name.c_str()) + " " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                std::to_string(r.width) + " " + std::to_string(r.height) + " " + std::to_string(r.pivotX) + " " +
                std::to_string(r.pivotY);
    return text;
}

std::string parseSheet(const std::string& bytes)
{
    try
    {
        // The file name is passed only to be named in error messages.
        return describe(game::SpriteSheet::parse(bytes.data(), int(bytes.size()), "f.sheet"));
    }
    catch (const lang::Throwable& e)
    {
        return std::string("error: ") + e.getMessage().c_str();
    }
}

// Negative x and pivot values check that 16-bit fields are read as signed: -1 is written FF FF and
// must read back as -1.
const std::vector<SpriteRecord> TWO = {{"a", 1, 2, 3, 4, 5, 6}, {"b", -1, 0, 7, 7, 3, -3}};
const std::string TWO_TEXT = "img.png; a 1 2 3 4 5 6; b -1 0 7 7 3 -3";
const std::string MALFORMED = "error: Malformed ZELQ file: f.sheet";

std::string sprt(const std::string& body, int sizeDelta = 0)
{
    // Wraps a sheet body, prefixed with version 1, in an SPRT chunk whose size can be misstated by
    // sizeDelta.
    return chunk("SPRT", Bytes().u16(1).raw(body).s, sizeDelta);
}

// Sprites named by a sheet of sprites of no size, made on demand; "missing" is not there.
class AnySprite : public game::SpriteProvider
{
public:
    // A sheet with no image; sprites are added to it as they are asked for.
    AnySprite() : m_sheet(new game::SpriteSheet(nullptr)) {}
    game::Sprite* getSprite(const lang::String& name) override
    {
        if (name == "missing")
            return nullptr;
        game::Sprite* sprite = m_sheet->getSprite(name);
        // A name asked for again returns the sprite added the first time; a new one is 10 by 10
        // with pivot 5,5.
        return sprite ? sprite : m_sheet->addSprite(name, 0, 0, 10, 10, 5, 5);
    }

private:
    lang::Ptr<game::SpriteSheet> m_sheet;
};

std::string parseCompo(const std::string& bytes)
{
    AnySprite sprites;
    try
    {
        // Parsing happens in the constructor, which looks up each part's sprite through the
        // provider and throws on a missing one.
        lang::Ptr<game::CompoSpriteSet> set = new game::CompoSpriteSet(bytes.data(), int(bytes.size()), "f.compo", &sprites);
        std::string text;
        // Only composites "x" and "y" are probed; the text lists those found with their part
        // counts, e.g. "x 1; y 0".
        for (const char* name : {"x", "y"})
        {
            if (game::CompoSprite* compo = set->getCompoSprite(name))
                text += std::string(text.empty() ? "" : "; ") + name + " " + std::to_string(compo->getPartCount());
        }
        return text;
    }
    catch (const lang::Throwable& e)
    {
        return std::string("error: ") + e.getMessage().c_str();
    }
}

} // namespace

TEST(SpriteSheetFile, FormsChunksAndMalformedFiles)
{
    const std::string body = sheetBody("img.png", TWO);
    struct Case
    {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    // A body without the ZELQ header parses directly. In a container, other chunks and other SPRT
    // versions are skipped by their stated size, reading resumes at each chunk's end, and records
    // from several SPRT chunks add up while the image name comes from the last. Sizes or counts
    // that are past the data or negative (0xFFFFFFF0, 0xFFFF, 0x8000) give the Malformed error; a
    // headerless body cut short gives "Unexpected end of file" instead.
    const Case cases[] = {
        {"headerless", body, TWO_TEXT},
        {"chunked", container(sprt(body)), TWO_TEXT},
        {"another chunk first, skipped by its size", container(chunk("INFO", "12345") + sprt(body)), TWO_TEXT},
        {"a body shorter than its chunk: the next chunk starts at the chunk's end",
         container(sprt(sheetBody("first.png", {TWO[0]}) + "junk") + sprt(sheetBody("img.png", {TWO[1]}))), TWO_TEXT},
        {"another version is skipped by its size",
         container(chunk("SPRT", Bytes().u16(2).raw(body).s) + sprt(sheetBody("img.png", {}))), "img.png"},
        {"a length one byte beyond the file", container(sprt(body), 1), MALFORMED},
        {"a chunk larger than the bytes left", container(sprt(body, 1)), MALFORMED},
        {"a chunk size that would be negative", container(Bytes().raw("SPRT").u32(0xFFFFFFF0u).raw(body).s),
         MALFORMED},
        {"a body running past its chunk", container(sprt(body, -2) + "zz"), MALFORMED},
        {"a cut chunk header", container("SPR"), MALFORMED},
        {"a negative count", container(sprt(Bytes().utf("img.png").u16(0xFFFF).s)), MALFORMED},
        {"a negative name length", container(sprt(Bytes().utf("img.png").u16(1).u16(0x8000).s)), MALFORMED},
        {"a headerless body cut short", body.substr(0, body.size() - 1), "error: Unexpected end of file in f.sheet."},
        {"nothing at all", "", "error: Unexpected end of file in f.sheet."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, parseSheet(c.bytes)) << c.what;
}

TEST(CompoSpriteFile, VersionsChunksAndMalformedFiles)
{
    // Version 1 with two composites: "x" with one part, sprite "a" at 1,2, and "y" with no parts.
    const std::string v1 = Bytes().u16(1).u16(2).utf("x").u16(1).utf("a").u16(1).u16(2).utf("y").u16(0).s;
    // Version 2 with one composite "x" of two parts, followed by one extra entry ("extra", 3, 4)
    // that the reader steps over.
    const std::string v2 = Bytes().u16(2).u16(1).utf("x").u16(2).utf("a").u16(1).u16(2).utf("b").u16(0).u16(0)
                               .u16(1).utf("extra").u16(3).u16(4).s;
    struct Case
    {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    // A composite file must have the ZELQ container; version 3 is skipped, leaving no composites
    // and thus "", and a part count of 0xFFFE reads as negative.
    const Case cases[] = {
        {"version 1", container(chunk("COMP", v1)), "x 1; y 0"},
        {"version 2 with extra entries", container(chunk("INFO", "1") + chunk("COMP", v2)), "x 2"},
        {"another version is skipped by its size", container(chunk("COMP", Bytes().u16(3).raw(v1).s)), ""},
        {"no magic", chunk("COMP", v1), "error: Malformed ZELQ file: f.compo"},
        {"a length beyond the file", container(chunk("COMP", v1), 1), "error: Malformed ZELQ file: f.compo"},
        {"a body running past its chunk", container(chunk("COMP", v1, -1) + "z"),
         "error: Malformed ZELQ file: f.compo"},
        {"a negative part count", container(chunk("COMP", Bytes().u16(1).u16(1).utf("x").u16(0xFFFE).s)),
         "error: Malformed ZELQ file: f.compo"},
        {"a sprite no sheet has", container(chunk("COMP", Bytes().u16(1).u16(1).utf("x").u16(1).utf("missing").u16(0).u16(0).s)),
         "error: Sprite \"missing\" not loaded while loading f.compo"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, parseCompo(c.bytes)) << c.what;
}
