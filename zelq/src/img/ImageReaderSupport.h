// Small pieces shared by the image file readers.
#ifndef IMG_IMAGEREADERSUPPORT_H
#define IMG_IMAGEREADERSUPPORT_H

#include <gr/SurfaceFormat>
#include <cstdint>

namespace img
{
namespace support
{

/** Widest and tallest image accepted (the 16-bit size fields of BMP, TGA and NTX). */
const int MAX_DIMENSION = 65535;

inline int u16(const uint8_t* p)
{
    return p[0] | p[1] << 8;
}

inline uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

/** The format of 16-, 24- or 32-bit BMP pixels, plain or with channel masks (red, green,
    blue, alpha); UNKNOWN for masks no format of the table has. */
gr::SurfaceFormat bmpFormat(int bitsPerPixel, bool bitfields, const uint32_t* masks);

/** Stores count palette entries of entryBytes (3 or 4) bytes in B, G, R order as R, G, B and
    the fourth byte (0 for 3-byte entries): X8B8G8R8 entries. */
void storeBGRPalette(uint8_t* palette, const uint8_t* entries, int count, int entryBytes);

/** Stores a TGA colour map of 15-, 16-, 24- or 32-bit entries; returns the palette format
    (X8B8G8R8, or A8B8G8R8 for 32-bit entries, whose fourth byte is alpha). */
gr::SurfaceFormat storeTGAPalette(uint8_t* palette, const uint8_t* entries, int count, int entryBits);

/** The format of a PVR pixel format code, UNKNOWN for codes the reader does not know. */
gr::SurfaceFormat pvrFormat(uint32_t code, bool alpha);

} // support
} // img

#endif
