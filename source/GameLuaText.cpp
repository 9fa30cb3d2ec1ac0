// Word wrap of localised texts for the scripts (clipText), measured with the current font.
#include "GameLua.h"
#include <game/IFont>
#include <game/Resources>
#include <lang/Exception>
#include <lang/TempBuffer>

namespace
{

const unsigned short LINE_FEED = 10;
const unsigned short SPACE = 32;
const unsigned short HYPHEN = 45;
const unsigned short ZERO_WIDTH_SPACE = 0x200B;

bool isSpace(unsigned short unit)
{
    return unit == SPACE || unit == ZERO_WIDTH_SPACE;
}

/** One text as UTF-16 code units, for breaking into lines measured by a font. */
class WrappedText
{
public:
    WrappedText(const lang::String& text, game::IFont& font)
        : m_text(text), m_font(font), m_buffer((text.length() + 1) * int(sizeof(unsigned short)))
    {
        m_count = text.get(units(), text.length() + 1);
        // Spaces at the very end belong to no line.
        while (m_count > 0 && isSpace(units()[m_count - 1]))
            --m_count;
    }

    unsigned short* units() const { return static_cast<unsigned short*>(m_buffer.data()); }
    int count() const { return m_count; }
    int width(int start, int end) const { return m_font.getStringWidth(m_text, start, end - start); }

    /** The units start .. end - 1 as UTF-8. */
    lang::String line(int start, int end) const
    {
        lang::TempBuffer copy((end - start + 1) * int(sizeof(unsigned short)));
        unsigned short* out = static_cast<unsigned short*>(copy.data());
        for (int i = start; i < end; ++i)
            out[i - start] = units()[i];
        out[end - start] = 0;
        return lang::String(out);
    }

    /**
     * The line that starts at start (below maxWidth where it can be): its end, and in *next
     * where the line after it starts.
     */
    int breakLine(int start, float maxWidth, int* next) const
    {
        const unsigned short* u = units();
        int accepted = -1;
        int scan = start;
        for (;;)
        {
            int p = scan;
            while (p < m_count && u[p] != LINE_FEED && !isSpace(u[p]) && u[p] != HYPHEN)
                ++p;
            const int end = p < m_count && u[p] == HYPHEN ? p + 1 : p;
            if (float(width(start, end)) >= maxWidth)
                break;
            if (p >= m_count)
            {
                *next = m_count;
                return m_count;
            }
            if (u[p] == LINE_FEED)
            {
                *next = p + 1;
                return p;
            }
            accepted = end;
            scan = p + 1;
            while (scan < m_count && isSpace(u[scan]))
                ++scan;
        }
        if (accepted > start)
        {
            int after = accepted;
            while (after < m_count && isSpace(u[after]))
                ++after;
            *next = after;
            return accepted;
        }
        // No break fits: cut inside the word, and always take at least one character.
        int end = start + 1;
        while (end < m_count && float(width(start, end + 1)) < maxWidth)
            ++end;
        if (end < m_count && end - start > 1 && u[end - 1] >= 0xD800 && u[end - 1] <= 0xDBFF)
            --end; // keep a surrogate pair together
        else if (end < m_count && u[end] >= 0xDC00 && u[end] <= 0xDFFF)
            ++end;
        *next = end;
        return end;
    }

private:
    const lang::String& m_text;
    game::IFont& m_font;
    lang::TempBuffer m_buffer;
    int m_count;
};

} // namespace

void GameLua::clipText(lang::String setKey, lang::String textId, float maxWidth)
{
    lua::LuaTable lines(getLuaState());
    int widest = 0;
    if (m_resources)
    {
        game::IFont* font = m_resources->getCurrentFont();
        if (!font)
            throw lang::Exception("No font is set while trying to get string width");
        const lang::String text = m_resources->getString(setKey, textId);
        const WrappedText wrapped(text, *font);
        int index = 0;
        for (int start = 0; start < wrapped.count() || (start == wrapped.count() && index > 0 &&
                                                         wrapped.units()[start - 1] == LINE_FEED);)
        {
            int next = start;
            const int end = wrapped.breakLine(start, maxWidth, &next);
            lines.setString(++index, wrapped.line(start, end));
            const int width = wrapped.width(start, end);
            if (width > widest)
                widest = width;
            start = next;
            if (start == wrapped.count() && end == start)
                break;
        }
    }
    m_clippedText.setTable("lines", lines);
    m_clippedText.setNumber("widestLine", float(widest));
}
