// Helpers of the image tests: decoding files through the reader, ImageMagick's decode of the
// same files, and the PNG test images that ship in libpng's source package.
#ifndef TESTS_IMG_IMGTESTSUPPORT_H
#define TESTS_IMG_IMGTESTSUPPORT_H

#include "../io/IoTestSupport.h"
#include <gr/SurfaceFormat>
#include <img/ImageReader>
#include <io/ByteArrayInputStream>
#include <io/FileInputStream>
#include <glob.h>
#include <zlib.h>
#include <cstdint>
#include <memory>
#include <sstream>

namespace imgtest
{

// Pixels as packed 0xAARRGGBB, row by row.
struct Pixels
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

// The first surface of a stream as A8R8G8B8; name gives the file type.
inline Pixels decodeStream(io::InputStream& in, const std::string& name)
{
    lang::Ptr<img::ImageReader> reader = new img::ImageReader(&in, img::ImageReader::getFileType(name.c_str()));
    Pixels p;
    p.width = reader->width();
    p.height = reader->height();
    p.argb.resize(size_t(p.width) * size_t(p.height));
    reader->readSurface(p.argb.data(), p.width * 4, p.width, p.height, gr::SurfaceFormat::SURFACE_A8R8G8B8, nullptr,
                        gr::SurfaceFormat());
    return p;
}

inline Pixels decodeFile(const std::string& path)
{
    io::FileInputStream in(path.c_str());
    return decodeStream(in, path);
}

// From bytes in memory; name gives the file type and the stream name.
inline Pixels decodeBytes(const std::string& bytes, const std::string& name)
{
    io::ByteArrayInputStream in(bytes.data(), int(bytes.size()), name.c_str());
    return decodeStream(in, name);
}

// ImageMagick's decode of a file as 8-bit RGBA; false when convert refuses the file.
// The stored values are wanted, so a picture tagged as linear is not turned into sRGB on
// output (-set colorspace); 16-bit samples are taken as they are and rounded here
// (v + 128) / 257, because ImageMagick's own 8-bit output truncates instead; and rows are put
// in the order the file's orientation says (-auto-orient), which ImageMagick only records.
inline bool magickDecode(const std::string& path, Pixels* out)
{
    std::string size;
    if (run("identify -format '%w %h' '" + path + "[0]' 2>/dev/null", &size) != 0)
        return false;
    std::istringstream(size) >> out->width >> out->height;
    std::string rgba;
    if (run("convert '" + path + "[0]' -auto-orient -set colorspace sRGB -depth 16 -endian LSB rgba:- 2>/dev/null", &rgba) != 0)
        return false;
    if (rgba.size() != size_t(out->width) * size_t(out->height) * 8)
        return false;
    out->argb.resize(rgba.size() / 8);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(rgba.data());
    for (size_t i = 0; i < out->argb.size(); ++i, p += 8)
    {
        uint32_t c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = ((uint32_t(p[2 * k]) | uint32_t(p[2 * k + 1]) << 8) + 128) / 257;
        out->argb[i] = c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
    }
    return true;
}

// Compares two pictures; the message names the first differing pixel.
inline testing::AssertionResult samePixels(const Pixels& expected, const Pixels& actual)
{
    if (expected.width != actual.width || expected.height != actual.height)
        return testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                           << expected.width << "x" << expected.height;
    for (size_t i = 0; i < expected.argb.size(); ++i)
    {
        if (expected.argb[i] != actual.argb[i])
        {
            char text[128];
            std::snprintf(text, sizeof(text), "pixel (%d, %d) is %08X, expected %08X", int(i % size_t(expected.width)),
                          int(i / size_t(expected.width)), actual.argb[i], expected.argb[i]);
            return testing::AssertionFailure() << text;
        }
    }
    return testing::AssertionSuccess();
}

// Paths matching a shell pattern, sorted.
inline std::vector<std::string> globFiles(const std::string& pattern)
{
    std::vector<std::string> files;
    glob_t g;
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
    {
        for (size_t i = 0; i < g.gl_pathc; ++i)
            files.push_back(g.gl_pathv[i]);
    }
    globfree(&g);
    return files;
}

// libpng's source tarball (fetched by scripts/setup.sh), unpacked once per test program:
// contrib/pngsuite and contrib/testpngs below the returned directory.
inline const std::string& libpngSources()
{
    static std::unique_ptr<TempDir> dir;
    static std::string root;
    if (!dir)
    {
        dir.reset(new TempDir);
        const std::vector<std::string> tarballs =
            globFiles(std::string(ZELQ_SOURCE_DIR) + "/third_party/cache/src/libpng1.6_*.orig.tar.gz");
        if (tarballs.empty())
            ADD_FAILURE() << "libpng's source package is missing: run scripts/setup.sh";
        else if (run("tar -xzf '" + tarballs.back() + "' -C '" + dir->path() +
                     "' --strip-components=1 --wildcards '*/contrib/pngsuite/*' '*/contrib/testpngs/*'") != 0)
            ADD_FAILURE() << "unpacking " << tarballs.back() << " failed";
        root = dir->path();
    }
    return root;
}

inline std::string baseName(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// The CRC of a PNG chunk (its type and data).
inline uint32_t crc32Of(const std::string& bytes)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

const std::string kTexconv = std::string(ZELQ_BINARY_DIR) + "/zelq-texconv";

} // namespace imgtest

#endif
