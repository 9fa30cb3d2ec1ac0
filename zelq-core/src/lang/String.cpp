/*
 * Implements the out-of-line parts of a byte string. Its text sits in an inline buffer while the
 * capacity is at most INLINE_CAPACITY and in a heap buffer (m_u.ptr) beyond that, and it is
 * followed by a terminating zero. growTo enlarges the storage for assign and append, growing by
 * half again and capping at MAX_CAPACITY. A range given as start and count is trimmed by cutCount,
 * so a negative or oversized count means the rest of the string. Searches return -1 when nothing
 * matches, and case mapping changes only ASCII bytes.
 */
#include <lang/String>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace lang
{

namespace
{
// Counts above this cannot be stored with their terminator in a 32-bit size.
const int MAX_CAPACITY = INT_MAX - 1;

// count cut to what remains of a string of size length after start; a negative count
// (compared as unsigned) means everything that remains.
int cutCount(int start, int count, int length)
{
    // The unsigned compare handles both cases at once: with length 10 and start 4, a count of -1
    // becomes 4294967295, which exceeds 6, so it is cut to 6, and a count of 9 is cut to 6 as
    // well.
    if (unsigned(count) > unsigned(length - start))
        return length - start;
    return count;
}
} // namespace

String& String::operator=(String&& other) noexcept
{
    // Moving a string onto itself leaves it unchanged. Otherwise this string's heap buffer is
    // freed before it takes over the other's storage bytes, and the other string is left empty and
    // inline.
    if (this != &other)
    {
        if (m_cap > INLINE_CAPACITY)
            delete[] m_u.ptr;
        std::memcpy(&m_u, &other.m_u, sizeof(m_u));
        m_size = other.m_size;
        m_cap = other.m_cap;
        other.m_size = 0;
        other.m_cap = INLINE_CAPACITY;
        other.m_u.buf[0] = 0;
    }
    return *this;
}

void String::growTo(int required)
{
    if (required <= m_cap)
        return;
    if (required > MAX_CAPACITY)
        throwOutOfMemory();
    // Growth is by half again, computed in 64 bits so a capacity near INT_MAX cannot overflow.
    // With capacity 20, a requirement of 25 gives 30 and a requirement of 40 gives 40.
    int64_t cap = int64_t(m_cap) + m_cap / 2;
    if (cap < required)
        cap = required;
    if (cap > MAX_CAPACITY)
        cap = MAX_CAPACITY;
    char* buf = new (std::nothrow) char[size_t(cap) + 1];
    if (!buf)
        throwOutOfMemory();
    // The copy includes the terminator, and the old heap buffer is freed only after it.
    std::memcpy(buf, data(), size_t(m_size) + 1);
    if (m_cap > INLINE_CAPACITY)
        delete[] m_u.ptr;
    m_u.ptr = buf;
    m_cap = int(cap);
}

void String::reserve(int n)
{
    growTo(n);
}

String& String::assignSlow(const char* s, int n)
{
    LANG_VERIFY(n >= 0);
    if (n > 0)
        LANG_VERIFY(s);
    // A source inside this string would be overwritten or freed by growTo, so the call becomes an
    // in-place substring assignment instead.
    if (n > 0 && isInside(s))
        return assign(*this, int(s - data()), n);
    growTo(n);
    char* d = data();
    std::memcpy(d, s, size_t(n));
    d[n] = 0;
    m_size = n;
    return *this;
}

String& String::assign(const String& s, int start, int count)
{
    LANG_VERIFY(start >= 0 && start <= s.m_size);
    count = cutCount(start, count, s.m_size);
    // Assigning part of itself trims the tail first and then the head, so the kept bytes move down
    // in place.
    if (&s == this)
    {
        erase(start + count, -1);
        return erase(0, start);
    }
    return assign(s.data() + start, count);
}

String& String::assign(int n, char c)
{
    LANG_VERIFY(n >= 0);
    growTo(n);
    char* d = data();
    std::memset(d, c, size_t(n));
    d[n] = 0;
    m_size = n;
    return *this;
}

String& String::appendSlow(const char* p, int n)
{
    LANG_VERIFY(n >= 0);
    // The check is done in 64 bits before m_size + n is formed, because that int sum could
    // overflow.
    if (int64_t(m_size) + n > MAX_CAPACITY)
        throwOutOfMemory();
    // p may point into the buffer that growing replaces.
    const bool inside = isInside(p);
    const std::ptrdiff_t offset = inside ? p - data() : 0;
    growTo(m_size + n);
    if (inside)
        p = data() + offset;
    return append(p, n);
}

String& String::append(const String& s, int start, int count)
{
    LANG_VERIFY(start >= 0 && start <= s.m_size);
    return append(s.data() + start, cutCount(start, count, s.m_size));
}

String& String::append(int n, char c)
{
    LANG_VERIFY(n >= 0);
    if (int64_t(m_size) + n > MAX_CAPACITY)
        throwOutOfMemory();
    growTo(m_size + n);
    char* d = data();
    std::memset(d + m_size, c, size_t(n));
    m_size += n;
    d[m_size] = 0;
    return *this;
}

String& String::erase(int start, int count)
{
    LANG_VERIFY(start >= 0 && start <= m_size);
    count = cutCount(start, count, m_size);
    char* d = data();
    // Moves the tail together with its terminator: erasing 2 bytes at 1 from "abcde" shifts "de"
    // down and gives "ade".
    std::memmove(d + start, d + start + count, size_t(m_size - start - count) + 1);
    m_size -= count;
    return *this;
}

int String::indexOf(const String& s, int from) const
{
    // An empty needle or an empty string gives -1, not 0.
    if (m_size == 0 || s.m_size == 0)
        return -1;
    if (from < 0)
        from = 0;
    const char* d = data();
    const char* const needle = s.data();
    const int last = m_size - s.m_size;
    for (int i = from; i <= last; ++i)
    {
        // memchr jumps to the next position holding the needle's first byte, searching no further
        // than the last position where the whole needle still fits; the whole needle is then
        // compared there.
        const void* hit = std::memchr(d + i, needle[0], size_t(last - i + 1));
        if (!hit)
            return -1;
        i = int(static_cast<const char*>(hit) - d);
        if (std::memcmp(d + i, needle, size_t(s.m_size)) == 0)
            return i;
    }
    return -1;
}

int String::indexOf(char c, int from) const
{
    if (from < 0)
        from = 0;
    if (from >= m_size)
        return -1;
    const void* hit = std::memchr(data() + from, c, size_t(m_size - from));
    return hit ? int(static_cast<const char*>(hit) - data()) : -1;
}

int String::lastIndexOf(const String& s, int from) const
{
    if (m_size == 0 || s.m_size == 0)
        return -1;
    const int last = m_size - s.m_size;
    const char* d = data();
    // The search starts at from, clamped to the last position where s fits, so a from past the end
    // searches the whole string and a negative from finds nothing.
    for (int i = from < last ? from : last; i >= 0; --i)
    {
        if (std::memcmp(d + i, s.data(), size_t(s.m_size)) == 0)
            return i;
    }
    return -1;
}

int String::lastIndexOf(char c, int from) const
{
    const char* d = data();
    // from is clamped to the last byte, so any from at or past the end scans the whole string
    // backwards.
    for (int i = from < m_size - 1 ? from : m_size - 1; i >= 0; --i)
    {
        if (d[i] == c)
            return i;
    }
    return -1;
}

String String::substring(int begin, int end) const
{
    // end is clamped to the length while begin is verified, so substring(2, 100) of "hello" gives
    // "llo".
    if (end > m_size)
        end = m_size;
    LANG_VERIFY(begin >= 0 && begin <= end);
    return String(data() + begin, end - begin);
}

void String::getChars(int start, int end, char* dst) const
{
    LANG_VERIFY(start >= 0 && start <= end && end <= m_size);
    std::memcpy(dst, data() + start, size_t(end - start));
}

void String::get(char* buf, int bufSize) const
{
    if (bufSize <= 0)
        return;
    // At most bufSize - 1 bytes are copied and a terminator is written, so a bufSize of 4 on
    // "hello" yields "hel".
    const int n = m_size < bufSize - 1 ? m_size : bufSize - 1;
    std::memcpy(buf, data(), size_t(n));
    buf[n] = 0;
}

namespace
{
template <class Map>
String mapAscii(const String& s, Map map)
{
    String out(s);
    for (int i = 0; i < out.length(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        // Bytes of 0x80 and above, such as parts of UTF-8 sequences, are left as they are.
        if (c < 0x80)
            out[i] = char(map(c));
    }
    return out;
}
} // namespace

String String::toUpperCase() const
{
    return mapAscii(*this, [](int c) { return std::toupper(c); });
}

String String::toLowerCase() const
{
    return mapAscii(*this, [](int c) { return std::tolower(c); });
}

String String::replace(char from, char to) const
{
    String out(*this);
    char* d = out.data();
    for (int i = 0; i < out.m_size; ++i)
    {
        if (d[i] == from)
            d[i] = to;
    }
    return out;
}

Array<String> String::split(const String& separator) const
{
    Array<String> pieces;
    int pos = 0;
    // An empty separator makes no cuts, so the result holds a single piece: the whole string.
    if (separator.m_size > 0)
    {
        for (int hit = indexOf(separator, 0); hit >= 0; hit = indexOf(separator, pos))
        {
            pieces.add(String(data() + pos, hit - pos));
            pos = hit + separator.m_size;
        }
    }
    // The text after the last separator is added in every case, so "a," split on "," gives "a" and
    // an empty piece.
    pieces.add(String(data() + pos, m_size - pos));
    return pieces;
}

} // lang
