// zelq-font: rasterises a TrueType/OpenType font with FreeType into a glyph sheet (PNG) and the
// game's bitmap font file, for exactly the characters a game shows.
#include <game/BitmapFont>
#include <game/ChunkReader>
#include <game/TextGroupSet>
#include <img/Picture>
#include <img/TextureWriter>
#include <io/AppDataOutputStream>
#include <io/FileInputStream>
#include <lang/Throwable>
#include <lang/UTFConverter>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

const char* const USAGE =
    "Usage:\n"
    "  zelq-font [options] FONT OUT [TEXTFILE...]   make the bitmap font OUT and its glyph sheet\n"
    "  zelq-font --info FILE                        describe a bitmap font file\n"
    "  zelq-font --help\n"
    "\n"
    "FONT is a TrueType or OpenType file. The characters included are those of the TEXTFILEs\n"
    "(UTF-8 text such as a table of texts, or text group files made by zelq-texts: every\n"
    "language's texts), of --chars files and of --range options together, so that a game\n"
    "only carries the glyphs it shows. Control characters are never included; characters\n"
    "the font lacks or outside the basic plane are skipped with a warning.\n"
    "\n"
    "Options:\n"
    "  --size PX            pixel size (em height) to rasterise at (default 24)\n"
    "  --chars FILE         include every character of the UTF-8 text FILE\n"
    "  --range A-B          include the code points A to B (hex as U+00C0 or 0xC0, or\n"
    "                       decimal); a single value includes one; may be repeated\n"
    "  --padding N          empty pixels between glyphs in the sheet (default 1)\n"
    "  --color RRGGBB       glyph colour (default FFFFFF)\n"
    "  --outline N          an outline N pixels wide around each glyph (default 0)\n"
    "  --outline-color RRGGBB                     (default 000000)\n"
    "  --shadow DX,DY       a drop shadow offset by DX, DY pixels (default none)\n"
    "  --shadow-color AARRGGBB                    (default 80000000)\n"
    "  --tracking N         extra pixels between glyphs (default 0)\n"
    "  --leading N          the leading stored in the file (default: the font's line gap)\n"
    "  --image NAME         the sheet's file name beside OUT (default: OUT's base name .png)\n"
    "\n"
    "Glyph widths are the font's advances; ascent and descent are the font's (enlarged when a\n"
    "glyph, its outline or its shadow reaches further), the same for every glyph. The space an\n"
    "outline, shadow or overhang adds is taken back by a negative tracking, so the pen still\n"
    "moves by the advances. Output is deterministic; files are written to a temporary name and\n"
    "renamed into place.\n"
    "Exit status: 0 success, 1 a bad input file (the message names it), 2 wrong usage.\n"
    "The game's script API reference: /usr/share/doc/skyfowl/api.md (docs/api.md in the\n"
    "source tree).\n";

// Caught in main, which prints the message and exits with 1.
struct Failure
{
    std::string message;
};

[[noreturn]] void fail(const std::string& message)
{
    throw Failure{message};
}

// Colours are 0xAARRGGBB, and 6-digit options get alpha FF. shadowX and shadowY are ignored while
// shadow is false.
struct Options
{
    int size = 24;
    int padding = 1;
    int outline = 0;
    int shadowX = 0;
    int shadowY = 0;
    bool shadow = false;
    uint32_t color = 0xFFFFFFFF;
    uint32_t outlineColor = 0xFF000000;
    uint32_t shadowColor = 0x80000000;
    int tracking = 0;
    // Tells --leading 0 apart from no option; without the option, the font's line gap is used.
    bool leadingGiven = false;
    int leading = 0;
    // Empty means the name comes from imageName.
    std::string image;
};

std::string readFile(const std::string& path)
{
    io::FileInputStream in(path.c_str());
    // available() sizes the buffer, and one read must fill it; a short read fails rather than
    // keeping part of the text.
    std::string bytes(size_t(in.available()), '\0');
    if (!bytes.empty() && in.read(&bytes[0], int(bytes.size())) != int(bytes.size()))
        fail("cannot read all of " + path);
    return bytes;
}

void addCharacters(const std::string& text, std::set<int>& out)
{
    lang::UTFConverter utf8(lang::UTFConverter::UTF8);
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end)
    {
        int used = 0;
        int cp = 0;
        if (utf8.decode(p, end, &used, &cp))
            out.insert(cp);
        // Bytes that do not decode are stepped over one at a time, so malformed UTF-8 loses only
        // those bytes. used may be 0 after a failure, hence the step of at least 1.
        p += used > 0 ? used : 1;
    }
}

// A text file, or a text group file: the characters of every language.
void addFileCharacters(const std::string& path, std::set<int>& out)
{
    const std::string bytes = readFile(path);
    // Files starting with "ZELQ" are read as text group files, and anything else as UTF-8 text.
    if (bytes.compare(0, 4, "ZELQ") != 0)
    {
        addCharacters(bytes, out);
        return;
    }
    const lang::String name(path.c_str());
    const lang::Array<lang::String> languages =
        game::TextGroupSet::readLanguages(bytes.data(), int(bytes.size()), name);
    for (int l = 0; l < languages.size(); ++l)
    {
        lang::Array<lang::String> ids;
        lang::Ptr<game::TextGroup> group =
            game::TextGroupSet::readGroup(bytes.data(), int(bytes.size()), name, l, &ids);
        for (int i = 0; group && i < ids.size(); ++i)
            addCharacters(group->getString(ids[i]).c_str(), out);
    }
}

int parseCodePoint(const std::string& s)
{
    char* end = nullptr;
    long v;
    // Hex takes a "U+", "u+" or "0x" prefix, and anything else is decimal. The size > 2 test sends
    // a bare "U+" to the decimal branch, where it fails.
    if (s.size() > 2 && (s.compare(0, 2, "U+") == 0 || s.compare(0, 2, "u+") == 0 || s.compare(0, 2, "0x") == 0))
        v = std::strtol(s.c_str() + 2, &end, 16);
    else
        v = std::strtol(s.c_str(), &end, 10);
    // An empty string, trailing characters or a value outside 0..0x10FFFF gives -1.
    if (s.empty() || !end || *end || v < 0 || v > 0x10FFFF)
        return -1;
    return int(v);
}

bool parseRange(const std::string& s, std::set<int>& out)
{
    // The search starts at index 1, so a leading '-' is not taken as the separator; "-5" then
    // parses as negative and is refused.
    const size_t dash = s.find('-', 1);
    const int a = parseCodePoint(s.substr(0, dash));
    const int b = dash == std::string::npos ? a : parseCodePoint(s.substr(dash + 1));
    // A single value gives b == a, and "U+00C0-U+00FF" inserts 64 code points. A bad end gives -1,
    // which b < a catches because a is at least 0.
    if (a < 0 || b < a)
        return false;
    for (int c = a; c <= b; ++c)
        out.insert(c);
    return true;
}

bool parseInt(const char* s, int lo, int hi, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    // !*s rejects the empty string, for which strtol leaves *end at 0.
    if (!*s || *end || v < lo || v > hi)
        return false;
    out = int(v);
    return true;
}

bool parseColor(const std::string& s, bool withAlpha, uint32_t& out)
{
    if (s.size() != (withAlpha ? 8u : 6u) || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    // A 6-digit value gets alpha FF, so "FF8000" becomes 0xFFFF8000; an 8-digit value is kept as
    // given.
    out = uint32_t(std::strtoul(s.c_str(), nullptr, 16)) | (withAlpha ? 0 : 0xFF000000u);
    return true;
}

// ---- rasterising ----

struct Coverage
{
    int width = 0;
    int height = 0;
    int left = 0; // pen to the bitmap's left edge
    int top = 0;  // baseline to the bitmap's top edge (upwards)
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const
    {
        // Pixels outside the bitmap read as 0, so grow and the compositing loop can reach past the
        // edges, and a glyph of width 0 reads as clear everywhere.
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : pixels[size_t(y) * width + x];
    }
};

struct Rendered
{
    int code = 0;
    int advance = 0;
    Coverage ink;
    // When --outline is 0, this is a plain copy of ink.
    Coverage outline; // the ink grown by the outline width
};

// The ink grown by radius pixels in every direction: each pixel takes the strongest ink
// within a disc around it.
Coverage grow(const Coverage& in, int radius)
{
    Coverage out;
    // The bitmap gains radius pixels on every side; left moves left and top moves up by radius,
    // which keeps the glyph in place relative to the pen and baseline.
    out.width = in.width + 2 * radius;
    out.height = in.height + 2 * radius;
    out.left = in.left - radius;
    out.top = in.top + radius;
    out.pixels.assign(size_t(out.width) * out.height, 0);
    for (int y = 0; y < out.height; ++y)
    {
        for (int x = 0; x < out.width; ++x)
        {
            int best = 0;
            // Output pixel (x, y) looks at input pixel (x − radius + dx, y − radius + dy). The
            // search stops early once full ink (255) is found.
            for (int dy = -radius; dy <= radius && best < 255; ++dy)
            {
                for (int dx = -radius; dx <= radius; ++dx)
                {
                    // The "+ radius" rounds the disc outwards. Radius 1 (limit 2) takes the whole
                    // 3×3 square; radius 2 (limit 6) takes offset (2,1) at 5 but not the corner
                    // (2,2) at 8.
                    if (dx * dx + dy * dy <= radius * radius + radius)
                        best = std::max(best, int(in.at(x - radius + dx, y - radius + dy)));
                }
            }
            out.pixels[size_t(y) * out.width + x] = uint8_t(best);
        }
    }
    return out;
}

struct Rgba
{
    float r = 0, g = 0, b = 0, a = 0;
};

// Source over destination, straight alpha.
void over(Rgba& dst, uint32_t color, float coverage)
{
    // coverage, from 0 to 1, scales the colour's alpha, and zero coverage draws nothing.
    const float sa = float(color >> 24) / 255.f * coverage;
    if (sa <= 0)
        return;
    const float outA = sa + dst.a * (1 - sa);
    // Channels are weighted by alpha and divided by outA, keeping straight alpha. Over an empty
    // pixel the result is exactly the source colour: the default shadow 0x80000000 at full
    // coverage gives black with alpha 128/255.
    auto mix = [&](float d, uint32_t c) { return (float(c & 0xFF) / 255.f * sa + d * dst.a * (1 - sa)) / outA; };
    dst.r = mix(dst.r, color >> 16);
    dst.g = mix(dst.g, color >> 8);
    dst.b = mix(dst.b, color);
    dst.a = outA;
}

// extraLeft and extraRight widen every cell beyond its advance so no ink is cut off. x and y are
// each glyph's cell corner, in glyph order.
struct Layout
{
    int ascent = 0;
    int descent = 0;
    int extraLeft = 0;
    int extraRight = 0;
    int sheetWidth = 0;
    int sheetHeight = 0;
    std::vector<int> x; // per glyph
    std::vector<int> y;
};

int powerOfTwoAtLeast(int n)
{
    // An n of 1 or less gives 1, and 100 gives 128.
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

void putU16(std::string& out, unsigned v)
{
    // Big-endian, the byte order of the chunk headers written below.
    out += char(v >> 8 & 0xFF);
    out += char(v & 0xFF);
}

void putU32(std::string& out, uint32_t v)
{
    putU16(out, v >> 16);
    putU16(out, v & 0xFFFF);
}

// The sheet's file name for the font file named outName: --image, else outName's base name .png.
std::string imageName(const std::string& outName, const Options& o)
{
    // "big.font" gives "big.png". A name with no dot makes rfind return npos, so the whole name
    // gets ".png".
    return o.image.empty() ? outName.substr(0, outName.rfind('.')) + ".png" : o.image;
}

int makeFont(const std::string& fontPath, const std::string& outPath, const std::set<int>& wanted, Options o)
{
    FT_Library library;
    if (FT_Init_FreeType(&library))
        fail("FreeType cannot start");
    FT_Face face;
    if (FT_New_Face(library, fontPath.c_str(), 0, &face))
        fail(fontPath + ": not a font FreeType can read");
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(o.size)))
        fail(fontPath + ": cannot be set to " + std::to_string(o.size) + " pixels");

    std::vector<Rendered> glyphs;
    std::vector<int> missing; // characters the font has no glyph for, told in one line
    int done = 0;
    for (int code : wanted)
    {
        // Progress is printed every 500 characters, and only for sets of more than 1000.
        if (++done % 500 == 0 && wanted.size() > 1000)
            std::fprintf(stderr, "zelq-font: %d/%zu characters\n", done, wanted.size());
        // C0 controls, DEL and C1 controls are dropped silently, including those given by --range.
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0))
            continue;
        // Codes are stored as 16-bit fields, so code points above U+FFFF cannot be written.
        if (code > 0xFFFF)
        {
            std::fprintf(stderr, "zelq-font: warning: U+%04X skipped: outside the basic plane\n", code);
            continue;
        }
        // Surrogate halves are not characters and are dropped without a warning.
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
        // Index 0 is FreeType's missing glyph.
        if (index == 0)
        {
            missing.push_back(code);
            continue;
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
            fail(fontPath + ": cannot render U+" + std::to_string(code));
        const FT_GlyphSlot slot = face->glyph;
        Rendered r;
        r.code = code;
        // advance.x is in 26.6 fixed point, and +32 >> 6 rounds to the nearest pixel: 800 (12.5
        // px) becomes 13.
        r.advance = int((slot->advance.x + 32) >> 6);
        r.ink.width = int(slot->bitmap.width);
        r.ink.height = int(slot->bitmap.rows);
        r.ink.left = slot->bitmap_left;
        r.ink.top = slot->bitmap_top;
        r.ink.pixels.resize(size_t(r.ink.width) * r.ink.height);
        // The copy goes row by row because pitch, the bitmap's row stride, can exceed its width.
        for (int y = 0; y < r.ink.height; ++y)
        {
            const unsigned char* row = slot->bitmap.buffer + y * slot->bitmap.pitch;
            std::memcpy(&r.ink.pixels[size_t(y) * r.ink.width], row, size_t(r.ink.width));
        }
        // With no outline this is a copy of the ink, so the shadow and the metrics below always
        // use the outline field.
        r.outline = o.outline > 0 ? grow(r.ink, o.outline) : r.ink;
        glyphs.push_back(r);
    }
    if (!missing.empty())
    {
        std::string first;
        for (size_t i = 0; i < missing.size() && i < 5; ++i)
        {
            char code[16];
            std::snprintf(code, sizeof(code), "%sU+%04X", i ? ", " : "", missing[i]);
            first += code;
        }
        std::fprintf(stderr, "zelq-font: warning: %s has no glyph for %zu characters (%s%s)\n", fontPath.c_str(),
                     missing.size(), first.c_str(), missing.size() > 5 ? ", ..." : "");
    }
    if (glyphs.empty())
        fail("no characters to include (give text files, --chars or --range)");
    // The glyph count is stored in 16 bits and is kept to 15 of them.
    if (glyphs.size() > 32767)
        fail("too many characters (at most 32767)");

    // One ascent and descent for every glyph: the font's, or further where any ink reaches.
    Layout lay;
    // The ascender is rounded up with +63 >> 6. FreeType's descender is negative, so it is negated
    // into a positive depth.
    lay.ascent = int((face->size->metrics.ascender + 63) >> 6);
    lay.descent = int((-face->size->metrics.descender + 63) >> 6);
    const int sx = o.shadow ? o.shadowX : 0;
    const int sy = o.shadow ? o.shadowY : 0;
    for (const Rendered& r : glyphs)
    {
        const Coverage& c = r.outline;
        if (c.width == 0 || c.height == 0)
            continue;
        // The shadow is drawn sx right and sy down. A negative sy raises the ascent, a positive sy
        // deepens the descent, and sx widens the left or right extra in the same way.
        lay.ascent = std::max({lay.ascent, c.top, c.top - sy});
        lay.descent = std::max({lay.descent, c.height - c.top, c.height - c.top + sy});
        lay.extraLeft = std::max({lay.extraLeft, -c.left, -(c.left + sx)});
        // This is how far the bitmap's right edge passes the advance: a glyph with left −1, width
        // 12 and advance 10 gives extraLeft 1 and extraRight 1.
        lay.extraRight = std::max({lay.extraRight, c.left + c.width - r.advance, c.left + c.width + sx - r.advance});
    }
    // Every glyph gets this same cell height.
    const int cellHeight = lay.ascent + lay.descent;
    if (cellHeight > 4096)
        fail("glyphs taller than 4096 pixels");

    // Shelves of equal height, filled in code order, in the narrowest square-ish sheet.
    for (int width = 64;; width *= 2)
    {
        // Sheet widths are tried from 64 upwards, doubling each time.
        if (width > 16384)
            fail("the glyphs do not fit in a 16384-pixel sheet");
        lay.x.clear();
        lay.y.clear();
        int x = o.padding;
        int y = o.padding;
        bool fits = true;
        for (const Rendered& r : glyphs)
        {
            const int w = r.advance + lay.extraLeft + lay.extraRight;
            // A cell wider than the sheet minus its padding fits on no shelf, so the next width is
            // tried.
            if (w + 2 * o.padding > width)
            {
                fits = false;
                break;
            }
            // When a shelf is full, the next shelf starts cellHeight + padding lower.
            if (x + w + o.padding > width)
            {
                x = o.padding;
                y += cellHeight + o.padding;
            }
            lay.x.push_back(x);
            lay.y.push_back(y);
            x += w + o.padding;
        }
        const int height = powerOfTwoAtLeast(y + cellHeight + o.padding);
        // With 100 cells 14 wide and 30 high and padding 1: width 64 fits 4 per shelf and needs
        // height 1024; width 128 fits 8 and needs 512; width 256 fits 17, the sixth shelf starts
        // at y 156, and 156 + 31 = 187 rounds up to 256, which is accepted as a 256×256 sheet.
        if (fits && height <= width)
        {
            lay.sheetWidth = width;
            lay.sheetHeight = height;
            break;
        }
    }

    // The sheet starts fully transparent.
    std::vector<Rgba> sheet(size_t(lay.sheetWidth) * lay.sheetHeight);
    for (size_t i = 0; i < glyphs.size(); ++i)
    {
        const Rendered& r = glyphs[i];
        const int w = r.advance + lay.extraLeft + lay.extraRight;
        // The pen sits extraLeft pixels into the cell, the baseline ascent pixels down.
        const int penX = lay.x[i] + lay.extraLeft;
        const int baseY = lay.y[i] + lay.ascent;
        // The loop covers the whole cell, extras included, so ink reaching beyond the advance is
        // drawn.
        for (int y = lay.y[i]; y < lay.y[i] + cellHeight; ++y)
        {
            for (int x = lay.x[i]; x < lay.x[i] + w; ++x)
            {
                Rgba& px = sheet[size_t(y) * lay.sheetWidth + x];
                // Layers go back to front: shadow, outline, ink. A sheet pixel maps to a bitmap
                // pixel by subtracting the pen and the bitmap's left; rows add top, because top
                // counts upwards from the baseline.
                if (o.shadow)
                    over(px, o.shadowColor,
                         r.outline.at(x - sx - penX - r.outline.left, y - sy - baseY + r.outline.top) / 255.f);
                if (o.outline > 0)
                    over(px, o.outlineColor,
                         r.outline.at(x - penX - r.outline.left, y - baseY + r.outline.top) / 255.f);
                over(px, o.color, r.ink.at(x - penX - r.ink.left, y - baseY + r.ink.top) / 255.f);
            }
        }
    }
    img::Picture picture(lay.sheetWidth, lay.sheetHeight);
    for (size_t i = 0; i < sheet.size(); ++i)
    {
        // Clamps to 0..1 and rounds to a byte.
        auto byte = [](float v) { return uint32_t(std::lround(std::min(1.f, std::max(0.f, v)) * 255)); };
        // Fully transparent pixels keep the glyph colour, so filtering at edges does not darken.
        const Rgba& p = sheet[i];
        picture.pixels[i] = p.a <= 0 ? (o.color & 0xFFFFFF)
                                     : byte(p.a) << 24 | byte(p.r) << 16 | byte(p.g) << 8 | byte(p.b);
    }

    const size_t slash = outPath.rfind('/');
    // dir keeps its trailing '/', so dir + image puts the sheet beside OUT; it is empty when OUT
    // has no directory.
    const std::string dir = slash == std::string::npos ? "" : outPath.substr(0, slash + 1);
    const std::string image = imageName(outPath.substr(dir.size()), o);
    if (image.size() > 32767)
        fail("image name too long");
    // The line gap is the font's line height minus ascender and descender, each rounded to
    // nearest; a negative gap becomes 0 below.
    const int lineGap = int((face->size->metrics.height + 32) >> 6) -
                        int((face->size->metrics.ascender + 32) >> 6) -
                        int((-face->size->metrics.descender + 32) >> 6);
    const int leading = o.leadingGiven ? o.leading : std::max(0, lineGap);
    // With extraLeft 1, extraRight 2 and --tracking 0, this gives −3. Each stored width is the
    // advance + 3, so width plus tracking moves the pen by the advance.
    const int tracking = o.tracking - lay.extraLeft - lay.extraRight;

    std::string body;
    putU16(body, 1); // version
    putU16(body, unsigned(image.size()));
    body += image;
    // & 0xFFFF stores negatives as 16-bit two's complement, so −3 is written as 0xFFFD.
    putU16(body, unsigned(leading & 0xFFFF));
    putU16(body, unsigned(tracking & 0xFFFF));
    putU16(body, unsigned(glyphs.size()));
    for (size_t i = 0; i < glyphs.size(); ++i)
    {
        // Each glyph has six 16-bit fields: code, cell x, cell y, cell width, cell height, and the
        // baseline's distance from the cell's top.
        putU16(body, unsigned(glyphs[i].code));
        putU16(body, unsigned(lay.x[i]));
        putU16(body, unsigned(lay.y[i]));
        putU16(body, unsigned(glyphs[i].advance + lay.extraLeft + lay.extraRight));
        putU16(body, unsigned(cellHeight));
        putU16(body, unsigned(lay.ascent));
    }
    std::string file = "ZELQ";
    // The outer length counts the FONT chunk's 8-byte header (tag and size) plus the body.
    putU32(file, uint32_t(body.size() + 8));
    file += "FONT";
    putU32(file, uint32_t(body.size()));
    file += body;

    // The sheet is written before the font file, and the font file is committed through a
    // temporary name.
    img::TextureWriter::writeFile(dir + image, img::TextureWriter::png(picture));
    io::AtomicFileOutputStream out(outPath.c_str());
    out.write(file.data(), int(file.size()));
    out.commit();
    // FreeType is released here, after both files are written.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}

int info(const std::string& path)
{
    const std::string bytes = readFile(path);
    // Files whose content is not of kind FONT are rejected, with the path in the message.
    game::ChunkReader::expectKind(bytes.data(), int(bytes.size()), path.c_str(), "FONT", "a font file");
    const game::BitmapFont::Description font =
        game::BitmapFont::readDescription(bytes.data(), int(bytes.size()), lang::String(path.c_str()));
    int ascent = 0;
    int descent = 0;
    for (const game::BitmapFont::Glyph& g : font.glyphs)
    {
        // baseline is the distance from the cell's top to the baseline, so its maximum is the
        // ascent and height − baseline the descent.
        ascent = std::max(ascent, int(g.baseline));
        descent = std::max(descent, g.height - g.baseline);
    }
    std::printf("%s: image %s, %d glyphs, leading %d, tracking %d, max ascending %d, max descending %d\n",
                path.c_str(), font.imageName.c_str(), font.glyphs.size(), font.leading, font.tracking, ascent,
                descent);
    // The characters as ranges of code units.
    std::set<int> codes;
    for (const game::BitmapFont::Glyph& g : font.glyphs)
        codes.insert(g.code);
    // Consecutive codes collapse into ranges: 0x41, 0x42, 0x43 and 0x61 print as "U+0041-U+0043"
    // and "U+0061".
    for (auto it = codes.begin(); it != codes.end();)
    {
        const int first = *it;
        int last = first;
        while (++it != codes.end() && *it == last + 1)
            last = *it;
        if (first == last)
            std::printf("  U+%04X\n", first);
        else
            std::printf("  U+%04X-U+%04X\n", first, last);
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr, "zelq-font: wrong arguments (see --help)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    std::vector<std::string> files;
    std::vector<std::string> charFiles;
    std::set<int> wanted;
    bool infoMode = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // The next argument is only peeked at here; options consume it with ++i.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help" || a == "-h")
        {
            std::fputs(USAGE, stdout);
            return 0;
        }
        // --info takes no value; the file to describe comes as the single positional argument.
        if (a == "--info")
        {
            infoMode = true;
            continue;
        }
        // A lone "-" counts as a file. Every other argument starting with '-' takes the next
        // argument as its value, even an unknown option, which then fails below.
        if (a.size() > 1 && a[0] == '-')
        {
            if (!value)
                return usage();
            ++i;
            bool ok = true;
            if (a == "--size")
                ok = parseInt(value, 1, 1024, o.size);
            else if (a == "--padding")
                ok = parseInt(value, 0, 64, o.padding);
            else if (a == "--outline")
                ok = parseInt(value, 0, 32, o.outline);
            else if (a == "--tracking")
                ok = parseInt(value, -1000, 1000, o.tracking);
            else if (a == "--leading")
                ok = o.leadingGiven = parseInt(value, -1000, 1000, o.leading);
            else if (a == "--color")
                ok = parseColor(value, false, o.color);
            else if (a == "--outline-color")
                ok = parseColor(value, false, o.outlineColor);
            else if (a == "--shadow-color")
                ok = parseColor(value, true, o.shadowColor);
            else if (a == "--shadow")
                ok = o.shadow = std::sscanf(value, "%d,%d", &o.shadowX, &o.shadowY) == 2 &&
                                std::abs(o.shadowX) <= 64 && std::abs(o.shadowY) <= 64;
            else if (a == "--image")
                ok = (o.image = value).find('/') == std::string::npos && !o.image.empty();
            else if (a == "--chars")
                charFiles.push_back(value);
            else if (a == "--range")
                ok = parseRange(value, wanted);
            else
                ok = false;
            if (!ok)
            {
                std::fprintf(stderr, "zelq-font: bad value for %s: %s\n", a.c_str(), value);
                return 2;
            }
            continue;
        }
        files.push_back(a);
    }
    try
    {
        if (infoMode)
            return files.size() == 1 ? info(files[0]) : usage();
        // FONT and OUT are required; any further positional arguments are text files.
        if (files.size() < 2)
            return usage();
        // The image is written first: a font file of the same name would replace it.
        const std::string outName = files[1].substr(files[1].rfind('/') + 1);
        // OUT "sheet.png" with no --image would give the image "sheet.png" too, so it is refused
        // with status 2 and "sheet.font" is suggested.
        if (imageName(outName, o) == outName)
        {
            std::fprintf(stderr, "zelq-font: %s would be both the font file and its image: name the font file %s, "
                                 "or the image with --image\n",
                         files[1].c_str(), (outName.substr(0, outName.rfind('.')) + ".font").c_str());
            return 2;
        }
        // The character files are read after parsing and before any rendering, so a bad file stops
        // the run before anything is written.
        for (const std::string& f : charFiles)
            addFileCharacters(f, wanted);
        for (size_t i = 2; i < files.size(); ++i)
            addFileCharacters(files[i], wanted);
        return makeFont(files[0], files[1], wanted, o);
    }
    catch (const Failure& f)
    {
        std::fprintf(stderr, "zelq-font: %s\n", f.message.c_str());
    }
    catch (const lang::Throwable& t)
    {
        std::fprintf(stderr, "zelq-font: %s\n", t.getMessage().c_str());
    }
    // Both kinds of failure end with status 1.
    return 1;
}
