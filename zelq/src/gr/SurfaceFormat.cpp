/*
 * Describes each pixel format (name, bits per pixel, channel masks, memory size, mip count) from
 * one table indexed by format type, and converts pixels between formats. Conversion passes through
 * packed 0xAARRGGBB values. A PixelCodec for the source reads pixels into that form, and one for
 * the destination writes them out, in runs of up to 256 pixels per convertRun call. copyRect
 * copies bytes directly when the formats match, decodes compressed sources four rows at a time
 * through the block decoders, and otherwise converts row by row. copyPixels and toFloats are
 * single-row and single-pixel uses of copyRect.
 */
#include "BlockCodec.h"
#include <gr/GraphicsException>
#include <gr/SurfaceFormat>
#include <lang/Format>
#include <lang/TempBuffer>
#include <cstring>

namespace gr
{

namespace
{

struct FormatInfo
{
    const char* name;
    int bpp;
    uint32_t mask[4]; // red, green, blue, alpha
};

// Rows follow SurfaceFormatType order, so the table is indexed by type directly. Masks apply to a
// little-endian pixel of bpp bits, and a zero mask means the format lacks that channel.
const FormatInfo s_formats[SurfaceFormat::SURFACE_LAST] = {
    {"UNKNOWN", 0, {0, 0, 0, 0}},
    {"R8G8B8", 24, {0xff0000, 0xff00, 0xff, 0}},
    {"B8G8R8", 24, {0xff, 0xff00, 0xff0000, 0}},
    {"A8R8G8B8", 32, {0xff0000, 0xff00, 0xff, 0xff000000}},
    {"X8R8G8B8", 32, {0xff0000, 0xff00, 0xff, 0}},
    {"X8B8G8R8", 32, {0xff, 0xff00, 0xff0000, 0}},
    {"A8B8G8R8", 32, {0xff, 0xff00, 0xff0000, 0xff000000}},
    {"R5G6B5", 16, {0xf800, 0x7e0, 0x1f, 0}},
    {"R5G5B5", 16, {0x7c00, 0x3e0, 0x1f, 0}},
    {"R6G6B6", 32, {0x3f000, 0xfc0, 0x3f, 0}},
    {"P4", 4, {0, 0, 0, 0}},
    {"P8", 8, {0, 0, 0, 0}},
    {"L8", 8, {0xff, 0xff, 0xff, 0}},
    {"A8L8", 16, {0xff, 0xff, 0xff, 0xff00}},
    {"A1R5G5B5", 16, {0x7c00, 0x3e0, 0x1f, 0x8000}},
    {"X4R4G4B4", 16, {0xf00, 0xf0, 0xf, 0}},
    {"A4R4G4B4", 16, {0xf00, 0xf0, 0xf, 0xf000}},
    {"A4B4G4R4", 16, {0xf, 0xf0, 0xf00, 0xf000}},
    {"R4G4B4A4", 16, {0xf000, 0xf00, 0xf0, 0xf}},
    {"A1B5G5R5", 16, {0x1f, 0x3e0, 0x7c00, 0x8000}},
    {"R5G5B5A1", 16, {0xf800, 0x7c0, 0x3e, 0x1}},
    {"R3G3B2", 8, {0xe0, 0x1c, 0x3, 0}},
    {"R3G2B3", 8, {0xe0, 0x18, 0x7, 0}},
    {"A8", 8, {0, 0, 0, 0xff}},
    {"A8R3G3B2", 16, {0xe0, 0x1c, 0x3, 0xff00}},
    {"A8R3G2B3", 16, {0xe0, 0x18, 0x7, 0xff00}},
    {"DXT1", 0, {0, 0, 0, 0}},
    {"DXT3", 0, {0, 0, 0, 0}},
    {"DXT5", 0, {0, 0, 0, 0}},
    {"RGB_PVRTC_GL_2BPP", 2, {0, 0, 0, 0}},
    {"RGBA_PVRTC_GL_2BPP", 2, {0, 0, 0, 0}},
    {"RGB_PVRTC_GL_4BPP", 4, {0, 0, 0, 0}},
    {"RGBA_PVRTC_GL_4BPP", 4, {0, 0, 0, 0}},
    {"ETC1_RGB_4BPP", 4, {0, 0, 0, 0}},
    {"R16F", 16, {0, 0, 0, 0}},
    {"G16R16F", 32, {0, 0, 0, 0}},
    {"A16B16G16R16F", 64, {0, 0, 0, 0}},
    {"R32F", 32, {0, 0, 0, 0}},
    {"G32R32F", 64, {0, 0, 0, 0}},
    {"A32B32G32R32F", 128, {0, 0, 0, 0}},
    {"D32", 32, {0, 0, 0, 0}},
    {"D24", 24, {0, 0, 0, 0}},
    {"D16", 16, {0, 0, 0, 0}},
    {"D24S8", 32, {0, 0, 0, 0}},
};

int bitCount(uint32_t mask)
{
    int n = 0;
    // Each step clears the lowest set bit, so 0xf800 takes five steps.
    for (; mask; mask &= mask - 1)
        ++n;
    return n;
}

// Index of the lowest set bit, such as 11 for 0xf800; an empty mask gives 0.
int lowestBit(uint32_t mask)
{
    int n = 0;
    if (mask)
    {
        while (!(mask & 1))
        {
            mask >>= 1;
            ++n;
        }
    }
    return n;
}

uint32_t pack(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Channel c (0 red .. 3 alpha) of a packed 0xAARRGGBB value.
int channelOf(uint32_t argb, int c)
{
    static const int SHIFT[4] = {16, 8, 0, 24};
    return int((argb >> SHIFT[c]) & 0xff);
}

float halfToFloat(uint16_t h)
{
    // Rebuilds the float's bits: the exponent bias of 15 becomes 127 and the 10 mantissa bits move
    // up by 13. Exponent 31 stays infinity or NaN.
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    int exp = (h >> 10) & 0x1f;
    uint32_t mant = h & 0x3ff;
    uint32_t bits;
    if (exp == 0x1f)
        bits = sign | 0x7f800000 | mant << 13;
    else if (exp == 0)
    {
        if (mant == 0)
            bits = sign;
        else
        {
            // Denormal: normalise.
            exp = 1;
            while (!(mant & 0x400))
            {
                mant <<= 1;
                --exp;
            }
            mant &= 0x3ff;
            bits = sign | uint32_t(exp + 127 - 15) << 23 | mant << 13;
        }
    }
    else
        bits = sign | uint32_t(exp + 127 - 15) << 23 | mant << 13;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Only values 0..1 in steps of 1/255 are ever written, so plain rounding of normal numbers
// (and flushing the tiniest values to zero) suffices.
uint16_t floatToHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    // 1.0f has exponent 127, which becomes 15 and the half 0x3c00. Exponents too large saturate to
    // infinity, and anything below the smallest normal half becomes a signed zero.
    const int exp = int((bits >> 23) & 0xff) - 127 + 15;
    if (exp >= 0x1f)
        return uint16_t(sign | 0x7c00);
    if (exp <= 0)
        return sign;
    uint32_t h = uint32_t(exp) << 10 | ((bits >> 13) & 0x3ff);
    // Bit 12 is the highest discarded mantissa bit, so it decides rounding to nearest, with ties
    // rounded up.
    if (bits & 0x1000)
        ++h; // rounds up into the exponent correctly when the mantissa overflows
    return uint16_t(sign | h);
}

int floatTo8(float v)
{
    if (!(v > 0.f)) // also NaN
        return 0;
    if (v >= 1.f)
        return 255;
    // 0.5, for example, gives int(128.0) = 128.
    return int(v * 255.f + 0.5f);
}

// Memory order of the float formats' channels, and the size of one channel.
struct FloatLayout
{
    int channels;
    int bytes;
};

// Channel counts follow the name: R16F has one channel and G16R16F two. A32B32G32R32F takes the
// default of four 4-byte channels. Channels are stored red first, in the same order channelOf
// numbers them.
FloatLayout floatLayout(SurfaceFormat::SurfaceFormatType t)
{
    switch (t)
    {
    case SurfaceFormat::SURFACE_R16F: return {1, 2};
    case SurfaceFormat::SURFACE_G16R16F: return {2, 2};
    case SurfaceFormat::SURFACE_A16B16G16R16F: return {4, 2};
    case SurfaceFormat::SURFACE_R32F: return {1, 4};
    case SurfaceFormat::SURFACE_G32R32F: return {2, 4};
    default: return {4, 4};
    }
}

// Little-endian, matching the mask table; a byte count of 4 or more reads four bytes.
uint32_t readLE(const uint8_t* p, int bytes)
{
    switch (bytes)
    {
    case 1: return p[0];
    case 2: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

void writeLE(uint8_t* p, int bytes, uint32_t v)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

[[noreturn]] void cannotConvert(SurfaceFormat from, SurfaceFormat to)
{
    throw GraphicsException(lang::Format("Can't convert pixels from {0} to {1}", from.toString(), to.toString()));
}

/**
 * One side of a conversion: reads pixels of its format into packed 0xAARRGGBB values or
 * writes them back. Palettes are decoded once, when the codec is set up.
 */
class PixelCodec
{
public:
    // Mask formats, and formats that are not convertible, cache each channel's mask, shift and
    // width. Palette formats decode their palette into m_palette through a second codec of the
    // palette format, or zero it when no palette is given. A palette format that is itself
    // paletted or not convertible throws.
    PixelCodec(SurfaceFormat format, SurfaceFormat paletteFormat, const void* palette)
        : m_format(format), m_kind(kindOf(format)), m_bytes(format.bitsPerPixel() / 8), m_allMasks(0),
          m_paletteSize(0), m_lastColour(0), m_lastIndex(-1)
    {
        if (m_kind == MASKS || m_kind == NONE)
        {
            for (int c = 0; c < 4; ++c)
            {
                m_mask[c] = format.getChannelMask(c);
                m_shift[c] = lowestBit(m_mask[c]);
                m_bits[c] = bitCount(m_mask[c]);
                m_allMasks |= m_mask[c];
            }
            const int bpp = format.bitsPerPixel();
            // Bits inside the pixel width that no mask covers are written as ones. X8R8G8B8 gets
            // 0xff000000 and R5G5B5 gets 0x8000.
            m_fill = (bpp >= 32 ? 0xffffffffu : (1u << bpp) - 1u) & ~m_allMasks;
        }
        else if (m_kind == PALETTE)
        {
            const int kind = kindOf(paletteFormat);
            if (kind != MASKS && kind != FLOATS)
                cannotConvert(paletteFormat, format);
            m_paletteSize = format.paletteEntries();
            if (palette)
            {
                PixelCodec entries(paletteFormat, SurfaceFormat(), nullptr);
                entries.read(static_cast<const uint8_t*>(palette), 0, m_palette, m_paletteSize);
            }
            else
                std::memset(m_palette, 0, sizeof(m_palette));
        }
    }

    /** count pixels from src (first pixel at bit offset bitPos of src, 0 or 4) into out. */
    void read(const uint8_t* src, int bitPos, uint32_t* out, int count) const
    {
        switch (m_kind)
        {
        case MASKS:
            for (int i = 0; i < count; ++i, src += m_bytes)
            {
                const uint32_t p = readLE(src, m_bytes);
                int ch[4];
                for (int c = 0; c < 4; ++c)
                    ch[c] = m_mask[c] ? int(((p & m_mask[c]) >> m_shift[c]) << (8 - m_bits[c])) & 0xff : 0xff;
                out[i] = pack(ch[3], ch[0], ch[1], ch[2]);
            }
            break;
        case PALETTE:
            if (m_format == SurfaceFormat::SURFACE_P8)
            {
                for (int i = 0; i < count; ++i)
                    out[i] = m_palette[src[i]];
            }
            else
            {
                // P4 reads the high nibble first: bitPos 0 is the high nibble of byte 0, 4 is its
                // low nibble, and 8 is the high nibble of byte 1.
                for (int i = 0; i < count; ++i, bitPos += 4)
                {
                    const uint8_t b = src[bitPos >> 3];
                    out[i] = m_palette[(bitPos & 4) ? (b & 15) : (b >> 4)];
                }
            }
            break;
        case FLOATS:
        {
            const FloatLayout layout = floatLayout(m_format);
            for (int i = 0; i < count; ++i)
            {
                // Channels a float format lacks read as 0, except alpha, which reads as 255.
                int ch[4] = {0, 0, 0, 255};
                for (int c = 0; c < layout.channels; ++c, src += layout.bytes)
                {
                    float v;
                    if (layout.bytes == 2)
                        v = halfToFloat(uint16_t(readLE(src, 2)));
                    else
                    {
                        const uint32_t bits = readLE(src, 4);
                        std::memcpy(&v, &bits, 4);
                    }
                    ch[c] = floatTo8(v);
                }
                out[i] = pack(ch[3], ch[0], ch[1], ch[2]);
            }
            break;
        }
        default:
            cannotConvert(m_format, SurfaceFormat::SURFACE_A8R8G8B8);
        }
    }

    /** count packed colours from in to dst (a palette destination starts at a byte). */
    void write(const uint32_t* in, uint8_t* dst, int bitPos, int count)
    {
        switch (m_kind)
        {
        case MASKS:
            for (int i = 0; i < count; ++i, dst += m_bytes)
            {
                uint32_t p = m_fill;
                for (int c = 0; c < 4; ++c)
                {
                    if (m_mask[c])
                        p |= (uint32_t(channelOf(in[i], c)) >> (8 - m_bits[c]) << m_shift[c]) & m_mask[c];
                }
                writeLE(dst, m_bytes, p);
            }
            break;
        case PALETTE:
            if (m_format == SurfaceFormat::SURFACE_P8)
            {
                for (int i = 0; i < count; ++i)
                    dst[i] = uint8_t(nearest(in[i]));
            }
            else
            {
                // P4: the first pixel of a byte in its high nibble, as it is read.
                for (int i = 0; i < count; ++i, bitPos += 4)
                {
                    uint8_t& b = dst[bitPos >> 3];
                    const int index = nearest(in[i]);
                    // Only the nibble being written changes; the other half of the byte keeps
                    // whatever the destination held.
                    b = (bitPos & 4) ? uint8_t((b & 0xf0) | index) : uint8_t((b & 0x0f) | index << 4);
                }
            }
            break;
        case FLOATS:
        {
            const FloatLayout layout = floatLayout(m_format);
            for (int i = 0; i < count; ++i)
            {
                for (int c = 0; c < layout.channels; ++c, dst += layout.bytes)
                {
                    // Multiplying by about 1/255 maps 0..255 onto 0..1, so 128 gives about 0.502.
                    const float v = float(channelOf(in[i], c)) * 0.003921569f;
                    if (layout.bytes == 2)
                        writeLE(dst, 2, floatToHalf(v));
                    else
                        std::memcpy(dst, &v, 4);
                }
            }
            break;
        }
        default:
            cannotConvert(SurfaceFormat::SURFACE_A8R8G8B8, m_format);
        }
    }

    bool convertible() const { return m_kind != NONE; }

private:
    enum Kind
    {
        NONE,
        MASKS,
        PALETTE,
        FLOATS
    };

    SurfaceFormat m_format;
    Kind m_kind;
    int m_bytes;
    uint32_t m_mask[4];
    int m_shift[4];
    int m_bits[4];
    uint32_t m_allMasks;
    uint32_t m_fill;
    uint32_t m_palette[256];
    // Number of entries nearest searches: 256 for P8 and 16 for P4.
    int m_paletteSize;
    // One-entry cache for nearest, so runs of the same colour skip the search. An m_lastIndex of
    // -1 means the cache is empty.
    uint32_t m_lastColour;
    int m_lastIndex;

    static Kind kindOf(SurfaceFormat f)
    {
        if (!f.convertible())
            return NONE;
        if (f.isPalette())
            return PALETTE;
        if (f.isFloat())
            return FLOATS;
        return MASKS;
    }

    // The entry with the least sum of squared channel differences; the first exact match wins.
    int nearest(uint32_t colour)
    {
        if (m_lastIndex >= 0 && colour == m_lastColour)
            return m_lastIndex;
        int best = 0;
        int bestDist = 0x7fffffff;
        for (int i = 0; i < m_paletteSize; ++i)
        {
            int dist = 0;
            for (int c = 0; c < 4; ++c)
            {
                const int d = channelOf(colour, c) - channelOf(m_palette[i], c);
                dist += d * d;
            }
            if (dist < bestDist)
            {
                best = i;
                bestDist = dist;
                if (dist == 0)
                    break;
            }
        }
        m_lastColour = colour;
        m_lastIndex = best;
        return best;
    }
};

// Rounded up to whole bytes, so 3 P4 pixels take 2 bytes.
int64_t rowBytes(SurfaceFormat f, int width)
{
    return (int64_t(width) * f.bitsPerPixel() + 7) / 8;
}

} // namespace

SurfaceFormat::SurfaceFormat(const lang::String& name) : SurfaceFormat(name.c_str())
{
}

// The search starts after UNKNOWN, so "UNKNOWN" itself throws like any unrecognised name.
SurfaceFormat::SurfaceFormat(const char* name) : m_type(SURFACE_UNKNOWN)
{
    for (int i = SURFACE_UNKNOWN + 1; i < SURFACE_LAST; ++i)
    {
        if (std::strcmp(s_formats[i].name, name) == 0)
        {
            m_type = SurfaceFormatType(i);
            return;
        }
    }
    throw GraphicsException(lang::Format("Unknown surface format: {0}", name));
}

int SurfaceFormat::bitsPerPixel() const noexcept
{
    return isValidType(m_type) ? s_formats[m_type].bpp : 0;
}

uint32_t SurfaceFormat::getChannelMask(int channel) const noexcept
{
    return isValidType(m_type) && channel >= 0 && channel < 4 ? s_formats[m_type].mask[channel] : 0;
}

int SurfaceFormat::getChannelBitCount(int channel) const noexcept
{
    return compressed() ? 0 : bitCount(getChannelMask(channel));
}

bool SurfaceFormat::hasAlpha() const noexcept
{
    // The block formats listed report alpha even though their table masks are empty. Other formats
    // have alpha when their alpha mask is nonzero.
    switch (m_type)
    {
    case SURFACE_DXT1:
    case SURFACE_DXT3:
    case SURFACE_DXT5:
    case SURFACE_RGBA_PVRTC_GL_2BPP:
    case SURFACE_RGBA_PVRTC_GL_4BPP:
        return true;
    default:
        return getChannelMask(CHANNEL_ALPHA) != 0;
    }
}

int SurfaceFormat::paletteEntries() const noexcept
{
    return m_type == SURFACE_P8 ? 256 : (m_type == SURFACE_P4 ? 16 : 0);
}

bool SurfaceFormat::convertible() const noexcept
{
    return isValidType(m_type) && m_type != SURFACE_UNKNOWN && !compressed() && !isDepth();
}

int64_t SurfaceFormat::getMemoryUsage(int width, int height) const noexcept
{
    // Negative sizes count as 0.
    const int64_t w = width > 0 ? width : 0;
    const int64_t h = height > 0 ? height : 0;
    switch (m_type)
    {
    case SURFACE_DXT1:
        return ((w + 3) / 4) * ((h + 3) / 4) * 8;
    case SURFACE_DXT3:
    case SURFACE_DXT5:
        return ((w + 3) / 4) * ((h + 3) / 4) * 16;
    case SURFACE_RGB_PVRTC_GL_2BPP:
    case SURFACE_RGBA_PVRTC_GL_2BPP:
        // PVRTC sizes are computed from at least 16x8 pixels at 2 bpp or 8x8 at 4 bpp. A 4x4 level
        // at 4 bpp still takes 8*8*4/8 = 32 bytes.
        return (h > 8 ? h : 8) * (w > 16 ? w : 16) * 2 / 8;
    case SURFACE_RGB_PVRTC_GL_4BPP:
    case SURFACE_RGBA_PVRTC_GL_4BPP:
        return (h > 8 ? h : 8) * (w > 8 ? w : 8) * 4 / 8;
    case SURFACE_ETC1_RGB_4BPP:
        // Whole 4x4 blocks of 8 bytes: sizes that are not multiples of 4 round up.
        return ((w > 4 ? w : 4) + 3) / 4 * (((h > 4 ? h : 4) + 3) / 4) * 8;
    default:
        // Rows of 4-bit pixels end on whole bytes.
        return (w * bitsPerPixel() + 7) / 8 * h;
    }
}

// Counts halvings of the larger side down to 1. 256x64 gives 8, 300x10 also gives 8, and 1x1 gives
// 0.
int SurfaceFormat::lastMipLevel(int width, int height) noexcept
{
    int n = width > height ? width : height;
    int level = 0;
    while (n > 1)
    {
        n >>= 1;
        ++level;
    }
    return level;
}

const char* SurfaceFormat::toString() const noexcept
{
    return isValidType(m_type) ? s_formats[m_type].name : s_formats[SURFACE_UNKNOWN].name;
}

namespace
{

// Converts count pixels starting at byte boundaries of src and dst.
void convertRun(const PixelCodec& reader, int srcBpp, const uint8_t* in, PixelCodec& writer, int dstBpp, uint8_t* out,
                int count)
{
    // CHUNK sets the size of the stack buffer of colours. done is always a multiple of 256, so
    // with 4-bit pixels each chunk starts on a whole byte: done 256 at 4 bpp is byte 128, bit 0.
    const int CHUNK = 256;
    uint32_t colours[CHUNK];
    for (int done = 0; done < count;)
    {
        const int n = count - done < CHUNK ? count - done : CHUNK;
        const int64_t srcBit = int64_t(done) * srcBpp;
        const int64_t dstBit = int64_t(done) * dstBpp;
        reader.read(in + srcBit / 8, int(srcBit % 8), colours, n);
        writer.write(colours, out + dstBit / 8, int(dstBit % 8), n);
        done += n;
    }
}

} // namespace

void SurfaceFormat::copyPixels(void* dst, SurfaceFormat dstPaletteFormat, const void* dstPalette,
                               SurfaceFormat srcFormat, const void* src, SurfaceFormat srcPaletteFormat,
                               const void* srcPalette, int count) const
{
    // A single row of count pixels; with height 1 the pitches are never used.
    copyRect(dst, 0, dstPaletteFormat, dstPalette, srcFormat, src, 0, srcPaletteFormat, srcPalette, count, 1);
}

void SurfaceFormat::copyRect(void* dst, int dstPitch, SurfaceFormat dstPaletteFormat, const void* dstPalette,
                             SurfaceFormat srcFormat, const void* src, int srcPitch, SurfaceFormat srcPaletteFormat,
                             const void* srcPalette, int width, int height) const
{
    if (width <= 0 || height <= 0)
        return;
    uint8_t* out = static_cast<uint8_t*>(dst);
    const uint8_t* in = static_cast<const uint8_t*>(src);

    // Matching formats are copied as raw bytes without a codec. Uncompressed data goes row by row,
    // rowBytes per row, so the two pitches may differ. Compressed data is copied whole, and both
    // pitches are ignored.
    if (srcFormat == *this)
    {
        if (compressed())
            std::memcpy(dst, src, size_t(getMemoryUsage(width, height)));
        else
        {
            const size_t bytes = size_t(rowBytes(*this, width));
            for (int y = 0; y < height; ++y)
                std::memcpy(out + int64_t(y) * dstPitch, in + int64_t(y) * srcPitch, bytes);
        }
        return;
    }
    if (!convertible())
        cannotConvert(srcFormat, *this);
    // Built before the source is examined, so a destination palette is decoded once for the whole
    // rectangle.
    PixelCodec writer(*this, dstPaletteFormat, dstPalette);
    const int dstBpp = bitsPerPixel();

    if (srcFormat.compressed())
    {
        void (*decode)(const uint8_t*, uint32_t*) = nullptr;
        // DXT1 and ETC1 keep the small block size.
        int blockBytes = block::SMALL_BLOCK_BYTES;
        switch (srcFormat.type())
        {
        case SURFACE_DXT1: decode = block::decodeDXT1; break;
        case SURFACE_DXT3: decode = block::decodeDXT3; blockBytes = block::LARGE_BLOCK_BYTES; break;
        case SURFACE_DXT5: decode = block::decodeDXT5; blockBytes = block::LARGE_BLOCK_BYTES; break;
        case SURFACE_ETC1_RGB_4BPP: decode = block::decodeETC1; break;
        default: cannotConvert(srcFormat, *this);
        }
        const PixelCodec reader(SURFACE_A8R8G8B8, SurfaceFormat(), nullptr);
        // One row of blocks at a time, as four rows of A8R8G8B8 pixels.
        const int blocksX = (width + 3) / 4;
        // The strip holds four pixel rows of stride pixels at 4 bytes each. Width 10 gives 3
        // blocks per row and a stride of 12, of which only the first 10 pixels of each row are
        // converted.
        const int stride = blocksX * 4;
        lang::TempBuffer strip(stride * 4 * 4);
        uint32_t* rows = static_cast<uint32_t*>(strip.data());
        for (int by = 0; by < height; by += 4)
        {
            // Compressed source blocks are read back to back, one block row after another;
            // srcPitch is not used.
            for (int bx = 0; bx < blocksX; ++bx, in += blockBytes)
            {
                uint32_t pixels[16];
                decode(in, pixels);
                for (int y = 0; y < 4; ++y)
                    std::memcpy(rows + y * stride + bx * 4, pixels + y * 4, 16);
            }
            // Rows past height in the last block row are decoded but not written. With height 6,
            // only rows 4 and 5 of the second strip are written.
            for (int y = 0; y < 4 && by + y < height; ++y)
                convertRun(reader, 32, reinterpret_cast<const uint8_t*>(rows + y * stride), writer, dstBpp,
                           out + int64_t(by + y) * dstPitch, width);
        }
        return;
    }

    if (!srcFormat.convertible())
        cannotConvert(srcFormat, *this);
    // Built once and reused for every row; palette formats decode their palette here.
    const PixelCodec reader(srcFormat, srcPaletteFormat, srcPalette);
    const int srcBpp = srcFormat.bitsPerPixel();
    for (int y = 0; y < height; ++y)
        convertRun(reader, srcBpp, in + int64_t(y) * srcPitch, writer, dstBpp, out + int64_t(y) * dstPitch, width);
}

// Converts one A8R8G8B8 pixel into four floats in red, green, blue, alpha order through the float
// codec. 0xff808080 gives about 0.502, 0.502, 0.502 and 1.0.
void SurfaceFormat::toFloats(uint32_t argb, float* rgba)
{
    SurfaceFormat(SURFACE_A32B32G32R32F)
        .copyPixels(rgba, SurfaceFormat(), nullptr, SURFACE_A8R8G8B8, &argb, SurfaceFormat(), nullptr, 1);
}

} // gr
