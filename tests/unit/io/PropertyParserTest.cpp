#include "IoTestSupport.h"
#include <io/ByteArrayInputStream>
#include <io/IOException>
#include <io/PropertyParser>

namespace
{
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
    EXPECT_EQ(kCleaned, p.text().c_str());
    EXPECT_EQ(5.0f, p.getNumber("rate"));
    EXPECT_EQ(5, p.getInteger("RATE"));
    EXPECT_STREQ("Spark", p.getString("name"));
    EXPECT_TRUE(p.getBoolean("enabled"));
    EXPECT_TRUE(p.getBoolean("Flag2"));
    EXPECT_FALSE(p.getBoolean("off"));
    const math::float3 v = p.getFloat3("velocity");
    EXPECT_EQ(math::float3(0, 1.5f, -20), v);
    EXPECT_EQ(math::float4(1, 0.5f, 0.25f, 1), p.getFloat4("color"));
    EXPECT_STREQ("", p.getString("empty")); // an empty value does not take the next line
    EXPECT_EQ(-7, p.getInteger("next"));
    EXPECT_TRUE(p.hasProperty("Next"));
    EXPECT_FALSE(p.hasProperty("nex"));
    EXPECT_EQ(nullptr, p.getString("missing"));
    ASSERT_EQ(11, p.size());
    for (int i = 1; i < p.size(); ++i)
        EXPECT_LT(p.property(i - 1).first, p.property(i).first);
}

TEST(PropertyParser, FailuresNameTheKeyAndTheSet)
{
    io::PropertyParser p(kSet, "emitter.prop");
    const std::string set = "\"" + kCleaned + "\"";
    EXPECT_THROW_MESSAGE(p.getBoolean("bad"), io::IOException, "Failed to parse boolean bad from " + set);
    EXPECT_THROW_MESSAGE(p.getBoolean("none"), io::IOException, "Failed to parse boolean, no key none in " + set);
    EXPECT_THROW_MESSAGE(p.getNumber("word"), io::IOException, "Failed to parse number word from " + set);
    EXPECT_THROW_MESSAGE(p.getNumber("empty"), io::IOException, "Failed to parse number empty from " + set);
    EXPECT_THROW_MESSAGE(p.getInteger("name"), io::IOException, "Failed to parse number name from " + set);
    EXPECT_THROW_MESSAGE(p.getNumber("none"), io::IOException, "Failed to parse number, no key none in " + set);
    // The vector messages have two blanks after "from".
    EXPECT_THROW_MESSAGE(p.getFloat3("color"), io::IOException, "Failed to parse 3-vector color from  " + set);
    EXPECT_THROW_MESSAGE(p.getFloat4("velocity"), io::IOException, "Failed to parse 4-vector velocity from  " + set);
    EXPECT_THROW_MESSAGE(p.getFloat3("none"), io::IOException, "Failed to parse number, no key none in " + set);
}

TEST(PropertyParser, MissingEqualsSignGivesTheLine)
{
    EXPECT_THROW_MESSAGE(io::PropertyParser("a = 1\n-- note\n\n  Broken value\n", "set"), io::IOException,
                         "Missing \"broken=<value>\" on line 4 of property set \"set\":\na = 1\n\n\n  Broken value\n");
    EXPECT_THROW_MESSAGE(io::PropertyParser("a = 1\nlast", "set"), io::IOException,
                         "Missing \"last=<value>\" on line 2 of property set \"set\":\na = 1\nlast");
}

TEST(PropertyParser, ParsesAStreamAndLaterLinesWin)
{
    const std::string text = "size = 1\r\nSIZE = 2\r\n";
    io::ByteArrayInputStream in(text.data(), int(text.size()), "particles/smoke.prop");
    io::PropertyParser p(in);
    EXPECT_EQ(lang::String("particles/smoke.prop"), p.name());
    EXPECT_EQ(1, p.size());
    EXPECT_EQ(2, p.getInteger("size"));
}
