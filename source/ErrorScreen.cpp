/*
 * Draws a fatal error as an RGBA image using a built-in coverage font. The title, the body and a
 * closing hint are wrapped into lines of a fixed column count. Lines past the window's row count
 * are replaced by a count of hidden lines, and every character is blended onto a dark background
 * at an integer scale. explained separately appends strerror text after each "errno N" in a
 * message.
 */
#include "ErrorScreen.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Holds one string per character from FIRST_GLYPH on, each with CELL_WIDTH * CELL_HEIGHT hex
// digits of coverage, rows top down.
const char* const GLYPHS[] = {
#include "ErrorFont.inc"
};
const int FIRST_GLYPH = 32;
const int GLYPH_COUNT = int(sizeof(GLYPHS) / sizeof(GLYPHS[0]));

struct Colour
{
    unsigned char r, g, b;
};
const Colour BACKGROUND = {0x1c, 0x1c, 0x24};
const Colour TITLE = {0xff, 0x78, 0x6e};
const Colour TEXT = {0xf0, 0xf0, 0xf0};
const Colour STACK = {0xb4, 0xbe, 0xd2};
const Colour HINT = {0x96, 0x96, 0xa0};

struct Line
{
    std::string text;
    Colour colour;
};

// Reads only '0' to '9' and lowercase 'a' to 'f', the digits the font table uses; 'f' gives 15.
int hexValue(char c)
{
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

/** One character per code point: what the font lacks shows as '?'. */
std::string printable(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Continuation bytes add nothing, so a two-byte code point such as "é" yields a single
        // '?'. A tab becomes four spaces.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t')
            out += "    ";
        else if (c >= 32 && c < 127)
            out += char(c);
        else if ((c & 0xC0) != 0x80) // a lead byte or a control character; continuations go
            out += '?';
    }
    return out;
}

void wrap(const std::string& text, const Colour& colour, size_t columns, std::vector<Line>& lines)
{
    std::string rest = printable(text);
    // The do-while gives an empty text one empty line, which is how blank body lines show.
    do
    {
        size_t cut = rest.size();
        if (cut > columns)
        {
            // At the last space that fits, else in the middle of the word.
            cut = rest.rfind(' ', columns);
            // Trace with columns 10 and "hello world again": rfind gives 5, which is not below 5,
            // so "hello" is cut. The leading space is dropped, "world again" cuts at 5 again, and
            // "again" is left.
            if (cut == std::string::npos || cut < columns / 2)
                cut = columns;
        }
        lines.push_back({rest.substr(0, cut), colour});
        rest = rest.substr(cut);
        if (!rest.empty() && rest[0] == ' ' && cut < columns + 1)
            rest.erase(0, 1);
    } while (!rest.empty());
}

void drawGlyph(char c, int x0, int y0, int scale, const Colour& colour, int width, int height,
               std::vector<unsigned char>& rgba)
{
    const int index = int(static_cast<unsigned char>(c)) - FIRST_GLYPH;
    if (index < 0 || index >= GLYPH_COUNT)
        return;
    const char* cells = GLYPHS[index];
    for (int gy = 0; gy < ErrorScreen::CELL_HEIGHT; ++gy)
    {
        for (int gx = 0; gx < ErrorScreen::CELL_WIDTH; ++gx)
        {
            // Scaling a digit from 0 to 15 by 17 gives coverage from 0 to 255, so 'f' paints the
            // full colour.
            const int coverage = hexValue(cells[gy * ErrorScreen::CELL_WIDTH + gx]) * 17;
            if (coverage == 0)
                continue;
            for (int sy = 0; sy < scale; ++sy)
            {
                const int y = y0 + gy * scale + sy;
                for (int sx = 0; sx < scale; ++sx)
                {
                    const int x = x0 + gx * scale + sx;
                    // Pixels outside the image are skipped, so text near the edges is clipped.
                    if (x < 0 || y < 0 || x >= width || y >= height)
                        continue;
                    unsigned char* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
                    // Blends the colour over the existing pixel. With coverage 136, a channel of
                    // 240 over 28 gives (240*136 + 28*119) / 255 = 141.
                    p[0] = static_cast<unsigned char>((colour.r * coverage + p[0] * (255 - coverage)) / 255);
                    p[1] = static_cast<unsigned char>((colour.g * coverage + p[1] * (255 - coverage)) / 255);
                    p[2] = static_cast<unsigned char>((colour.b * coverage + p[2] * (255 - coverage)) / 255);
                }
            }
        }
    }
}

} // namespace

void ErrorScreen::render(const lang::String& title, const lang::String& text, int width, int height,
                         std::vector<unsigned char>& rgba)
{
    if (width <= 0 || height <= 0)
    {
        rgba.clear();
        return;
    }
    // Every alpha byte is set to 255 here, and the loop below overwrites only the colour bytes.
    rgba.assign(size_t(width) * size_t(height) * 4, 255);
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
        rgba[i] = BACKGROUND.r;
        rgba[i + 1] = BACKGROUND.g;
        rgba[i + 2] = BACKGROUND.b;
    }

    // Readable from a distance on a large window; at least one column of 40 on a small one.
    const int scale = std::max(1, std::min(width / 960, height / 540) + (width >= 1600 ? 1 : 0));
    // For example, a 1920x1080 window gets scale min(2, 2) + 1 = 3 and margin 36, while an 800x600
    // one gets scale 1.
    const int margin = std::max(4, std::min(width, height) / 30);
    const int cellW = CELL_WIDTH * scale;
    const int cellH = CELL_HEIGHT * scale;
    // Both counts are at least 1, even when the margins leave no room.
    const size_t columns = size_t(std::max(1, (width - 2 * margin) / cellW));
    const int rows = std::max(1, (height - 2 * margin) / cellH);

    std::vector<Line> lines;
    wrap(title.c_str(), TITLE, columns, lines);
    lines.push_back({std::string(), TEXT});
    // Once a line reads exactly "Call stack:", it and every later line take the stack colour.
    bool stack = false;
    const std::string body(text.c_str(), size_t(text.length()));
    size_t start = 0;
    while (start <= body.size())
    {
        size_t end = body.find('\n', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string line = body.substr(start, end - start);
        if (line == "Call stack:")
            stack = true;
        // Only the empty piece after a final newline, or an empty body, is skipped. "a\nb\n" gives
        // two lines, while "a\n\nb" keeps its blank line.
        if (!(end == body.size() && line.empty()))
            wrap(line, stack ? STACK : TEXT, columns, lines);
        start = end + 1;
    }
    lines.push_back({std::string(), TEXT});
    wrap("Escape or closing the window quits.", HINT, columns, lines);

    // For example, with 10 rows and 14 lines, 9 are kept and the hint reports 5 more.
    if (int(lines.size()) > rows)
    {
        const size_t cut = size_t(rows - 1);
        const size_t hidden = lines.size() - cut;
        lines.resize(cut);
        wrap("(" + std::to_string(hidden) + " more lines on standard error)", HINT, columns, lines);
    }
    for (size_t row = 0; row < lines.size(); ++row)
    {
        const Line& line = lines[row];
        const int y = margin + int(row) * cellH;
        for (size_t i = 0; i < line.text.size(); ++i)
            drawGlyph(line.text[i], margin + int(i) * cellW, y, scale, line.colour, width, height, rgba);
    }
}

lang::String ErrorScreen::explained(const lang::String& message)
{
    static const char KEY[] = "errno ";
    const std::string text(message.c_str(), size_t(message.length()));
    std::string out;
    size_t from = 0;
    // Each search restarts one byte past the previous match. Matches skipped by the check below
    // are left as they are, because from does not move.
    for (size_t at = text.find(KEY); at != std::string::npos; at = text.find(KEY, at + 1))
    {
        size_t end = at + sizeof(KEY) - 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        // A match needs at least one digit, and at most six since the key is six bytes.
        if (end == at + sizeof(KEY) - 1 || end - at > 12)
            continue;
        const int code = std::atoi(text.c_str() + at + sizeof(KEY) - 1);
        // "open failed: errno 2" becomes "open failed: errno 2 (" plus strerror(2) plus ")".
        out.append(text, from, end - from);
        out += " (";
        out += std::strerror(code);
        out += ")";
        from = end;
    }
    out.append(text, from, std::string::npos);
    return lang::String(out.c_str(), int(out.size()));
}
