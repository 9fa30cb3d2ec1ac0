/*
 * Maps BMP header fields and PVR format codes to surface formats, and turns BMP and TGA colour-map
 * entries into 4-byte palette entries. The functions share no state and can be called in any
 * order. The pixel-format lookups return SURFACE_UNKNOWN for input they do not cover. The palette
 * functions write count × 4 bytes to palette and read count entries from entries, so both buffers
 * must be at least that large.
 */
#include "ImageReaderSupport.h"

namespace img
{
namespace support
{

using gr::SurfaceFormat;

// Without bitfields the depth alone decides (16 → R5G5B5, 24 → R8G8B8, 32 → X8R8G8B8, anything
// else UNKNOWN) and masks is not read. With bitfields masks must hold four values, in the order
// red, green, blue, alpha.
SurfaceFormat bmpFormat(int bitsPerPixel, bool bitfields, const uint32_t* masks)
{
    if (!bitfields)
    {
        switch (bitsPerPixel)
        {
        case 16: return SurfaceFormat::SURFACE_R5G5B5;
        case 24: return SurfaceFormat::SURFACE_R8G8B8;
        case 32: return SurfaceFormat::SURFACE_X8R8G8B8;
        default: return SurfaceFormat::SURFACE_UNKNOWN;
        }
    }
    static const SurfaceFormat::SurfaceFormatType CANDIDATES[] = {
        SurfaceFormat::SURFACE_R5G5B5,   SurfaceFormat::SURFACE_A1R5G5B5, SurfaceFormat::SURFACE_R5G6B5,
        SurfaceFormat::SURFACE_X4R4G4B4, SurfaceFormat::SURFACE_A4R4G4B4, SurfaceFormat::SURFACE_X8R8G8B8,
        SurfaceFormat::SURFACE_A8R8G8B8, SurfaceFormat::SURFACE_X8B8G8R8, SurfaceFormat::SURFACE_A8B8G8R8,
    };
    // Candidates are tried in table order, and the first one with a matching depth and all four
    // masks equal wins. For example, 16-bit masks equal to those of R5G6B5 skip R5G5B5 and
    // A1R5G5B5 on a mask mismatch, and X4R4G4B4 is never compared.
    for (SurfaceFormat f : CANDIDATES)
    {
        if (f.bitsPerPixel() != bitsPerPixel)
            continue;
        bool same = true;
        for (int c = 0; c < 4; ++c)
            same = same && f.getChannelMask(c) == masks[c];
        if (same)
            return f;
    }
    return SurfaceFormat::SURFACE_UNKNOWN;
}

void storeBGRPalette(uint8_t* palette, const uint8_t* entries, int count, int entryBytes)
{
    for (int i = 0; i < count; ++i, entries += entryBytes, palette += 4)
    {
        // Entries are stored B, G, R, and the palette gets R, G, B: bytes 10, 20, 30 become 30,
        // 20, 10.
        palette[0] = entries[2];
        palette[1] = entries[1];
        palette[2] = entries[0];
        // Only 4-byte entries carry a fourth byte; 3-byte entries get 0 there.
        palette[3] = entryBytes > 3 ? entries[3] : 0;
    }
}

SurfaceFormat storeTGAPalette(uint8_t* palette, const uint8_t* entries, int count, int entryBits)
{
    // Both 15- and 16-bit entries take this branch and are read as two-byte words.
    if (entryBits <= 16)
    {
        // 16-bit entries are little-endian 1:5:5:5 words; the top bit is not alpha here.
        SurfaceFormat(SurfaceFormat::SURFACE_X8B8G8R8)
            .copyPixels(palette, SurfaceFormat(), nullptr, SurfaceFormat::SURFACE_R5G5B5, entries, SurfaceFormat(),
                        nullptr, count);
        return SurfaceFormat::SURFACE_X8B8G8R8;
    }
    // 24-bit entries give entryBytes 3 and 32-bit entries give 4.
    storeBGRPalette(palette, entries, count, entryBits / 8);
    return entryBits == 32 ? SurfaceFormat::SURFACE_A8B8G8R8 : SurfaceFormat::SURFACE_X8B8G8R8;
}

SurfaceFormat pvrFormat(uint32_t code, bool alpha)
{
    // These codes mirror TextureWriter::pvrCode in both directions, except 24 and 25, which
    // pvrCode never writes. alpha only affects those two codes.
    switch (code)
    {
    case 16: return SurfaceFormat::SURFACE_R4G4B4A4;
    case 17: return SurfaceFormat::SURFACE_R5G5B5A1;
    case 18: return SurfaceFormat::SURFACE_A8B8G8R8;
    case 19: return SurfaceFormat::SURFACE_R5G6B5;
    case 21: return SurfaceFormat::SURFACE_B8G8R8;
    case 22: return SurfaceFormat::SURFACE_L8;
    case 23: return SurfaceFormat::SURFACE_A8L8;
    case 24: return alpha ? SurfaceFormat::SURFACE_RGBA_PVRTC_GL_2BPP : SurfaceFormat::SURFACE_RGB_PVRTC_GL_2BPP;
    case 25: return alpha ? SurfaceFormat::SURFACE_RGBA_PVRTC_GL_4BPP : SurfaceFormat::SURFACE_RGB_PVRTC_GL_4BPP;
    case 26: return SurfaceFormat::SURFACE_A8R8G8B8;
    case 54: return SurfaceFormat::SURFACE_ETC1_RGB_4BPP;
    default: return SurfaceFormat::SURFACE_UNKNOWN;
    }
}

} // support
} // img
