/*
 * Parses text of "name = value" lines into a sorted list of properties without duplicate names,
 * and reads typed values from it. parse strips "--" comments, reads each name up to '=' or white
 * space and lowercases it, and takes the value up to a line feed or ';'. It then sorts and keeps
 * the last of equal names, which lets find use binary search. The typed getters look the name up
 * in lower case and throw IOException with the whole text when the name is missing or its value
 * does not parse; numbers go through parseDecimal.
 */
#include <io/ByteArrayInputStream>
#include <io/IOException>
#include <io/PropertyParser>
#include <lang/Double>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

namespace io
{

namespace
{
bool isBlank(char c)
{
    // Blank within a line means white space other than the line feed, so the name, '=' and value
    // must stay on one line.
    return c != '\n' && std::isspace(static_cast<unsigned char>(c));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Removes "--" comments up to (not including) their line feed, so that a comment after a
// value cannot join the next line to it and line numbers stay right.
lang::String withoutComments(const lang::String& text)
{
    lang::String out;
    out.reserve(text.length());
    const char* p = text.c_str();
    const char* const end = p + text.length();
    while (p < end)
    {
        // A single '-' is kept, so a value such as "-3" survives, while "x = 1 -- note" becomes "x
        // = 1 ".
        if (p[0] == '-' && p + 1 < end && p[1] == '-')
        {
            while (p < end && *p != '\n')
                ++p;
            continue;
        }
        out.append(*p++);
    }
    return out;
}

// A whole decimal number, optionally surrounded by white space: the decimal parser itself
// stops quietly at the first character that does not fit, so check the form first.
bool parseDecimal(const lang::String& text, double* out)
{
    const char* p = text.c_str();
    const char* const end = p + text.length();
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* const start = p;
    // The accepted form is a sign, digits with an optional fraction, then an optional exponent
    // marked e, E, d or D. So "-1.5e3" and "5." pass, while ".", "1e" and "1x" do not.
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    int digits = 0;
    for (; p < end && isDigit(*p); ++p)
        ++digits;
    if (p < end && *p == '.')
        for (++p; p < end && isDigit(*p); ++p)
            ++digits;
    if (digits == 0)
        return false;
    if (p < end && (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D'))
    {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p >= end || !isDigit(*p))
            return false;
        while (p < end && isDigit(*p))
            ++p;
    }
    const char* const stop = p;
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (p != end)
        return false;
    *out = lang::Double::parse(lang::String(start, int(stop - start)));
    return true;
}
} // namespace

PropertyParser::PropertyParser()
{
}

PropertyParser::PropertyParser(const lang::String& text, const lang::String& name)
{
    parse(text, name);
}

PropertyParser::PropertyParser(InputStream& in)
{
    ByteArrayInputStream bytes(in);
    parse(lang::String(bytes.data(), bytes.size()), bytes.toString());
}

void PropertyParser::parse(const lang::String& text, const lang::String& name)
{
    // Positions below refer to the comment-free text, which keeps every line feed, so line numbers
    // match the input.
    m_text = withoutComments(text);
    m_name = name;
    m_props.clear();

    const char* const s = m_text.c_str();
    const int n = m_text.length();
    int pos = 0;
    int line = 1;
    for (;;)
    {
        // The line counter only advances here, because each value leaves its line feed for this
        // loop.
        for (; pos < n && std::isspace(static_cast<unsigned char>(s[pos])); ++pos)
        {
            if (s[pos] == '\n')
                ++line;
        }
        if (pos >= n)
            break;

        const int nameStart = pos;
        while (pos < n && s[pos] != '=' && !std::isspace(static_cast<unsigned char>(s[pos])))
            ++pos;
        const lang::String key = lang::String(s + nameStart, pos - nameStart).toLowerCase();
        while (pos < n && isBlank(s[pos]))
            ++pos;
        // A name with no '=' after it on the same line is an error, such as "width" alone or
        // "width" with "= 3" on the next line.
        if (pos >= n || s[pos] != '=')
        {
            throw IOException(lang::Format("Missing \"{0}=<value>\" on line {1} of property set \"{2}\":\n{3}", key,
                                           line, m_name, m_text));
        }
        ++pos;
        // Blanks only: an empty value must not take the next line as its value.
        while (pos < n && isBlank(s[pos]))
            ++pos;
        const int valueStart = pos;
        // ';' ends the value and the rest of the line is dropped, so "Size = 3 ; note" gives key
        // "size" and value "3".
        while (pos < n && s[pos] != '\n' && s[pos] != ';')
            ++pos;
        int valueEnd = pos;
        // Trailing white space is trimmed, including a carriage return.
        while (valueEnd > valueStart && std::isspace(static_cast<unsigned char>(s[valueEnd - 1])))
            --valueEnd;
        while (pos < n && s[pos] != '\n')
            ++pos;

        m_props.add(Property(key, lang::String(s + valueStart, valueEnd - valueStart)));
    }

    // Sorted once all are read (sets of many thousand lines come from outside): stable, so
    // that of equal names the later line is last of its run and wins.
    std::stable_sort(m_props.begin(), m_props.end(),
                     [](const Property& a, const Property& b) { return a.first < b.first; });
    // An entry is kept only when the next one has a different name, so of "a=1" then "a=2" only
    // "a=2" stays; the kept entries are moved down in place.
    int kept = 0;
    for (int i = 0; i < m_props.size(); ++i)
    {
        if (i + 1 < m_props.size() && m_props[i + 1].first == m_props[i].first)
            continue;
        if (kept != i)
            m_props[kept] = m_props[i];
        ++kept;
    }
    m_props.resize(kept);
}

int PropertyParser::find(const lang::String& lowerName) const
{
    // Binary search over the sorted names requires the caller to pass the name already lowercased.
    int lo = 0;
    int hi = m_props.size() - 1;
    while (lo <= hi)
    {
        const int mid = (lo + hi) / 2;
        const int c = lowerName.compare(m_props[mid].first);
        if (c == 0)
            return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

const lang::String* PropertyParser::value(const lang::String& name) const
{
    const int i = find(name.toLowerCase());
    return i >= 0 ? &m_props[i].second : nullptr;
}

bool PropertyParser::hasProperty(const lang::String& name) const
{
    return value(name) != nullptr;
}

const char* PropertyParser::getString(const lang::String& name) const
{
    const lang::String* v = value(name);
    // The pointer refers to the stored value and stays valid until the next parse or the end of
    // the parser.
    return v ? v->c_str() : nullptr;
}

bool PropertyParser::getBoolean(const lang::String& name) const
{
    const lang::String* v = value(name);
    if (!v)
        throw IOException(lang::Format("Failed to parse boolean, no key {0} in \"{1}\"", name, m_text));
    const lang::String s = v->toLowerCase();
    // Case is ignored, so "Yes" and "TRUE" are true; any other word throws.
    if (s == "enabled" || s == "true" || s == "1" || s == "yes")
        return true;
    if (s == "disabled" || s == "false" || s == "0" || s == "no")
        return false;
    throw IOException(lang::Format("Failed to parse boolean {0} from \"{1}\"", name, m_text));
}

float PropertyParser::getNumber(const lang::String& name) const
{
    const lang::String* v = value(name);
    if (!v)
        throw IOException(lang::Format("Failed to parse number, no key {0} in \"{1}\"", name, m_text));
    double d = 0;
    if (!parseDecimal(*v, &d))
        throw IOException(lang::Format("Failed to parse number {0} from \"{1}\"", name, m_text));
    return float(d);
}

int PropertyParser::getInteger(const lang::String& name) const
{
    const lang::String* v = value(name);
    if (!v)
        throw IOException(lang::Format("Failed to parse number, no key {0} in \"{1}\"", name, m_text));
    double d = 0;
    // The range test rejects values whose truncation would not fit an int. Inside that range the
    // cast truncates toward zero, so "2.9" gives 2 and "-0.5" gives 0.
    if (!parseDecimal(*v, &d) || !(d > double(INT_MIN) - 1.0 && d < double(INT_MAX) + 1.0))
        throw IOException(lang::Format("Failed to parse number {0} from \"{1}\"", name, m_text));
    return int(d);
}

// Parses exactly count numbers of the value of name into out, or throws: the number
// message for a missing name, vectorMessage for a value that does not hold count numbers.
void PropertyParser::parseNumbers(const lang::String& name, float* out, int count, const char* vectorMessage) const
{
    const lang::String* v = value(name);
    if (!v)
        throw IOException(lang::Format("Failed to parse number, no key {0} in \"{1}\"", name, m_text));
    const char* p = v->c_str();
    const char* const end = p + v->length();
    int found = 0;
    for (;;)
    {
        // Commas and white space separate the numbers in any mix, so "1, 2 3" fills three floats.
        while (p < end && (*p == ',' || std::isspace(static_cast<unsigned char>(*p))))
            ++p;
        // The loop stops at count numbers; anything still left then makes the check below throw,
        // so "1,2,3,4" fails when three are wanted.
        if (p >= end || found == count)
            break;
        const char* const start = p;
        while (p < end && *p != ',' && !std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        double d = 0;
        // A token that is not a number ends the loop with p before end, which also makes the check
        // below throw.
        if (!parseDecimal(lang::String(start, int(p - start)), &d))
            break;
        out[found++] = float(d);
    }
    if (p < end || found != count)
        throw IOException(lang::Format(vectorMessage, name, m_text));
}

// Parses text as one decimal number into out and leaves out untouched on failure.
bool PropertyParser::parseNumber(const lang::String& text, float* out)
{
    double d = 0;
    if (!parseDecimal(text, &d))
        return false;
    *out = float(d);
    return true;
}

math::float3 PropertyParser::getFloat3(const lang::String& name) const
{
    float f[3];
    parseNumbers(name, f, 3, "Failed to parse 3-vector {0} from  \"{1}\"");
    return math::float3(f[0], f[1], f[2]);
}

math::float4 PropertyParser::getFloat4(const lang::String& name) const
{
    float f[4];
    parseNumbers(name, f, 4, "Failed to parse 4-vector {0} from  \"{1}\"");
    return math::float4(f[0], f[1], f[2], f[3]);
}

} // io
