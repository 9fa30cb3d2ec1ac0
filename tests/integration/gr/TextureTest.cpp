// Textures, images and palettes of the GLES2 context on Mesa: device formats, GL parameters,
// files loaded into textures and drawn back, the software ETC1 path, refused PVRTC, and
// uploads replayed after the context was released.
#include "GrTestSupport.h"
#include <gr/GLES2_Image>
#include <gr/GraphicsException>
#include <io/IOException>
#include <sys/wait.h>
#include <unistd.h>

using gr::SurfaceFormat;
using gr::Texture;
using namespace grtest;
using namespace imgtest;

namespace
{

// Binds the texture's GL name on the current unit to query it, then binds back the name
// GLES2_State records for unit 0, so the state cache and GL agree again afterwards.
GLint texParameter(gr::Texture* texture, GLenum name)
{
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, static_cast<gr::GLES2_Texture*>(texture)->textureName());
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    glBindTexture(GL_TEXTURE_2D, gr::GLES2_State::sm_current.boundTexture[0]);
    return v;
}

// The next surface of a reader as A8R8G8B8.
Pixels nextLevel(img::ImageReader& reader)
{
    // The size is taken from the reader before the read, so it is that of the surface about to be
    // read; each call advances the reader by one surface, so calls in a row walk the mip levels in
    // order.
    Pixels p;
    p.width = reader.width();
    p.height = reader.height();
    p.argb.resize(size_t(p.width * p.height));
    // A pitch of width * 4 bytes packs each pixel into one uint32_t of argb; no palette is passed,
    // and an empty SurfaceFormat goes with it.
    reader.readSurface(p.argb.data(), p.width * 4, p.width, p.height, SurfaceFormat::SURFACE_A8R8G8B8, nullptr,
                       SurfaceFormat());
    return p;
}

// A picture with transparency, 37x23, its files made by ImageMagick and zelq-texconv.
class TextureFiles : public GLTest
{
protected:
    TempDir dir;
    // Built from dir, which works only because dir is declared first and members are initialised
    // in declaration order.
    std::string picture = dir / "picture.png";

    void SetUp() override
    {
        GLTest::SetUp();
        // The fixed seed gives the same plasma on every run; the white-to-black gradient,
        // composited as opacity, makes alpha fall from the top row to the bottom. The odd size
        // makes mip levels halve unevenly.
        ASSERT_EQ(0, run("convert -seed 5 -size 37x23 plasma:orange-teal \\( -size 37x23 gradient:white-black \\) "
                         "-alpha off -compose CopyOpacity -composite -depth 8 '" + picture + "'"));
    }

    // Runs command with the path of a new file `name` appended (after prefix, such as "BMP3:").
    std::string make(const std::string& command, const std::string& name, const std::string& prefix = "")
    {
        const std::string path = dir / name;
        std::string out;
        // Output, with stderr folded in, is shown only on failure; EXPECT rather than ASSERT lets
        // the path come back even then, so a caller fails later on the missing file.
        EXPECT_EQ(0, run(command + " '" + prefix + path + "' 2>&1", &out)) << command << ": " << out;
        return path;
    }
    std::string texconv(const std::string& args, const std::string& name)
    {
        // The converter's arguments come before the source picture, and make appends the output
        // path last.
        return make(kTexconv + " " + args + " '" + picture + "'", name);
    }
    std::string magick(const std::string& args, const std::string& name, const std::string& prefix = "")
    {
        return make("convert '" + picture + "' " + args, name, prefix);
    }
};

} // namespace

TEST_F(GLTest, TexturesKeepTheDeviceFormatAndCountTheirBytes)
{
    // Each pair is a requested format and the device format the texture reports: A8R8G8B8 is kept
    // as A8B8G8R8, and the palette formats P8 and P4 are expanded to it.
    const std::pair<SurfaceFormat::SurfaceFormatType, const char*> cases[] = {
        {SurfaceFormat::SURFACE_A8R8G8B8, "A8B8G8R8"}, {SurfaceFormat::SURFACE_R8G8B8, "B8G8R8"},
        {SurfaceFormat::SURFACE_P8, "A8B8G8R8"},       {SurfaceFormat::SURFACE_P4, "A8B8G8R8"},
        {SurfaceFormat::SURFACE_R5G6B5, "R5G6B5"},     {SurfaceFormat::SURFACE_R4G4B4A4, "R4G4B4A4"},
        {SurfaceFormat::SURFACE_L8, "L8"},             {SurfaceFormat::SURFACE_A8L8, "A8L8"},
        {SurfaceFormat::SURFACE_ETC1_RGB_4BPP, "ETC1_RGB_4BPP"},
        // No GL upload format: converted instead of left undrawable.
        {SurfaceFormat::SURFACE_X8R8G8B8, "A8B8G8R8"}, {SurfaceFormat::SURFACE_R5G5B5, "A8B8G8R8"},
        {SurfaceFormat::SURFACE_A16B16G16R16F, "A8B8G8R8"},
    };
    // Each texture here is a temporary, gone at the end of its statement; only its format string
    // is checked.
    for (const auto& c : cases)
        EXPECT_STREQ(c.second, context->createTexture(8, 8, 0, c.first, Texture::USAGE_STATIC)->format().toString())
            << SurfaceFormat(c.first).toString();

    const int textures = context->statistic(gr::Context::STAT_TEXTURES);
    const int textureBytes = context->statistic(gr::Context::STAT_TEXTURE_BYTES);
    // A 64x32 R5G6B5 texture with levels 0..6; the expected rise in bytes is 64 * 32 * 2 = 4096.
    lang::Ptr<Texture> t = context->createTexture(64, 32, 6, SurfaceFormat::SURFACE_R5G6B5, Texture::USAGE_STATIC);
    EXPECT_EQ(textures + 1, context->statistic(gr::Context::STAT_TEXTURES));
    EXPECT_EQ(textureBytes + 64 * 32 * 2, context->statistic(gr::Context::STAT_TEXTURE_BYTES));
    lang::Ptr<gr::Image> image = context->createImage(30, 20, 0, SurfaceFormat::SURFACE_R8G8B8);
    // The context is made fresh in SetUp, so the image counts are exact: one image of 30 * 20 * 3
    // = 1800 bytes.
    EXPECT_EQ(1, context->statistic(gr::Context::STAT_IMAGES));
    EXPECT_EQ(30 * 20 * 3, context->statistic(gr::Context::STAT_IMAGE_BYTES));
    // The image made a texture of its own, so textures rose by two in all.
    EXPECT_EQ(textures + 2, context->statistic(gr::Context::STAT_TEXTURES));
    EXPECT_EQ(30, image->width());
    EXPECT_STREQ("B8G8R8", image->format().toString());
    EXPECT_EQ(gr::ContextObject::OBJECT_IMAGE, image->objectType());
    EXPECT_EQ(gr::ContextObject::OBJECT_TEXTURE, image->texture()->objectType());
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(GLTest, WrapAndFilterFollowSizeAndLevels)
{
    struct Case
    {
        int w, h, lastLevel;
        GLint wrap, minFilter;
    };
    // Power-of-two sizes repeat and other sizes clamp; the mipmap filter appears only for a full
    // chain: 128x64 needs lastLevel log2(128) = 7, so 6 falls back to GL_LINEAR, while 1x1 is
    // already a full chain at lastLevel 0.
    const Case cases[] = {
        {100, 50, 0, GL_CLAMP_TO_EDGE, GL_LINEAR},
        {128, 64, 0, GL_REPEAT, GL_LINEAR},
        {128, 64, 7, GL_REPEAT, GL_LINEAR_MIPMAP_NEAREST},
        {128, 64, 6, GL_REPEAT, GL_LINEAR},
        {1, 1, 0, GL_REPEAT, GL_LINEAR_MIPMAP_NEAREST},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " levels 0.." + std::to_string(c.lastLevel));
        lang::Ptr<Texture> t = context->createTexture(c.w, c.h, c.lastLevel, SurfaceFormat::SURFACE_A8R8G8B8, 0);
        EXPECT_EQ(c.wrap, texParameter(t, GL_TEXTURE_WRAP_S));
        EXPECT_EQ(c.wrap, texParameter(t, GL_TEXTURE_WRAP_T));
        EXPECT_EQ(c.minFilter, texParameter(t, GL_TEXTURE_MIN_FILTER));
        EXPECT_EQ(GL_LINEAR, texParameter(t, GL_TEXTURE_MAG_FILTER));
    }
    // Render targets clamp whatever their size.
    lang::Ptr<Texture> target = context->createTexture(64, 64, 0, SurfaceFormat::SURFACE_A8R8G8B8,
                                                       Texture::USAGE_RENDERTARGET);
    EXPECT_EQ(GL_CLAMP_TO_EDGE, texParameter(target, GL_TEXTURE_WRAP_S));
    // A render target also gets a framebuffer object of its own.
    EXPECT_NE(0u, static_cast<gr::GLES2_Texture*>(target.ptr())->framebuffer());

    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    const std::string m = std::to_string(max);
    // One texel past GL_MAX_TEXTURE_SIZE is refused, and the message gives the limit in both
    // directions.
    EXPECT_THROW_MESSAGE(context->createTexture(max + 1, 4, 0, SurfaceFormat::SURFACE_A8R8G8B8, 0),
                         gr::GraphicsException,
                         "Texture is too large: " + std::to_string(max + 1) + "x4, maximum supported size: " + m + "x" + m);
}

TEST_F(GLTest, UploadsWithPaddedRowsAndPalettes)
{
    // A 3x2 R8G8B8 upload whose rows are 12 bytes apart.
    lang::Ptr<Texture> t = context->createTexture(3, 2, 0, SurfaceFormat::SURFACE_B8G8R8, 0);
    // Row 0 is 9 bytes of pixels followed by three 0xEE bytes of padding that must not be read;
    // row 1 starts at byte 12, and its last three bytes are zero.
    const uint8_t rows[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    t->upload(0, 0, rows, 12, 0, 3, 2, t->format(), nullptr, SurfaceFormat());
    // Bytes 1, 2, 3 show as 0xFF010203: the first byte of a B8G8R8 pixel is red, and alpha reads
    // as opaque.
    EXPECT_EQ((std::vector<uint32_t>{0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C, 0xFF0D0E0F, 0xFF101112}),
              drawn(t).argb);

    lang::Ptr<gr::Palette> palette = context->createPalette(4);
    EXPECT_EQ(4, palette->entryCount());
    EXPECT_EQ(gr::ContextObject::OBJECT_PALETTE, palette->objectType());
    const uint16_t entries[2] = {0xF800, 0x07E0};
    // Entries 1 and 2 get pure R5G6B5 red and green; entries 0 and 3 are never set.
    palette->setEntries(1, entries, SurfaceFormat::SURFACE_R5G6B5, 2);
    uint32_t argb[4];
    palette->getEntries(0, argb, SurfaceFormat::SURFACE_A8R8G8B8, 4);
    // Widening shifts each channel up without filling the low bits: 5-bit 0x1F gives 0xF8 and
    // 6-bit 0x3F gives 0xFC; unset entries read as 0, alpha included.
    EXPECT_EQ((std::vector<uint32_t>{0, 0xFFF80000, 0xFF00FC00, 0}), std::vector<uint32_t>(argb, argb + 4));
    uint8_t rgb[3];
    palette->getEntries(2, rgb, SurfaceFormat::SURFACE_R8G8B8, 1);
    EXPECT_EQ((std::vector<uint8_t>{0, 0xFC, 0}), std::vector<uint8_t>(rgb, rgb + 3));
    // Two entries from index 3 would need entries 3 and 4, but a palette of 4 ends at 3.
    EXPECT_THROW_MESSAGE(palette->setEntries(3, entries, SurfaceFormat::SURFACE_R5G6B5, 2), gr::GraphicsException,
                         "Palette entries 3 to 4 are outside the palette of 4 entries");
    // A negative start index is refused as well.
    EXPECT_THROW(palette->getEntries(-1, argb, SurfaceFormat::SURFACE_A8R8G8B8, 1), gr::GraphicsException);
}

// Files of every kind, loaded into textures and drawn: the pixels the reader gives, at the
// precision of the texture's format.
TEST_F(TextureFiles, LoadedTexturesShowTheFilesPixels)
{
    // The expected format follows from the file's pixels: greys keep L8 and A8L8, while palettes
    // and the 5-bit BMP come out as A8B8G8R8, as in the device-format test.
    const struct
    {
        std::string path;
        const char* format; // of the texture
        // A full mip chain of 37x23 has six levels: 37x23, 18x11, 9x5, 4x2, 2x1 and 1x1.
        int levels;
    } files[] = {
        {picture, "A8B8G8R8", 1},
        {magick("-colors 50 -type PaletteAlpha", "palette.png"), "A8B8G8R8", 1},
        {magick("-type Grayscale -alpha off", "grey.png"), "L8", 1},
        {magick("-type GrayscaleAlpha", "grey-alpha.png"), "A8L8", 1},
        {magick("-alpha off -type TrueColor", "rgb.bmp", "BMP3:"), "B8G8R8", 1},
        {magick("-alpha off -type TrueColor -define bmp:subtype=RGB555", "555.bmp"), "A8B8G8R8", 1},
        {magick("-type TrueColorAlpha -compress RLE -orient TopLeft", "rle.tga"), "A8B8G8R8", 1},
        {texconv("-f R5G6B5 -c", "565.ntx"), "R5G6B5", 1},
        {texconv("-p 20 -f R4G4B4A4", "palette.ntx"), "A8B8G8R8", 1},
        {texconv("-m -f A8R8G8B8", "mips.ntx"), "A8B8G8R8", 6},
        {texconv("-m -f R4G4B4A4", "mips.pvr"), "R4G4B4A4", 6},
        {texconv("-m -f L8", "mips-l8.pvr"), "L8", 6},
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.path);
        // Taken inside the loop, after the previous texture was freed at the end of its iteration,
        // so the difference counts this texture alone.
        const int before = context->statistic(gr::Context::STAT_TEXTURE_BYTES);
        lang::Ptr<Texture> t = context->loadTexture(f.path.c_str());
        EXPECT_STREQ(f.format, t->format().toString());
        EXPECT_EQ(f.path, t->name().c_str());
        io::FileInputStream in(f.path.c_str());
        // A second decode of the same file, independent of the texture, gives the expected pixels
        // level by level.
        lang::Ptr<img::ImageReader> reader = new img::ImageReader(&in, img::ImageReader::getFileType(f.path.c_str()));
        ASSERT_EQ(f.levels, reader->mipLevels());
        int64_t bytes = 0;
        for (int level = 0; level < f.levels; ++level)
        {
            const Pixels want = nextLevel(*reader);
            // drawn renders exactly this level at its own size; the comparison keeps only the top
            // bits of each channel the format holds.
            EXPECT_TRUE(sameInFormat(want, drawn(t, level), t->format())) << "level " << level;
            // The byte statistic must grow by the sum of every level's size in the texture's
            // format.
            bytes += t->format().getMemoryUsage(want.width, want.height);
        }
        EXPECT_EQ(before + bytes, context->statistic(gr::Context::STAT_TEXTURE_BYTES));
    }
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(TextureFiles, LoadedImagesAndBrokenFiles)
{
    // Written as A8R8G8B8, the image's texture reports A8B8G8R8 and 37 * 23 * 4 = 3404 bytes.
    const std::string path = texconv("-f A8R8G8B8", "image.ntx");
    lang::Ptr<gr::Image> image = context->loadImage(path.c_str());
    EXPECT_EQ(37, image->width());
    EXPECT_EQ(23, image->height());
    EXPECT_STREQ("A8B8G8R8", image->format().toString());
    EXPECT_EQ(path, image->texture()->name().c_str());
    EXPECT_EQ(1, context->statistic(gr::Context::STAT_IMAGES));
    EXPECT_EQ(37 * 23 * 4, context->statistic(gr::Context::STAT_IMAGE_BYTES));
    EXPECT_TRUE(sameInFormat(decodeFile(path), drawn(image->texture()), image->format()));
    // Uploads through the image reach its texture.
    const uint32_t red = 0xFF0000FF; // A8B8G8R8 bytes R, G, B, A
    image->upload(0, 0, &red, 4, 0, 1, 1, image->format(), nullptr, SurfaceFormat());
    // The 1x1 upload at (0, 0) shows as the top-left pixel of the drawn texture, opaque pure red.
    EXPECT_EQ(0xFFFF0000u, drawn(image->texture()).argb[0]);

    // Reader errors come out of loadTexture; a missing file fails to open.
    std::string bytes = readFile(path);
    // Dropping the last five bytes leaves 3399 of the 3404 pixel bytes the header asks for, hence
    // the message below.
    bytes.resize(bytes.size() - 5);
    writeFile(dir / "cut.ntx", bytes);
    EXPECT_THROW_MESSAGE(context->loadTexture((dir / "cut.ntx").c_str()), io::IOException,
                         "Image " + (dir / "cut.ntx") + " is truncated: its 37x23 pixels need 3404 bytes, the file has 3399");
    EXPECT_THROW(context->loadImage((dir / "none.png").c_str()), io::IOException);
    // No picture.jpg was ever made; errno 2 is ENOENT.
    EXPECT_THROW_MESSAGE(context->loadTexture((dir / "picture.jpg").c_str()), io::IOException,
                         "Failed to open " + (dir / "picture.jpg") + " with errno 2");
}

TEST_F(TextureFiles, Etc1IsUploadedCompressedWhereTheGpuHasIt)
{
    // Mesa offers ETC1 by default here; the next test hides it to reach the software path.
    ASSERT_TRUE(gr::GLES2_Texture::hasExtension("GL_OES_compressed_ETC1_RGB8_texture"));
    const std::string path = texconv("-m -f ETC1_RGB_4BPP", "etc1.pvr");
    lang::Ptr<Texture> t = context->loadTexture(path.c_str());
    EXPECT_STREQ("ETC1_RGB_4BPP", t->format().toString());
    // Mesa's decode of every level equals the software decode.
    io::FileInputStream in(path.c_str());
    lang::Ptr<img::ImageReader> reader = new img::ImageReader(&in, img::ImageReader::TYPE_PVR);
    // Exact equality, not format precision: Mesa's decode of each level must match the reader's
    // bit for bit.
    for (int level = 0; level < reader->mipLevels(); ++level)
        EXPECT_TRUE(samePixels(nextLevel(*reader), drawn(t, level))) << "level " << level;
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// The GPU without ETC1 support: Mesa is told to hide the extension, which it reads once per
// process, so the test runs itself again in a child process with the override set.
TEST_F(TextureFiles, Etc1IsDecodedInSoftwareWhereTheGpuLacksIt)
{
    const char* override = std::getenv("MESA_EXTENSION_OVERRIDE");
    if (!override || std::string(override) != "-GL_OES_compressed_ETC1_RGB8_texture")
    {
        // /proc/<pid>/exe names this very test binary, so the child runs the same build with only
        // this test selected.
        const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
        std::string out;
        const int status = run("MESA_EXTENSION_OVERRIDE=-GL_OES_compressed_ETC1_RGB8_texture '" + self +
                                   "' --gtest_filter=TextureFiles.Etc1IsDecodedInSoftwareWhereTheGpuLacksIt 2>&1",
                               &out);
        EXPECT_EQ(0, status) << out;
        // An exit status of 0 would also follow from a filter that matched nothing, so the child's
        // output must report that one test passed.
        EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;
        return;
    }
    // In the child the extension must be hidden, or the software path would not be taken.
    ASSERT_FALSE(gr::GLES2_Texture::hasExtension("GL_OES_compressed_ETC1_RGB8_texture"));
    const std::string path = texconv("-m -f ETC1_RGB_4BPP", "etc1.pvr");
    lang::Ptr<Texture> t = context->loadTexture(path.c_str());
    // Without the extension the blocks are decoded on the CPU and uploaded as R5G6B5.
    EXPECT_STREQ("R5G6B5", t->format().toString());
    io::FileInputStream in(path.c_str());
    lang::Ptr<img::ImageReader> reader = new img::ImageReader(&in, img::ImageReader::TYPE_PVR);
    // Compared at 5, 6 and 5 bits a channel, since the R5G6B5 texture cannot hold the reader's
    // 8-bit output exactly.
    for (int level = 0; level < reader->mipLevels(); ++level)
        EXPECT_TRUE(sameInFormat(nextLevel(*reader), drawn(t, level), t->format())) << "level " << level;
    // The picture, not an empty texture.
    const Pixels shown = drawn(t);
    EXPECT_NE(shown.argb.front(), shown.argb.back());
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(TextureFiles, PvrtcIsRefusedWhereTheGpuLacksIt)
{
    ASSERT_FALSE(gr::GLES2_Texture::hasExtension("GL_IMG_texture_compression_pvrtc"));
    // Only the first 52 bytes of a real PVR file are kept and then patched; its own pixel data is
    // dropped.
    std::string pvr = readFile(texconv("-f A8R8G8B8", "p.pvr")).substr(0, 52);
    pvr[16] = 25; // RGBA PVRTC, 4 bits per pixel: 37x23 takes 37 * 23 / 2 bytes
    pvr[17] = char(0x80);
    // In integer arithmetic 37 * 23 / 2 is 425 bytes of payload.
    pvr += std::string(37 * 23 / 2, '\x55');
    writeFile(dir / "p.pvr", pvr);
    const int textures = context->statistic(gr::Context::STAT_TEXTURES);
    EXPECT_THROW_MESSAGE(context->loadTexture((dir / "p.pvr").c_str()), gr::GraphicsException,
                         "Can't load " + (dir / "p.pvr") +
                             ": RGBA_PVRTC_GL_4BPP textures need GL_IMG_texture_compression_pvrtc, which the GPU lacks");
    // loadImage goes through the same load and fails the same way.
    EXPECT_THROW(context->loadImage((dir / "p.pvr").c_str()), gr::GraphicsException);
    EXPECT_THROW_MESSAGE(context->createTexture(8, 8, 0, SurfaceFormat::SURFACE_RGB_PVRTC_GL_2BPP, 0),
                         gr::GraphicsException,
                         "Can't create a RGB_PVRTC_GL_2BPP texture: the GPU has no GL_IMG_texture_compression_pvrtc");
    // None of the three failures left a texture counted.
    EXPECT_EQ(textures, context->statistic(gr::Context::STAT_TEXTURES));
}

TEST_F(TextureFiles, UploadsAreReplayedAfterTheContextWasReleased)
{
    const std::string path = texconv("-m -f A8R8G8B8", "mips.ntx");
    lang::Ptr<Texture> plain = context->loadTexture(path.c_str());
    // With restoring off, no uploads are recorded.
    EXPECT_EQ(0, static_cast<gr::GLES2_Texture*>(plain.ptr())->recordedUploads());

    context->setRestoreResources(true);
    lang::Ptr<Texture> kept = context->loadTexture(path.c_str());
    // With restoring on, the upload of each of the six levels is recorded.
    EXPECT_EQ(6, static_cast<gr::GLES2_Texture*>(kept.ptr())->recordedUploads());
    const Pixels level0 = drawn(kept, 0);
    const Pixels level2 = drawn(kept, 2);
    // Releasing the context drops the GL texture, shown by its name going to 0; resuming makes a
    // new one and replays the recorded uploads into it.
    context->releaseContext();
    EXPECT_EQ(0u, static_cast<gr::GLES2_Texture*>(kept.ptr())->textureName());
    context->resumeContext();
    ASSERT_NE(0u, static_cast<gr::GLES2_Texture*>(kept.ptr())->textureName());
    // Levels 0 and 2 drawn after the replay must match what was drawn before the release.
    EXPECT_TRUE(samePixels(level0, drawn(kept, 0)));
    EXPECT_TRUE(samePixels(level2, drawn(kept, 2)));
    // The replay adds nothing to the recordings.
    EXPECT_EQ(6, static_cast<gr::GLES2_Texture*>(kept.ptr())->recordedUploads());
    context->setRestoreResources(false);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// An image drawn through the context's 2D drawing, into an 8-bit render target and read back
// with glReadPixels: the file's pixels, one for one; and its sprite counted.
TEST_F(TextureFiles, ImagesDrawnIn2DShowTheFilesPixels)
{
    // The 2D drawing loads its shaders from this directory.
    context->setShaderPath(ZELQ_SOURCE_DIR "/data/shaders/");
    // Opaque, so each pixel read back can be compared with its alpha forced to 0xFF.
    const std::string path = magick("-alpha off -type TrueColor", "opaque.png");
    lang::Ptr<gr::Image> image = context->loadImage(path.c_str());
    ASSERT_STREQ("B8G8R8", image->format().toString());
    // An 8-bit A8R8G8B8 target of 64x64, read back directly with glReadPixels.
    lang::Ptr<Texture> target =
        context->createTexture(64, 64, 0, SurfaceFormat::SURFACE_A8R8G8B8, Texture::USAGE_RENDERTARGET_UNROTATED);
    context->setRenderTarget(target);
    context->clear(0xFF000000, true, true, false);
    const int sprites = context->statistic(gr::Context::STAT_SPRITES);
    // The whole picture at (10, 20), and its top-left 8x4 pixels again at (50, 2).
    image->drawImageRect(0, 0, 10.f, 20.f, 37.f, 23.f, 37, 23);
    image->drawImageRect(0, 0, 50.f, 2.f, 8.f, 4.f, 8, 4);
    // Sprites are batched; flushing draws them before the read-back.
    context->flushBatch();
    EXPECT_EQ(sprites + 2, context->statistic(gr::Context::STAT_SPRITES));

    std::vector<uint8_t> rgba(64 * 64 * 4);
    // Read while the target is still bound; only then is the default target put back.
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    context->setRenderTarget(nullptr);
    // glReadPixels gives the bottom row first, so logical row y sits at stored row 63 - y.
    const auto shown = [&](int x, int y) { // 0xFFRRGGBB at logical (x, y)
        const uint8_t* p = &rgba[(size_t(63 - y) * 64 + size_t(x)) * 4];
        return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    const Pixels file = decodeFile(path);
    Pixels drawnPicture, corner, wantCorner;
    drawnPicture.width = 37;
    drawnPicture.height = 23;
    corner.width = wantCorner.width = 8;
    corner.height = wantCorner.height = 4;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            drawnPicture.argb.push_back(shown(10 + x, 20 + y));
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            corner.argb.push_back(shown(50 + x, 2 + y));
            // The expected corner comes from the file's own rows, which are 37 pixels wide.
            wantCorner.argb.push_back(file.argb[size_t(y * 37 + x)]);
        }
    }
    EXPECT_TRUE(samePixels(file, drawnPicture));
    EXPECT_TRUE(samePixels(wantCorner, corner));
    // The picture covers x 10..46 and y 20..42, so (9, 20) just left of it and (47, 43) just past
    // its bottom-right corner keep the cleared black.
    EXPECT_EQ(0xFF000000u, shown(9, 20));
    EXPECT_EQ(0xFF000000u, shown(47, 43));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}
