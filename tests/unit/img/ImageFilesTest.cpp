// Real files: the PNG test images of libpng's source package and BMP and TGA files written by
// ImageMagick, each decoded by the reader and compared pixel by pixel with ImageMagick's decode.
#include "ImgTestSupport.h"
#include <io/IOException>

using namespace imgtest;

namespace
{

void expectSameAsMagick(const std::string& path)
{
    SCOPED_TRACE(path);
    Pixels expected;
    ASSERT_TRUE(magickDecode(path, &expected)) << "ImageMagick can't read " << path;
    try
    {
        EXPECT_TRUE(samePixels(expected, decodeFile(path)));
    }
    catch (const lang::Throwable& e)
    {
        ADD_FAILURE() << "refused: " << e.getMessage().c_str();
    }
}

} // namespace

TEST(PngFiles, EveryImageOfThePngSuiteAndTestImagesDecodesAsImageMagickDoes)
{
    const std::string& src = libpngSources();
    std::vector<std::string> files = globFiles(src + "/contrib/pngsuite/*.png");
    const std::vector<std::string> interlaced = globFiles(src + "/contrib/pngsuite/interlaced/*.png");
    const std::vector<std::string> more = globFiles(src + "/contrib/testpngs/*.png");
    files.insert(files.end(), interlaced.begin(), interlaced.end());
    files.insert(files.end(), more.begin(), more.end());
    ASSERT_GT(files.size(), 150u);
    for (const std::string& f : files)
        expectSameAsMagick(f);
}

namespace
{

// A PNG chunk with its length and CRC.
std::string chunk(const std::string& type, const std::string& data)
{
    std::string c;
    for (int i = 3; i >= 0; --i)
        c += char(data.size() >> (8 * i));
    c += type + data;
    const uint32_t crc = crc32Of(type + data);
    for (int i = 3; i >= 0; --i)
        c += char(crc >> (8 * i));
    return c;
}

// The chunks of a PNG file after its signature, as (type, data) pairs.
std::vector<std::pair<std::string, std::string>> chunks(const std::string& png)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t pos = 8; pos + 12 <= png.size();)
    {
        const size_t len = size_t(uint8_t(png[pos])) << 24 | size_t(uint8_t(png[pos + 1])) << 16 |
                           size_t(uint8_t(png[pos + 2])) << 8 | uint8_t(png[pos + 3]);
        out.push_back({png.substr(pos + 4, 4), png.substr(pos + 8, len)});
        pos += 12 + len;
    }
    return out;
}

std::string rebuild(const std::vector<std::pair<std::string, std::string>>& parts)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    for (const auto& p : parts)
        png += chunk(p.first, p.second);
    return png;
}

} // namespace

// The kinds of damage of the PngSuite's corrupt files ("x" files), applied to a good image,
// and the crash files of libpng's test images: each is refused exactly when ImageMagick (through
// the same libpng) refuses it, and never read outside its buffers.
TEST(PngFiles, CorruptFilesAreRefused)
{
    const std::string good = readFile(libpngSources() + "/contrib/pngsuite/basn2c08.png");
    ASSERT_FALSE(good.empty());
    const auto parts = chunks(good);
    ASSERT_EQ("IHDR", parts.front().first);

    std::vector<std::pair<std::string, std::string>> damaged; // name, bytes
    const auto withSignatureByte = [&](size_t i, char c) {
        std::string s = good;
        s[i] = c;
        return s;
    };
    damaged.push_back({"xs1n0g01 signature byte 1", withSignatureByte(0, '\x88')});
    damaged.push_back({"xs2n0g01 signature byte 2", withSignatureByte(1, 'Q')});
    damaged.push_back({"xs4n0g01 signature byte 4", withSignatureByte(3, 'f')});
    damaged.push_back({"xs7n0g01 signature byte 7", withSignatureByte(6, '\x1b')});
    damaged.push_back({"xcrn0g04 added CR", good.substr(0, 4) + "\r" + good.substr(4)});
    damaged.push_back({"xlfn0g04 added LF", good.substr(0, 6) + "\n" + good.substr(6)});
    std::string badCrc = good;
    badCrc[29] ^= 1; // the IHDR CRC
    damaged.push_back({"xhdn0g08 IHDR checksum", badCrc});
    const auto withIHDR = [&](size_t offset, char value) {
        auto p = parts;
        p.front().second[offset] = value;
        return rebuild(p);
    };
    damaged.push_back({"xc1n0g08 colour type 1", withIHDR(9, 1)});
    damaged.push_back({"xc9n2c08 colour type 9", withIHDR(9, 9)});
    damaged.push_back({"xd0n2c08 bit depth 0", withIHDR(8, 0)});
    damaged.push_back({"xd3n2c08 bit depth 3", withIHDR(8, 3)});
    damaged.push_back({"xd9n2c08 bit depth 99", withIHDR(8, 99)});
    damaged.push_back({"zero width", withIHDR(3, 0)});
    damaged.push_back({"interlace method 2", withIHDR(12, 2)});
    auto noIDAT = parts;
    noIDAT.erase(std::remove_if(noIDAT.begin(), noIDAT.end(), [](const auto& c) { return c.first == "IDAT"; }),
                 noIDAT.end());
    damaged.push_back({"xdtn0g01 missing IDAT", rebuild(noIDAT)});
    std::string idatCrc = good;
    idatCrc[good.find("IEND") - 5] ^= 0x40; // the last CRC byte before IEND's length
    damaged.push_back({"xcsn0g01 IDAT checksum", idatCrc});
    auto shortIDAT = parts;
    for (auto& c : shortIDAT)
        if (c.first == "IDAT")
            c.second.resize(c.second.size() / 2);
    damaged.push_back({"IDAT cut in half", rebuild(shortIDAT)});
    auto garbledIDAT = parts;
    for (auto& c : garbledIDAT)
        if (c.first == "IDAT")
            c.second = c.second.substr(0, 2) + randomBytes(c.second.size() - 2, 9);
    damaged.push_back({"IDAT garbled", rebuild(garbledIDAT)});
    for (size_t cut : {size_t(20), size_t(40), good.size() / 2, good.size() - 20})
        damaged.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});

    TempDir dir;
    for (const auto& d : damaged)
    {
        SCOPED_TRACE(d.first);
        const std::string path = dir / "damaged.png";
        writeFile(path, d.second);
        Pixels magick;
        ASSERT_FALSE(magickDecode(path, &magick)) << "ImageMagick reads it";
        EXPECT_THROW(decodeBytes(d.second, "damaged.png"), io::IOException);
    }

    const std::vector<std::string> crashers = globFiles(libpngSources() + "/contrib/testpngs/crashers/*.png");
    ASSERT_GT(crashers.size(), 20u);
    int refused = 0;
    for (const std::string& f : crashers)
    {
        SCOPED_TRACE(f);
        Pixels magick;
        if (magickDecode(f, &magick))
        {
            EXPECT_TRUE(samePixels(magick, decodeFile(f)));
            continue;
        }
        EXPECT_THROW(decodeFile(f), io::IOException);
        ++refused;
    }
    EXPECT_GT(refused, 20);
}

namespace
{

// Source pictures made by ImageMagick: 37x23 (odd sizes catch row padding), one opaque with
// many colours, one with graded transparency.
struct Sources
{
    TempDir dir;
    std::string opaque = dir / "opaque.png";
    std::string alpha = dir / "alpha.png";
    Sources()
    {
        EXPECT_EQ(0, run("convert -seed 7 -size 37x23 plasma:red-blue -depth 8 '" + opaque + "'"));
        EXPECT_EQ(0, run("convert '" + opaque + "' \\( -size 37x23 gradient:white-black -rotate 90 -resize 37x23\\! \\) "
                         "-alpha off -compose CopyOpacity -composite -depth 8 '" + alpha + "'"));
    }
};

// True when every channel of the two agrees in its top bits (bits[] red, green, blue,
// alpha), i.e. the file holds the same values at its precision.
testing::AssertionResult sameAtPrecision(const Pixels& expected, const Pixels& actual, const int* bits)
{
    if (expected.width != actual.width || expected.height != actual.height)
        return testing::AssertionFailure() << "size " << actual.width << "x" << actual.height;
    static const int SHIFT[4] = {16, 8, 0, 24};
    for (size_t i = 0; i < expected.argb.size(); ++i)
    {
        for (int c = 0; c < 4; ++c)
        {
            const int e = int((expected.argb[i] >> SHIFT[c]) & 0xff);
            const int a = int((actual.argb[i] >> SHIFT[c]) & 0xff);
            const int levels = (1 << bits[c]) - 1;
            if (a >> (8 - bits[c]) != (e * levels + 127) / 255)
            {
                char text[128];
                std::snprintf(text, sizeof(text), "pixel %zu channel %d is %d, expected %d at %d bits", i, c, a, e,
                              bits[c]);
                return testing::AssertionFailure() << text;
            }
        }
    }
    return testing::AssertionSuccess();
}

// Rewrites a bottom-up BMP as top-down: rows reversed, height negated.
std::string topDownBmp(const std::string& bmp, int height)
{
    const size_t offset = size_t(uint8_t(bmp[10])) | size_t(uint8_t(bmp[11])) << 8;
    const size_t pitch = (bmp.size() - offset) / size_t(height);
    std::string out = bmp.substr(0, offset);
    for (int y = height - 1; y >= 0; --y)
        out += bmp.substr(offset + size_t(y) * pitch, pitch);
    const uint32_t negative = uint32_t(-height);
    for (int i = 0; i < 4; ++i)
        out[22 + size_t(i)] = char(negative >> (8 * i));
    return out;
}

} // namespace

// BMP and TGA files written by ImageMagick in every depth, header and orientation the readers
// accept: the pixels are the source's at the precision the file holds.
TEST(ImageFiles, BmpAndTgaWrittenByImageMagick)
{
    Sources src;
    struct Case
    {
        const char* name;
        bool alpha;     // made from the transparent source
        const char* args;
        const char* file; // ImageMagick's format prefix and extension
        int bits[4];
        bool lossless;  // the same pixels as the source
    };
    // ImageMagick writes TGA rows top first whatever the orientation it records, so the
    // bottom-up files are made of the flipped picture.
    const Case cases[] = {
        {"BMP3 24-bit", false, "-type TrueColor", "BMP3:f.bmp", {8, 8, 8, 8}, true},
        {"BMP2 24-bit core header", false, "-type TrueColor", "BMP2:f.bmp", {8, 8, 8, 8}, true},
        {"BMP 24-bit version 5 header", false, "-type TrueColor", "BMP:f.bmp", {8, 8, 8, 8}, true},
        {"BMP 32-bit with alpha masks", true, "", "BMP:f.bmp", {8, 8, 8, 8}, true},
        {"BMP3 8-bit palette", false, "-colors 200 -compress None", "BMP3:f.bmp", {8, 8, 8, 8}, false},
        {"BMP3 4-bit palette", false, "-colors 12 -compress None", "BMP3:f.bmp", {8, 8, 8, 8}, false},
        {"BMP2 8-bit palette", false, "-colors 200", "BMP2:f.bmp", {8, 8, 8, 8}, false},
        {"BMP 16-bit 5:5:5", false, "-define bmp:subtype=RGB555", "BMP:f.bmp", {5, 5, 5, 8}, false},
        {"BMP 16-bit 5:6:5", false, "-define bmp:subtype=RGB565", "BMP:f.bmp", {5, 6, 5, 8}, false},
        {"TGA 24-bit", false, "-flip -type TrueColor", "f.tga", {8, 8, 8, 8}, true},
        {"TGA 24-bit top-down", false, "-type TrueColor -orient TopLeft", "f.tga", {8, 8, 8, 8}, true},
        {"TGA 24-bit RLE", false, "-flip -type TrueColor -compress RLE", "f.tga", {8, 8, 8, 8}, true},
        {"TGA 32-bit", true, "-flip -type TrueColorAlpha", "f.tga", {8, 8, 8, 8}, true},
        {"TGA 32-bit RLE top-down", true, "-type TrueColorAlpha -compress RLE -orient TopLeft", "f.tga", {8, 8, 8, 8}, true},
        {"TGA 16-bit", false, "-flip -type TrueColor -depth 5", "f.tga", {5, 5, 5, 8}, false},
        {"TGA colour-mapped", false, "-flip -colors 200", "f.tga", {8, 8, 8, 8}, false},
        {"TGA colour-mapped RLE top-down", false, "-colors 200 -compress RLE -orient TopLeft", "f.tga", {8, 8, 8, 8}, false},
        {"TGA colour map of 16-bit entries", false, "-flip -colors 100 -depth 5", "f.tga", {5, 5, 5, 8}, false},
        {"TGA grey", false, "-flip -type Grayscale", "f.tga", {8, 8, 8, 8}, false},
        {"TGA grey RLE top-down", false, "-type Grayscale -compress RLE -orient TopLeft", "f.tga", {8, 8, 8, 8}, false},
    };
    Pixels opaque, alpha;
    ASSERT_TRUE(magickDecode(src.opaque, &opaque));
    ASSERT_TRUE(magickDecode(src.alpha, &alpha));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = c.file;
        const std::string path = src.dir / file.substr(file.find(':') + 1);
        const std::string prefix = file.find(':') == std::string::npos ? "" : file.substr(0, file.find(':') + 1);
        ASSERT_EQ(0, run("convert '" + (c.alpha ? src.alpha : src.opaque) + "' " + c.args + " '" + prefix + path + "'"));
        Pixels written;
        ASSERT_TRUE(magickDecode(path, &written));
        Pixels ours;
        try
        {
            ours = decodeFile(path);
        }
        catch (const lang::Throwable& e)
        {
            ADD_FAILURE() << "refused: " << e.getMessage().c_str();
            continue;
        }
        EXPECT_TRUE(sameAtPrecision(written, ours, c.bits));
        if (c.lossless)
        {
            EXPECT_TRUE(samePixels(c.alpha ? alpha : opaque, ours));
        }
        if (file == "BMP3:f.bmp" && c.lossless)
        {
            // The same file stored top-down.
            const std::string flipped = topDownBmp(readFile(path), ours.height);
            EXPECT_TRUE(samePixels(ours, decodeBytes(flipped, "top.bmp")));
        }
        std::remove(path.c_str());
    }
}
