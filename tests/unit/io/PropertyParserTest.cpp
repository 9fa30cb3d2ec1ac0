/*
 * Tests io::PropertyParser, which reads "name = value" lines into sorted properties whose names
 * are lowercased, and converts values to numbers, integers, booleans, strings and float vectors on
 * request. kSet is the shared input, and kCleaned is the text the parser keeps after removing "--"
 * comments; the text() check and every failure message compare against it. The tests cover typed
 * reads, the exact wording of each failure, a line without an equals sign, reading from a stream,
 * and ordering when a name repeats.
 */
#include "IoTestSupport.h"
#include <io/ByteArrayInputStream>
#include <io/IOException>
#include <io/PropertyParser>

namespace
{
// Each line tests one rule. Text after the number on the Rate line is ignored. "--" starts a
// comment anywhere on a line. YES and Enabled read as true and No as false, while "on" is refused.
// Vector components may be separated by commas or blanks. "12abc" is not a number.
const char* const kSet = "-- emitter settings\n"
                         "Rate = 5; more text\n"
                         "Name=Spark   -- trailing comment\n"
                         "Enabled = YES\n"
                         "flag2\t=\tEnabled\n"
                         "off = No\n"
                         "Bad = on\n"
                         "Velocity = 0 1.5, -2e1\n"
                         "Color = 1,0.5 0.25 1\n"
                         "Word = 12abc\n"
                         "Empty =\n"
                         "next = -7.9\n";

// The text as the parser keeps it: comments gone, their line feeds kept.
const std::string kCleaned = "\nRate = 5; more text\nName=Spark   \nEnabled = YES\nflag2\t=\tEnabled\noff = No\n"
                             "Bad = on\nVelocity = 0 1.5, -2e1\nColor = 1,0.5 0.25 1\nWord = 12abc\nEmpty =\n"
                             "next = -7.9\n";
} // namespace

TEST(PropertyParser, ReadsTypedValues)
{
    io::PropertyParser p(kSet, "emitter.prop");
    // The comment on the first line leaves only its line feed, and the comment after Spark leaves
    // the blanks before it.
    EXPECT_EQ(kCleaned, p.text().c_str());
    // Lookups ignore case, so "rate" and "RATE" both find the line written "Rate".
    EXPECT_EQ(5.0f, p.getNumber("rate"));
    EXPECT_EQ(5, p.getInteger("RATE"));
    // The value ends where the comment began, and the blanks before the comment are dropped.
    EXPECT_STREQ("Spark", p.getString("name"));
    EXPECT_TRUE(p.getBoolean("enabled"));
    EXPECT_TRUE(p.getBoolean("Flag2"));
    EXPECT_FALSE(p.getBoolean("off"));
    const math::float3 v = p.getFloat3("velocity");
    // Exponent notation is accepted: -2e1 reads as -20.
    EXPECT_EQ(math::float3(0, 1.5f, -20), v);
    EXPECT_EQ(math::float4(1, 0.5f, 0.25f, 1), p.getFloat4("color"));
    EXPECT_STREQ("", p.getString("empty")); // an empty value does not take the next line
    // getInteger drops the fraction: -7.9 gives -7.
    EXPECT_EQ(-7, p.getInteger("next"));
    EXPECT_TRUE(p.hasProperty("Next"));
    // A prefix of a name does not count as the name: "nex" is not found.
    EXPECT_FALSE(p.hasProperty("nex"));
    EXPECT_EQ(nullptr, p.getString("missing"));
    // The twelve input lines give eleven properties, because the comment-only first line has none.
    ASSERT_EQ(11, p.size());
    // Every name must be strictly greater than the one before it, which shows both the sorting and
    // that no name appears twice.
    for (int i = 1; i < p.size(); ++i)
        EXPECT_LT(p.property(i - 1).first, p.property(i).first);
}

TEST(PropertyParser, FailuresNameTheKeyAndTheSet)
{
    io::PropertyParser p(kSet, "emitter.prop");
    // Failure messages quote the whole kept text, with the comments already removed.
    const std::string set = "\"" + kCleaned + "\"";
    EXPECT_THROW_MESSAGE(p.getBoolean("bad"), io::IOException, "Failed to parse boolean bad from " + set);
    EXPECT_THROW_MESSAGE(p.getBoolean("none"), io::IOException, "Failed to parse boolean, no key none in " + set);
    EXPECT_THROW_MESSAGE(p.getNumber("word"), io::IOException, "Failed to parse number word from " + set);
    EXPECT_THROW_MESSAGE(p.getNumber("empty"), io::IOException, "Failed to parse number empty from " + set);
    // A failed getInteger uses the same "number" wording as getNumber.
    EXPECT_THROW_MESSAGE(p.getInteger("name"), io::IOException, "Failed to parse number name from " + set);
    EXPECT_THROW_MESSAGE(p.getNumber("none"), io::IOException, "Failed to parse number, no key none in " + set);
    // The vector messages have two blanks after "from".
    EXPECT_THROW_MESSAGE(p.getFloat3("color"), io::IOException, "Failed to parse 3-vector color from  " + set);
    EXPECT_THROW_MESSAGE(p.getFloat4("velocity"), io::IOException, "Failed to parse 4-vector velocity from  " + set);
    // A missing key in a vector read gets the number wording, not the vector wording.
    EXPECT_THROW_MESSAGE(p.getFloat3("none"), io::IOException, "Failed to parse number, no key none in " + set);
}

TEST(PropertyParser, MissingEqualsSignGivesTheLine)
{
    // The line count includes the comment line and the blank line, so the line with no equals sign
    // is number 4. The name in the message is lowercased, and the quoted text shows the comment as
    // an empty line.
    EXPECT_THROW_MESSAGE(io::PropertyParser("a = 1\n-- note\n\n  Broken value\n", "set"), io::IOException,
                         "Missing \"broken=<value>\" on line 4 of property set \"set\":\na = 1\n\n\n  Broken value\n");
    // A last line without a line feed is still checked, and it is reported with its number.
    EXPECT_THROW_MESSAGE(io::PropertyParser("a = 1\nlast", "set"), io::IOException,
                         "Missing \"last=<value>\" on line 2 of property set \"set\":\na = 1\nlast");
}

TEST(PropertyParser, ParsesAStreamAndLaterLinesWin)
{
    // \r\n line ends are accepted. "SIZE" and "size" are the same name, so the second value, 2,
    // replaces the first.
    const std::string text = "size = 1\r\nSIZE = 2\r\n";
    // The third argument names the stream, and the parser takes that name as its own.
    io::ByteArrayInputStream in(text.data(), int(text.size()), "particles/smoke.prop");
    io::PropertyParser p(in);
    EXPECT_EQ(lang::String("particles/smoke.prop"), p.name());
    EXPECT_EQ(1, p.size());
    EXPECT_EQ(2, p.getInteger("size"));
}

// The properties come out sorted by name in byte order, whatever order the lines had; a name
// given twice keeps its later value.
TEST(PropertyParser, PropertiesAreSortedByNameAndTheLaterLineWins)
{
    // Names are lowercased before sorting. For example, "A_" becomes "a_", which sorts after "a0"
    // and before "ab" because '0' < '_' < 'b' in byte order. The byte 0xC3 sorts after '~' (0x7E),
    // which shows the bytes are compared as unsigned values.
    const struct
    {
        const char* text;
        const char* sorted; // name=value, separated by blanks
    } cases[] = {
        {"", ""},
        {"b = 2\na = 1\n", "a=1 b=2"},
        {"z=1\ny=2\nx=3\nw=4\nv=5\n", "v=5 w=4 x=3 y=2 z=1"},
        {"ab = 1\na = 2\nA_ = 3\na0 = 4\nB = 5\n", "a=2 a0=4 a_=3 ab=1 b=5"},
        {"k = 1\nj = 2\nK = 3\nj = 4\nk = 5\ni = 6\n", "i=6 j=4 k=5"},
        {"same = 1\nsame = 2\nsame = 3\n", "same=3"},
        {"\xc3\xa9 = 1\nz = 2\n~ = 3\n", "z=2 ~=3 \xc3\xa9=1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const io::PropertyParser p(c.text, "set");
        std::string sorted;
        for (int i = 0; i < p.size(); ++i)
        {
            if (i)
                sorted += ' ';
            sorted += std::string(p.property(i).first.c_str()) + "=" + p.property(i).second.c_str();
        }
        EXPECT_EQ(c.sorted, sorted);
        // Each name from the sorted list must also be found by getString, with the same value.
        for (int i = 0; i < p.size(); ++i)
            EXPECT_STREQ(p.property(i).second.c_str(), p.getString(p.property(i).first));
    }
}
