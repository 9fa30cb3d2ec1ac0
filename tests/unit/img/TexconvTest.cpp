// zelq-texconv writes NTX and PVR files that the reader loads back: every pixel format,
// palettes, the compressed payload and mip chains; and it tells what a file holds.
#include "ImgTestSupport.h"
#include <io/IOException>
#include <cmath>

using gr::SurfaceFormat;
using namespace imgtest;

namespace
{

// A transparent 37x23 picture with many colours, and the same reduced to 5 colours.
class Texconv : public testing::Test
{
protected:
    // Declared before the two paths below because members are initialised in declaration order and
    // both paths are built from dir. Every conversion writes into this directory under a fixed
    // name, so each run overwrites the file of the previous one.
    TempDir dir;
    std::string picture = dir / "picture.png";
    std::string fewColours = dir / "few.png";

    void SetUp() override
    {
        // The plasma gives many colours, and CopyOpacity turns the white-to-black gradient into
        // the alpha channel, so opacity falls from top to bottom. The fixed seed makes the plasma
        // the same on every run.
        ASSERT_EQ(0, run("convert -seed 3 -size 37x23 plasma:green-purple \\( -size 37x23 gradient:white-black \\) "
                         "-alpha off -compose CopyOpacity -composite -depth 8 '" + picture + "'"));
        // -alpha off drops the transparency, and +dither keeps -colors 5 from mixing neighbouring
        // pixels, so the result holds at most five opaque colours.
        ASSERT_EQ(0, run("convert '" + picture + "' -alpha off +dither -colors 5 -depth 8 '" + fewColours + "'"));
    }

    // Runs the tool with stderr merged into stdout, and shows the captured text if the exit code
    // is not 0. EXPECT rather than ASSERT lets the caller go on. Returning the output path lets a
    // call feed levels() directly.
    std::string convert(const std::string& args, const std::string& input, const std::string& output)
    {
        std::string out;
        EXPECT_EQ(0, run(kTexconv + " " + args + " '" + input + "' '" + output + "' 2>&1", &out)) << out;
        return output;
    }

    // Every level of a file as A8R8G8B8, with the reader's format.
    std::vector<Pixels> levels(const std::string& path, SurfaceFormat* format = nullptr)
    {
        io::FileInputStream in(path.c_str());
        // The file type is taken from the path, so the same helper reads both NTX and PVR files.
        lang::Ptr<img::ImageReader> r = new img::ImageReader(&in, img::ImageReader::getFileType(path.c_str()));
        if (format)
            *format = r->format();
        std::vector<Pixels> out;
        // Width and height are asked again on each pass because after each readSurface the reader
        // stands at the next level, whose smaller size the mip test checks.
        for (int i = 0; i < r->mipLevels(); ++i)
        {
            Pixels p;
            p.width = r->width();
            p.height = r->height();
            p.argb.resize(size_t(p.width * p.height));
            // Each row is width*4 bytes, one 32-bit A8R8G8B8 value per pixel, whatever format the
            // file stores.
            r->readSurface(p.argb.data(), p.width * 4, p.width, p.height, SurfaceFormat::SURFACE_A8R8G8B8, nullptr,
                           SurfaceFormat());
            out.push_back(p);
        }
        return out;
    }
};

// Picks channel c of an A8R8G8B8 value: 0 is red, 1 green, 2 blue and 3 alpha. For 0x80FF4020, c =
// 0 gives 0xFF and c = 3 gives 0x80.
int channelOf(uint32_t argb, int c)
{
    static const int SHIFT[4] = {16, 8, 0, 24};
    return int((argb >> SHIFT[c]) & 0xff);
}

// What a format keeps of a colour: each channel cut to its bits, absent ones all ones.
uint32_t keptBy(SurfaceFormat f, uint32_t argb)
{
    // Four 32-bit words give 16 bytes, room for one pixel of the widest format tested,
    // A32B32G32R32F.
    uint32_t packed[4] = {};
    uint32_t back = 0;
    // Packs the one pixel into f and unpacks it again, so the result carries exactly the rounding
    // and the lost channels that a reader of a file in f sees.
    f.copyPixels(packed, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_A8R8G8B8, &argb, SurfaceFormat(), nullptr, 1);
    SurfaceFormat(SurfaceFormat::SURFACE_A8R8G8B8)
        .copyPixels(&back, SurfaceFormat(), nullptr, f, packed, SurfaceFormat(), nullptr, 1);
    return back;
}

} // namespace

TEST_F(Texconv, NtxFilesOfEveryPixelFormatReadBack)
{
    const Pixels source = decodeFile(picture);
    const char* const formats[] = {"A8B8G8R8", "B8G8R8",   "A8R8G8B8", "R8G8B8",   "X8R8G8B8",   "R5G6B5",
                                   "A4R4G4B4", "R4G4B4A4", "R5G5B5A1", "A1R5G5B5", "A8",         "A8L8",
                                   "R3G3B2",   "R6G6B6",   "R16F",     "A16B16G16R16F", "A32B32G32R32F"};
    for (const char* name : formats)
    {
        // Each format is written plain and with -c, 34 conversions into the same out.ntx. The
        // compressed payload must decode to exactly the same pixels as the plain one.
        for (const char* compress : {"", "-c"})
        {
            SCOPED_TRACE(std::string(name) + " " + compress);
            const std::string ntx = convert(std::string("-f ") + name + " " + compress, picture, dir / "out.ntx");
            SurfaceFormat stored;
            const std::vector<Pixels> read = levels(ntx, &stored);
            // Without -m, exactly one level must come back.
            ASSERT_EQ(1u, read.size());
            EXPECT_STREQ(name, stored.toString());
            Pixels expected = source;
            for (uint32_t& c : expected.argb)
                c = keptBy(SurfaceFormat(name), c);
            EXPECT_TRUE(samePixels(expected, read[0]));
        }
    }
    // Version 259 is written on request and read the same.
    EXPECT_TRUE(samePixels(source, levels(convert("--version 259 -f A8R8G8B8", picture, dir / "v.ntx"))[0]));
    // The first two bytes hold the version little-endian: 259 is 0x0103, so byte 0 is 3 and byte 1
    // is 1.
    EXPECT_EQ(259, uint8_t(readFile(dir / "v.ntx")[0]) | uint8_t(readFile(dir / "v.ntx")[1]) << 8);
}

TEST_F(Texconv, PalettesHoldEveryColourOrTheNearestOnes)
{
    // Five colours fit a palette exactly, compressed or not.
    const Pixels few = decodeFile(fewColours);
    // The default palette size, an 8-entry compressed palette, and a 5-entry palette with R8G8B8
    // entries all hold the five colours. R8G8B8 loses nothing because the five-colour picture is
    // opaque.
    for (const char* args : {"-p", "-p 8 -c", "-p 5 -f R8G8B8"})
    {
        SCOPED_TRACE(args);
        SurfaceFormat format;
        const std::vector<Pixels> read = levels(convert(args, fewColours, dir / "p.ntx"), &format);
        // A palette file reports P8 whatever -f says; -f then names the entry format of the
        // palette, as the --info test shows.
        EXPECT_EQ(SurfaceFormat::SURFACE_P8, format.type());
        EXPECT_TRUE(samePixels(few, read[0]));
    }
    // Many colours are reduced to 16; every pixel stays near its colour.
    const Pixels source = decodeFile(picture);
    const Pixels reduced = levels(convert("-p 16", picture, dir / "q.ntx"))[0];
    // Sorting and then unique leaves one copy of each colour, which counts the palette entries
    // actually used.
    std::vector<uint32_t> distinct(reduced.argb);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_LE(distinct.size(), 16u);
    double error = 0;
    for (size_t i = 0; i < source.argb.size(); ++i)
    {
        for (int c = 0; c < 4; ++c)
            error += std::abs(channelOf(source.argb[i], c) - channelOf(reduced.argb[i], c));
    }
    // The mean absolute error per channel, over 37*23*4 = 3404 values, must stay under 16 of 255.
    EXPECT_LT(error / double(source.argb.size() * 4), 16.0);
}

TEST_F(Texconv, MipChainsHalveEachLevel)
{
    const Pixels source = decodeFile(picture);
    // One plain run and one compressed run with a 64-entry palette; only the level sizes are
    // checked for both.
    for (const char* args : {"-m -f A8R8G8B8", "-m -c -p 64 -f A8R8G8B8"})
    {
        SCOPED_TRACE(args);
        const std::vector<Pixels> read = levels(convert(args, picture, dir / "m.ntx"));
        ASSERT_EQ(6u, read.size()); // 37x23, 18x11, 9x5, 4x2, 2x1, 1x1
        // Each side halves rounding down and stops at 1: 9x5 gives 4x2, and 2x1 gives 1x1.
        const int sizes[6][2] = {{37, 23}, {18, 11}, {9, 5}, {4, 2}, {2, 1}, {1, 1}};
        for (size_t i = 0; i < read.size(); ++i)
        {
            EXPECT_EQ(sizes[i][0], read[i].width);
            EXPECT_EQ(sizes[i][1], read[i].height);
        }
    }
    // Level 1 averages 2x2 pixels of level 0.
    const std::vector<Pixels> read = levels(convert("-m -f A8R8G8B8", picture, dir / "m.ntx"));
    for (int c = 0; c < 4; ++c)
    {
        int sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += channelOf(source.argb[size_t((k / 2) * 37 + k % 2)], c);
        // The +2 rounds to nearest: a sum of 401 gives 100, and a sum of 402 gives 101.
        EXPECT_EQ((sum + 2) / 4, channelOf(read[1].argb[0], c));
    }
}

TEST_F(Texconv, PvrFilesAndEtc1)
{
    const Pixels source = decodeFile(picture);
    // Seven formats a PVR file takes, each written with a mip chain. R3G3B2, by contrast, is
    // refused for PVR in the errors test.
    for (const char* name : {"A8R8G8B8", "A8B8G8R8", "B8G8R8", "R5G6B5", "R4G4B4A4", "R5G5B5A1", "A8L8"})
    {
        SCOPED_TRACE(name);
        SurfaceFormat format;
        const std::vector<Pixels> read = levels(convert(std::string("-m -f ") + name, picture, dir / "t.pvr"), &format);
        EXPECT_STREQ(name, format.toString());
        ASSERT_EQ(6u, read.size());
        Pixels expected = source;
        for (uint32_t& c : expected.argb)
            c = keptBy(format, c);
        if (format != SurfaceFormat::SURFACE_A8L8) // grey of a coloured picture: only the sizes matter
        {
            EXPECT_TRUE(samePixels(expected, read[0]));
        }
    }

    // ETC1 in PVR and NTX files: opaque, and close to a smooth picture.
    const std::string smooth = dir / "smooth.png";
    // A swirled gradient has no sharp edges, so ETC1 blocks can follow it closely. No alpha is
    // given, so the picture is opaque.
    ASSERT_EQ(0, run("convert -size 37x23 gradient:orange-navy -swirl 60 -depth 8 '" + smooth + "'"));
    const Pixels opaque = decodeFile(smooth);
    for (const char* file : {"e.pvr", "e.ntx"})
    {
        SCOPED_TRACE(file);
        SurfaceFormat format;
        // The same ETC1 format goes into both containers; -m makes six levels, as for the
        // uncompressed picture.
        const std::vector<Pixels> read = levels(convert("-f ETC1_RGB_4BPP -m", smooth, dir / file), &format);
        EXPECT_EQ(SurfaceFormat::SURFACE_ETC1_RGB_4BPP, format.type());
        ASSERT_EQ(6u, read.size());
        double error = 0;
        for (size_t i = 0; i < opaque.argb.size(); ++i)
        {
            // ETC1_RGB carries no alpha, so every decoded pixel must be fully opaque. ASSERT stops
            // at the first pixel that is not, instead of reporting each one.
            ASSERT_EQ(0xFFu, read[0].argb[i] >> 24);
            for (int c = 0; c < 3; ++c)
                error += std::abs(channelOf(opaque.argb[i], c) - channelOf(read[0].argb[i], c));
        }
        // Only red, green and blue count here: the mean error over 37*23*3 values must stay under
        // 5 of 255.
        EXPECT_LT(error / double(opaque.argb.size() * 3), 5.0);
    }
}

TEST_F(Texconv, InfoAndErrors)
{
    // Compressed, with a mip chain and a 16-entry palette of R5G6B5 entries; the info text below
    // must describe this combination.
    convert("-c -m -p 16 -f R5G6B5", picture, dir / "i.ntx");
    std::string out;
    // --info takes several files, and the PNG source is described as well.
    ASSERT_EQ(0, run(kTexconv + " --info '" + (dir / "i.ntx") + "' '" + picture + "'", &out));
    EXPECT_NE(std::string::npos, out.find("i.ntx: NTX version 260, compressed, mip chain, palette of 16 entries")) << out;
    EXPECT_NE(std::string::npos, out.find("  size: 37x23\n  format: P8\n  palette format: R5G6B5\n  mip levels: 6\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find("picture.png: PNG, ")) << out;
    EXPECT_NE(std::string::npos, out.find("  format: A8B8G8R8\n")) << out;

    // A 14-byte NTX header whose version lies outside the accepted range. --info must fail with
    // exit code 1 and name that range.
    writeFile(dir / "bad.ntx", std::string("\x05\x01\x02\x00\x02\x00\x03\x00\x00\x00\x00\x00\x00\x00", 14));
    EXPECT_EQ(1, run(kTexconv + " --info '" + (dir / "bad.ntx") + "' 2>&1", &out));
    EXPECT_NE(std::string::npos, out.find("bad.ntx has incorrect version (261, expected to be from 259 to 260")) << out;

    // Usage errors exit with 2: an unknown format, DXT1 in NTX, a palette or R3G3B2 in PVR, a PNG
    // output, and a 300-entry palette. A missing input or an output directory that does not exist
    // exits with 1.
    const std::pair<std::string, int> cases[] = {
        {"-f BOGUS in.png out.ntx", 2},
        {"-f DXT1 '" + picture + "' '" + (dir / "o.ntx") + "'", 2},
        {"-p '" + picture + "' '" + (dir / "o.pvr") + "'", 2},
        {"-f R3G3B2 '" + picture + "' '" + (dir / "o.pvr") + "'", 2},
        {"'" + picture + "' '" + (dir / "o.png") + "'", 2},
        {"-p 300 '" + picture + "' '" + (dir / "o.ntx") + "'", 2},
        {"'" + (dir / "missing.png") + "' '" + (dir / "o.ntx") + "'", 1},
        {"'" + picture + "' '" + (dir / "no/such/dir/o.ntx") + "'", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, run(kTexconv + " " + c.first + " 2>/dev/null")) << c.first;
    // None of the refused runs aimed at o.ntx may leave that file behind.
    EXPECT_FALSE(fileExists(dir / "o.ntx"));
}

// A picture without pixels (a TGA may say 0 wide or high) is refused with a message; nothing
// reads outside it, with a mip chain or ETC1 blocks either.
TEST_F(Texconv, EmptyPicturesAreRefused)
{
    // Zero width, zero height, and both. Each is refused for all five option sets and both
    // containers, 30 runs in all.
    for (const auto& size : {std::make_pair(0, 5), std::make_pair(5, 0), std::make_pair(0, 0)})
    {
        std::string tga(18, '\0');
        tga[2] = 2; // true colour
        // Bytes 12 and 14 are the low bytes of the TGA width and height. All sizes here are below
        // 256, so the high bytes stay zero.
        tga[12] = char(size.first);
        tga[14] = char(size.second);
        // Byte 16 asks for 32 bits per pixel. Only the header is written, because a picture
        // without pixels has no pixel data.
        tga[16] = 32;
        tga[17] = 8;
        writeFile(dir / "empty.tga", tga);
        for (const char* args : {"", "-m", "-f ETC1_RGB_4BPP", "-m -f ETC1_RGB_4BPP", "-m -f R5G6B5 --version 259"})
        {
            SCOPED_TRACE(std::string(args) + " " + std::to_string(size.first) + "x" + std::to_string(size.second));
            for (const char* output : {"o.ntx", "o.pvr"})
            {
                std::string out;
                EXPECT_EQ(1, run(kTexconv + " " + args + " '" + (dir / "empty.tga") + "' '" + (dir / output) + "' 2>&1",
                                 &out));
                EXPECT_NE(std::string::npos, out.find("empty.tga is an empty picture")) << out;
                // The refusal must come before the output is created, so no empty or partial file
                // is left.
                EXPECT_FALSE(fileExists(dir / output));
            }
        }
    }
}
