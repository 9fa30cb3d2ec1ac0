/*
 * Holds a picture as width × height 32-bit pixels, row by row, with alpha in the top byte and red,
 * green and blue below it, matching the A8R8G8B8 format used to read it. A picture can be loaded
 * from an image file, box-filtered to half size, or tested for any pixel that is not fully opaque.
 */
#include <img/ImageReader>
#include <img/Picture>
#include <io/FileInputStream>

#include <algorithm>

namespace img
{

// Every pixel starts as colour.
Picture::Picture(int w, int h, uint32_t colour) : width(w), height(h), pixels(size_t(w) * size_t(h), colour)
{
}

Picture Picture::read(const lang::String& fileName)
{
    io::FileInputStream in(fileName);
    // The reader is chosen from the file name, and its surface is converted into A8R8G8B8 rows of
    // width × 4 bytes.
    lang::Ptr<ImageReader> reader = new ImageReader(&in, ImageReader::getFileType(fileName));
    Picture p;
    p.width = reader->width();
    p.height = reader->height();
    p.pixels.resize(size_t(p.width) * size_t(p.height));
    reader->readSurface(p.pixels.data(), p.width * 4, p.width, p.height, gr::SurfaceFormat::SURFACE_A8R8G8B8, nullptr,
                        gr::SurfaceFormat());
    return p;
}

Picture Picture::halved() const
{
    const Picture& src = *this;
    Picture dst;
    // Each side is halved and rounded down, but never goes below 1. A 5×1 picture becomes 2×1, so
    // its last column is never read.
    dst.width = std::max(1, src.width / 2);
    dst.height = std::max(1, src.height / 2);
    dst.pixels.resize(size_t(dst.width) * size_t(dst.height));
    for (int y = 0; y < dst.height; ++y)
    {
        for (int x = 0; x < dst.width; ++x)
        {
            int sum[4] = {0, 0, 0, 0};
            int n = 0;
            for (int dy = 0; dy < 2; ++dy)
            {
                for (int dx = 0; dx < 2; ++dx)
                {
                    // Indices past the edge clamp to the last row or column. For a source width of
                    // 1, the same pixel is counted twice, so n is always 4.
                    const int sx = std::min(src.width - 1, x * 2 + dx);
                    const int sy = std::min(src.height - 1, y * 2 + dy);
                    const uint32_t p = src.pixels[size_t(sy) * size_t(src.width) + size_t(sx)];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += channel(p, c * 8);
                    ++n;
                }
            }
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c)
                out |= uint32_t((sum[c] + n / 2) / n) << (c * 8);
            dst.pixels[size_t(y) * size_t(dst.width) + size_t(x)] = out;
        }
    }
    return dst;
}

bool Picture::hasTransparency() const
{
    for (uint32_t c : pixels)
    {
        // Any alpha below 255 counts as transparency; an empty picture gives false.
        if ((c >> 24) != 0xff)
            return true;
    }
    return false;
}

} // img
