/*
 * Checks how lang::Format renders a pattern with its arguments, both through toString and through
 * format into a caller's buffer, and how malformed patterns fail with a FormatException.
 * Table-driven cases cover escapes, numeric specifiers, hex output, default number rendering
 * compared against printf's %g, truncation and long output. The last test checks that exception
 * types built from a Format carry the rendered message and print it, and that each is caught as
 * lang::Exception.
 */
#include <io/IOException>
#include <lang/Format>
#include <lang/FormatException>
#include <lang/OutOfMemoryException>
#include <lang/ThreadInterruptedException>
#include <lua/LuaException>
#include <gr/GraphicsException>
#include <gtest/gtest.h>
#include <cstdio>
#include <string>

using lang::Format;
using lang::FormatException;
using lang::String;

namespace
{

// Copies the rendered bytes into a std::string, so EXPECT_EQ compares contents rather than
// pointers.
std::string text(const Format& f)
{
    return f.toString().c_str();
}

// Returns the FormatException message, or "no error" when rendering succeeds, so an unexpected
// success shows up as a readable mismatch.
std::string formatError(const Format& f)
{
    try
    {
        f.toString();
    }
    catch (const FormatException& e)
    {
        return e.getMessage().c_str();
    }
    return "no error";
}

} // namespace

TEST(Format, Examples)
{
    // Some worked readings: "{0,00}" pads 5 to two digits, "{0,#.##}" keeps two decimals so 2.5
    // becomes 2.50, "{0,d}" cuts -7.9 toward zero, and -1 in hex shows all 32 bits. A specifier
    // may follow the index without a comma, as "{0x}" shows, so "{10}" reads as argument 1 with
    // specifier 0 and renders 2.4 as 2.
    const struct
    {
        Format format;
        const char* expected;
    } cases[] = {
        {Format("no placeholders at all"), "no placeholders at all"},
        {Format("\\{0} is literal", 1), "{0} is literal"},
        {Format("a\\\\b\\c"), "a\\bc"},
        {Format("last {"), "last {"},
        {Format("a } b"), "a } b"},
        {Format("{0,0}", 7.6), "8"},
        {Format("{0,00}", 5), "05"},
        {Format("{0,#.##}", 2.5), "2.50"},
        {Format("{0,x}", 255), "ff"},
        {Format("{0x}", 255), "ff"},
        {Format("{0,X}", 255), "FF"},
        {Format("{0,x}", -1), "ffffffff"},
        {Format("{0,d}", -7.9), "-7"},
        {Format("{0,0x}", 26), "1a"},
        {Format("{0}", 1234567), "1.23457e+06"},
        {Format("{0}", 3), "3"},
        {Format("{0}", -42), "-42"},
        {Format("{0}", 100000), "100000"},
        {Format("{0}", 1000000), "1e+06"},
        {Format("{0}", 0.1), "0.1"},
        {Format("{0}", -0.0), "-0"},
        {Format("{0}", 2.5f), "2.5"},
        {Format("{10}", 1, 2.4), "2"},
        {Format("{0,00000.0}", 3.14159), "003.1"},
        {Format("{0,#}", 2.7), "3"},
        {Format("{0,.}", 2.5), "2.5"},
        {Format("{0,abc}", 2.5), "2.5"},
        {Format("{1}-{0}", "left", String("right")), "right-left"},
        {Format("{0}{1}{2}{3}{4}{5}{6}{7}{8}{9}", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9), "0123456789"},
        {Format("{0,x}", "text ignores specifiers"), "text ignores specifiers"},
        {Format("{0,x}", 1e12), "7fffffff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, text(c.format)) << c.format.formatString().c_str();
}

TEST(Format, WholeNumbersMatchPrintfGeneral)
{
    // The values straddle the six-significant-digit switch of %g: 999999 stays whole while 1000000
    // becomes 1e+06.
    const double values[] = {0, 1, -1, 9, 10, 99999, 999999, -999999, 1000000, 123456, 0.5, -2.25, 1e-5, 1e300};
    for (double v : values)
    {
        char expected[64];
        std::snprintf(expected, sizeof(expected), "%g", v);
        EXPECT_EQ(expected, text(Format("{0}", v))) << v;
    }
}

TEST(Format, BufferIsCutButTheFullSizeIsReturned)
{
    const Format f("hello {0}!", "world");
    char buf[32];
    // The returned count includes the terminating zero: "hello world!" has 12 characters, so 13.
    EXPECT_EQ(13, f.format(buf, sizeof(buf)));
    EXPECT_STREQ("hello world!", buf);

    // Size 9 holds 8 characters plus the terminator, yet the full 13 is still returned.
    EXPECT_EQ(13, f.format(buf, 9));
    EXPECT_STREQ("hello wo", buf);

    EXPECT_EQ(13, f.format(buf, 3));
    EXPECT_STREQ("he", buf);

    buf[0] = 'x';
    // With size 0 nothing is written, and a null buffer with size 0 just reports the needed size.
    EXPECT_EQ(13, f.format(buf, 0));
    EXPECT_EQ('x', buf[0]);
    EXPECT_EQ(13, f.format(nullptr, 0));

    char num[4];
    // "n=123456" needs 9 bytes, and a 4-byte buffer gets "n=1" plus its terminator.
    EXPECT_EQ(9, Format("n={0}", 123456).format(num, sizeof(num)));
    EXPECT_STREQ("n=1", num);
}

TEST(Format, LongMessagesComeBackComplete)
{
    for (int n : {510, 511, 512, 513, 5000})
    {
        const String arg = String().append(n, 'a');
        const String s = Format("{0}!", arg);
        ASSERT_EQ(n + 1, s.length());
        EXPECT_EQ('!', s[n]);
        EXPECT_EQ(n + 1, lang::Exception(Format("{0}!", arg)).getMessage().length());
    }
}

TEST(Format, MalformedPlaceholdersReportWhereAndWhat)
{
    // Each message quotes the pattern, names the problem and gives the zero-based offset where
    // parsing stopped; in "ab{x}" the 'x' sits at offset 3.
    EXPECT_EQ("Failed to format \"x{0\", '}' not found after 2", formatError(Format("x{0", 1)));
    EXPECT_EQ("Failed to format \"{}\", argument index not found at 1", formatError(Format("{}")));
    EXPECT_EQ("Failed to format \"ab{x}\", digit expected at 3", formatError(Format("ab{x}", 1)));
    EXPECT_EQ("Failed to format \"{1}\", invalid argument index at 1", formatError(Format("{1}", 1)));
    EXPECT_EQ("Failed to format \"{0}\", invalid argument index at 1", formatError(Format("{0}")));
    // A malformed message surfaces where the exception is built.
    EXPECT_THROW(io::IOException(Format("bad {0")), FormatException);
    EXPECT_THROW(lang::Exception(Format("bad {}")), FormatException);
}

TEST(Exception, HierarchyMessagesAndPrint)
{
    try
    {
        throw io::FileNotFoundException(Format("Can't open {0} ({1,x})", "levels/a.lua", 2));
    }
    catch (const io::IOException& e)
    {
        EXPECT_EQ("Can't open levels/a.lua (2)", std::string(e.getMessage().c_str()));
        testing::internal::CaptureStdout();
        // print writes "EXCEPTION: ", the message and a newline to standard output.
        e.print();
        EXPECT_EQ("EXCEPTION: Can't open levels/a.lua (2)\n", testing::internal::GetCapturedStdout());
    }

    // Reports whether the thrown object is caught through a lang::Exception reference.
    const auto caughtAsException = [](auto thrower) {
        try
        {
            thrower();
        }
        catch (const lang::Exception&)
        {
            return true;
        }
        return false;
    };
    EXPECT_TRUE(caughtAsException([] { throw io::DataCorruptedException(Format("x")); }));
    EXPECT_TRUE(caughtAsException([] { throw lua::LuaException(Format("x")); }));
    EXPECT_TRUE(caughtAsException([] { throw gr::GraphicsException(Format("x")); }));
    EXPECT_TRUE(caughtAsException([] { throw lang::ThreadInterruptedException(); }));
    EXPECT_TRUE(caughtAsException([] { throw FormatException(Format("x")); }));
    // A default-built OutOfMemoryException has an empty message.
    EXPECT_EQ(0, lang::OutOfMemoryException().getMessage().length());
}
