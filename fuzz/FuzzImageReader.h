// The body shared by the image reader fuzz targets: read every surface of the input the ways
// the engine does (into A8R8G8B8, into the file's own format, and into the palette's format),
// accepting exceptions and nothing else.
#ifndef FUZZ_FUZZIMAGEREADER_H
#define FUZZ_FUZZIMAGEREADER_H

#include <gr/SurfaceFormat>
#include <img/ImageReader>
#include <io/ByteArrayInputStream>
#include <lang/Throwable>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz
{

inline void readAll(const uint8_t* data, size_t size, const char* name, int pass)
{
    io::ByteArrayInputStream in(data, int(size), name);
    lang::Ptr<img::ImageReader> reader = new img::ImageReader(&in, img::ImageReader::getFileType(name));
    gr::SurfaceFormat dst = gr::SurfaceFormat::SURFACE_A8R8G8B8;
    if (pass == 1)
        dst = reader->format();
    else if (pass == 2 && reader->paletteFormat() != gr::SurfaceFormat::SURFACE_UNKNOWN)
        dst = reader->paletteFormat();
    else if (pass == 2)
        dst = gr::SurfaceFormat::SURFACE_R5G6B5;
    std::vector<uint8_t> pixels;
    for (int level = 0; level < reader->mipLevels(); ++level)
    {
        const int w = reader->width();
        const int h = reader->height();
        // As the texture loader does: the level's memory size, rows of one row's memory size.
        pixels.assign(size_t(dst.getMemoryUsage(w, h)), 0);
        reader->readSurface(pixels.data(), int(dst.getMemoryUsage(w, 1)), w, h, dst, nullptr, gr::SurfaceFormat());
    }
}

inline int fuzzImage(const uint8_t* data, size_t size, const char* name)
{
    for (int pass = 0; pass < 3; ++pass)
    {
        try
        {
            readAll(data, size, name, pass);
        }
        catch (const lang::Throwable&)
        {
        }
    }
    return 0;
}

} // fuzz

#endif
