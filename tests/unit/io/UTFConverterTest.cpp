// Encoding conversions checked against iconv on real files.
#include "IoTestSupport.h"
#include <lang/String>
#include <lang/UTFConverter>
#include <algorithm>

using lang::String;
using lang::UTFConverter;

namespace
{
// ASCII, Latin, CJK and astral (outside the BMP) characters.
const std::string kSample = "Plain ASCII 0-9 ~, Latin: \xC3\xA0\xC3\xA9\xC3\xAE \xC3\x9F \xC3\x86r\xC3\xB8, "
                            "CJK: \xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xED\x95\x9C, astral: \xF0\x9F\x98\x80"
                            "\xF0\x9D\x84\x9E\xF0\xA0\x80\x8B \xF4\x8F\xBF\xBF end";

// iconv's conversion of bytes (-c drops what it cannot convert).
std::string iconv(const TempDir& dir, const std::string& bytes, const std::string& from, const std::string& to)
{
    writeFile(dir / "in", bytes);
    const std::string cmd = "iconv -c -f " + from + " -t " + to + " " + (dir / "in") + " > " + (dir / "out");
    std::system(cmd.c_str());
    return readFile(dir / "out");
}

std::string encode(const std::string& utf8, UTFConverter& to)
{
    const String s(utf8.c_str(), int(utf8.size()));
    const int n = s.getBytes(nullptr, 0, to);
    std::string out(size_t(n), '\0');
    EXPECT_EQ(n, s.getBytes(&out[0], n, to));
    return out;
}

std::string decode(const std::string& bytes, UTFConverter& from)
{
    const String s(bytes.data(), int(bytes.size()), from);
    return std::string(s.c_str(), size_t(s.length()));
}

struct Encoding
{
    const char* iconvName;
    int type;
};

const Encoding kEncodings[] = {
    {"UTF-16LE", UTFConverter::UTF16LE}, {"UTF-16BE", UTFConverter::UTF16BE}, {"UTF-32LE", UTFConverter::UTF32LE},
    {"UTF-32BE", UTFConverter::UTF32BE}, {"UTF-8", UTFConverter::UTF8},
};
} // namespace

TEST(UTFConverter, EncodesAndDecodesLikeIconv)
{
    TempDir dir;
    for (const Encoding& e : kEncodings)
    {
        SCOPED_TRACE(e.iconvName);
        UTFConverter conv(e.type);
        const std::string expected = iconv(dir, kSample, "UTF-8", e.iconvName);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(expected, encode(kSample, conv));
        EXPECT_EQ(kSample, decode(expected, conv));
    }
}

TEST(UTFConverter, MachineOrderKindsAreLittleEndianHere)
{
    EXPECT_EQ(UTFConverter::UTF16LE, UTFConverter(UTFConverter::UTF16).type());
    EXPECT_EQ(UTFConverter::UTF32LE, UTFConverter(UTFConverter::UTF32).type());
}

TEST(UTFConverter, MalformedUTF8IsSkippedLikeIconv)
{
    // Lead bytes without their continuation, stray continuation bytes, overlong forms, an
    // encoded surrogate, values above U+10FFFF and 5-byte forms, between valid text.
    const std::string malformed = "a\xC3" "Ab\xE4\xB8" "Xc\x80" "d\xC0\xAF" "e\xED\xA0\x80" "f\xF4\x90\x80\x80"
                                  "g\xF8\x88\x80\x80\x80h\xFE\xFF" + kSample;
    TempDir dir;
    for (const char* to : {"UTF-16LE", "UTF-32BE"})
    {
        SCOPED_TRACE(to);
        UTFConverter conv(std::string(to) == "UTF-16LE" ? UTFConverter::UTF16LE : UTFConverter::UTF32BE);
        EXPECT_EQ(iconv(dir, malformed, "UTF-8", to), encode(malformed, conv));
    }
    UTFConverter utf8(UTFConverter::UTF8);
    EXPECT_EQ("aAbXcdefgh" + kSample, decode(malformed, utf8));
}

// The bytes of every unit of width bytes in reverse order: LE from BE and back.
static std::string swapUnits(std::string bytes, size_t width)
{
    for (size_t i = 0; i + width <= bytes.size(); i += width)
        std::reverse(bytes.begin() + long(i), bytes.begin() + long(i + width));
    return bytes;
}

TEST(UTFConverter, UnpairedSurrogatesAndOutOfRangeValuesAreSkippedLikeIconv)
{
    TempDir dir;
    // UTF-16: a high surrogate before a plain unit, a lone low surrogate, a valid pair.
    const std::string utf16le("A\0\0\xD8" "B\0\0\xDC" "C\0\x3D\xD8\0\xDE" "D\0", 16);
    // UTF-32: above U+10FFFF and a surrogate value between letters.
    const std::string utf32be("\0\0\0A\0\x11\0\0\0\0\0B\0\0\xD8\0\0\0\0C", 20);
    const struct
    {
        const char* iconvName;
        int type;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"UTF-16LE", UTFConverter::UTF16LE, utf16le, "ABC\xF0\x9F\x98\x80" "D"},
        {"UTF-16BE", UTFConverter::UTF16BE, swapUnits(utf16le, 2), "ABC\xF0\x9F\x98\x80" "D"},
        {"UTF-32BE", UTFConverter::UTF32BE, utf32be, "ABC"},
        {"UTF-32LE", UTFConverter::UTF32LE, swapUnits(utf32be, 4), "ABC"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.iconvName);
        UTFConverter conv(c.type);
        EXPECT_EQ(iconv(dir, c.bytes, c.iconvName, "UTF-8"), decode(c.bytes, conv));
        EXPECT_EQ(c.expected, decode(c.bytes, conv));
    }
}

TEST(UTFConverter, DecodeReportsBytesUsed)
{
    struct Case
    {
        int type;
        std::string bytes;
        bool ok;
        int used;
        int codePoint;
    } cases[] = {
        {UTFConverter::ASCII, "\xE9", true, 1, 0xE9},
        {UTFConverter::UTF8, "\xE6\xBC\xA2", true, 3, 0x6F22},
        {UTFConverter::UTF8, "\xE6\xBC", false, 1, 0},             // truncated at the end
        {UTFConverter::UTF8, "\xC0\xAF", false, 1, 0},             // overlong '/'
        {UTFConverter::UTF16BE, std::string("\xD8\x3D", 2), false, 2, 0}, // high surrogate at the end
        {UTFConverter::UTF16BE, std::string("\x00", 1), false, 1, 0},
        {UTFConverter::UTF32LE, std::string("\x41\x00\x00", 3), false, 3, 0},
        {0, "A", false, 0, 0},
        {9, "A", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        UTFConverter conv(c.type);
        int used = -1;
        int cp = 0;
        EXPECT_EQ(c.ok, conv.decode(c.bytes.data(), c.bytes.data() + c.bytes.size(), &used, &cp));
        EXPECT_EQ(c.used, used);
        if (c.ok)
        {
            EXPECT_EQ(c.codePoint, cp);
        }
    }
}

TEST(UTFConverter, EncodeRefusesWhatTheEncodingCannotHold)
{
    char buf[4];
    int written = -1;
    UTFConverter ascii(UTFConverter::ASCII);
    EXPECT_FALSE(ascii.encode(buf, buf + 4, &written, 0x80));
    EXPECT_EQ(0, written);
    UTFConverter utf8(UTFConverter::UTF8);
    EXPECT_FALSE(utf8.encode(buf, buf + 2, &written, 0x6F22)); // needs 3 bytes
    EXPECT_EQ(0, written);
    EXPECT_FALSE(utf8.encode(buf, buf + 4, &written, 0xD800));
    EXPECT_FALSE(utf8.encode(buf, buf + 4, &written, 0x110000));
    EXPECT_TRUE(utf8.encode(buf, buf + 4, &written, 0x10FFFF));
    EXPECT_EQ(std::string("\xF4\x8F\xBF\xBF"), std::string(buf, size_t(written)));
    UTFConverter utf16(UTFConverter::UTF16BE);
    EXPECT_FALSE(utf16.encode(buf, buf + 3, &written, 0x1F600)); // a pair needs 4 bytes
}

TEST(StringConversion, GetBytesCountsWhatDidNotFit)
{
    const String s("a\xE6\xBC\xA2z");
    UTFConverter utf16(UTFConverter::UTF16BE);
    char buf[5] = {'#', '#', '#', '#', '#'};
    // 6 bytes in all; only whole characters are stored: 'a' and the CJK character.
    EXPECT_EQ(6, s.getBytes(buf, 5, utf16));
    EXPECT_EQ(std::string("\0a\x6F\x22#", 5), std::string(buf, 5));
}

TEST(StringConversion, UTF16BufferIsCutAndTerminated)
{
    const String s("ab\xF0\x9F\x98\x80" "c"); // a, b, surrogate pair, c: 5 units
    unsigned short buf[8];
    EXPECT_EQ(5, s.get(buf, 8));
    EXPECT_EQ(0xD83D, buf[2]);
    EXPECT_EQ(0xDE00, buf[3]);
    EXPECT_EQ(0, buf[5]);
    EXPECT_EQ(String(buf), s);

    // Room for 3 units: the pair would be split, so only "ab" stays.
    EXPECT_EQ(2, s.get(buf, 4));
    EXPECT_EQ(0, buf[2]);
    EXPECT_EQ(String("ab"), String(buf));
    EXPECT_EQ(0, s.get(buf, 1));
    EXPECT_EQ(0, buf[0]);
}
