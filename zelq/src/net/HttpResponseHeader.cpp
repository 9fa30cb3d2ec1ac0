/*
 * Parses the raw header bytes of an HTTP response into a status code and an optional
 * Content-Length, and throws lang::Exception on anything it cannot accept. The constructor walks
 * the text line by line, accepting LF or CRLF endings. It reads the status from the first line,
 * then scans field lines up to the first empty line and looks only at Content-Length and
 * Transfer-Encoding. The helpers in the unnamed namespace do case-insensitive name matching,
 * trimming of spaces and tabs, and decimal parsing bounded by maxBody. m_contentLength stays -1
 * when no Content-Length field appears.
 */
#include <net/HttpResponseHeader>

#include <lang/Exception>
#include <lang/String>

#include <cstring>

namespace net
{

namespace
{

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

/** Whether the field name [begin, end) is name (given in lower case), in any case. */
bool nameIs(const char* begin, const char* end, const char* name)
{
    // Only the field side is lowered, so name must already be lower case: "Content-Length" in the
    // text matches "content-length".
    const size_t length = std::strlen(name);
    // A length mismatch rejects at once, so the loop never reads past either range.
    if (size_t(end - begin) != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (lower(begin[i]) != name[i])
            return false;
    return true;
}

/** The value [begin, end) without the spaces and tabs around it. */
void trim(const char*& begin, const char*& end)
{
    while (begin < end && isSpace(*begin))
        ++begin;
    while (end > begin && isSpace(end[-1]))
        --end;
}

// Returns the trimmed decimal value; an empty value, any non-digit (a sign or inner space
// included) or a value over maxBody throws. For example, " 120 " with maxBody 100 passes 1 and 12
// and throws at 120.
long long parseLength(const char* begin, const char* end, int maxBody)
{
    trim(begin, end);
    if (begin == end)
        throw lang::Exception("Content-Length of the response is empty");
    long long length = 0;
    for (const char* p = begin; p < end; ++p)
    {
        if (!isDigit(*p))
            throw lang::Exception(lang::Format("Content-Length of the response is not a number: {0}",
                                               lang::String(begin, int(end - begin))));
        length = length * 10 + (*p - '0');
        // Checked at every digit, so the value never overflows.
        if (length > maxBody)
            throw lang::Exception(
                lang::Format("Response body is larger than {0,d} bytes", maxBody));
    }
    return length;
}

} // namespace

HttpResponseHeader::HttpResponseHeader(const char* text, int size, int maxBody) :
    m_status(0), m_contentLength(-1)
{
    // A negative size counts as empty, which ends in the no-status-line exception below.
    const char* const end = text + (size > 0 ? size : 0);
    const char* line = text;
    bool first = true;
    while (line < end)
    {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        // next starts after the newline, or at end for a last line with no newline.
        const char* next = lineEnd ? lineEnd + 1 : end;
        if (!lineEnd)
            lineEnd = end;
        // Drops the CR of a CRLF ending so it is part of neither a value nor the empty-line test.
        if (lineEnd > line && lineEnd[-1] == '\r')
            --lineEnd;
        if (first)
        {
            // "HTTP/1.1 200 OK"
            const char* p = line;
            // Twelve bytes is the length of "HTTP/1.1 200", the shortest line with a version and a
            // code.
            if (lineEnd - p < 12 || std::memcmp(p, "HTTP/", 5) != 0)
                throw lang::Exception("Response has no HTTP status line");
            // p now points at the first space, and the code must follow it.
            p = static_cast<const char*>(std::memchr(p, ' ', size_t(lineEnd - p)));
            // Needs exactly three digits after the space, then the end of the line or another
            // space, and no leading zero. For example, "HTTP/1.1 2000" fails the p[4] test and
            // "HTTP/1.1 099" fails the p[1] test.
            if (!p || lineEnd - p < 4 || !isDigit(p[1]) || !isDigit(p[2]) || !isDigit(p[3]) ||
                (lineEnd - p > 4 && p[4] != ' ') || p[1] == '0')
                throw lang::Exception("Response has no HTTP status code");
            m_status = (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
            first = false;
        }
        else if (lineEnd == line)
        {
            break; // the empty line ending the header
        }
        else
        {
            const char* colon = static_cast<const char*>(std::memchr(line, ':', size_t(lineEnd - line)));
            // Lines without a colon are skipped without error.
            if (colon)
            {
                const char* value = colon + 1;
                const char* valueEnd = lineEnd;
                if (nameIs(line, colon, "content-length"))
                {
                    const long long length = parseLength(value, valueEnd, maxBody);
                    // A repeated Content-Length is accepted only when it carries the same value.
                    if (m_contentLength >= 0 && m_contentLength != length)
                        throw lang::Exception("Response has two different Content-Lengths");
                    m_contentLength = length;
                }
                else if (nameIs(line, colon, "transfer-encoding"))
                {
                    trim(value, valueEnd);
                    // Only identity, in any case, is accepted; any other value, chunked included,
                    // throws.
                    if (!nameIs(value, valueEnd, "identity"))
                        throw lang::Exception(lang::Format("Response has an unsupported Transfer-Encoding: {0}",
                                                           lang::String(value, int(valueEnd - value))));
                }
            }
        }
        line = next;
    }
    // first is still true only when the text held no line at all.
    if (first)
        throw lang::Exception("Response has no HTTP status line");
}

} // net
