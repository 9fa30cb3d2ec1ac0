// PNG decoding in the browser build: stb_image (its own inflate) instead of libpng and zlib,
// which the browser's toolchain does not carry. Palettes arrive expanded to RGB(A).
#include "ImageReaderSupport.h"
#include <img/ImageReader>
#include <io/IOException>
#include <io/InputStream>
#include <lang/Format>
#include <cstring>
#include <memory>
#include <vector>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 65535
#define STB_IMAGE_STATIC
#define STBI_ASSERT(x) ((void)0)
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace img
{

using gr::SurfaceFormat;

namespace
{

// A PNG file larger than this is refused before it is read whole.
const size_t MAX_FILE_BYTES = size_t(64) << 20;

// Frees stb's pixel buffer on every exit from readPNG, including the throws.
struct StbPixels
{
    stbi_uc* p = nullptr;
    ~StbPixels() { stbi_image_free(p); }
};

} // namespace

// Reads the whole stream into memory, since stb decodes from a buffer, and reads the header first
// so checkImageSize can refuse the dimensions before any pixels are decoded.
void ImageReader::readPNG()
{
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> file(8);
    readFully(file.data(), 8);
    if (std::memcmp(file.data(), SIGNATURE, 8) != 0)
        throw io::IOException(lang::Format("png_check_sig failed while loading \"{0}\". File is not png?", m_name));
    for (;;)
    {
        const size_t have = file.size();
        // The file grows in 64 KiB steps and is refused once it reaches 64 MiB, which keeps its
        // size within the int that stb takes.
        if (have >= MAX_FILE_BYTES)
            throw io::IOException(lang::Format("Image {0} is too large", m_name));
        file.resize(have + 65536);
        const int n = m_in->read(file.data() + have, 65536);
        // Shrinks back to the bytes actually read; a read of zero or less ends the loop.
        file.resize(have + size_t(n > 0 ? n : 0));
        if (n <= 0)
            break;
    }

    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(file.data(), int(file.size()), &width, &height, &channels))
        throw io::IOException(lang::Format("PNG error while loading \"{0}\": {1}", m_name, stbi_failure_reason()));
    checkImageSize(width, height, 0);
    StbPixels pixels;
    // Asking for the file's own channel count keeps the channel layout stb reports.
    pixels.p = stbi_load_from_memory(file.data(), int(file.size()), &width, &height, &channels, channels);
    if (!pixels.p)
        throw io::IOException(lang::Format("PNG error while loading \"{0}\": {1}", m_name, stbi_failure_reason()));

    switch (channels)
    {
    case 1: m_format = SurfaceFormat::SURFACE_L8; break;
    case 2: m_format = SurfaceFormat::SURFACE_A8L8; break;
    case 3: m_format = SurfaceFormat::SURFACE_B8G8R8; break;
    // Covers four channels, colour plus alpha.
    default: m_format = SurfaceFormat::SURFACE_A8B8G8R8; break;
    }
    m_bitsPerPixel = m_format.bitsPerPixel();
    m_width = width;
    m_height = height;
    // Rows are packed with no padding, as stb returns them: width 100 at 24 bits gives a 300-byte
    // pitch.
    m_pitch = m_width * m_bitsPerPixel / 8;
    m_surfaces.resize(1);
    Surface& surface = m_surfaces[0];
    surface.width = m_width;
    surface.height = m_height;
    surface.allocate(size_t(m_pitch) * size_t(m_height));
    std::memcpy(surface.bytes.get(), pixels.p, size_t(m_pitch) * size_t(m_height));
}

} // img
