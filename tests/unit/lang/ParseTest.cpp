/*
 * Checks Double::parse and Float::parse. Leading whitespace is skipped, reading stops at the first
 * character that cannot extend the number, d or D works as the exponent letter, text with no
 * number yields 0, and overflow gives infinity. A point with no digit on either side, or an
 * exponent letter with no digits after it, throws FormatException instead.
 */
#include <lang/Double>
#include <lang/Float>
#include <lang/FormatException>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>

using lang::Double;

TEST(DoubleParse, Values)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* text;
        double value;
    } cases[] = {
        {" -1.5e2x", -150},  {"1e5", 100000},   {"abc", 0},        {"3.", 3},          {"", 0},
        {" \t\n", 0},        {"-", 0},          {"+", 0},          {".5", 0.5},        {"12px", 12},
        {"1.5E+3", 1500},    {"2d2", 200},      {"2D-1", 0.2},     {"1e-2", 0.01},     {"+7", 7},
        {"0e999", 0},        {"1e400", inf},    {"-1e400", -inf},  {"1.25", 1.25},     {"3 e5", 3},
        {"-x", 0},           {"0.000001", 1e-6}, {"42.", 42},      {"1e5.5", 100000},
        {"0.1234567890123456789012", 0.1234567890123456789012},
    };
    for (const auto& c : cases)
    {
        const double v = Double::parse(c.text);
        // Finite cases allow a relative error of 1e-14, so the zero cases must match exactly.
        if (std::isinf(c.value))
            EXPECT_EQ(c.value, v) << '"' << c.text << '"';
        else
            EXPECT_NEAR(c.value, v, std::fabs(c.value) * 1e-14) << '"' << c.text << '"';
    }
    // "0" must give +0, not -0.
    EXPECT_FALSE(std::signbit(Double::parse("0")));
}

TEST(DoubleParse, Failures)
{
    for (const char* text : {".", "1e", "-.", "1e+", "+.e5", "2.5d-", " .x"})
    {
        try
        {
            Double::parse(text);
            ADD_FAILURE() << '"' << text << "\" parsed";
        }
        catch (const lang::FormatException& e)
        {
            EXPECT_EQ("Double::parse(" + std::string(text) + ") failed", e.getMessage().c_str());
        }
    }
}

TEST(FloatParse, ConvertsAndFailsTheSameWay)
{
    EXPECT_EQ(0.1f, lang::Float::parse("0.1"));
    // 1e39 is beyond float's range, so it becomes infinity.
    EXPECT_TRUE(std::isinf(lang::Float::parse("1e39")));
    EXPECT_THROW(lang::Float::parse("."), lang::FormatException);
}
