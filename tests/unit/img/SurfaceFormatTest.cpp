// The format table, its queries, memory sizes and the pixel converter.
#include "ImgTestSupport.h"
#include <gr/GraphicsException>
#include <cmath>

using gr::SurfaceFormat;

namespace
{

// Returns the same 71 colours on every run: seven fixed ones covering zero, full, and
// single-channel cases, then 64 from a linear congruential generator seeded with 7, so that each
// bit position gets exercised.
std::vector<uint32_t> someColours()
{
    std::vector<uint32_t> colours = {0x00000000, 0xFFFFFFFF, 0x80FF0000, 0x4000FF00, 0xC00000FF, 0x12345678, 0xFEDCBA98};
    unsigned x = 7;
    for (int i = 0; i < 64; ++i)
    {
        // Unsigned arithmetic wraps modulo 2^32, so each step yields a full 32-bit value whose
        // alpha byte varies as much as its colour bytes.
        x = x * 1664525u + 1013904223u;
        colours.push_back(x);
    }
    return colours;
}

// Channel c of a packed colour: 0 red, 1 green, 2 blue, 3 alpha.
int channel(uint32_t argb, int c)
{
    // Bit positions in 0xAARRGGBB, indexed like the SurfaceFormat channels 0 to 3; for example,
    // channel 3 (alpha) of 0x12345678 is 0x12.
    static const int SHIFT[4] = {16, 8, 0, 24};
    return int((argb >> SHIFT[c]) & 0xff);
}

// Converts a single pixel of format from to A8R8G8B8 through copyPixels, passing default formats
// and null palettes because neither side is paletted.
uint32_t toARGB(SurfaceFormat from, const void* pixel)
{
    uint32_t out = 0;
    SurfaceFormat(SurfaceFormat::SURFACE_A8R8G8B8)
        .copyPixels(&out, SurfaceFormat(), nullptr, from, pixel, SurfaceFormat(), nullptr, 1);
    return out;
}

} // namespace

// The loop starts at 1; the default format's name UNKNOWN is not parsed back, as the first throw
// below checks, and lower-case names are refused as well.
TEST(SurfaceFormat, NamesOfTheTableParseBackAndOthersAreRefused)
{
    for (int i = 1; i < SurfaceFormat::SURFACE_LAST; ++i)
    {
        const SurfaceFormat f = SurfaceFormat::SurfaceFormatType(i);
        EXPECT_EQ(i, int(SurfaceFormat(f.toString()).type())) << f.toString();
    }
    EXPECT_STREQ("UNKNOWN", SurfaceFormat().toString());
    EXPECT_STREQ("D24S8", SurfaceFormat(SurfaceFormat::SURFACE_D24S8).toString());
    EXPECT_THROW_MESSAGE(SurfaceFormat("UNKNOWN"), gr::GraphicsException, "Unknown surface format: UNKNOWN");
    EXPECT_THROW_MESSAGE(SurfaceFormat("r5g6b5"), gr::GraphicsException, "Unknown surface format: r5g6b5");
    EXPECT_THROW_MESSAGE(SurfaceFormat(lang::String("")), gr::GraphicsException, "Unknown surface format: ");
}

// Each row gives the expected bits per pixel, masks, alpha bit count and palette size; the block
// formats DXT1 and DXT5 report 0 bits per pixel while PVRTC and ETC1 report their rates, and the
// float and depth formats report no masks.
TEST(SurfaceFormat, Queries)
{
    struct Case
    {
        const char* name;
        int bpp;
        uint32_t red, green, blue, alpha;
        int alphaBits;
        bool hasAlpha;
        int paletteEntries;
    };
    const Case cases[] = {
        {"R8G8B8", 24, 0xff0000, 0xff00, 0xff, 0, 0, false, 0},
        {"A8B8G8R8", 32, 0xff, 0xff00, 0xff0000, 0xff000000, 8, true, 0},
        {"R5G6B5", 16, 0xf800, 0x7e0, 0x1f, 0, 0, false, 0},
        {"R6G6B6", 32, 0x3f000, 0xfc0, 0x3f, 0, 0, false, 0},
        {"R5G5B5A1", 16, 0xf800, 0x7c0, 0x3e, 0x1, 1, true, 0},
        {"A8R3G2B3", 16, 0xe0, 0x18, 0x7, 0xff00, 8, true, 0},
        {"A8", 8, 0, 0, 0, 0xff, 8, true, 0},
        {"P4", 4, 0, 0, 0, 0, 0, false, 16},
        {"P8", 8, 0, 0, 0, 0, 0, false, 256},
        {"DXT1", 0, 0, 0, 0, 0, 0, true, 0},
        {"DXT5", 0, 0, 0, 0, 0, 0, true, 0},
        {"RGB_PVRTC_GL_2BPP", 2, 0, 0, 0, 0, 0, false, 0},
        {"RGBA_PVRTC_GL_4BPP", 4, 0, 0, 0, 0, 0, true, 0},
        {"ETC1_RGB_4BPP", 4, 0, 0, 0, 0, 0, false, 0},
        {"A16B16G16R16F", 64, 0, 0, 0, 0, 0, false, 0},
        {"A32B32G32R32F", 128, 0, 0, 0, 0, 0, false, 0},
        {"D24S8", 32, 0, 0, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SurfaceFormat f(c.name);
        EXPECT_EQ(c.bpp, f.bitsPerPixel());
        EXPECT_EQ(c.red, f.getChannelMask(SurfaceFormat::CHANNEL_RED));
        EXPECT_EQ(c.green, f.getChannelMask(SurfaceFormat::CHANNEL_GREEN));
        EXPECT_EQ(c.blue, f.getChannelMask(SurfaceFormat::CHANNEL_BLUE));
        EXPECT_EQ(c.alpha, f.getChannelMask(SurfaceFormat::CHANNEL_ALPHA));
        EXPECT_EQ(c.alphaBits, f.getChannelBitCount(SurfaceFormat::CHANNEL_ALPHA));
        EXPECT_EQ(c.hasAlpha, f.hasAlpha());
        EXPECT_EQ(c.paletteEntries, f.paletteEntries());
    }
    // 0xfc0 is six contiguous bits, so the bit count is taken from the mask width rather than from
    // a per-format constant.
    EXPECT_EQ(6, SurfaceFormat("R6G6B6").getChannelBitCount(SurfaceFormat::CHANNEL_GREEN));
}

// Block formats round up to whole 4x4 blocks: DXT1 3x3 is one 8-byte block and 5x4 is two; the
// PVRTC 4x4 cases expect 32 bytes even at 2 bpp, while 32x16 at 2 bpp is 32*16*2/8 = 128; the last
// case, 65535*65535*4, exceeds 32 bits, so the 64-bit result is checked.
TEST(SurfaceFormat, MemoryUsageOfALevel)
{
    struct Case
    {
        const char* name;
        int w, h;
        int64_t bytes;
    };
    const Case cases[] = {
        {"DXT1", 3, 3, 8},
        {"DXT1", 5, 4, 16},
        {"DXT3", 8, 8, 64},
        {"DXT5", 1, 1, 16},
        {"RGBA_PVRTC_GL_2BPP", 4, 4, 32},
        {"RGB_PVRTC_GL_2BPP", 32, 16, 128},
        {"RGB_PVRTC_GL_4BPP", 4, 4, 32},
        {"RGBA_PVRTC_GL_4BPP", 16, 8, 64},
        {"ETC1_RGB_4BPP", 1, 1, 8},
        {"ETC1_RGB_4BPP", 64, 32, 1024},
        // Whole blocks: 6x6 pixels take 2x2 blocks.
        {"ETC1_RGB_4BPP", 6, 6, 32},
        {"R8G8B8", 3, 5, 45},
        // Rows of 4-bit pixels end on whole bytes.
        {"P4", 3, 1, 2},
        {"P4", 3, 2, 4},
        {"A32B32G32R32F", 2, 2, 64},
        {"A8R8G8B8", 65535, 65535, int64_t(65535) * 65535 * 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, SurfaceFormat(c.name).getMemoryUsage(c.w, c.h)) << c.name << " " << c.w << "x" << c.h;
}

TEST(SurfaceFormat, ChannelsWidenWithoutReplicationAndMissingOnesBecomeOnes)
{
    const uint16_t white565 = 0xFFFF;
    // 0xFFFF widens to F8, FC, F8: the 5- and 6-bit values are shifted left with zero low bits,
    // not scaled to FF.
    EXPECT_EQ(0xFFF8FCF8u, toARGB(SurfaceFormat::SURFACE_R5G6B5, &white565));
    const uint8_t a8 = 0x80;
    EXPECT_EQ(0x80FFFFFFu, toARGB(SurfaceFormat::SURFACE_A8, &a8));
    const uint8_t l8 = 0x42;
    // A luminance value lands in red, green and blue alike, with alpha set to FF.
    EXPECT_EQ(0xFF424242u, toARGB(SurfaceFormat::SURFACE_L8, &l8));
    const uint16_t r4g4b4a4 = 0x1234;
    // 0x1234 holds red 1, green 2, blue 3 and alpha 4 from the top nibble down, and each becomes
    // its nibble shifted into the high half of a byte.
    EXPECT_EQ(0x40102030u, toARGB(SurfaceFormat::SURFACE_R4G4B4A4, &r4g4b4a4));
    const uint8_t bgr[3] = {1, 2, 3}; // B8G8R8 holds R, G, B in memory
    EXPECT_EQ(0xFF010203u, toARGB(SurfaceFormat::SURFACE_B8G8R8, bgr));

    // Bits outside every mask are set.
    const uint32_t argb = 0x12345678;
    // The X byte of X8R8G8B8 comes out as FF, not the source alpha 0x12.
    uint32_t x8 = 0;
    SurfaceFormat(SurfaceFormat::SURFACE_X8R8G8B8)
        .copyPixels(&x8, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_A8R8G8B8, &argb, SurfaceFormat(), nullptr, 1);
    EXPECT_EQ(0xFF345678u, x8);
    uint32_t r6 = 0;
    // R6G6B6 uses only the low 18 bits of its 32, so bits 18 to 31 come out set, and each channel
    // keeps its top six bits, for example 0x34 >> 2 = 0x0D.
    SurfaceFormat(SurfaceFormat::SURFACE_R6G6B6)
        .copyPixels(&r6, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_A8R8G8B8, &argb, SurfaceFormat(), nullptr, 1);
    EXPECT_EQ(0xFFFC0000u | (0x34u >> 2) << 12 | (0x56u >> 2) << 6 | 0x78u >> 2, r6);
}

// Every convertible format keeps what its channels can hold: converting there and back
// truncates each channel to its bits, gives channels it lacks all ones, and is exact for the
// float formats.
TEST(SurfaceFormat, EveryUncompressedFormatRoundTripsWithinItsPrecision)
{
    // Converts every convertible non-palette type from A8R8G8B8 and back, then checks each channel
    // of the result against what the format can hold.
    const std::vector<uint32_t> colours = someColours();
    for (int t = 1; t < SurfaceFormat::SURFACE_LAST; ++t)
    {
        const SurfaceFormat f = SurfaceFormat::SurfaceFormatType(t);
        if (!f.convertible() || f.isPalette())
            continue;
        SCOPED_TRACE(f.toString());
        std::vector<uint32_t> input = colours;
        // A format counts as luminance when red has a mask equal to green's; its input colours are
        // made grey by copying blue into red and green, because one stored value cannot hold three
        // different channels.
        const bool grey = f.getChannelMask(0) && f.getChannelMask(0) == f.getChannelMask(1);
        if (grey)
        {
            for (uint32_t& c : input) // luminance formats take grey colours
                c = (c & 0xFF0000FF) | (c & 0xFF) << 8 | (c & 0xFF) << 16;
        }
        // The packed buffer is sized as one row of input.size() pixels, so formats narrower than a
        // byte get rounded-up storage.
        std::vector<uint8_t> packed(size_t(f.getMemoryUsage(int(input.size()), 1)));
        std::vector<uint32_t> back(input.size());
        f.copyPixels(packed.data(), SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_A8R8G8B8, input.data(),
                     SurfaceFormat(), nullptr, int(input.size()));
        SurfaceFormat(SurfaceFormat::SURFACE_A8R8G8B8)
            .copyPixels(back.data(), SurfaceFormat(), nullptr, f, packed.data(), SurfaceFormat(), nullptr,
                        int(input.size()));
        // Channel counts of the six float types from SURFACE_R16F on, in the order that the index
        // f.type() - SURFACE_R16F assumes.
        const int floatChannels[] = {1, 2, 4, 1, 2, 4};
        for (size_t i = 0; i < input.size(); ++i)
        {
            for (int c = 0; c < 4; ++c)
            {
                int want;
                if (f.isFloat())
                {
                    const int n = floatChannels[f.type() - SurfaceFormat::SURFACE_R16F];
                    // For float formats, alpha is 255 unless all four channels are stored, a
                    // missing colour channel reads 0, and stored channels must come back exactly.
                    want = c == 3 ? (n == 4 ? channel(input[i], 3) : 255) : (c < n ? channel(input[i], c) : 0);
                }
                else
                {
                    const int bits = f.getChannelBitCount(c);
                    // For a channel with 5 bits, 0xAB comes back as (0xAB >> 3) << 3 = 0xA8; a
                    // channel without bits reads 255.
                    want = bits ? (channel(input[i], c) >> (8 - bits)) << (8 - bits) : 255;
                }
                ASSERT_EQ(want, channel(back[i], c)) << "colour " << std::hex << input[i] << " channel " << c;
            }
        }
    }
}

TEST(SurfaceFormat, PalettesAreLookedUpAndNearestEntriesChosen)
{
    // X8B8G8R8 entries (R, G, B, X in memory): the palette has no alpha, so it is opaque.
    // P8 palettes have 256 entries, P4 palettes 16; the rest of this one is zero.
    const uint8_t palette[256 * 4] = {10, 20, 30, 0, 200, 100, 50, 0, 0, 0, 0, 0, 255, 255, 255, 7};
    // 0x10 and 0x23 decode to indices 1, 0, 2 and 3, giving entry 1 (200, 100, 50) = C86432, entry
    // 0, the zeroed entry 2 as opaque black, and entry 3 with its X byte 7 ignored.
    const uint8_t p4[2] = {0x10, 0x23}; // high nibble first
    uint32_t out[4];
    SurfaceFormat(SurfaceFormat::SURFACE_A8R8G8B8)
        .copyPixels(out, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_P4, p4, SurfaceFormat::SURFACE_X8B8G8R8,
                    palette, 4);
    EXPECT_EQ(0xFFC86432u, out[0]);
    EXPECT_EQ(0xFF0A141Eu, out[1]);
    EXPECT_EQ(0xFF000000u, out[2]);
    EXPECT_EQ(0xFFFFFFFFu, out[3]);

    // Writing indices picks the closest entry.
    const uint32_t colours[5] = {0xFF0B131F, 0xFFF0F0F0, 0xFFC86432, 0xFF010101, 0x00000000};
    uint8_t p8[5];
    // 0xFF0B131F lies nearest entry 0 and F0F0F0 nearest entry 3; both 010101 and transparent
    // black pick the zero entry 2, so alpha does not pull them elsewhere.
    SurfaceFormat(SurfaceFormat::SURFACE_P8)
        .copyPixels(p8, SurfaceFormat::SURFACE_X8B8G8R8, palette, SurfaceFormat::SURFACE_A8R8G8B8, colours,
                    SurfaceFormat(), nullptr, 5);
    EXPECT_EQ((std::vector<uint8_t>{0, 3, 1, 2, 2}), std::vector<uint8_t>(p8, p8 + 5));
    uint8_t p4out[3] = {0, 0, 0};
    // Indices 0, 3, 1, 2, 2 pack two per byte with the first in the high nibble, so the fifth
    // index fills the high nibble of the third byte.
    SurfaceFormat(SurfaceFormat::SURFACE_P4)
        .copyPixels(p4out, SurfaceFormat::SURFACE_X8B8G8R8, palette, SurfaceFormat::SURFACE_A8R8G8B8, colours,
                    SurfaceFormat(), nullptr, 5);
    EXPECT_EQ((std::vector<uint8_t>{0x03, 0x12, 0x20}), std::vector<uint8_t>(p4out, p4out + 3));
}

TEST(SurfaceFormat, FloatsAndTheColourToFloatsConversion)
{
    float rgba[4];
    // The floats come out in red, green, blue, alpha order: FF gives 1, 40 gives 64/255 and the
    // alpha 80 gives 128/255.
    SurfaceFormat::toFloats(0x80FF0040, rgba);
    EXPECT_FLOAT_EQ(1.f, rgba[0]);
    EXPECT_FLOAT_EQ(0.f, rgba[1]);
    EXPECT_NEAR(64 / 255.f, rgba[2], 1e-6);
    EXPECT_NEAR(128 / 255.f, rgba[3], 1e-6);

    // Half floats: 1.0 is 0x3C00, 0.5 is 0x3800; out-of-range and negative values clamp.
    const uint16_t halves[4] = {0x3C00, 0x3800, 0xBC00, 0x7C00};
    // The halves are stored R, G, B, A: 1.0 gives FF, 0.5 gives 0x80 (127.5 rounded up), -1.0
    // gives 0 and infinity gives FF.
    EXPECT_EQ(0xFFFF8000u, toARGB(SurfaceFormat::SURFACE_A16B16G16R16F, halves));
    // A lone red channel: green and blue read 0, alpha 1.
    const float red = 0.5f;
    EXPECT_EQ(0xFF800000u, toARGB(SurfaceFormat::SURFACE_R32F, &red));
    const uint16_t denormal = 0x0001;
    // The smallest half denormal is far below 1/255, so it reads as 0.
    EXPECT_EQ(0xFF000000u, toARGB(SurfaceFormat::SURFACE_R16F, &denormal));
}

TEST(SurfaceFormat, CopyRectKeepsPitchesAndTheBytesBetweenRows)
{
    // 3x2 R8G8B8 source with a 12-byte pitch into an A8B8G8R8 destination with a 16-byte pitch.
    const uint8_t src[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE};
    std::vector<uint8_t> dst(32, 0xAA);
    // The source pitch of 12 is 9 pixel bytes plus 3 bytes of 0xEE that must not be read into the
    // output; the destination's last 4 bytes of each 16-byte row must keep their 0xAA.
    SurfaceFormat(SurfaceFormat::SURFACE_A8B8G8R8)
        .copyRect(dst.data(), 16, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_R8G8B8, src, 12, SurfaceFormat(),
                  nullptr, 3, 2);
    // An R8G8B8 pixel {1, 2, 3} holds blue 1, green 2 and red 3 in memory, and A8B8G8R8 stores
    // red, green, blue, alpha, hence 3, 2, 1, 255.
    const std::vector<uint8_t> want = {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 0xAA, 0xAA, 0xAA, 0xAA,
                                       12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(want, dst);

    // The same format is copied row by row, also for an odd number of 4-bit pixels.
    const uint8_t p4[4] = {0x12, 0x30, 0x45, 0x60};
    uint8_t p4out[4] = {0, 0xAA, 0, 0xAA};
    // A row of three 4-bit pixels spans two bytes, and the second byte's 0xAA is replaced by 0x30,
    // so the unused low nibble is copied along with the pixels.
    SurfaceFormat(SurfaceFormat::SURFACE_P4)
        .copyRect(p4out, 2, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_P4, p4, 2, SurfaceFormat(), nullptr, 3, 2);
    EXPECT_EQ((std::vector<uint8_t>{0x12, 0x30, 0x45, 0x60}), std::vector<uint8_t>(p4out, p4out + 4));
}

TEST(SurfaceFormat, BlockCompressedSourcesDecode)
{
    // DXT1 with c0 = red > c1 = blue: four colours; the indices pick red, blue, 2/3 red, 1/3 red.
    const uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    uint32_t out[16];
    SurfaceFormat(SurfaceFormat::SURFACE_A8R8G8B8)
        .copyRect(out, 16, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_DXT1, dxt1, 0, SurfaceFormat(), nullptr, 4, 4);
    EXPECT_EQ(0xFFFF0000u, out[0]);
    EXPECT_EQ(0xFF0000FFu, out[1]);
    // Index 2 is 2/3 of c0 plus 1/3 of c1: red 255*2/3 = 170 = AA and blue 255/3 = 85 = 55.
    EXPECT_EQ(0xFFAA0055u, out[2]);
    EXPECT_EQ(0xFF5500AAu, out[3]);
    // c0 <= c1: three colours and transparent black.
    const uint8_t dxt1b[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    SurfaceFormat(SurfaceFormat::SURFACE_A8R8G8B8)
        .copyRect(out, 16, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_DXT1, dxt1b, 0, SurfaceFormat(), nullptr, 4, 4);
    // With blue as c0 and red as c1, index 2 is their average: 255/2 = 127 = 7F in both red and
    // blue.
    EXPECT_EQ(0xFF7F007Fu, out[2]);
    EXPECT_EQ(0x00000000u, out[3]);
    // DXT5 alpha: a0 = 255, a1 = 0, index 1 everywhere is a1.
    uint8_t dxt5[16] = {255, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24};
    std::copy(dxt1, dxt1 + 8, dxt5 + 8);
    SurfaceFormat(SurfaceFormat::SURFACE_A8R8G8B8)
        .copyRect(out, 16, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_DXT5, dxt5, 0, SurfaceFormat(), nullptr, 4, 4);
    // The colour from the DXT1 half is kept under zero alpha, so red survives as 00FF0000 rather
    // than becoming transparent black.
    EXPECT_EQ(0x00FF0000u, out[0]);

    // ETC1, individual mode, no flip: left half base 0x11*8 = 136 grey, right half 0x11*2 = 34;
    // table 0 (+-2, +-8); all indices 0 (+2) except pixel (0, 0) index 3 (-8).
    const uint8_t etc1[8] = {0x82, 0x82, 0x82, 0x00, 0x00, 0x01, 0x00, 0x01};
    SurfaceFormat(SurfaceFormat::SURFACE_A8R8G8B8)
        .copyRect(out, 16, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_ETC1_RGB_4BPP, etc1, 0, SurfaceFormat(),
                  nullptr, 4, 4);
    // Pixel (0, 0) takes index 3, so 136 - 8 = 128 = 0x80; its right neighbour takes index 0, so
    // 136 + 2 = 138 = 0x8A.
    EXPECT_EQ(0xFF808080u, out[0]);
    EXPECT_EQ(0xFF8A8A8Au, out[1]);
    // Column 2 lies in the right half, so 34 + 2 = 36 = 0x24.
    EXPECT_EQ(0xFF242424u, out[2]);
    EXPECT_EQ(0xFF242424u, out[15]);
    // A 2x2 destination takes the top-left corner of the block.
    uint16_t small[4];
    SurfaceFormat(SurfaceFormat::SURFACE_R5G6B5)
        .copyRect(small, 4, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_ETC1_RGB_4BPP, etc1, 0, SurfaceFormat(),
                  nullptr, 2, 2);
    // Grey 0x80 truncates to 16, 32 and 16 in R5G6B5, which packs to 0x8410; pixel (1, 1) at 138
    // gives 17, 34 and 17, which packs to 0x8C51.
    EXPECT_EQ(0x8410, small[0]);
    EXPECT_EQ(0x8C51, small[3]);
}

TEST(SurfaceFormat, ConversionsWithoutAMeaningAreRefused)
{
    uint8_t buf[64] = {};
    const SurfaceFormat argb(SurfaceFormat::SURFACE_A8R8G8B8);
    // PVRTC is not decoded, unlike DXT and ETC1, writing to a block format is refused, and so is
    // reading a depth format; each refusal names both formats in its message.
    EXPECT_THROW_MESSAGE(argb.copyRect(buf, 16, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_RGB_PVRTC_GL_4BPP, buf,
                                       0, SurfaceFormat(), nullptr, 2, 2),
                         gr::GraphicsException, "Can't convert pixels from RGB_PVRTC_GL_4BPP to A8R8G8B8");
    EXPECT_THROW_MESSAGE(SurfaceFormat(SurfaceFormat::SURFACE_DXT1)
                             .copyPixels(buf, SurfaceFormat(), nullptr, argb, buf, SurfaceFormat(), nullptr, 1),
                         gr::GraphicsException, "Can't convert pixels from A8R8G8B8 to DXT1");
    EXPECT_THROW_MESSAGE(argb.copyPixels(buf, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_D16, buf,
                                         SurfaceFormat(), nullptr, 1),
                         gr::GraphicsException, "Can't convert pixels from D16 to A8R8G8B8");
    // A palette whose entries are themselves indices has no colours.
    EXPECT_THROW(argb.copyPixels(buf, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_P8, buf,
                                 SurfaceFormat::SURFACE_P8, buf, 1),
                 gr::GraphicsException);
}
