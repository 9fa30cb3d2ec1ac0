// Decoders of the 4x4 block-compressed formats that the pixel converter can read.
#ifndef GR_BLOCKCODEC_H
#define GR_BLOCKCODEC_H

#include <cstdint>

namespace gr
{
namespace block
{

/** Bytes per 4x4 block of DXT1 and ETC1. */
const int SMALL_BLOCK_BYTES = 8;
/** Bytes per 4x4 block of DXT3 and DXT5. */
const int LARGE_BLOCK_BYTES = 16;

// Each writes the 16 pixels of the block at in as 0xAARRGGBB, row by row (out[y * 4 + x]).
void decodeDXT1(const uint8_t* in, uint32_t* out);
void decodeDXT3(const uint8_t* in, uint32_t* out);
void decodeDXT5(const uint8_t* in, uint32_t* out);
void decodeETC1(const uint8_t* in, uint32_t* out);

} // block
} // gr

#endif
