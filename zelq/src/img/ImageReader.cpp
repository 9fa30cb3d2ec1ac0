/*
 * Reads image files: the constructor dispatches on the file type to a header reader, which sets
 * size, format, palette and mip levels and checks them against what the stream still holds. Pixels
 * are then handed out one surface at a time through readSurface. PVR levels are loaded whole into
 * m_surfaces at construction; other formats stream rows, run-length decoded for TGA, or use NTX
 * shortcuts straight into the destination. A compressed NTX payload is decoded up front into a
 * memory stream that input() then prefers. After each surface nextLevelSize moves to the next
 * level, so surfaces must be read in order.
 */
#include "ImageReaderSupport.h"
#include "NtxHuffman.h"
#include <img/ImageReader>
#include <io/IOException>
#include <io/InputStream>
#include <lang/Exception>
#include <lang/Format>
#include <lang/OutOfMemoryException>
#include <lang/TempBuffer>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace img
{

using gr::SurfaceFormat;

namespace
{

// getFileType returns the position of the matching entry as the FileType, so the order here fixes
// which enum value each extension maps to; the empty first entry is never matched.
const char* const s_fileTypes[] = {"", "bmp", "tga", "jpg", "dds", "psd", "png", "pcx",
                                   "pnm", "gif", "tif", "ntx", "pvr", "wav", "mp3", "hgr"};

const int NTX_HEADER_BYTES = 14;
const int NTX_MIN_VERSION = 259;
const int NTX_MAX_VERSION = 260;
const int NTX_FLAG_COMPRESSED = 2;
// Header flag bits; either may be set alone or together.
const int NTX_FLAG_MIPMAPS = 4;

const int PVR_MIN_HEADER = 44; // the first version, without surface count and magic
const int PVR_HEADER = 52;
// Caps the header length and sizes the buffer readPVR reads it into.
const int PVR_MAX_HEADER = 4096;
// Caps faces times mip levels, the number of surfaces readPVR allocates.
const int PVR_MAX_SURFACES = 4096;
const int PVR_ALPHA = 0x8000;

// Bytes of a BMP file header, and of the smallest info header that has a compression field.
const int BMP_FILE_HEADER = 14;
const int BMP_INFO_HEADER = 40;
const int BMP_BI_RGB = 0;
const int BMP_BI_BITFIELDS = 3;

// An input stream over memory the stream owns (the decompressed NTX payload).
class MemoryInputStream : public io::InputStream
{
public:
    MemoryInputStream(std::vector<uint8_t>&& bytes, const lang::String& name)
        : m_bytes(std::move(bytes)), m_name(name), m_pos(0)
    {
    }

    int read(void* buffer, int size) override
    {
        // Negative sizes count as zero and reads stop at the end of the bytes; returning 0 there
        // makes readFully throw.
        const size_t n = std::min(size_t(size > 0 ? size : 0), m_bytes.size() - m_pos);
        if (n)
            std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        return int(n);
    }
    int skip(int count) override
    {
        const size_t n = std::min(size_t(count > 0 ? count : 0), m_bytes.size() - m_pos);
        m_pos += n;
        return int(n);
    }
    // The exact remainder is always known, so checkImageSize can test decoded NTX levels against
    // it.
    int available() const override { return int(m_bytes.size() - m_pos); }
    lang::String toString() const override { return m_name; }

private:
    std::vector<uint8_t> m_bytes;
    lang::String m_name;
    size_t m_pos;
};

} // namespace

ImageReader::FileType ImageReader::getFileType(const lang::String& fileName)
{
    // Only the last three characters are compared: "a.png" gives "png", TYPE_PNG, while
    // "photo.jpeg" gives "peg" and is unknown.
    if (fileName.length() <= 4)
        return TYPE_UNKNOWN;
    const lang::String ext = fileName.substring(fileName.length() - 3).toLowerCase();
    for (int i = 1; i < int(sizeof(s_fileTypes) / sizeof(s_fileTypes[0])); ++i)
    {
        if (ext == s_fileTypes[i])
            return FileType(i);
    }
    return TYPE_UNKNOWN;
}

ImageReader::ImageReader(io::InputStream* stream, FileType type)
    : m_in(stream), m_fileType(type), m_name(stream->toString()), m_width(0), m_height(0), m_bitsPerPixel(0),
      m_pitch(0), m_mipLevels(1), m_surfaceCount(1), m_surfaceIndex(0), m_bottomUp(false), m_rle(false)
{
    // Palette entries a file doesn't fill stay zero.
    std::memset(m_palette, 0, sizeof(m_palette));
    switch (type)
    {
    case TYPE_BMP: readBMP(); break;
    case TYPE_TGA: readTGA(); break;
    case TYPE_PNG: readPNG(); break;
    case TYPE_NTX: readNTX(); break;
    case TYPE_PVR: readPVR(); break;
    // Types getFileType knows but no reader handles here, such as jpg or gif, end up in this
    // throw.
    default: throw io::IOException(lang::Format("Unsupported image file format while reading {0}", m_name));
    }
}

ImageReader::~ImageReader()
{
}

void ImageReader::Surface::allocate(size_t n)
{
    // A zero-size request still allocates one byte so the pointer is non-null, while size keeps
    // the real count.
    bytes.reset(new (std::nothrow) uint8_t[n ? n : 1]);
    if (!bytes)
        throw lang::OutOfMemoryException();
    size = n;
}

io::InputStream& ImageReader::input() const
{
    // Once decompressNTX has set m_memory, every later read and check sees the decoded payload.
    return m_memory ? *m_memory : *m_in;
}

void ImageReader::readFully(void* buffer, int bytes)
{
    int done = 0;
    // Streams may return fewer bytes than asked, so this loops; a result of zero or less ends the
    // read with an exception.
    while (done < bytes)
    {
        const int n = input().read(static_cast<char*>(buffer) + done, bytes - done);
        if (n <= 0)
            throw io::IOException(lang::Format("Failed to read {0} bytes from {1}", bytes, m_name));
        done += n;
    }
}

void ImageReader::skipBytes(int bytes)
{
    // The skip must cover the exact count; a short skip throws.
    if (bytes > 0 && input().skip(bytes) != bytes)
        throw io::IOException(lang::Format("Failed to read {0} bytes from {1}", bytes, m_name));
}

namespace
{

// Sizes in messages may exceed what number arguments print exactly.
lang::String decimal(int64_t v)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(v));
    return text;
}

} // namespace

void ImageReader::checkImageSize(int64_t width, int64_t height, int64_t dataBytes) const
{
    // Every level must fit an int-sized buffer even at 32 bits per pixel.
    if (width < 0 || height < 0 || width > support::MAX_DIMENSION || height > support::MAX_DIMENSION ||
        width * height * 4 > INT_MAX)
        throw io::IOException(
            lang::Format("Image {0} is too large ({1}x{2})", m_name, decimal(width), decimal(height)));
    // A negative available() means the length is unknown, and the truncation check is skipped. For
    // example, a 100x100 BMP at 24 bits has a pitch of 300 and needs 30000 bytes; with 20000 left
    // it throws.
    const int available = input().available();
    if (available >= 0 && dataBytes > available)
        throw io::IOException(lang::Format("Image {0} is truncated: its {1}x{2} pixels need {3} bytes, the file has {4}",
                                           m_name, decimal(width), decimal(height), decimal(dataBytes),
                                           decimal(available)));
}

// ---- BMP ----

void ImageReader::readBMP()
{
    uint8_t fileHeader[BMP_FILE_HEADER];
    readFully(fileHeader, BMP_FILE_HEADER);
    // The 16-bit id at the start must match or the file is rejected.
    if (support::u16(fileHeader) != 0x4D42)
        throw io::IOException(lang::Format("BMP {0} header corrupted, id invalid", m_name));
    // Offset of the pixel data from the start of the file, used below to skip to it.
    const uint32_t dataOffset = support::u32(fileHeader + 10);

    // 128 bytes hold the largest accepted header of 124 bytes; zero-filling makes fields beyond a
    // shorter header read as zero.
    uint8_t info[128] = {};
    readFully(info, 4);
    const uint32_t headerSize = support::u32(info);
    // Beyond the classic sizes (12 core, 40 info, 64 OS/2) the versions 2 to 5 of the info
    // header (52, 56, 108, 124 bytes) that today's tools write share the 40-byte layout.
    const bool infoFamily = headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 ||
                            headerSize == 108 || headerSize == 124;
    // Other sizes from 12 to 64 pass this test but reach the final else below and throw, except
    // 12.
    if (!infoFamily && (headerSize < 12 || headerSize > 64))
        throw io::IOException(lang::Format("BMP {0} header corrupted, header wrong size", m_name));
    // The header size counts its own 4-byte size field.
    readFully(info + 4, int(headerSize) - 4);

    int paletteEntries = 0;
    int paletteEntryBytes = 4;
    int maskBytes = 0;
    uint32_t masks[4] = {};
    if (headerSize == 12)
    {
        m_width = support::u16(info + 4);
        m_height = support::u16(info + 6);
        m_bitsPerPixel = support::u16(info + 10);
        if (m_bitsPerPixel == 8)
        {
            paletteEntries = 256;
            // Core headers carry a full 256-entry palette of 3-byte entries.
            paletteEntryBytes = 3;
        }
        else if (m_bitsPerPixel != 24)
            throw io::IOException(
                lang::Format("BMP {0} header corrupted, invalid bits per pixel ({1})", m_name, m_bitsPerPixel));
        m_bottomUp = true;
    }
    else if (infoFamily)
    {
        m_width = support::u16(info + 4);
        // A negative height stores the rows top-down.
        const int32_t height = int32_t(support::u32(info + 8));
        m_bottomUp = height >= 0;
        // For example, a stored height of -480 gives top-down rows and m_height 480.
        m_height = height >= 0 ? (height & 0xffff) : int((-int64_t(height)) & 0xffff);
        const int planes = support::u16(info + 12);
        m_bitsPerPixel = support::u16(info + 14);
        const uint32_t compression = support::u32(info + 16);
        const uint32_t coloursUsed = support::u32(info + 32);
        if (m_bitsPerPixel == 4 || m_bitsPerPixel == 8)
        {
            if (coloursUsed > 256)
                throw io::IOException(
                    lang::Format("BMP {0} header corrupted, invalid no of used colors ({1})", m_name, coloursUsed));
            // A colour count of zero means a full palette: 256 entries at 8 bits, 16 at 4 bits.
            paletteEntries = coloursUsed ? int(coloursUsed) : 1 << m_bitsPerPixel;
        }
        else if (m_bitsPerPixel != 16 && m_bitsPerPixel != 24 && m_bitsPerPixel != 32)
            throw io::IOException(
                lang::Format("BMP {0} header corrupted, invalid bits per pixel ({1})", m_name, m_bitsPerPixel));
        if (planes != 1)
            throw io::IOException(lang::Format("BMP {0} header corrupted, invalid planes ({1})", m_name, planes));
        bool bitfields = false;
        if (compression == BMP_BI_BITFIELDS && headerSize != 64 && (m_bitsPerPixel == 16 || m_bitsPerPixel == 32))
        {
            // The channel masks follow a 40-byte header, or are part of a longer one.
            bitfields = true;
            if (headerSize == BMP_INFO_HEADER)
            {
                // The masks follow the header; some writers leave them out, and then the pixel
                // data starts where they should be.
                maskBytes = 12;
                // The pixel data may not start before byte 66, the end of the 12 mask bytes.
                if (dataOffset < uint32_t(BMP_FILE_HEADER + BMP_INFO_HEADER + maskBytes))
                    throw io::IOException(
                        lang::Format("BMP {0} header corrupted, invalid compression ({1})", m_name, compression));
                readFully(info + BMP_INFO_HEADER, maskBytes);
            }
            // The masks sit right after the 40-byte fields whether read separately or as part of a
            // longer header; the fourth is the alpha mask.
            for (int c = 0; c < 4; ++c)
                masks[c] = support::u32(info + BMP_INFO_HEADER + 4 * c);
            if (headerSize < 56)
                masks[3] = 0;
        }
        else if (compression != BMP_BI_RGB)
            throw io::IOException(lang::Format("BMP {0} header corrupted, invalid compression ({1})", m_name, compression));

        // Without a palette the format comes from the bit depth and masks.
        if (paletteEntries == 0)
        {
            m_format = support::bmpFormat(m_bitsPerPixel, bitfields, masks);
            if (m_format == SurfaceFormat::SURFACE_UNKNOWN)
                throw io::IOException(
                    lang::Format("BMP {0} header corrupted, invalid compression ({1})", m_name, compression));
        }
    }
    else
        throw io::IOException(lang::Format("BMP {0} header corrupted, invalid compression ({1})", m_name, headerSize));

    // 256 entries of at most 4 bytes fill the 1024-byte entries buffer exactly.
    if (paletteEntries > 256)
        throw io::IOException(
            lang::Format("BMP {0} header corrupted, invalid no of used colors ({1})", m_name, paletteEntries));
    if (paletteEntries > 0)
    {
        uint8_t entries[1024];
        readFully(entries, paletteEntries * paletteEntryBytes);
        support::storeBGRPalette(m_palette, entries, paletteEntries, paletteEntryBytes);
        m_paletteFormat = SurfaceFormat::SURFACE_X8B8G8R8;
        m_format = m_bitsPerPixel == 4 ? SurfaceFormat::SURFACE_P4 : SurfaceFormat::SURFACE_P8;
    }
    else if (headerSize == 12)
        m_format = SurfaceFormat::SURFACE_R8G8B8;

    // For example, an offset of 1078 with a 40-byte header and 256 four-byte entries gives 14 + 40
    // + 1024 = 1078 and a gap of 0.
    const int64_t gap = int64_t(dataOffset) - BMP_FILE_HEADER - headerSize - maskBytes -
                        int64_t(paletteEntries) * paletteEntryBytes;
    if (gap > 0)
        skipBytes(gap > INT_MAX ? INT_MAX : int(gap));

    // Rows are padded to whole 32-bit words.
    m_pitch = int((int64_t(m_width) * m_bitsPerPixel + 31) / 32 * 4);
    // Width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes per row, 3 of them padding.
    checkImageSize(m_width, m_height, int64_t(m_pitch) * m_height);
}

// ---- TGA ----

void ImageReader::readTGA()
{
    uint8_t h[18];
    readFully(h, 18);
    const int idLength = h[0];
    const int colourMapType = h[1];
    const int imageType = h[2];
    const int mapFirst = support::u16(h + 3);
    const int mapLength = support::u16(h + 5);
    const int mapEntryBits = h[7];
    m_width = support::u16(h + 12);
    m_height = support::u16(h + 14);
    m_bitsPerPixel = h[16];
    const int descriptor = h[17];

    // Colour map types above 1, descriptors of 64 or more and depths that aren't whole bytes are
    // all rejected.
    if (colourMapType > 1 || descriptor >= 64 || (m_bitsPerPixel & 7) != 0)
        throw io::IOException(lang::Format("Invalid bits per pixel in {0}", m_name));
    m_rle = imageType > 8;
    if (m_rle && m_bitsPerPixel < 8)
        throw io::IOException(lang::Format("RLE Targa ({0}) not supported with 4-bit images", m_name));
    // Colour-mapped (1), true-colour (2) and grey (3) images, plain or run-length encoded.
    const int baseType = imageType & 7;
    // Only types 1, 2, 3 and 9, 10, 11 pass: type 10 becomes a run-length true-colour image with
    // base type 2.
    if (imageType == 0 || baseType > 3 || (imageType > 3 && imageType < 9) || imageType > 11)
        throw io::IOException(lang::Format("Unsupported Targa image type ({1}) in {0}", m_name, imageType));
    skipBytes(idLength);

    if (mapLength != 0)
    {
        // The map must start at index 0 and fit the 256-entry palette.
        if (mapLength > 256 || mapFirst != 0)
            throw io::IOException(lang::Format("Invalid color map length in {0}", m_name));
        if (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
            throw io::IOException(lang::Format("Invalid color map entry size ({1}) in {0}", m_name, mapEntryBits));
        // 15-bit entries round up to 2 bytes, and 256 entries of 4 bytes fit the 1024-byte buffer.
        const int entryBytes = (mapEntryBits + 7) / 8;
        uint8_t entries[1024];
        readFully(entries, mapLength * entryBytes);
        m_paletteFormat = support::storeTGAPalette(m_palette, entries, mapLength, mapEntryBits);
    }
    else if (colourMapType == 1)
        throw io::IOException(lang::Format("Invalid color map type in {0}", m_name));

    // Descriptor bit 0x20 set means rows are stored top-down.
    m_bottomUp = (descriptor & 0x20) == 0;
    const int bytesPerPixel = (m_bitsPerPixel + 7) / 8;
    m_pitch = m_width * bytesPerPixel;

    if (baseType == 1)
    {
        // Colour-mapped pixels are 8-bit indices into the map.
        if (mapLength == 0)
            throw io::IOException(lang::Format("Invalid color map type in {0}", m_name));
        if (m_bitsPerPixel != 8)
            throw io::IOException(lang::Format("Invalid bits per pixel in {0}", m_name));
        m_format = SurfaceFormat::SURFACE_P8;
    }
    else if (baseType == 3)
    {
        if (m_bitsPerPixel != 8)
            throw io::IOException(lang::Format("Invalid bits per pixel in {0}", m_name));
        m_format = SurfaceFormat::SURFACE_L8;
    }
    else
    {
        switch (m_bitsPerPixel)
        {
        case 16: m_format = SurfaceFormat::SURFACE_R5G5B5; break;
        case 24: m_format = SurfaceFormat::SURFACE_R8G8B8; break;
        case 32: m_format = SurfaceFormat::SURFACE_A8R8G8B8; break;
        default: throw io::IOException(lang::Format("Invalid bits per pixel in {0}", m_name));
        }
    }

    // A run-length row holds at least one packet (a header byte and a pixel) per 128 pixels.
    const int64_t rowBytes = m_rle ? (int64_t(m_width) + 127) / 128 * (1 + bytesPerPixel) : int64_t(m_pitch);
    checkImageSize(m_width, m_height, rowBytes * m_height);
}

void ImageReader::readRow(uint8_t* row)
{
    if (!m_rle)
    {
        readFully(row, m_pitch);
        return;
    }
    const int bpp = m_bitsPerPixel / 8;
    // Holds the largest raw packet: 128 pixels of up to 4 bytes.
    uint8_t packet[128 * 4];
    for (int x = 0; x < m_width;)
    {
        uint8_t header;
        readFully(&header, 1);
        // The low 7 bits hold the count minus one, so header 0x85 repeats one pixel 6 times.
        const int n = (header & 0x7f) + 1;
        // The count is clipped so no write goes past the row end.
        const int fit = std::min(n, m_width - x);
        if (header & 0x80)
        {
            readFully(packet, bpp);
            for (int i = 0; i < fit; ++i)
                std::memcpy(row + (x + i) * bpp, packet, size_t(bpp));
        }
        else
        {
            // A packet never continues into the next row: what lies beyond the row end is dropped.
            readFully(packet, n * bpp);
            std::memcpy(row + x * bpp, packet, size_t(fit * bpp));
        }
        x += fit;
    }
}

// ---- PVR ----

void ImageReader::readPVR()
{
    // Zero-filling makes fields beyond a shorter header read as zero.
    uint8_t h[PVR_MAX_HEADER] = {};
    readFully(h, 4);
    const uint32_t headerSize = support::u32(h);
    if (headerSize < PVR_MIN_HEADER || headerSize > PVR_MAX_HEADER)
        throw io::IOException(lang::Format("PVR {0} header corrupted, header wrong size ({1})", m_name, headerSize));
    readFully(h + 4, int(headerSize) - 4);

    const uint32_t height = support::u32(h + 4);
    const uint32_t width = support::u32(h + 8);
    const uint32_t mipCount = support::u32(h + 12);
    const uint32_t flags = support::u32(h + 16);
    // Only headers of 52 bytes or more carry a face count, and a count of 0 is treated as 1.
    uint32_t faces = headerSize >= PVR_HEADER ? support::u32(h + 48) : 1;
    if (faces == 0)
        faces = 1;

    // The low byte of the flags selects the pixel type, and the alpha bit selects its alpha
    // variant.
    m_format = support::pvrFormat(flags & 0xff, (flags & PVR_ALPHA) != 0);
    if (m_format == SurfaceFormat::SURFACE_UNKNOWN)
        throw lang::Exception(
            lang::Format("Unsupported surface format {0} while reading PVR texture: {1}", flags & 0xff, m_name));
    m_bitsPerPixel = m_format.bitsPerPixel();
    if (width > uint32_t(support::MAX_DIMENSION) || height > uint32_t(support::MAX_DIMENSION))
        checkImageSize(width, height, 0);
    const int maxMip = SurfaceFormat::lastMipLevel(int(width), int(height));
    // mipCount counts levels after the first, so it may not exceed the last mip level index.
    if (mipCount > uint32_t(maxMip))
        throw io::IOException(lang::Format("PVR {0} header corrupted, invalid mip map count ({1})", m_name, mipCount));
    // For example, 6 faces with mipCount 9 give 60 surfaces, well under the cap.
    if (uint64_t(faces) * (mipCount + 1) > PVR_MAX_SURFACES)
        throw io::IOException(lang::Format("PVR {0} header corrupted, invalid surface count ({1})", m_name, faces));
    m_mipLevels = int(mipCount) + 1;
    m_surfaceCount = int(faces) * m_mipLevels;

    int64_t total = 0;
    // The bytes of all levels, times faces, are checked before anything is allocated.
    for (int j = 0; j < m_mipLevels; ++j)
        total += m_format.getMemoryUsage(std::max(1, int(width >> j)), std::max(1, int(height >> j)));
    // max with 1 keeps zero dimensions from failing the size check.
    checkImageSize(std::max(1u, width), std::max(1u, height), total * faces);

    m_surfaces.resize(size_t(m_surfaceCount));
    for (int s = 0; s < int(faces); ++s)
    {
        for (int j = 0; j < m_mipLevels; ++j)
        {
            // Surfaces are stored face by face, so face 1, level 2 of 10 levels lands at index 12.
            Surface& surface = m_surfaces[size_t(s * m_mipLevels + j)];
            surface.width = std::max(1, int(width >> j));
            surface.height = std::max(1, int(height >> j));
            surface.allocate(size_t(m_format.getMemoryUsage(surface.width, surface.height)));
            readFully(surface.bytes.get(), int(surface.size));
        }
    }
    // The reader reports the size of the first surface, which later reads update per level.
    m_width = m_surfaces[0].width;
    m_height = m_surfaces[0].height;
}

// ---- NTX ----

void ImageReader::readNTX()
{
    uint8_t h[NTX_HEADER_BYTES];
    readFully(h, NTX_HEADER_BYTES);
    // Seven little 16-bit fields, in order: version, width, height, format, palette count, flags
    // and mip level count.
    const int version = support::u16(h);
    m_width = support::u16(h + 2);
    m_height = support::u16(h + 4);
    const int format = support::u16(h + 6);
    const int paletteCount = support::u16(h + 8);
    const int flags = support::u16(h + 10);
    const int levels = support::u16(h + 12);
    if (version < NTX_MIN_VERSION || version > NTX_MAX_VERSION)
        throw io::IOException(lang::Format("NTX file {0} has incorrect version ({1}, expected to be from {2} to {3}",
                                           m_name, version, NTX_MIN_VERSION, NTX_MAX_VERSION));
    if (!SurfaceFormat::isValidType(format) || format == SurfaceFormat::SURFACE_UNKNOWN)
        throw io::IOException(lang::Format("NTX file {0} has invalid surface format ({1})", m_name, format));
    m_format = SurfaceFormat::SurfaceFormatType(format);

    // Flag 4 (an addition of ours): the last header field holds the number of mip levels,
    // which follow level 0 in order, each half the size of the one before.
    if (flags & NTX_FLAG_MIPMAPS)
    {
        // The count must lie between 1 and the number of levels the size allows.
        if (levels < 1 || levels > SurfaceFormat::lastMipLevel(m_width, m_height) + 1)
            throw io::IOException(lang::Format("NTX file {0} has invalid mip level count ({1})", m_name, levels));
        m_mipLevels = levels;
        m_surfaceCount = levels;
    }

    if (flags & NTX_FLAG_COMPRESSED)
    {
        uint8_t count[4];
        readFully(count, 4);
        // The symbol count is cut to INT_MAX before decoding the rest of the stream.
        decompressNTX(int(std::min<uint32_t>(support::u32(count), INT_MAX)));
    }

    if (paletteCount != 0)
    {
        // The header format is the format of the palette entries, which must fit the palette.
        const int entryBits = m_format.bitsPerPixel();
        // Entries must be whole bytes, at most 32 bits, of a convertible format that isn't itself
        // paletted.
        if (paletteCount > 256 || !m_format.convertible() || m_format.isPalette() || entryBits > 32 ||
            (entryBits & 7) != 0)
            throw io::IOException(lang::Format("NTX file {0} has invalid palette ({1} entries of {2})", m_name,
                                               paletteCount, m_format.toString()));
        // Pixels become 8-bit indices, and the header format describes the entries.
        m_paletteFormat = m_format;
        m_format = SurfaceFormat::SURFACE_P8;
        // For example, 256 entries of a 32-bit format are 1024 bytes.
        readFully(m_palette, paletteCount * entryBits / 8);
    }
    else if (m_format.isPalette())
        throw io::IOException(lang::Format("NTX file {0} has invalid palette ({1} entries of {2})", m_name, 0,
                                           m_format.toString()));

    m_bitsPerPixel = m_format.bitsPerPixel();
    // For example, width 10 at 16 bits gives 20 bytes per row.
    m_pitch = int(int64_t(m_width) * m_bitsPerPixel / 8);
    int64_t total = 0;
    for (int j = 0; j < m_mipLevels; ++j)
        total += m_format.getMemoryUsage(std::max(1, m_width >> j), std::max(1, m_height >> j));
    // Only the total of all levels is checked; the width and height test applies to level 0.
    checkImageSize(m_width, m_height, total);
}

void ImageReader::decompressNTX(int symbolCount)
{
    // The compressed block runs to the end of the stream.
    const int available = m_in->available();
    std::vector<uint8_t> block;
    if (available >= 0)
    {
        block.resize(size_t(available));
        readFully(block.data(), available);
    }
    else
    {
        uint8_t chunk[4096];
        for (int n; (n = m_in->read(chunk, sizeof(chunk))) > 0;)
            block.insert(block.end(), chunk, chunk + n);
    }
    std::vector<uint8_t> payload;
    if (!ntx::decode(block.data(), block.size(), uint32_t(symbolCount), payload))
        throw io::IOException(lang::Format("NTX file {0} has a corrupted compressed block", m_name));
    // From here on, input() serves the decoded payload for the palette and pixels.
    m_memory = new MemoryInputStream(std::move(payload), m_name);
}

// ---- surfaces ----

void ImageReader::nextLevelSize()
{
    // Preloaded surfaces carry their own sizes; past the last one the size stays as it was.
    if (!m_surfaces.empty())
    {
        if (m_surfaceIndex < int(m_surfaces.size()))
        {
            m_width = m_surfaces[size_t(m_surfaceIndex)].width;
            m_height = m_surfaces[size_t(m_surfaceIndex)].height;
        }
        return;
    }
    // Streamed levels halve but never fall below 1: 5x3 becomes 2x1, then 1x1.
    m_width = std::max(1, m_width >> 1);
    m_height = std::max(1, m_height >> 1);
    m_pitch = int(int64_t(m_width) * m_bitsPerPixel / 8);
}

void ImageReader::readSurface(void* dst, int dstPitch, int width, int height, SurfaceFormat dstFormat,
                              const void* dstPalette, SurfaceFormat dstPaletteFormat)
{
    // m_surfaceCount bounds the reads; one more than the file holds throws.
    if (m_surfaceIndex >= m_surfaceCount)
        throw io::IOException(lang::Format("No more surfaces to read in {0}", m_name));
    // The copy is clipped to the smaller of the requested and image sizes.
    const int w = std::min(width, m_width);
    const int h = std::min(height, m_height);
    uint8_t* out = static_cast<uint8_t*>(dst);

    if (!m_surfaces.empty())
    {
        const Surface& s = m_surfaces[size_t(m_surfaceIndex)];
        // Compressed data is copied raw and must match the destination format, or this throws.
        // ETC1 is the exception: it is converted when the destination differs.
        const bool copyAsIs = m_format.compressed() && (m_format != SurfaceFormat::SURFACE_ETC1_RGB_4BPP || dstFormat == m_format);
        if (copyAsIs && dstFormat != m_format)
            throw io::IOException(lang::Format("Can't convert {1} pixels of {0} to {2}", m_name, m_format.toString(),
                                               dstFormat.toString()));
        if (copyAsIs)
            std::memcpy(out, s.bytes.get(), s.size);
        else
            dstFormat.copyRect(out, dstPitch, dstPaletteFormat, dstPalette, m_format, s.bytes.get(),
                               int(int64_t(s.width) * m_bitsPerPixel / 8), m_paletteFormat, m_palette, w, h);
    }
    else
        readStreamedSurface(out, dstPitch, w, h, dstFormat, dstPalette, dstPaletteFormat);

    ++m_surfaceIndex;
    nextLevelSize();
}

void ImageReader::readStreamedSurface(uint8_t* dst, int dstPitch, int width, int height, SurfaceFormat dstFormat,
                                      const void* dstPalette, SurfaceFormat dstPaletteFormat)
{
    // Each false return from the shortcut comes before any byte is read, so the general path still
    // sees the whole level.
    if (m_fileType == TYPE_NTX && readNTXShortcut(dst, dstPitch, width, height, dstFormat, dstPaletteFormat))
        return;

    if (m_format.compressed())
    {
        // Block-compressed NTX levels are one block of data, not rows.
        const int bytes = int(m_format.getMemoryUsage(m_width, m_height));
        lang::TempBuffer data(bytes);
        readFully(data.data(), bytes);
        dstFormat.copyRect(dst, dstPitch, dstPaletteFormat, dstPalette, m_format, data.data(), 0, m_paletteFormat,
                           m_palette, width, height);
        return;
    }

    // One row buffer serves every row; run-length rows also decode to exactly m_pitch bytes.
    lang::TempBuffer rowBuffer(m_pitch);
    uint8_t* row = static_cast<uint8_t*>(rowBuffer.data());
    for (int i = 0; i < m_height; ++i)
    {
        readRow(row);
        // Bottom-up files fill the destination from the last row up. Rows beyond the requested
        // height are still read so the stream stays aligned for the next level.
        const int y = m_bottomUp ? m_height - 1 - i : i;
        if (y < height)
            dstFormat.copyPixels(dst + int64_t(y) * dstPitch, dstPaletteFormat, dstPalette, m_format, row,
                                 m_paletteFormat, m_palette, width);
    }
}

bool ImageReader::readNTXShortcut(uint8_t* dst, int dstPitch, int width, int height, SurfaceFormat dstFormat,
                                  SurfaceFormat dstPaletteFormat)
{
    // The shortcut applies only to full-size reads into a destination without a palette.
    if (width != m_width || height != m_height || dstPaletteFormat != SurfaceFormat::SURFACE_UNKNOWN)
        return false;
    if (dstFormat == m_format)
    {
        if (m_format.compressed())
        {
            readFully(dst, int(m_format.getMemoryUsage(m_width, m_height)));
            return true;
        }
        // An uncompressed level goes straight into the destination only when its rows are packed
        // at the same pitch.
        if (dstPitch != m_pitch)
            return false;
        readFully(dst, int(int64_t(m_height) * m_pitch));
        return true;
    }
    // The other shortcut expands 8-bit indices into a destination whose format is the palette's.
    if (m_format != SurfaceFormat::SURFACE_P8 || dstFormat != m_paletteFormat)
        return false;
    const int entryBytes = m_paletteFormat.bitsPerPixel() / 8;
    // Destination rows must be packed with no padding, since runs of indices are expanded straight
    // into them.
    if (dstPitch != m_width * entryBytes)
        return false;

    // Index rows, sixteen at a time, each index replaced by its palette entry.
    const int ROWS = 16;
    // Indices are read in batches of up to 16 rows; for a 100-row image the last batch has 4 rows.
    lang::TempBuffer indexBuffer(m_width * ROWS);
    uint8_t* indices = static_cast<uint8_t*>(indexBuffer.data());
    for (int y = 0; y < m_height; y += ROWS)
    {
        const int rows = std::min(ROWS, m_height - y);
        const int n = rows * m_width;
        readFully(indices, n);
        uint8_t* out = dst + int64_t(y) * dstPitch;
        for (int i = 0; i < n; ++i, out += entryBytes)
            std::memcpy(out, m_palette + indices[i] * entryBytes, size_t(entryBytes));
    }
    return true;
}

} // img
