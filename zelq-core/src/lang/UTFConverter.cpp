/*
 * Converts between Unicode code points and bytes in ASCII, UTF-8, UTF-16 and UTF-32, the last two
 * in either byte order. The constructor resolves a plain UTF16 or UTF32 type to the machine's byte
 * order and maps any type outside ASCII..UTF32LE to UNKNOWN. decode and encode then dispatch on
 * that type to per-encoding helpers. decode reads one character from [begin, end), and on a bad
 * sequence the helpers still report how many bytes they consumed so that a caller can step past
 * it. encode writes one code point and refuses surrogates, values above U+10FFFF and room too
 * small for the whole character.
 */
#include <lang/UTFConverter>
#include <cstdint>

namespace lang
{

namespace
{
bool isScalarValue(int cp)
{
    return cp >= 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

bool machineIsBigEndian()
{
    const uint16_t probe = 1;
    // The first stored byte of the value 1 is zero only when the high byte is stored first.
    return *reinterpret_cast<const uint8_t*>(&probe) == 0;
}

unsigned read16(const uint8_t* p, bool big)
{
    // For the bytes 12 34, big-endian reads 0x1234 and little-endian reads 0x3412.
    return big ? (unsigned(p[0]) << 8 | p[1]) : (unsigned(p[1]) << 8 | p[0]);
}

uint32_t read32(const uint8_t* p, bool big)
{
    return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
               : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

void write16(uint8_t* p, unsigned v, bool big)
{
    p[big ? 0 : 1] = uint8_t(v >> 8);
    p[big ? 1 : 0] = uint8_t(v);
}

void write32(uint8_t* p, uint32_t v, bool big)
{
    // Byte i of the value, counting from the low end, goes to position i in little-endian order or
    // to position 3 - i in big-endian order.
    for (int i = 0; i < 4; ++i)
        p[big ? 3 - i : i] = uint8_t(v >> (8 * i));
}

// RFC 3629: a lead byte, then continuation bytes 10xxxxxx; the shortest form only. A bad
// sequence consumes its lead byte alone so that a following valid character survives.
bool decodeUTF8(const uint8_t* p, long n, int* used, int* cp)
{
    *used = 1;
    const unsigned lead = p[0];
    if (lead < 0x80)
    {
        *cp = int(lead);
        return true;
    }
    int extra;
    uint32_t value;
    uint32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    }
    else
    {
        return false; // continuation byte, overlong lead C0/C1, or beyond U+10FFFF
    }
    // A sequence cut off by the end of the input fails with one byte used.
    if (n < 1 + extra)
        return false;
    for (int i = 1; i <= extra; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return false;
        value = value << 6 | (p[i] & 0x3F);
    }
    // Rejects overlong forms, such as E0 80 80 for U+0000, as well as surrogates encoded in three
    // bytes.
    if (value < minimum || !isScalarValue(int(value)))
        return false;
    *used = 1 + extra;
    *cp = int(value);
    return true;
}

bool decodeUTF16(const uint8_t* p, long n, bool big, int* used, int* cp)
{
    // A trailing odd byte is reported as consumed, so callers reach the end instead of stopping on
    // it.
    if (n < 2)
    {
        *used = int(n);
        return false;
    }
    *used = 2;
    const unsigned unit = read16(p, big);
    // A lone low surrogate fails but still consumes its two bytes.
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return false;
    if (unit >= 0xD800 && unit <= 0xDBFF)
    {
        // A high surrogate that is not followed by a low one fails with only its own two bytes
        // used, so the next unit is read again on its own.
        if (n < 4)
            return false;
        // The two units are combined: for D83D DE00, 0x3D * 0x400 + 0x200 + 0x10000 gives U+1F600.
        const unsigned low = read16(p + 2, big);
        if (low < 0xDC00 || low > 0xDFFF)
            return false;
        *used = 4;
        *cp = int((unit - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000);
        return true;
    }
    *cp = int(unit);
    return true;
}

bool decodeUTF32(const uint8_t* p, long n, bool big, int* used, int* cp)
{
    if (n < 4)
    {
        *used = int(n);
        return false;
    }
    *used = 4;
    const uint32_t value = read32(p, big);
    // Values above U+10FFFF are refused before they are converted to int.
    if (value > 0x10FFFF || !isScalarValue(int(value)))
        return false;
    *cp = int(value);
    return true;
}

int encodeUTF8(uint8_t* p, long room, int cp)
{
    const uint32_t v = uint32_t(cp);
    // The byte count follows the range: U+00E9 needs 2 bytes, U+20AC needs 3 and U+1F600 needs 4.
    int n = v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
    if (room < n)
        return 0;
    if (n == 1)
    {
        p[0] = uint8_t(v);
        return 1;
    }
    static const uint8_t leadMark[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Each continuation byte carries six bits, taken from the low end; the lead byte holds the
    // remaining high bits after its length marker, so U+00E9 becomes C3 A9.
    for (int i = n - 1; i > 0; --i)
        p[i] = uint8_t(0x80 | ((v >> (6 * (n - 1 - i))) & 0x3F));
    p[0] = uint8_t(leadMark[n] | (v >> (6 * (n - 1))));
    return n;
}
} // namespace

UTFConverter::UTFConverter(int type) : m_type(type)
{
    const bool big = machineIsBigEndian();
    // A UTF16 or UTF32 type without a byte order takes the machine's own order.
    if (type == UTF16)
        m_type = big ? UTF16BE : UTF16LE;
    else if (type == UTF32)
        m_type = big ? UTF32BE : UTF32LE;
    else if (type < ASCII || type > UTF32LE)
        m_type = UNKNOWN;
}

bool UTFConverter::decode(const void* begin, const void* end, int* bytesUsed, int* codePoint)
{
    const uint8_t* p = static_cast<const uint8_t*>(begin);
    const long n = long(static_cast<const uint8_t*>(end) - p);
    *bytesUsed = 0;
    // An empty range consumes nothing and fails.
    if (n <= 0)
        return false;
    switch (m_type)
    {
    // ASCII decoding passes every byte through unchanged, including bytes of 0x80 and above.
    case ASCII:
        *bytesUsed = 1;
        *codePoint = p[0];
        return true;
    case UTF8:
        return decodeUTF8(p, n, bytesUsed, codePoint);
    case UTF16BE:
    case UTF16LE:
        return decodeUTF16(p, n, m_type == UTF16BE, bytesUsed, codePoint);
    case UTF32BE:
    case UTF32LE:
        return decodeUTF32(p, n, m_type == UTF32BE, bytesUsed, codePoint);
    default:
        return false;
    }
}

bool UTFConverter::encode(void* begin, void* end, int* bytesWritten, int codePoint)
{
    uint8_t* p = static_cast<uint8_t*>(begin);
    const long room = long(static_cast<uint8_t*>(end) - p);
    *bytesWritten = 0;
    // Surrogates and out-of-range values fail for every encoding before the switch.
    if (!isScalarValue(codePoint))
        return false;
    switch (m_type)
    {
    case ASCII:
        if (codePoint >= 0x80 || room < 1)
            return false;
        p[0] = uint8_t(codePoint);
        *bytesWritten = 1;
        return true;
    case UTF8:
        *bytesWritten = encodeUTF8(p, room, codePoint);
        return *bytesWritten > 0;
    case UTF16BE:
    case UTF16LE:
    {
        const bool big = m_type == UTF16BE;
        if (codePoint < 0x10000)
        {
            if (room < 2)
                return false;
            write16(p, unsigned(codePoint), big);
            *bytesWritten = 2;
            return true;
        }
        if (room < 4)
            return false;
        // Above U+FFFF, the offset from 0x10000 is split into 10 high and 10 low bits, so U+1F600
        // gives D83D DE00.
        const unsigned v = unsigned(codePoint) - 0x10000;
        write16(p, 0xD800 + (v >> 10), big);
        write16(p + 2, 0xDC00 + (v & 0x3FF), big);
        *bytesWritten = 4;
        return true;
    }
    case UTF32BE:
    case UTF32LE:
        if (room < 4)
            return false;
        write32(p, uint32_t(codePoint), m_type == UTF32BE);
        *bytesWritten = 4;
        return true;
    default:
        return false;
    }
}

} // lang
