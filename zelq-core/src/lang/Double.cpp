/*
 * Parses decimal text into a double by hand: leading whitespace, an optional sign, integer digits,
 * an optional fraction after a point and an optional exponent marked e, E, d or D. Parsing stops
 * at the first byte that fits none of these parts. Float::parse narrows the double result, and the
 * String overloads pass their C string on.
 */
#include <lang/Double>
#include <lang/Float>
#include <lang/FormatException>
#include <lang/String>
#include <cctype>
#include <cfloat>
#include <cmath>

namespace lang
{

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

[[noreturn]] void parseFailed(const char* text)
{
    throw FormatException(Format("Double::parse({0}) failed", text));
}

} // namespace

double Double::parse(const char* text)
{
    // The first 18 fraction digits take their factor from this table; any later digit scales the
    // previous factor by 0.1 instead.
    static const double FRACTION[18] = {1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,
                                        1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18};
    LANG_VERIFY(text);
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    double value = 0.0;
    bool integerDigits = false;
    for (; isDigit(*p); ++p)
    {
        value = value * 10.0 + (*p - '0');
        integerDigits = true;
    }

    if (*p == '.')
    {
        ++p;
        // A point needs a digit on at least one side: "5." and ".5" parse, while "." and "-.e1"
        // throw.
        if (!integerDigits && !isDigit(*p))
            parseFailed(text);
        double factor = FRACTION[0];
        for (int k = 1; isDigit(*p); ++p, ++k)
        {
            // Digit k after the point gets factor 10^-k, so for "0.25" the 2 adds 0.2 and the 5
            // adds 0.05.
            factor = k <= 18 ? FRACTION[k - 1] : factor * 0.1;
            value += (*p - '0') * factor;
        }
    }
    else if (!integerDigits)
    {
        // Text with no digits at all, such as "" or "abc", gives zero rather than an error, and no
        // exponent is read.
        return 0.0;
    }

    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D')
    {
        ++p;
        bool negativeExponent = false;
        if (*p == '+' || *p == '-')
            negativeExponent = *p++ == '-';
        if (!isDigit(*p))
            parseFailed(text);
        int exponent = 0;
        for (; isDigit(*p); ++p)
        {
            // Anything beyond this over- or underflows anyway.
            if (exponent < 100000)
                exponent = exponent * 10 + (*p - '0');
        }
        // 0 times an overflowing power would be NaN; zero stays zero.
        if (value != 0.0)
            value *= std::pow(10.0, negativeExponent ? -exponent : exponent);
    }

    // An overflowing result becomes infinity, so "-1e400" yields -HUGE_VAL because the sign is
    // applied afterwards.
    if (value >= DBL_MAX)
        value = HUGE_VAL;
    return negative ? -value : value;
}

double Double::parse(const String& text)
{
    return parse(text.c_str());
}

float Float::parse(const char* text)
{
    return float(Double::parse(text));
}

float Float::parse(const String& text)
{
    return parse(text.c_str());
}

} // lang
