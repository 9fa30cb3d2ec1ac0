#include "NtxHuffman.h"
#include <algorithm>

namespace img
{
namespace ntx
{

bool decode(const uint8_t* data, size_t size, uint32_t symbolCount, std::vector<uint8_t>& out)
{
    out.clear();
    size_t pos = 0;
    if (size < 1)
        return false;
    const int entries = data[pos++];
    if (size - pos < size_t(entries) * 3)
        return false;

    // Symbols per code length; the symbol list is grouped by increasing length.
    uint64_t perLength[MAX_CODE_LENGTH + 1] = {};
    uint64_t total = 0;
    for (int i = 0; i < entries; ++i, pos += 3)
    {
        const int length = data[pos];
        const int count = data[pos + 1] | data[pos + 2] << 8;
        if (count == 0)
            continue;
        if (length < 1 || length > MAX_CODE_LENGTH)
            return false;
        perLength[length] += uint64_t(count);
        total += uint64_t(count);
    }
    if (total == 0 || (size - pos) / 2 < total)
        return false;

    // Kraft: an over-subscribed table has no prefix code.
    uint64_t kraft = 0;
    for (int len = 1; len <= MAX_CODE_LENGTH; ++len)
        kraft += perLength[len] << (MAX_CODE_LENGTH - len);
    if (kraft > (uint64_t(1) << MAX_CODE_LENGTH))
        return false;

    // Canonical order: by length, then by symbol value.
    std::vector<uint16_t> symbols(static_cast<size_t>(total));
    for (size_t i = 0; i < total; ++i, pos += 2)
        symbols[i] = uint16_t(data[pos] | data[pos + 1] << 8);
    size_t groupStart = 0;
    for (int len = 1; len <= MAX_CODE_LENGTH; ++len)
    {
        const size_t n = size_t(perLength[len]);
        std::sort(symbols.begin() + long(groupStart), symbols.begin() + long(groupStart + n));
        groupStart += n;
    }

    if (size - pos < 4)
        return false;
    const uint32_t bitCount =
        uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 | uint32_t(data[pos + 3]) << 24;
    pos += 4;
    if (uint64_t(bitCount) > uint64_t(size - pos) * 8)
        return false;
    // Every code has at least one bit.
    if (symbolCount > bitCount)
        return false;
    const uint8_t* bits = data + pos;

    out.resize(size_t(symbolCount) * 2);
    uint64_t bit = 0;
    for (uint32_t s = 0; s < symbolCount; ++s)
    {
        // Walk the code one bit at a time, most significant bit first (as in RFC 1951's
        // reference inflater): codes of each length form one consecutive range.
        uint64_t code = 0;
        uint64_t first = 0;
        uint64_t index = 0;
        int len = 1;
        for (;; ++len)
        {
            if (len > MAX_CODE_LENGTH || bit >= bitCount)
                return false;
            code |= (bits[bit >> 3] >> (bit & 7)) & 1u;
            ++bit;
            const uint64_t count = perLength[len];
            if (code - first < count)
            {
                const uint16_t symbol = symbols[size_t(index + code - first)];
                out[size_t(s) * 2] = uint8_t(symbol);
                out[size_t(s) * 2 + 1] = uint8_t(symbol >> 8);
                break;
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
    }
    return true;
}

} // ntx
} // img
