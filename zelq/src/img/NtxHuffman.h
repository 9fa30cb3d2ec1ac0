// The compressed payload of NTX files: a canonical Huffman code over 16-bit symbols.
#ifndef IMG_NTXHUFFMAN_H
#define IMG_NTXHUFFMAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace img
{
namespace ntx
{

/** Longest code length accepted. */
const int MAX_CODE_LENGTH = 32;

/**
 * Decodes the compressed block at [data, data + size) (code table, bit count, bit stream)
 * into symbolCount symbols, stored as little-endian 16-bit values in out. Returns false for a
 * corrupt block: a table or bit count that does not fit in the data, an over-subscribed code,
 * a bit sequence that is no code, or bits that run out before symbolCount symbols. Nothing
 * is allocated before the block has shown that it can hold symbolCount symbols.
 */
bool decode(const uint8_t* data, size_t size, uint32_t symbolCount, std::vector<uint8_t>& out);

} // ntx
} // img

#endif
