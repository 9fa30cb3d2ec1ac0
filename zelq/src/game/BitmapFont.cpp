/*
 * Builds a bitmap font from a glyph description by adding each glyph as a sprite to one sprite
 * sheet, indexed by its UTF-16 code unit, then measures and draws text with those glyphs. Each
 * text method first turns the UTF-8 text into UTF-16 units with CodeUnits, may cut them to a
 * range, and looks up each unit, skipping any without a glyph. build records the highest rise
 * above and the deepest drop below the baseline, which drawString uses for vertical anchoring.
 * m_sheet must be set before build runs, because build adds its sprites to it.
 */
#include <game/Anchor>
#include <game/BitmapFont>
#include <game/ChunkReader>
#include <game/Sprite>
#include <game/SpriteSheet>
#include <gr/Context>
#include <gr/Image>
#include <io/PathName>
#include <lang/TempBuffer>
#include <lang/UTFConverter>

#include <climits>
#include <cstdio>

namespace game
{

namespace
{

/**
 * The UTF-16 code units of a UTF-8 text, in scratch memory (the heap when the text is too
 * long for the scratch stack). A byte yields at most one unit, so the text's length in
 * bytes is room enough; malformed bytes are skipped one at a time.
 */
class CodeUnits
{
public:
    // Room for one unit per byte plus one spare, which getDrawableText uses for its terminating
    // zero.
    explicit CodeUnits(const lang::String& text) : m_buffer((text.length() + 1) * int(sizeof(unsigned short)))
    {
        unsigned short* out = units();
        const char* p = text.c_str();
        const char* const end = p + text.length();
        int count = 0;
        while (p < end)
        {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x80)
            {
                out[count++] = c;
                ++p;
                continue;
            }
            int used = 0;
            int cp = 0;
            lang::UTFConverter utf8(lang::UTFConverter::UTF8);
            if (utf8.decode(p, end, &used, &cp))
            {
                if (cp >= 0x10000)
                {
                    // Above the 16-bit range a code point becomes a surrogate pair: U+1F600 leaves
                    // 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
                    cp -= 0x10000;
                    out[count++] = (unsigned short)(0xD800 + (cp >> 10));
                    out[count++] = (unsigned short)(0xDC00 + (cp & 0x3FF));
                }
                else
                {
                    out[count++] = (unsigned short)cp;
                }
            }
            // Advances by the decoder's byte count when it is positive and within what is left,
            // else by one byte, so each pass moves forward.
            p += used > 0 && used <= end - p ? used : 1;
        }
        m_count = count;
    }

    unsigned short* units() const { return static_cast<unsigned short*>(m_buffer.data()); }
    int count() const { return m_count; }

    /** The units start .. start + count - 1 cut to the text (a negative start counts as 0);
        false when that leaves nothing. */
    bool range(int start, int count, const unsigned short** begin, const unsigned short** end) const
    {
        if (start < 0)
            start = 0;
        if (start >= m_count || count <= 0)
            return false;
        // Comparing count with what is left, rather than adding start + count, avoids overflow
        // when count is INT_MAX; 5 units, start 3 and count 10 give units 3 and 4.
        const int n = count < m_count - start ? count : m_count - start;
        *begin = units() + start;
        *end = *begin + n;
        return true;
    }

private:
    lang::TempBuffer m_buffer;
    int m_count = 0;
};

} // namespace

BitmapFont::BitmapFont(gr::Context* context, const lang::String& fileName)
    : m_tracking(0), m_maxAscending(0), m_maxDescending(0), m_leading(0)
{
    const lang::Array<char> bytes = ChunkReader::readFile(fileName);
    const Description description = readDescription(bytes.begin(), bytes.size(), fileName);
    // The sheet image is named relative to the font file.
    const io::PathName imagePath(io::PathName(fileName).parent().toString(), description.imageName.c_str());
    lang::Ptr<gr::Image> image;
    if (context)
        image = context->loadImage(imagePath.toString());
    // Without a context the sheet gets a null image, yet the glyph sprites and metrics are still
    // built.
    m_sheet = new SpriteSheet(image);
    build(description);
}

BitmapFont::BitmapFont(SpriteSheet* sheet, const Description& description)
    : m_sheet(sheet), m_tracking(0), m_maxAscending(0), m_maxDescending(0), m_leading(0)
{
    build(description);
}

BitmapFont::~BitmapFont()
{
}

void BitmapFont::build(const Description& description)
{
    m_leading = description.leading;
    m_tracking = description.tracking;
    for (const Glyph& g : description.glyphs)
    {
        // Example: a glyph 12 high with baseline 9 rises 9 and drops 3.
        if (g.baseline > m_maxAscending)
            m_maxAscending = g.baseline;
        if (g.height - g.baseline > m_maxDescending)
            m_maxDescending = g.height - g.baseline;
        char name[8];
        // The sprite is named by the decimal code, such as "65" for 'A'; five digits at most fit
        // in eight bytes.
        std::snprintf(name, sizeof(name), "%u", unsigned(g.code));
        m_glyphs.put(g.code, m_sheet->addSprite(name, g.x, g.y, g.width, g.height, 0, g.baseline));
    }
}

int BitmapFont::unitsWidth(const unsigned short* begin, const unsigned short* end) const
{
    // Tracking is counted once fewer times than there are units: widths 5, 6 and 7 with tracking 1
    // give 2 + 18 = 20.
    int width = int(end - begin - 1) * m_tracking;
    for (const unsigned short* u = begin; u != end; ++u)
    {
        if (const Sprite* glyph = m_glyphs.get(*u))
            width += glyph->getWidth();
    }
    return width;
}

int BitmapFont::getStringWidth(const lang::String& text, int start, int count)
{
    const CodeUnits units(text);
    const unsigned short* begin;
    const unsigned short* end;
    return units.range(start, count, &begin, &end) ? unitsWidth(begin, end) : 0;
}

void BitmapFont::drawString(gr::Context* context, const lang::String& text, int vertical, float x, float y,
                            int horizontal)
{
    // Start 0 and count INT_MAX draw the whole text, because range clamps the count.
    drawString(context, text, 0, x, y, INT_MAX, vertical, horizontal);
}

void BitmapFont::drawString(gr::Context* context, const lang::String& text, int start, float x, float y, int count,
                            int vertical, int horizontal)
{
    const CodeUnits units(text);
    const unsigned short* begin;
    const unsigned short* end;
    if (!units.range(start, count, &begin, &end))
        return;
    // Down to the baseline; the halvings round towards minus infinity.
    switch (vertical)
    {
    case Anchor::TOP: y += float(m_maxAscending); break;
    // VCENTER example: rise 9 and drop 3 move y by 9 - (12 >> 1) = 3; BASELINE and VPIVOT leave y
    // on the baseline.
    case Anchor::VCENTER: y += float(m_maxAscending - ((m_maxAscending + m_maxDescending) >> 1)); break;
    case Anchor::BOTTOM: y -= float(m_maxDescending); break;
    default: break;
    }
    switch (horizontal)
    {
    case Anchor::HCENTER: x -= float(unitsWidth(begin, end) >> 1); break;
    case Anchor::RIGHT: x -= float(unitsWidth(begin, end)); break;
    default: break;
    }
    for (const unsigned short* u = begin; u != end; ++u)
    {
        if (const Sprite* glyph = m_glyphs.get(*u))
        {
            glyph->draw(context, Anchor::VPIVOT, Anchor::HPIVOT, x, y);
            // The pen moves only past drawn glyphs, each time by the glyph's width plus tracking.
            x += float(glyph->getWidth() + m_tracking);
        }
    }
}

lang::String BitmapFont::getDrawableText(const lang::String& text)
{
    const CodeUnits units(text);
    unsigned short* out = units.units();
    int kept = 0;
    for (int i = 0; i < units.count(); ++i)
    {
        // Keeps only the units that have a glyph, in place; the write index never passes the read
        // index.
        if (m_glyphs.containsKey(out[i]))
            out[kept++] = out[i];
    }
    out[kept] = 0;
    return lang::String(out);
}

} // game
