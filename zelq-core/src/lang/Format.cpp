#include <lang/Format>
#include <lang/FormatException>
#include <lang/OutOfMemoryException>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace lang
{

namespace
{

// Copies n bytes of text to out while space remains (space excludes the terminator that
// the caller writes); returns n, the full length.
int copyCut(const char* text, int n, char* out, int space)
{
    if (space > 0)
        std::memcpy(out, text, size_t(n < space ? n : space));
    return n;
}

// Digits of v into the end of buf; returns the start.
char* formatUnsigned(unsigned long long v, char* end)
{
    do
    {
        *--end = char('0' + v % 10);
        v /= 10;
    } while (v);
    return end;
}

// printf conversions on a double work on the 32-bit value truncated toward zero; values
// outside the int range saturate and NaN gives 0, so the conversion is always defined.
int toInt32(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return int(v);
}

// Prints with a printf pattern taking one argument; texts longer than the stack buffer
// are printed again into a heap buffer so that the full length is always known.
template <class V>
int printCut(const char* pattern, V value, char* out, int space)
{
    char buf[128];
    const int n = std::snprintf(buf, sizeof(buf), pattern, value);
    if (n < 0)
        return 0;
    if (n < int(sizeof(buf)))
        return copyCut(buf, n, out, space);
    std::unique_ptr<char[]> big(new (std::nothrow) char[size_t(n) + 1]);
    if (!big)
        throwOutOfMemory();
    std::snprintf(big.get(), size_t(n) + 1, pattern, value);
    return copyCut(big.get(), n, out, space);
}

// %g of a whole number below 1e6 in magnitude prints its digits, which is quicker by hand.
int printGeneral(double v, char* out, int space)
{
    if (v > -1e6 && v < 1e6 && v == double(int(v)))
    {
        char buf[16];
        char* end = buf + sizeof(buf);
        const int i = int(v);
        char* p = formatUnsigned(i < 0 ? 0ull - (unsigned long long)(i) : (unsigned long long)(i), end);
        if (std::signbit(v))
            *--p = '-';
        return copyCut(p, int(end - p), out, space);
    }
    return printCut("%g", v, out, space);
}

} // namespace

int Format::formatArgument(const Argument& arg, const char* spec, int specLength, char* out, int space) const
{
    if (arg.kind == Argument::TEXT)
        return copyCut(arg.text.c_str(), arg.text.length(), out, space);
    if (arg.kind != Argument::NUMBER)
        return 0;

    const double v = arg.number;
    if (specLength == 0)
        return printGeneral(v, out, space);

    for (int i = 0; i < specLength; ++i)
    {
        const char c = spec[i];
        if (c == 'x' || c == 'X' || c == 'd' || c == 'i')
        {
            char pattern[8];
            std::snprintf(pattern, sizeof(pattern), "%%%c", c);
            return printCut(pattern, toInt32(v), out, space);
        }
    }

    // A picture: zeros before the point pad the width, digits after it set the decimals.
    int zeros = 0;
    int decimals = 0;
    bool integerDigits = false;
    bool afterPoint = false;
    for (int i = 0; i < specLength; ++i)
    {
        const char c = spec[i];
        if (c == '.')
            afterPoint = true;
        else if (c == '#' || c == '0')
        {
            if (afterPoint)
                ++decimals;
            else
            {
                integerDigits = true;
                zeros += c == '0';
            }
        }
    }
    if (decimals == 0 && !integerDigits)
        return printGeneral(v, out, space);
    char pattern[32];
    if (zeros > 0)
        std::snprintf(pattern, sizeof(pattern), "%%0%i.%if", zeros, decimals);
    else
        std::snprintf(pattern, sizeof(pattern), "%%.%if", decimals);
    return printCut(pattern, v, out, space);
}

int Format::format(char* buffer, int size) const
{
    const char* const f = m_fmt.c_str();
    const int n = m_fmt.length();
    const int limit = size > 0 ? size - 1 : 0;
    int out = 0;

    for (int i = 0; i < n; ++i)
    {
        char c = f[i];
        if (c == '\\')
        {
            if (++i >= n)
                break;
            c = f[i];
        }
        else if (c == '{' && i + 1 < n)
        {
            const int start = i + 1;
            const char* close = static_cast<const char*>(std::memchr(f + start, '}', size_t(n - start)));
            if (!close)
                throw FormatException(Format("Failed to format \"{0}\", '}' not found after {1}", m_fmt, start));
            const int end = int(close - f);
            if (end == start)
                throw FormatException(Format("Failed to format \"{0}\", argument index not found at {1}", m_fmt, start));
            if (f[start] < '0' || f[start] > '9')
                throw FormatException(Format("Failed to format \"{0}\", digit expected at {1}", m_fmt, start));
            const int index = f[start] - '0';
            if (index >= m_argc)
                throw FormatException(Format("Failed to format \"{0}\", invalid argument index at {1}", m_fmt, start));

            int specStart = start + 1;
            if (specStart < end && f[specStart] == ',')
                ++specStart;
            const int space = limit - out;
            out += formatArgument(m_args[index], f + specStart, end - specStart, buffer + (space > 0 ? out : 0),
                                  space);
            i = end;
            continue;
        }
        if (out < limit)
            buffer[out] = c;
        ++out;
    }

    if (size > 0)
        buffer[out < limit ? out : limit] = 0;
    return out + 1;
}

String Format::toString() const
{
    char buf[512];
    const int needed = format(buf, sizeof(buf));
    if (needed <= int(sizeof(buf)))
        return String(buf, needed - 1);
    std::unique_ptr<char[]> big(new (std::nothrow) char[size_t(needed) + 1]());
    if (!big)
        throw OutOfMemoryException();
    format(big.get(), needed + 1);
    return String(big.get(), needed - 1);
}

} // lang
