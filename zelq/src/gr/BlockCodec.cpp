/*
 * Decodes one 4x4 compressed block into 16 ARGB pixels per call. The three DXT decoders share
 * decodeColours for the 8-byte colour part. DXT3 and DXT5 then use setAlpha to overwrite only the
 * alpha byte of each pixel, taking it from their leading 8 bytes. ETC1 decodes its own 8-byte
 * block and writes opaque pixels. Callers pass a pointer to a whole block and a 16-entry output
 * array.
 */
#include "BlockCodec.h"

namespace gr
{
namespace block
{

namespace
{

uint32_t argb(int a, int r, int g, int b)
{
    // Each argument must lie in 0..255, or it spills into the neighbouring channel.
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// 5- and 6-bit endpoint channels widened with rounding: c * 255 / 31 (or 63).
int expand5(int c)
{
    // Example: 31 gives 7920 / 31 = 255, and 16 gives 4095 / 31 = 132.
    return (c * 255 + 15) / 31;
}

int expand6(int c)
{
    return (c * 255 + 31) / 63;
}

// The colour half of every DXT block: two R5G6B5 endpoints and 2-bit indices. With
// fourColours clear, index 2 is the midpoint and index 3 transparent black (DXT1 only).
void decodeColours(const uint8_t* in, uint32_t* out, bool forceFourColours)
{
    // Endpoints are little-endian 16-bit values, and comparing them as integers picks the mode
    // below.
    const int c0 = in[0] | in[1] << 8;
    const int c1 = in[2] | in[3] << 8;
    int r[4], g[4], b[4], a[4] = {255, 255, 255, 255};
    r[0] = expand5(c0 >> 11);
    g[0] = expand6((c0 >> 5) & 63);
    b[0] = expand5(c0 & 31);
    r[1] = expand5(c1 >> 11);
    g[1] = expand6((c1 >> 5) & 63);
    b[1] = expand5(c1 & 31);
    if (forceFourColours || c0 > c1)
    {
        // Thirds are rounded to nearest, so endpoints 255 and 0 give 170 and 85.
        r[2] = (2 * r[0] + r[1] + 1) / 3;
        g[2] = (2 * g[0] + g[1] + 1) / 3;
        b[2] = (2 * b[0] + b[1] + 1) / 3;
        r[3] = (r[0] + 2 * r[1] + 1) / 3;
        g[3] = (g[0] + 2 * g[1] + 1) / 3;
        b[3] = (b[0] + 2 * b[1] + 1) / 3;
    }
    else
    {
        r[2] = (r[0] + r[1]) / 2;
        g[2] = (g[0] + g[1]) / 2;
        b[2] = (b[0] + b[1]) / 2;
        r[3] = g[3] = b[3] = a[3] = 0;
    }
    // Pixel i takes bits 2i and 2i+1 of this little-endian word, so pixel 0 lies in the low bits
    // of in[4].
    const uint32_t bits = uint32_t(in[4]) | uint32_t(in[5]) << 8 | uint32_t(in[6]) << 16 | uint32_t(in[7]) << 24;
    for (int i = 0; i < 16; ++i)
    {
        const int k = (bits >> (2 * i)) & 3;
        out[i] = argb(a[k], r[k], g[k], b[k]);
    }
}

void setAlpha(uint32_t* out, int i, int alpha)
{
    out[i] = (out[i] & 0x00FFFFFFu) | uint32_t(alpha) << 24;
}

} // namespace

void decodeDXT1(const uint8_t* in, uint32_t* out)
{
    decodeColours(in, out, false);
}

void decodeDXT3(const uint8_t* in, uint32_t* out)
{
    // The colour half follows the 8 alpha bytes and is always decoded in four-colour mode.
    decodeColours(in + 8, out, true);
    for (int i = 0; i < 16; ++i)
    {
        // Two pixels share a byte, with the even pixel in the low nibble; multiplying by 17 maps
        // 15 to 255.
        const int a4 = (in[i / 2] >> ((i & 1) * 4)) & 15;
        setAlpha(out, i, a4 * 17);
    }
}

void decodeDXT5(const uint8_t* in, uint32_t* out)
{
    decodeColours(in + 8, out, true);
    const int a0 = in[0];
    const int a1 = in[1];
    // Example: a0 = 255 and a1 = 0 give alpha[2] = (1530 + 3) / 7 = 219.
    int alpha[8] = {a0, a1};
    if (a0 > a1)
    {
        for (int i = 1; i < 7; ++i)
            alpha[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    }
    else
    {
        for (int i = 1; i < 5; ++i)
            alpha[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        alpha[6] = 0;
        alpha[7] = 255;
    }
    // Six little-endian bytes hold 16 three-bit indices, with pixel i at bits 3i..3i+2.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(in[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        setAlpha(out, i, alpha[(bits >> (3 * i)) & 7]);
}

void decodeETC1(const uint8_t* in, uint32_t* out)
{
    static const int MODIFIERS[8][4] = {
        {2, 8, -2, -8},       {5, 17, -5, -17},     {9, 29, -9, -29},     {13, 42, -13, -42},
        {18, 60, -18, -60},   {24, 80, -24, -80},   {33, 106, -33, -106}, {47, 183, -47, -183},
    };
    int base[2][3];
    // in[3] carries two table codewords (bits 5-7 for the first sub-block, bits 2-4 for the
    // second), the differential flag in bit 1 and the flip flag in bit 0.
    const bool diff = (in[3] & 2) != 0;
    const bool flip = (in[3] & 1) != 0;
    for (int c = 0; c < 3; ++c)
    {
        if (diff)
        {
            // Example: in[c] = 0x81 gives c1 = 16 and d = 1, so c2 = 17; widening 16 by repeating
            // its top bits gives 132.
            const int c1 = in[c] >> 3;
            int d = in[c] & 7;
            if (d >= 4)
                d -= 8;
            // Out-of-range sums are invalid ETC1; keep the low five bits as decoders do.
            const int c2 = (c1 + d) & 31;
            base[0][c] = (c1 << 3) | (c1 >> 2);
            base[1][c] = (c2 << 3) | (c2 >> 2);
        }
        else
        {
            // Individual mode stores two 4-bit values per byte, widened by 17 so that 15 becomes
            // 255.
            base[0][c] = (in[c] >> 4) * 17;
            base[1][c] = (in[c] & 15) * 17;
        }
    }
    const int table[2] = {in[3] >> 5, (in[3] >> 2) & 7};
    // Indices are big-endian: the low 16 bits hold each pixel's low index bit and the high 16 bits
    // its high bit, with pixels numbered column by column (bit = x * 4 + y).
    const uint32_t indices = uint32_t(in[4]) << 24 | uint32_t(in[5]) << 16 | uint32_t(in[6]) << 8 | uint32_t(in[7]);
    for (int x = 0; x < 4; ++x)
    {
        for (int y = 0; y < 4; ++y)
        {
            const int bit = x * 4 + y;
            const int k = int(((indices >> (bit + 16)) & 1) << 1 | ((indices >> bit) & 1));
            // Flipped blocks split into top and bottom halves, other blocks into left and right
            // halves.
            const int sub = flip ? (y >= 2) : (x >= 2);
            // MODIFIERS rows are chosen by the sub-block's 3-bit codeword and columns by the
            // pixel's 2-bit index.
            const int m = MODIFIERS[table[sub]][k];
            // Clamping keeps the base plus a negative or large modifier inside 0..255.
            out[y * 4 + x] = argb(255, clamp255(base[sub][0] + m), clamp255(base[sub][1] + m),
                                  clamp255(base[sub][2] + m));
        }
    }
}

} // block
} // gr
