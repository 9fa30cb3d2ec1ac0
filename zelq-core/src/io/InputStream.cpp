/*
 * Default stream behaviour. skip reads and discards up to count bytes in 256-byte chunks and stops
 * early at end of input, seek reports that it is unsupported, and available returns -1 for
 * unknown.
 */
#include <io/InputStream>

namespace io
{

int InputStream::skip(int count)
{
    char buf[256];
    int skipped = 0;
    while (skipped < count)
    {
        const int want = count - skipped < int(sizeof(buf)) ? count - skipped : int(sizeof(buf));
        const int got = read(buf, want);
        if (got <= 0)
            break;
        skipped += got;
    }
    return skipped;
}

bool InputStream::seek(int, int)
{
    return false;
}

int InputStream::available() const
{
    return -1;
}

} // io
