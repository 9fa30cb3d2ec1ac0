// The PNG part of img::ImageReader, through libpng.
//
// libpng reports fatal errors through its error callback, which must not return. Throwing a
// C++ exception through libpng's C frames is not safe, so every libpng call that can fail
// runs inside guarded(), where the error callback longjmps back; only then is the exception
// thrown, from our own frame. No C++ object with a destructor lives between a setjmp and its
// longjmp.
#include "ImageReaderSupport.h"
#include <img/ImageReader>
#include <io/IOException>
#include <io/InputStream>
#include <lang/Format>
#include <lang/Throwable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace img
{

using gr::SurfaceFormat;

namespace
{

// zlib cannot expand data more than 1032 times, so the image data of a PNG file needs at
// least its raw size divided by this.
const int64_t DEFLATE_MAX_RATIO = 1032;

// The largest ancillary chunk libpng may buffer.
const png_alloc_size_t MAX_CHUNK_BYTES = 1 << 20;

// Names of the known ancillary chunks that the reader skips, 5 bytes each.
const png_byte IGNORED_CHUNKS[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0"
                                  "sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";
const int IGNORED_CHUNK_COUNT = int(sizeof(IGNORED_CHUNKS) / 5);

struct PngSource
{
    io::InputStream* in;
    const lang::String* name;
    char message[512];
};

void setMessage(PngSource* src, const char* text)
{
    if (!src->message[0])
    {
        std::strncpy(src->message, text, sizeof(src->message) - 1);
        src->message[sizeof(src->message) - 1] = 0;
    }
}

// Reads length bytes; on failure stores the reason and returns false.
bool readFromStream(PngSource* src, png_bytep data, size_t length)
{
    try
    {
        size_t done = 0;
        while (done < length)
        {
            const size_t want = length - done < 0x40000000 ? length - done : 0x40000000;
            const int n = src->in->read(data + done, int(want));
            if (n <= 0)
            {
                char count[24];
                std::snprintf(count, sizeof(count), "%zu", length);
                const lang::String text = lang::Format("Failed to read {0} bytes from {1}", count, *src->name).toString();
                setMessage(src, text.c_str());
                return false;
            }
            done += size_t(n);
        }
        return true;
    }
    catch (const lang::Throwable& e)
    {
        setMessage(src, e.getMessage().c_str());
        return false;
    }
}

extern "C" void pngRead(png_structp png, png_bytep data, size_t length)
{
    if (!readFromStream(static_cast<PngSource*>(png_get_io_ptr(png)), data, length))
        png_error(png, "read failed");
}

extern "C" void pngError(png_structp png, png_const_charp message)
{
    PngSource* src = static_cast<PngSource*>(png_get_error_ptr(png));
    if (!src->message[0])
    {
        const lang::String text = lang::Format("libpng error while loading \"{0}\": {1}", *src->name,
                                               message ? message : "").toString();
        setMessage(src, text.c_str());
    }
    png_longjmp(png, 1);
}

extern "C" void pngWarning(png_structp, png_const_charp)
{
    // Warnings (unknown chunks, bad ancillary CRCs, ...) do not stop the image.
}

template <class F>
bool guarded(png_structp png, F f)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    f();
    return true;
}

// Destroys libpng's structures on every path out of readPNG().
struct PngHandles
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngHandles()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

int channelsOf(int colourType)
{
    switch (colourType)
    {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

} // namespace

void ImageReader::readPNG()
{
    png_byte signature[8];
    readFully(signature, 8);
    if (png_sig_cmp(signature, 0, 8) != 0)
        throw io::IOException(lang::Format("png_check_sig failed while loading \"{0}\". File is not png?", m_name));

    PngSource source = {m_in, &m_name, {0}};
    PngHandles h;
    h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, pngError, pngWarning);
    if (!h.png)
        throw io::IOException(lang::Format("png_create_read_struct failed while loading \"{0}\"", m_name));
    h.info = png_create_info_struct(h.png);
    if (!h.info)
        throw io::IOException(lang::Format("png_create_info_struct failed while loading \"{0}\"", m_name));

    png_structp png = h.png;
    png_infop info = h.info;
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    bool ok = guarded(png, [&] {
        png_set_read_fn(png, &source, pngRead);
        png_set_sig_bytes(png, 8);
        // Ancillary chunks other than tRNS are of no use here: they are skipped unread, so
        // that a broken length cannot make libpng allocate what the file claims.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, IGNORED_CHUNKS, IGNORED_CHUNK_COUNT);
        png_set_chunk_malloc_max(png, MAX_CHUNK_BYTES);
        png_read_info(png, info);
        png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    });
    if (!ok)
        throw io::IOException(lang::Format("{0}", source.message));

    // What the compressed data must hold at least: the raw rows with their filter bytes.
    const int64_t rawRow = (int64_t(width) * channelsOf(colourType) * bitDepth + 7) / 8;
    const int64_t minData = (int64_t(height) * (rawRow + 1) + DEFLATE_MAX_RATIO - 1) / DEFLATE_MAX_RATIO;
    // Refused before libpng sets up its row buffers for the claimed size.
    checkImageSize(width, height, minData);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_size_t rowBytes = 0;
    ok = guarded(png, [&] {
        if (bitDepth < 8)
            png_set_expand(png);
        // A transparent colour of grey or RGB pixels becomes an alpha channel at every depth;
        // 8-bit palettes keep it in their entries.
        if (transparency && colourType != PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS_to_alpha(png);
        if (bitDepth == 16)
            png_set_scale_16(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
        rowBytes = png_get_rowbytes(png, info);
    });
    if (!ok)
        throw io::IOException(lang::Format("{0}", source.message));

    switch (colourType)
    {
    case PNG_COLOR_TYPE_GRAY: m_format = SurfaceFormat::SURFACE_L8; break;
    case PNG_COLOR_TYPE_RGB: m_format = SurfaceFormat::SURFACE_B8G8R8; break;
    case PNG_COLOR_TYPE_PALETTE: m_format = SurfaceFormat::SURFACE_P8; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: m_format = SurfaceFormat::SURFACE_A8L8; break;
    default: m_format = SurfaceFormat::SURFACE_A8B8G8R8; break;
    }
    m_bitsPerPixel = m_format.bitsPerPixel();
    m_width = int(width);
    m_height = int(height);
    m_pitch = m_width * m_bitsPerPixel / 8;
    if (bitDepth != 8 || rowBytes != png_size_t(m_pitch))
        throw io::IOException(
            lang::Format("libpng error while loading \"{0}\": unexpected row size {1}", m_name, double(rowBytes)));

    if (colourType == PNG_COLOR_TYPE_PALETTE)
    {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) && entries)
        {
            for (int i = 0; i < count && i < 256; ++i)
            {
                // A8R8G8B8 entries: B, G, R, A in memory.
                m_palette[i * 4 + 0] = entries[i].blue;
                m_palette[i * 4 + 1] = entries[i].green;
                m_palette[i * 4 + 2] = entries[i].red;
                m_palette[i * 4 + 3] = 255;
            }
        }
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        if (transparency && png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) && alphas)
        {
            for (int i = 0; i < alphaCount && i < 256; ++i)
                m_palette[i * 4 + 3] = alphas[i];
        }
        m_paletteFormat = SurfaceFormat::SURFACE_A8R8G8B8;
    }

    m_surfaces.resize(1);
    Surface& surface = m_surfaces[0];
    surface.width = m_width;
    surface.height = m_height;
    surface.allocate(size_t(m_pitch) * size_t(m_height));
    std::vector<png_bytep> rows(static_cast<size_t>(m_height));
    for (int y = 0; y < m_height; ++y)
        rows[size_t(y)] = surface.bytes.get() + size_t(y) * size_t(m_pitch);
    png_bytepp rowPointers = rows.data();
    ok = guarded(png, [&] { png_read_image(png, rowPointers); });
    if (!ok)
        throw io::IOException(lang::Format("{0}", source.message));
}

} // img
