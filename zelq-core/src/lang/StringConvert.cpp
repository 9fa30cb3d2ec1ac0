// The String conversions that go through a lang::Converter.
#include <lang/String>
#include <lang/UTFConverter>

namespace lang
{

namespace
{
const int MAX_ENCODED = 8; // bytes of one code point in any supported encoding

// Decodes size bytes at data with decoder and appends every code point to s as UTF-8;
// undecodable bytes are skipped.
void appendDecoded(String& s, const void* data, int size, Converter& decoder)
{
    if (size <= 0)
        return;
    UTFConverter utf8(UTFConverter::UTF8);
    const char* p = static_cast<const char*>(data);
    const char* const end = p + size;
    s.reserve(s.length() + size);
    while (p < end)
    {
        int used = 0;
        int cp = 0;
        if (decoder.decode(p, end, &used, &cp))
        {
            char buf[MAX_ENCODED];
            int written = 0;
            if (utf8.encode(buf, buf + sizeof(buf), &written, cp))
                s.append(buf, written);
        }
        p += used > 0 && used <= end - p ? used : 1;
    }
}

// Encodes the UTF-8 text [s, s + n) with encoder into buf while whole characters fit in
// bufSize bytes; *copied tells how many bytes were stored. Returns the full encoded size.
int encodeInto(const char* s, int n, void* buf, int bufSize, Converter& encoder, int* copied)
{
    UTFConverter utf8(UTFConverter::UTF8);
    char* out = static_cast<char*>(buf);
    const char* const end = s + n;
    int total = 0;
    bool fits = out != nullptr;
    *copied = 0;
    while (s < end)
    {
        int used = 0;
        int cp = 0;
        if (utf8.decode(s, end, &used, &cp))
        {
            char tmp[MAX_ENCODED];
            int written = 0;
            if (encoder.encode(tmp, tmp + sizeof(tmp), &written, cp))
            {
                if (fits && written <= bufSize - total)
                {
                    std::memcpy(out + total, tmp, size_t(written));
                    *copied = total + written;
                }
                else
                {
                    fits = false;
                }
                total += written;
            }
        }
        s += used > 0 ? used : 1;
    }
    return total;
}
} // namespace

String::String(const unsigned short* utf16) : String()
{
    LANG_VERIFY(utf16);
    int units = 0;
    while (utf16[units])
        ++units;
    UTFConverter decoder(UTFConverter::UTF16);
    appendDecoded(*this, utf16, units * 2, decoder);
}

String::String(const void* data, int size, Converter& decoder) : String()
{
    appendDecoded(*this, data, size, decoder);
}

int String::getBytes(void* buf, int bufSize, Converter& encoder) const
{
    int copied = 0;
    return encodeInto(data(), m_size, buf, bufSize, encoder, &copied);
}

int String::get(unsigned short* buf, int maxChars) const
{
    if (!buf || maxChars <= 0)
        return 0;
    UTFConverter encoder(UTFConverter::UTF16);
    int copied = 0;
    const int bufSize = maxChars > INT_MAX / 2 ? INT_MAX - 1 : maxChars * 2;
    encodeInto(data(), m_size, buf, bufSize, encoder, &copied);
    int count = copied / 2;
    if (count > maxChars - 1)
        count = maxChars - 1;
    // Never leave half of a surrogate pair at the cut.
    if (count > 0 && buf[count - 1] >= 0xD800 && buf[count - 1] <= 0xDBFF)
        --count;
    buf[count] = 0;
    return count;
}

} // lang
