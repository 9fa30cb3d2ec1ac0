/*
 * Checks lang::String on many fronts. These include inline storage for up to 15 bytes and the
 * capacity growth beyond it, and assign and append whose source is the string itself. Counts that
 * are -1 or run past the end are cut at the end. Other tests cover byte-wise comparison, searches,
 * split, ASCII-only case mapping, copying bytes out, copy and move, overflow of the 32-bit size,
 * and the assertions on null or out-of-range arguments.
 */
#include "LangTestSupport.h"
#include <lang/OutOfMemoryException>
#include <lang/String>
#include <gtest/gtest.h>
#include <climits>
#include <vector>

using lang::String;

namespace
{
const char* const STRING_PATH = "../../../zelq-core/include/lang/String";
}

// Capacity grows by half, rounded down: 15 to 22, 22 to 33, 33 to 49.
TEST(String, ShortContentStaysInlineAndGrowthFollowsTheRule)
{
    String s("123456789012345");
    EXPECT_EQ(15, s.length());
    EXPECT_EQ(15, s.capacity());
    std::vector<int> caps;
    for (int i = 0; i < 34; ++i)
    {
        s.append('x');
        if (caps.empty() || caps.back() != s.capacity())
            caps.push_back(s.capacity());
    }
    EXPECT_EQ((std::vector<int>{22, 33, 49}), caps);
    EXPECT_EQ(49, s.length());
    EXPECT_EQ(0, s.c_str()[49]);

    String big;
    big.append(100, 'y'); // a larger request than 15 + 7 is taken as is
    EXPECT_EQ(100, big.capacity());
}

TEST(String, AssignAndAppendFromItsOwnBytes)
{
    String s("hello wonderful world");
    s.assign(s.c_str() + 6, 9);
    EXPECT_EQ("wonderful", s);

    String t("0123456789abcdefghij");
    t.assign(t, 5, 4);
    EXPECT_EQ("5678", t);
    // A count of -1 means up to the end, so from position 1 of "5678" it leaves "678".
    t.assign(t, 1, -1);
    EXPECT_EQ("678", t);

    // Growing while the source is the string itself must not read freed memory.
    String u("abcdefghijklmn"); // 14 bytes, inline
    // Appending 14 bytes to 14 gives 28, past the inline 15, so the buffer is replaced while u's
    // own bytes are still being read.
    u.append(u.c_str(), u.length());
    EXPECT_EQ("abcdefghijklmnabcdefghijklmn", u);
    // Appending all of u doubles 28 to 56.
    u.append(u, 0, -1);
    EXPECT_EQ(56, u.length());
    EXPECT_EQ(String("abcdefghijklmn").append(String("abcdefghijklmn")).append(u, 0, 28), u);
}

TEST(String, SubstringEraseAndFillCutCounts)
{
    String s("abcdef");
    EXPECT_EQ("cdef", String(s, 2, 100));
    EXPECT_EQ("cd", String(s, 2, 2));
    // Starting at the length gives an empty result, and counts past the end are cut.
    EXPECT_EQ("", String(s, 6, 3));
    EXPECT_EQ("efg", String("x").assign(String("abcdefg"), 4, -1));
    EXPECT_EQ("abcd", String(s).erase(4, -1));
    EXPECT_EQ("af", String(s).erase(1, 4));
    EXPECT_EQ("zzz", String("ab").assign(3, 'z'));
    EXPECT_EQ("ab--", String("ab").append(2, '-'));
    EXPECT_EQ("abc", String("abcdef", 3));
    EXPECT_EQ("", String(nullptr, 0));
    EXPECT_EQ("ab", String("ab").append(nullptr, 0));
}

TEST(String, CompareOrdersByBytesThenLength)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "abcd", -1}, {"abc", "abc", 0}, {"abcd", "abc", 1}, {"abc", "abd", -1},
        {"b", "abc", 1},     {"", "", 0},       {"", "a", -1},      {"\xc3\xa9", "z", 1},
    };
    // The last case starts with a byte above 0x7f and sorts after 'z', so bytes compare as
    // unsigned; a proper prefix sorts first.
    for (const Case& c : cases)
    {
        const int r = String(c.a).compare(c.b);
        EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
        EXPECT_EQ(c.sign == 0, String(c.a) == String(c.b));
        EXPECT_EQ(c.sign < 0, String(c.a) < String(c.b));
    }
    EXPECT_EQ(-1, String("abc").compare(0, 3, "abcd", 4));
    EXPECT_EQ(1, String("abcd").compare(0, 4, "abc", 3));
    // The count 99 is cut to the 3 bytes left from position 2.
    EXPECT_EQ(0, String("xxabc").compare(2, 99, "abc", 3));
    // A position at the end with length 0 compares equal to an empty null range.
    EXPECT_EQ(0, String("abc").compare(3, 0, nullptr, 0));
}

TEST(String, IndexOfAndLastIndexOf)
{
    const String s("abcabcab");
    EXPECT_EQ(0, s.indexOf("abc"));
    EXPECT_EQ(3, s.indexOf("abc", 1));
    EXPECT_EQ(-1, s.indexOf("abc", 4));
    EXPECT_EQ(6, s.indexOf("ab", 4));
    EXPECT_EQ(-1, s.indexOf("abd"));
    EXPECT_EQ(-1, s.indexOf(""));
    EXPECT_EQ(-1, String("").indexOf("a"));
    EXPECT_EQ(-1, String("ab").indexOf("abc"));
    EXPECT_EQ(3, s.lastIndexOf("abc"));
    EXPECT_EQ(6, s.lastIndexOf("ab"));
    // With a start position, lastIndexOf finds the last match beginning at or before it, so "ab"
    // up to 5 is at 3, not 6.
    EXPECT_EQ(3, s.lastIndexOf("ab", 5));
    EXPECT_EQ(0, s.lastIndexOf("abc", 2));
    EXPECT_EQ(-1, s.lastIndexOf("ca", 1));
    EXPECT_EQ(-1, s.lastIndexOf(""));
    EXPECT_EQ(2, s.indexOf('c'));
    EXPECT_EQ(5, s.lastIndexOf('c'));
}

TEST(String, Split)
{
    struct Case
    {
        const char* text;
        const char* separator;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b,", ",", {"a", "b", ""}},
        {"a,b", ",", {"a", "b"}},
        {"abc", ",", {"abc"}},
        {"abc", "", {"abc"}},
        {"", ",", {""}},
        {",", ",", {"", ""}},
        {"one::two::three", "::", {"one", "two", "three"}},
    };
    // A trailing separator yields an empty last piece, an empty separator leaves the text whole,
    // and empty text gives one empty piece.
    for (const Case& c : cases)
    {
        const lang::Array<String> parts = String(c.text).split(c.separator);
        std::vector<std::string> got;
        for (const String& p : parts)
            got.push_back(p.c_str());
        EXPECT_EQ(c.pieces, got) << '"' << c.text << "\" split by \"" << c.separator << '"';
    }
}

TEST(String, CaseMappingLeavesMultiByteSequences)
{
    const String s("Stra\xc3\x9f" "e \xc3\xa4 Ab1");
    // Only ASCII letters change case; the multi-byte sequences pass through unchanged.
    EXPECT_EQ("STRA\xc3\x9f" "E \xc3\xa4 AB1", s.toUpperCase());
    EXPECT_EQ("stra\xc3\x9f" "e \xc3\xa4 ab1", s.toLowerCase());
    EXPECT_EQ("a/b/c", String("a\\b\\c").replace('\\', '/'));
}

TEST(String, CopyOutBytes)
{
    const String s("abcdef");
    char chars[8] = "XXXXXXX";
    // getChars copies bytes 1 to 3 without a terminator, so the remaining X's stay.
    s.getChars(1, 4, chars);
    EXPECT_STREQ("bcdXXXX", chars);

    char buf[4] = "zzz";
    // get copies at most size - 1 bytes and adds the terminator; with size 0 it writes nothing.
    s.get(buf, 4);
    EXPECT_STREQ("abc", buf);
    s.get(buf, 1);
    EXPECT_STREQ("", buf);
    buf[0] = 'q';
    s.get(buf, 0);
    EXPECT_EQ('q', buf[0]);
}

TEST(String, MoveAndCopyKeepValues)
{
    String a("a string longer than fifteen bytes");
    String b(a);
    String c(std::move(a));
    EXPECT_EQ(b, c);
    // The moved-from string is left empty, with a valid c_str.
    EXPECT_EQ(0, a.length());
    EXPECT_STREQ("", a.c_str());
    a = c;
    a = std::move(a);
    EXPECT_EQ(c, a);
    EXPECT_EQ("x" + c + "y", String("x").append(c).append("y"));
}

TEST(String, GrowthBeyondThirtyTwoBitsThrows)
{
    String s("abc");
    EXPECT_THROW(s.append(INT_MAX, 'x'), lang::OutOfMemoryException);
    // 3 + (INT_MAX - 2) is INT_MAX + 1, one past what the size can hold; both appends throw and
    // leave s as it was.
    EXPECT_THROW(s.append(s.c_str(), INT_MAX - 2), lang::OutOfMemoryException);
    EXPECT_EQ("abc", s);
}

TEST(StringDeathTest, NullAndOutOfRangeArgumentsAbort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    String s("abc");
    EXPECT_DEATH(s.assign(static_cast<const char*>(nullptr)),
                 assertionText(STRING_PATH, 715, "lang::String& lang::String::assign(const char*)", "s"));
    EXPECT_DEATH(s.compare(static_cast<const char*>(nullptr)),
                 assertionText(STRING_PATH, 879, "int lang::String::compare(const char*) const", "s"));
    EXPECT_DEATH(s.compare(0, 1, nullptr, 1),
                 assertionText(STRING_PATH, 891, "int lang::String::compare(int, int, const char*, int) const", "s"));
    // Position 4 exceeds the size 3, which trips pos1 <= m_size.
    EXPECT_DEATH(s.compare(4, 1, "a", 1), assertionText(STRING_PATH, 893,
                                                        "int lang::String::compare(int, int, const char*, int) const",
                                                        "pos1 <= m_size"));
}
