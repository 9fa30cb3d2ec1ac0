// The image reader on hand-made files: every header check with its message, sizes that must be
// refused before anything is allocated, and the layouts each format allows.
#include "ImgTestSupport.h"
#include <io/IOException>
#include <lang/Exception>

using gr::SurfaceFormat;
using img::ImageReader;
using namespace imgtest;

namespace
{

// Little-endian byte strings.
struct Bytes
{
    std::string s;
    // char(v) keeps only the low 8 bits of v.
    Bytes& u8(int v)
    {
        s += char(v);
        return *this;
    }
    // The low byte comes first, so u16(0x4D42) appends 'B' then 'M'.
    Bytes& u16(int v) { return u8(v & 0xff).u8((v >> 8) & 0xff); }
    // Two u16 calls, low half first, so u32(0x12345678) appends 78 56 34 12.
    Bytes& u32(uint32_t v) { return u16(int(v & 0xffff)).u16(int(v >> 16)); }
    Bytes& raw(const std::string& b)
    {
        s += b;
        return *this;
    }
    Bytes& fill(size_t n, int v)
    {
        s.append(n, char(v));
        return *this;
    }
};

// Builds a BMP file from its fields. The defaults describe a 2x2, 24-bit picture with a 40-byte
// info header and no palette or pixel bytes.
struct Bmp
{
    int width = 2, height = 2, bpp = 24, headerSize = 40, planes = 1, compression = 0, coloursUsed = 0;
    std::string palette, pixels, extraHeader;

    std::string bytes() const
    {
        Bytes info;
        info.u32(uint32_t(headerSize));
        // A 12-byte core header holds only 16-bit width, height, planes and depth. Any other size
        // gets the longer layout with 32-bit fields.
        if (headerSize == 12)
            info.u16(width).u16(height).u16(planes).u16(bpp);
        else
        {
            info.u32(uint32_t(width)).u32(uint32_t(height)).u16(planes).u16(bpp).u32(uint32_t(compression));
            // After compression come the image size and two resolutions as zeros, then
            // coloursUsed, a zero important-colours count and extraHeader. Nothing cuts the result
            // down, so a headerSize below the written length, such as 11 or 20, only changes the
            // number recorded on 589.
            info.u32(0).u32(0).u32(0).u32(uint32_t(coloursUsed)).u32(0).raw(extraHeader);
            if (int(info.s.size()) < headerSize)
                info.fill(size_t(headerSize) - info.s.size(), 0);
        }
        // Pixels start after the 14-byte file header, the info header and the palette.
        const size_t offset = 14 + info.s.size() + palette.size();
        Bytes file;
        // The signature, the total file size, a zero reserved word and the pixel offset.
        file.u16(0x4D42).u32(uint32_t(offset + pixels.size())).u32(0).u32(uint32_t(offset));
        return file.s + info.s + palette + pixels;
    }
};

// Builds a TGA file: an 18-byte header, idLength bytes of 'i' as the image ID, then map and
// pixels. The defaults are an uncompressed 2x2, 24-bit picture with no colour map.
struct Tga
{
    int idLength = 0, mapType = 0, imageType = 2, mapFirst = 0, mapLength = 0, mapBits = 24, width = 2, height = 2,
        bpp = 24, descriptor = 0;
    std::string map, pixels;

    std::string bytes() const
    {
        Bytes h;
        // The two u16(0) fields are the x and y origin.
        h.u8(idLength).u8(mapType).u8(imageType).u16(mapFirst).u16(mapLength).u8(mapBits).u16(0).u16(0);
        h.u16(width).u16(height).u8(bpp).u8(descriptor).fill(size_t(idLength), 'i');
        return h.s + map + pixels;
    }
};

// Builds an NTX file: seven 16-bit header fields followed by the raw payload. The defaults are
// version 260 and a 2x2 A8R8G8B8 picture.
struct Ntx
{
    int version = 260, width = 2, height = 2, format = SurfaceFormat::SURFACE_A8R8G8B8, paletteCount = 0, flags = 0,
        levels = 0;
    std::string payload;

    std::string bytes() const
    {
        Bytes h;
        // The fields are written in this order: version, width, height, format, palette count,
        // flags, level count.
        h.u16(version).u16(width).u16(height).u16(format).u16(paletteCount).u16(flags).u16(levels);
        return h.s + payload;
    }
};

// Builds a PVR file. The header is written as 52 bytes, then resized to headerSize. flags 18 is
// read as A8B8G8R8, as the first PVR test shows.
struct Pvr
{
    int headerSize = 52;
    uint32_t width = 4, height = 4, mipCount = 0, flags = 18, faces = 1;
    std::string data;

    std::string bytes() const
    {
        Bytes h;
        // Height is written before width.
        h.u32(uint32_t(headerSize)).u32(height).u32(width).u32(mipCount).u32(flags).u32(uint32_t(data.size()));
        h.u32(32).u32(0).u32(0).u32(0).u32(0).raw("PVR!").u32(faces);
        // Cuts or zero-pads the header. At 40 bytes the "PVR!" tag and the face count are lost.
        h.s.resize(size_t(headerSize));
        return h.s + data;
    }
};

lang::Ptr<ImageReader> open(io::InputStream& in, const std::string& name)
{
    // The file type comes only from the name, as getFileType decides it.
    return new ImageReader(&in, ImageReader::getFileType(name.c_str()));
}

// Constructs a reader on bytes and expects the exception E with message.
template <class E>
void expectRefused(const std::string& bytes, const std::string& name, const std::string& message)
{
    // The trace records which case failed inside the loops that call this.
    SCOPED_TRACE(name + ": " + message);
    io::ByteArrayInputStream in(bytes.data(), int(bytes.size()), name.c_str());
    // Header checks run when the reader is constructed, so building the reader alone must throw E
    // with exactly this message.
    EXPECT_THROW_MESSAGE(open(in, name), E, message);
}

// A stream that cannot tell its size in advance (as a network stream).
class UnsizedStream : public io::InputStream
{
public:
    UnsizedStream(const std::string& bytes, const char* name) : m_in(bytes.data(), int(bytes.size()), name) {}
    int read(void* buffer, int size) override { return m_in.read(buffer, size); }
    // -1 means the size is not known ahead, so the reader cannot compare the data length with the
    // pixel size when it opens the stream.
    int available() const override { return -1; }
    lang::String toString() const override { return m_in.toString(); }

private:
    io::ByteArrayInputStream m_in;
};

// Reads the current surface as A8R8G8B8 with a pitch of width*4 and no palette. Each call uses up
// one surface, so a second call reads the next level, and width() and height() then describe that
// level, as 1065 shows.
std::vector<uint32_t> readARGB(ImageReader& reader)
{
    std::vector<uint32_t> out(size_t(reader.width()) * size_t(reader.height()));
    reader.readSurface(out.data(), reader.width() * 4, reader.width(), reader.height(),
                       SurfaceFormat::SURFACE_A8R8G8B8, nullptr, SurfaceFormat());
    return out;
}

std::vector<uint32_t> decodeARGB(const std::string& bytes, const std::string& name)
{
    return decodeBytes(bytes, name).argb;
}

} // namespace

TEST(ImageReader, FileTypeComesFromTheLastThreeCharactersOfTheName)
{
    const std::pair<const char*, int> cases[] = {
        {"sprites/sheet.png", ImageReader::TYPE_PNG}, {"SHEET.PNG", ImageReader::TYPE_PNG},
        {"a.bmp", ImageReader::TYPE_BMP},             {"x.Tga", ImageReader::TYPE_TGA},
        {"font.ntx", ImageReader::TYPE_NTX},          {"tex.pvr", ImageReader::TYPE_PVR},
        {"sound.mp3", ImageReader::TYPE_MP3},         {"model.hgr", ImageReader::TYPE_HGR},
        {".png", ImageReader::TYPE_UNKNOWN},          {"png", ImageReader::TYPE_UNKNOWN},
        {"image.jpeg", ImageReader::TYPE_UNKNOWN},    {"imagepng", ImageReader::TYPE_PNG},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, ImageReader::getFileType(c.first)) << c.first;
    expectRefused<io::IOException>("GIF89a", "anim.gif", "Unsupported image file format while reading anim.gif");
    // A PNG signature does not help when the name gives no known type.
    expectRefused<io::IOException>("\x89PNG", ".png", "Unsupported image file format while reading .png");
}

TEST(ImageReader, BrokenHeadersAreRefusedWithTheirMessages)
{
    std::vector<std::pair<std::string, std::string>> io;
    const auto add = [&](const std::string& bytes, const std::string& message) { io.push_back({bytes, message}); };

    // Three bytes cannot fill the 14-byte file header.
    add("BM\x01", "Failed to read 14 bytes from x.bmp");
    // The id must be "BM". 0x4D43 writes "CM".
    add(Bytes().u16(0x4D43).fill(40, 0).s, "BMP x.bmp header corrupted, id invalid");
    Bmp b;
    b.headerSize = 11;
    add(b.bytes(), "BMP x.bmp header corrupted, header wrong size");
    b.headerSize = 200;
    add(b.bytes(), "BMP x.bmp header corrupted, header wrong size");
    // Each case starts again from the defaults so that only one field is wrong.
    b = Bmp();
    b.headerSize = 20;
    add(b.bytes(), "BMP x.bmp header corrupted, invalid compression (20)");
    b = Bmp();
    b.headerSize = 12;
    // A 16-bit depth is refused with the 12-byte core header.
    b.bpp = 16;
    add(b.bytes(), "BMP x.bmp header corrupted, invalid bits per pixel (16)");
    b = Bmp();
    b.bpp = 1;
    add(b.bytes(), "BMP x.bmp header corrupted, invalid bits per pixel (1)");
    b = Bmp();
    b.planes = 3;
    add(b.bytes(), "BMP x.bmp header corrupted, invalid planes (3)");
    b = Bmp();
    b.compression = 1; // run-length encoded
    add(b.bytes(), "BMP x.bmp header corrupted, invalid compression (1)");
    b = Bmp();
    b.bpp = 8;
    // An 8-bit picture can index at most 256 colours.
    b.coloursUsed = 300;
    add(b.bytes(), "BMP x.bmp header corrupted, invalid no of used colors (300)");
    b = Bmp();
    b.bpp = 16;
    b.compression = 3; // channel masks no format has
    // Red 0x7000, green 0x0ff0 and blue 0xf match no known 16-bit layout, so compression 3 is
    // refused.
    b.extraHeader = Bytes().u32(0x7000).u32(0x0ff0).u32(0xf).s;
    b.headerSize = 56;
    add(b.bytes(), "BMP x.bmp header corrupted, invalid compression (3)");
    b = Bmp();
    b.bpp = 16;
    b.compression = 3; // masks announced after a 40-byte header, but the pixels start there
    // With a 40-byte header, the three masks would be read from where the pixel data begins.
    b.pixels = std::string(16, '\0');
    add(b.bytes(), "BMP x.bmp header corrupted, invalid compression (3)");
    b = Bmp();
    // Each 2x2, 24-bit row is 6 bytes padded to 8, so 16 bytes are needed.
    b.pixels = std::string(15, '\0'); // two rows of 8 bytes
    add(b.bytes(), "Image x.bmp is truncated: its 2x2 pixels need 16 bytes, the file has 15");
    for (const auto& c : io)
        expectRefused<io::IOException>(c.first, "x.bmp", c.second);
    io.clear();

    Tga t;
    // The reader reports an invalid map type, a descriptor of 64 and the pixel depths on 766 and
    // 769 with the same bits-per-pixel message.
    t.mapType = 2;
    add(t.bytes(), "Invalid bits per pixel in x.tga");
    t = Tga();
    t.descriptor = 64;
    add(t.bytes(), "Invalid bits per pixel in x.tga");
    t = Tga();
    t.bpp = 4; // 4-bit images are not supported
    add(t.bytes(), "Invalid bits per pixel in x.tga");
    t = Tga();
    t.bpp = 48;
    add(t.bytes(), "Invalid bits per pixel in x.tga");
    t = Tga();
    t.imageType = 10;
    t.bpp = 0;
    // The reader turns a depth of 0 in a run-length image into this 4-bit message.
    add(t.bytes(), "RLE Targa (x.tga) not supported with 4-bit images");
    t = Tga();
    t.mapType = 1;
    // More than 256 map entries are refused.
    t.mapLength = 257;
    add(t.bytes(), "Invalid color map length in x.tga");
    t.mapLength = 2;
    // Entries 1 and 2 of a two-entry map run past its end, so the length is refused.
    t.mapFirst = 1;
    add(t.bytes(), "Invalid color map length in x.tga");
    t = Tga();
    t.mapType = 1;
    t.imageType = 1;
    t.bpp = 8;
    // mapLength is back to its default 0 here, so this colour-mapped image has an empty map.
    add(t.bytes(), "Invalid color map type in x.tga");
    t = Tga();
    t.imageType = 1;
    t.bpp = 8;
    add(t.bytes(), "Invalid color map type in x.tga");
    t = Tga();
    t.imageType = 6;
    add(t.bytes(), "Unsupported Targa image type (6) in x.tga");
    t = Tga();
    t.mapType = 1;
    t.mapLength = 2;
    t.mapBits = 8;
    add(t.bytes(), "Invalid color map entry size (8) in x.tga");
    t = Tga();
    // 65535 x 65535 pixels at 4 bytes each is about 17 GB, refused from the header alone.
    t.width = t.height = 65535;
    t.bpp = 32;
    add(t.bytes(), "Image x.tga is too large (65535x65535)");
    t = Tga();
    t.imageType = 10;
    t.width = 300;
    t.height = 2;
    // A run-length packet covers at most 128 pixels, so 300 pixels need 3 packets per row. Each
    // packet is at least a 1-byte header and one 3-byte pixel, so 12 bytes per row and 24 in all,
    // against the 11 given.
    t.pixels = std::string(11, '\0'); // each row needs at least three packets of four bytes
    add(t.bytes(), "Image x.tga is truncated: its 300x2 pixels need 24 bytes, the file has 11");
    for (const auto& c : io)
        expectRefused<io::IOException>(c.first, "x.tga", c.second);
    io.clear();

    // Seven bytes, one short of the 8-byte PNG signature.
    add("\x89PNG\r\n\x1a", "Failed to read 8 bytes from x.png");
    add("GIF89a\x01\x02\x03\x04", "png_check_sig failed while loading \"x.png\". File is not png?");
    for (const auto& c : io)
        expectRefused<io::IOException>(c.first, "x.png", c.second);
    io.clear();

    Ntx n;
    n.version = 261;
    // Versions from 259 to 260 are accepted.
    add(n.bytes(), "NTX file x.ntx has incorrect version (261, expected to be from 259 to 260");
    n.version = 258;
    add(n.bytes(), "NTX file x.ntx has incorrect version (258, expected to be from 259 to 260");
    n = Ntx();
    n.format = 44;
    add(n.bytes(), "NTX file x.ntx has invalid surface format (44)");
    n.format = 0;
    add(n.bytes(), "NTX file x.ntx has invalid surface format (0)");
    n = Ntx();
    n.paletteCount = 300;
    add(n.bytes(), "NTX file x.ntx has invalid palette (300 entries of A8R8G8B8)");
    n = Ntx();
    n.paletteCount = 16;
    n.format = SurfaceFormat::SURFACE_A32B32G32R32F; // entries larger than the palette can hold
    add(n.bytes(), "NTX file x.ntx has invalid palette (16 entries of A32B32G32R32F)");
    n = Ntx();
    n.format = SurfaceFormat::SURFACE_P8; // indices without a palette
    add(n.bytes(), "NTX file x.ntx has invalid palette (0 entries of P8)");
    n = Ntx();
    n.flags = 4;
    // Flag 4 enables the level count. A 2x2 picture has the levels 2x2 and 1x1, so 3 is too many.
    n.levels = 3; // a 2x2 picture has two levels
    add(n.bytes(), "NTX file x.ntx has invalid mip level count (3)");
    n = Ntx();
    // 2x2 pixels at 4 bytes each need 16 bytes.
    n.payload = std::string(15, 'p');
    add(n.bytes(), "Image x.ntx is truncated: its 2x2 pixels need 16 bytes, the file has 15");
    for (const auto& c : io)
        expectRefused<io::IOException>(c.first, "x.ntx", c.second);
    io.clear();

    Pvr p;
    p.headerSize = 40;
    add(p.bytes(), "PVR x.pvr header corrupted, header wrong size (40)");
    p = Pvr();
    // 4x4 can halve to 2x2 and then 1x1, so at most two levels follow the first.
    p.mipCount = 3; // a 4x4 picture has at most two levels after the first
    add(p.bytes(), "PVR x.pvr header corrupted, invalid mip map count (3)");
    p = Pvr();
    p.faces = 5000;
    add(p.bytes(), "PVR x.pvr header corrupted, invalid surface count (5000)");
    p = Pvr();
    p.width = 0x10000;
    add(p.bytes(), "Image x.pvr is too large (65536x4)");
    p = Pvr();
    // 4x4 at 4 bytes each is 64 bytes.
    p.data = std::string(63, '\0');
    add(p.bytes(), "Image x.pvr is truncated: its 4x4 pixels need 64 bytes, the file has 63");
    for (const auto& c : io)
        expectRefused<io::IOException>(c.first, "x.pvr", c.second);
    p = Pvr();
    p.flags = 99;
    // An unknown format surfaces as lang::Exception, not IOException, so this case sits outside
    // the loop.
    expectRefused<lang::Exception>(p.bytes(), "x.pvr", "Unsupported surface format 99 while reading PVR texture: x.pvr");
}

TEST(ImageReader, BmpRowsPalettesAndOrientation)
{
    // 4-bit, 9 pixels wide: rows of 5 bytes padded to 8; bottom-up; two palette entries.
    Bmp b;
    // 9 pixels at 4 bits are 36 bits, so 5 bytes per row, padded to 8. The AA and BB padding bytes
    // are never read as pixels.
    b.width = 9;
    b.bpp = 4;
    b.coloursUsed = 2;
    b.palette = std::string("\x30\x20\x10\x00\xff\xee\xdd\x00", 8); // B, G, R, 0
    // The high nibble is the left pixel. Stored row 0 is all index 1 for nine pixels; row 1
    // alternates 0 and 1.
    b.pixels = std::string("\x11\x11\x11\x11\x10\xAA\xAA\xAA"
                           "\x01\x01\x01\x01\x00\xBB\xBB\xBB",
                           16);
    const std::vector<uint32_t> p = decodeARGB(b.bytes(), "x.bmp");
    ASSERT_EQ(18u, p.size());
    // Rows are stored bottom-up, so the top output row is the second stored row. Entry 0 is B 30,
    // G 20, R 10, which gives 0xFF102030.
    EXPECT_EQ(0xFF102030u, p[0]);     // top row = the second stored row: 0 1 0 1 ...
    EXPECT_EQ(0xFFDDEEFFu, p[1]);
    EXPECT_EQ(0xFF102030u, p[8]);
    EXPECT_EQ(0xFFDDEEFFu, p[9]);     // bottom row = the first stored row: all 1
    EXPECT_EQ(0xFFDDEEFFu, p[17]);

    // A negative height stores the rows top-down.
    Bmp top;
    top.width = 1;
    top.height = -2;
    // One 24-bit pixel is 3 bytes padded to 4, stored as B, G, R: 01 02 03 gives 0xFF030201.
    top.pixels = std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8);
    EXPECT_EQ((std::vector<uint32_t>{0xFF030201, 0xFF060504}), decodeARGB(top.bytes(), "x.bmp"));
    top.height = 2;
    EXPECT_EQ((std::vector<uint32_t>{0xFF060504, 0xFF030201}), decodeARGB(top.bytes(), "x.bmp"));

    // The core header's palette has 3-byte entries.
    Bmp core;
    core.headerSize = 12;
    core.width = 1;
    core.height = 1;
    core.bpp = 8;
    // The core palette has 256 three-byte entries. Entry 1 is the bytes 04 05 06, so index 1 reads
    // as 0xFF060504.
    core.palette = std::string("\x01\x02\x03\x04\x05\x06", 6) + std::string(254 * 3, '\0');
    core.pixels = std::string("\x01\0\0\0", 4);
    EXPECT_EQ((std::vector<uint32_t>{0xFF060504}), decodeARGB(core.bytes(), "x.bmp"));

    // Channel masks of a version 5 header: 16-bit 5:6:5 and 32-bit with alpha.
    Bmp v5;
    v5.headerSize = 124;
    v5.width = 1;
    v5.height = 1;
    v5.bpp = 16;
    v5.compression = 3;
    // The masks are red 0xf800, green 0x7e0 and blue 0x1f, and the alpha mask is 0.
    v5.extraHeader = Bytes().u32(0xf800).u32(0x7e0).u32(0x1f).u32(0).s;
    v5.pixels = Bytes().u16(0xF81F).u16(0).s;
    // The pixel 0xF81F has red 11111 and blue 11111. Each is shifted up to 0xF8 rather than spread
    // to 0xFF, and alpha is set to 0xFF.
    EXPECT_EQ((std::vector<uint32_t>{0xFFF800F8}), decodeARGB(v5.bytes(), "x.bmp"));
    v5.bpp = 32;
    v5.extraHeader = Bytes().u32(0xff0000).u32(0xff00).u32(0xff).u32(0xff000000).s;
    v5.pixels = Bytes().u32(0x80112233).s;
    EXPECT_EQ((std::vector<uint32_t>{0x80112233}), decodeARGB(v5.bytes(), "x.bmp"));
    // Without masks 32-bit BMP pixels have no alpha.
    v5.compression = 0;
    // Without masks, the top byte 0x80 is ignored and alpha becomes 0xFF.
    EXPECT_EQ((std::vector<uint32_t>{0xFF112233}), decodeARGB(v5.bytes(), "x.bmp"));
}

TEST(ImageReader, TgaRunLengthPacketsEndAtTheRow)
{
    // 3x2, 24-bit, top-down: row 0 is a repeat packet of 5 pixels (cut to 3); row 1 a literal
    // packet of 4 pixels (the fourth dropped).
    Tga t;
    t.imageType = 10;
    t.width = 3;
    // Descriptor bit 0x20 marks the rows as stored top first.
    t.descriptor = 0x20;
    // 0x84 has the high bit set: a repeat packet of 4+1 = 5 copies, cut to the row's 3. 0x03 is a
    // literal packet of 3+1 = 4 pixels, whose fourth is dropped at the end of the row.
    t.pixels = Bytes().u8(0x84).raw("\x01\x02\x03").u8(0x03).raw(std::string("\x10\x11\x12\x20\x21\x22\x30\x31\x32\x40\x41\x42", 12)).s;
    EXPECT_EQ((std::vector<uint32_t>{0xFF030201, 0xFF030201, 0xFF030201, 0xFF121110, 0xFF222120, 0xFF323130}),
              decodeARGB(t.bytes(), "x.tga"));
    // Bottom-up, the same data gives the rows the other way round.
    t.descriptor = 0;
    EXPECT_EQ((std::vector<uint32_t>{0xFF121110, 0xFF222120, 0xFF323130, 0xFF030201, 0xFF030201, 0xFF030201}),
              decodeARGB(t.bytes(), "x.tga"));
    // A packet cut short by the end of the file.
    t.pixels.resize(t.pixels.size() - 1);
    // Dropping one byte leaves the 4-pixel literal packet, read as 4 x 3 = 12 bytes in one go,
    // short.
    EXPECT_THROW_MESSAGE(decodeARGB(t.bytes(), "x.tga"), io::IOException, "Failed to read 12 bytes from x.tga");
}

TEST(ImageReader, TgaColourMapsAndGrey)
{
    Tga t;
    t.imageType = 1;
    t.mapType = 1;
    t.mapLength = 2;
    t.mapBits = 32;
    t.bpp = 8;
    t.width = 2;
    t.height = 1;
    t.map = std::string("\x10\x20\x30\x40\x50\x60\x70\x80", 8); // B, G, R, A
    t.pixels = std::string("\x01\x00", 2);
    // Map entries are B, G, R, A. Index 1 gives 0x80706050 and index 0 gives 0x40302010.
    EXPECT_EQ((std::vector<uint32_t>{0x80706050, 0x40302010}), decodeARGB(t.bytes(), "x.tga"));
    t.mapBits = 16; // 1:5:5:5 words
    t.map = Bytes().u16(0x7C00).u16(0x001F).s;
    // 0x7C00 is red 31, which widens to 0xF8, and 0x001F is blue. Alpha is 0xFF.
    EXPECT_EQ((std::vector<uint32_t>{0xFF0000F8, 0xFFF80000}), decodeARGB(t.bytes(), "x.tga"));
    Tga grey;
    grey.imageType = 3;
    grey.bpp = 8;
    grey.width = 2;
    grey.height = 1;
    grey.pixels = "\x40\xC0";
    // Each grey byte is copied into red, green and blue.
    EXPECT_EQ((std::vector<uint32_t>{0xFF404040, 0xFFC0C0C0}), decodeARGB(grey.bytes(), "x.tga"));
}

TEST(ImageReader, PvrLevelsSurfacesAndCompressedData)
{
    Pvr p; // 4x4 A8B8G8R8, mip count 0: one level
    p.data = std::string(64, '\x7f');
    io::ByteArrayInputStream in(p.bytes().data(), int(p.bytes().size()), "x.pvr");
    lang::Ptr<ImageReader> r = open(in, "x.pvr");
    EXPECT_EQ(1, r->mipLevels());
    EXPECT_EQ(SurfaceFormat::SURFACE_A8B8G8R8, r->format().type());
    // Every byte is 0x7f, so the result is the same whatever order the channels are stored in.
    EXPECT_EQ(0x7F7F7F7Fu, readARGB(*r)[15]);
    uint32_t more;
    // The only surface has been read, so a further read is refused.
    EXPECT_THROW_MESSAGE(r->readSurface(&more, 4, 1, 1, SurfaceFormat::SURFACE_A8R8G8B8, nullptr, SurfaceFormat()),
                         io::IOException, "No more surfaces to read in x.pvr");

    // 8x2 R5G6B5 with three levels (8x2, 4x1, 2x1) on two faces.
    Pvr m;
    m.width = 8;
    m.height = 2;
    m.mipCount = 2;
    m.flags = 19;
    m.faces = 2;
    for (int face = 0; face < 2; ++face)
        m.data += std::string(32, char(0x10 + face)) + std::string(8, char(0x20 + face)) + std::string(4, char(0x30 + face));
    io::ByteArrayInputStream min(m.bytes().data(), int(m.bytes().size()), "m.pvr");
    r = open(min, "m.pvr");
    EXPECT_EQ(3, r->mipLevels());
    // mipCount 2 gives 3 levels, times 2 faces makes 6 surfaces, read face by face.
    EXPECT_EQ(6, r->surfaceCount());
    const int sizes[6][2] = {{8, 2}, {4, 1}, {2, 1}, {8, 2}, {4, 1}, {2, 1}};
    for (int s = 0; s < 6; ++s)
    {
        ASSERT_EQ(sizes[s][0], r->width());
        ASSERT_EQ(sizes[s][1], r->height());
        std::vector<uint16_t> level(size_t(r->width() * r->height()));
        r->readSurface(level.data(), r->width() * 2, r->width(), r->height(), SurfaceFormat::SURFACE_R5G6B5, nullptr,
                       SurfaceFormat());
        // For s = 4, that is face 1 and level 1: 0x10 * 2 + 1 = 0x21.
        const int byte = 0x10 * (1 + s % 3) + s / 3;
        EXPECT_EQ(uint16_t(byte | byte << 8), level.back()) << "surface " << s;
    }

    // PVRTC data is handed out as it is, and only as PVRTC.
    Pvr c;
    c.width = c.height = 8;
    c.flags = 25 | 0x8000;
    // 8x8 pixels at 4 bits each are 32 bytes.
    c.data = randomBytes(32, 5);
    io::ByteArrayInputStream cin(c.bytes().data(), int(c.bytes().size()), "c.pvr");
    r = open(cin, "c.pvr");
    EXPECT_EQ(SurfaceFormat::SURFACE_RGBA_PVRTC_GL_4BPP, r->format().type());
    std::string out(32, '\0');
    uint32_t argb[64];
    EXPECT_THROW_MESSAGE(r->readSurface(argb, 32, 8, 8, SurfaceFormat::SURFACE_A8R8G8B8, nullptr, SurfaceFormat()),
                         io::IOException, "Can't convert RGBA_PVRTC_GL_4BPP pixels of c.pvr to A8R8G8B8");
    // A fresh stream and reader start again from the header for the read in PVRTC.
    io::ByteArrayInputStream cin2(c.bytes().data(), int(c.bytes().size()), "c.pvr");
    r = open(cin2, "c.pvr");
    r->readSurface(&out[0], 16, 8, 8, r->format(), nullptr, SurfaceFormat());
    EXPECT_EQ(c.data, out);
}

TEST(ImageReader, NtxPalettesShortcutsAndMipChain)
{
    // 3x2 P8 with three R5G6B5 entries (the header format is the palette's).
    Ntx n;
    n.width = 3;
    n.format = SurfaceFormat::SURFACE_R5G6B5;
    n.paletteCount = 3;
    // A palette count of 3 makes the pixels P8, and the format field then gives the entries.
    // 0xF800, 0x07E0 and 0x001F widen to 0xFFF80000, 0xFF00FC00 and 0xFF0000F8.
    n.payload = Bytes().u16(0xF800).u16(0x07E0).u16(0x001F).raw(std::string("\x00\x01\x02\x02\x01\x00", 6)).s;
    const std::string file = n.bytes();
    {
        io::ByteArrayInputStream in(file.data(), int(file.size()), "p.ntx");
        lang::Ptr<ImageReader> r = open(in, "p.ntx");
        EXPECT_EQ(SurfaceFormat::SURFACE_P8, r->format().type());
        EXPECT_EQ(SurfaceFormat::SURFACE_R5G6B5, r->paletteFormat().type());
        EXPECT_EQ((std::vector<uint32_t>{0xFFF80000, 0xFF00FC00, 0xFF0000F8, 0xFF0000F8, 0xFF00FC00, 0xFFF80000}),
                  readARGB(*r));
    }
    {
        // Asked for the palette's own format, each index becomes its entry.
        io::ByteArrayInputStream in(file.data(), int(file.size()), "p.ntx");
        lang::Ptr<ImageReader> r = open(in, "p.ntx");
        std::vector<uint16_t> out(6);
        // The pitch is 3 pixels x 2 bytes.
        r->readSurface(out.data(), 6, 3, 2, SurfaceFormat::SURFACE_R5G6B5, nullptr, SurfaceFormat());
        EXPECT_EQ((std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0x001F, 0x07E0, 0xF800}), out);
    }

    // Two levels of A8R8G8B8 (an addition: flag 4 and the level count), read as they are.
    Ntx m;
    m.flags = 4;
    m.levels = 2;
    // 2x2 then 1x1 of A8R8G8B8: four words, then one.
    m.payload = Bytes().u32(1).u32(2).u32(3).u32(4).u32(5).s;
    io::ByteArrayInputStream in(m.bytes().data(), int(m.bytes().size()), "m.ntx");
    lang::Ptr<ImageReader> r = open(in, "m.ntx");
    ASSERT_EQ(2, r->mipLevels());
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), readARGB(*r));
    // After the first read the reader has moved on to the 1x1 level.
    EXPECT_EQ(1, r->width());
    EXPECT_EQ((std::vector<uint32_t>{5}), readARGB(*r));
}

TEST(ImageReader, NtxCompressedPayload)
{
    // Payload symbols 0x0201 x3, 0x0403 x1: codes 0x0201 = "0", 0x0403 = "1" (lengths 1, 1).
    const auto compressed = [](uint32_t symbols, const std::string& table, uint32_t bitCount, const std::string& bits) {
        Ntx n;
        n.width = 2;
        n.height = 1;
        n.format = SurfaceFormat::SURFACE_A8R8G8B8;
        n.flags = 2;
        // The payload is the number of 16-bit symbols, the code table, the number of bits and the
        // bits.
        n.payload = Bytes().u32(symbols).raw(table).u32(bitCount).raw(bits).s;
        return n.bytes();
    };
    const std::string table = Bytes().u8(1).u8(1).u16(2).u16(0x0403).u16(0x0201).s;
    // Bits, first in the least significant bit: 0 0 1 0 -> 0x04.
    EXPECT_EQ((std::vector<uint32_t>{0x02010201, 0x02010403}), decodeARGB(compressed(4, table, 4, "\x04"), "c.ntx"));

    const std::string corrupt = "NTX file c.ntx has a corrupted compressed block";
    // Bits that run out before the announced symbols.
    expectRefused<io::IOException>(compressed(5, table, 4, "\x04"), "c.ntx", corrupt);
    // More bits announced than follow.
    expectRefused<io::IOException>(compressed(4, table, 9, "\x04"), "c.ntx", corrupt);
    // Three codes of length 1 do not form a prefix code.
    expectRefused<io::IOException>(compressed(4, Bytes().u8(1).u8(1).u16(3).u16(1).u16(2).u16(3).s, 4, "\x04"),
                                   "c.ntx", corrupt);
    // A bit sequence that is no code of an incomplete table (only "0" exists).
    expectRefused<io::IOException>(compressed(1, Bytes().u8(1).u8(1).u16(1).u16(7).s, 1, "\x01"), "c.ntx", corrupt);
    // A code length beyond 32 bits.
    expectRefused<io::IOException>(compressed(1, Bytes().u8(1).u8(33).u16(1).u16(7).s, 1, "\x01"), "c.ntx", corrupt);
    // A table cut short.
    expectRefused<io::IOException>(compressed(1, Bytes().u8(3).u8(1).s, 0, ""), "c.ntx", corrupt);
    // The decoded payload is smaller than the pixels.
    expectRefused<io::IOException>(compressed(3, table, 3, "\x04"), "c.ntx",
                                   "Image c.ntx is truncated: its 2x1 pixels need 8 bytes, the file has 6");
}

TEST(ImageReader, ShortDataOfAStreamOfUnknownSizeFailsOnRead)
{
    Tga t;
    t.pixels = std::string(11, '\0');
    UnsizedStream in(t.bytes(), "u.tga");
    lang::Ptr<ImageReader> r = new ImageReader(&in, ImageReader::TYPE_TGA);
    uint32_t out[4];
    // 2x2 at 24 bits are rows of 6 bytes with no padding. With 11 bytes the first row reads and
    // the second is 1 byte short, found only at read time since the size was unknown.
    EXPECT_THROW_MESSAGE(r->readSurface(out, 8, 2, 2, SurfaceFormat::SURFACE_A8R8G8B8, nullptr, SurfaceFormat()),
                         io::IOException, "Failed to read 6 bytes from u.tga");

    // A PNG of a million by a million pixels is refused before its pixels are allocated.
    const std::string src = libpngSources() + "/contrib/pngsuite/basn0g08.png";
    std::string png = readFile(src);
    ASSERT_GT(png.size(), 33u);
    const uint8_t huge[8] = {0x00, 0x0F, 0x42, 0x40, 0x00, 0x0F, 0x42, 0x40};
    // Width and height sit at bytes 16 to 23, inside IHDR's data.
    png.replace(16, 8, reinterpret_cast<const char*>(huge), 8);
    // Recomputes the CRC over the type and 13 data bytes, stored big-endian at 29, so only the
    // size check can refuse the file.
    const uint32_t crc = crc32Of(png.substr(12, 17));
    for (int i = 0; i < 4; ++i)
        png[size_t(29 + i)] = char(crc >> (24 - 8 * i));
    expectRefused<io::IOException>(png, "h.png", "Image h.png is too large (1000000x1000000)");

    // A text chunk that claims almost 2 GB is skipped, not allocated; the data runs out.
    std::string text = readFile(src);
    const std::string claim("\x71\x00\x00\x00tEXtComment", 15);
    // Inserted at 33, right after the 8-byte signature and the 25-byte IHDR chunk. The claimed
    // length is far beyond the data, so skipping it in 1024-byte reads runs out.
    text.insert(33, claim);
    expectRefused<io::IOException>(text, "t.png", "Failed to read 1024 bytes from t.png");
}

// Found by fuzzing: 4-bit pixels read as they are into a buffer of exactly their memory size.
TEST(ImageReader, FourBitRowsOfOddWidthFitTheirMemorySize)
{
    Bmp b;
    b.width = 1;
    b.height = 3;
    b.bpp = 4;
    b.coloursUsed = 2;
    b.palette = std::string(8, '\x7f');
    b.pixels = std::string("\x10\0\0\0\x00\0\0\0\x10\0\0\0", 12);
    io::ByteArrayInputStream in(b.bytes().data(), int(b.bytes().size()), "odd.bmp");
    lang::Ptr<ImageReader> r = open(in, "odd.bmp");
    ASSERT_EQ(SurfaceFormat::SURFACE_P4, r->format().type());
    const SurfaceFormat p4 = r->format();
    // The buffer is exactly the memory of three P4 rows of one pixel each.
    std::vector<uint8_t> out(size_t(p4.getMemoryUsage(1, 3)));
    r->readSurface(out.data(), int(p4.getMemoryUsage(1, 1)), 1, 3, p4, nullptr, SurfaceFormat());
    // Rows come out bottom-up with the nibble still in the high half. The stored padding of 3
    // bytes per row is not copied, so nothing is written past the buffer.
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0x00, 0x10}), out);
}
