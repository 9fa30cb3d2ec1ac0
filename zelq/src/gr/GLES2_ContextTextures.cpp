// The device objects of the GLES2 context that hold pixels: textures, images and palettes,
// created empty or read from image files.
#include <gr/GLES2_Context>
#include <gr/GLES2_Image>
#include <gr/GLES2_Palette>
#include <gr/GLES2_Texture>
#include <gr/GraphicsException>
#include <img/ImageReader>
#include <io/FileInputStream>
#include <lang/Format>
#include <lang/OutOfMemoryException>
#include <climits>
#include <memory>
#include <new>

namespace gr
{

namespace
{

// Level 0's bytes, as the statistics count them.
int levelBytes(SurfaceFormat format, int width, int height)
{
    const int64_t bytes = format.getMemoryUsage(width, height);
    // Clamped to INT_MAX so that very large surfaces still fit the int statistics.
    return bytes > INT_MAX ? INT_MAX : int(bytes);
}

} // namespace

lang::Ptr<Palette> GLES2_Context::createPalette(int entryCount)
{
    return new GLES2_Palette(entryCount);
}

lang::Ptr<Texture> GLES2_Context::createTexture(int width, int height, int lastLevel, SurfaceFormat format, int usage)
{
    // Statistics count the bytes of the device format, which can differ from the requested one,
    // and only for level 0; readLevels adds the other levels.
    const SurfaceFormat stored = GLES2_Texture::deviceFormat(format);
    lang::Ptr<Texture> texture = new GLES2_Texture(this, width, height, lastLevel, stored, usage);
    addStatistic(STAT_TEXTURES, 1);
    addStatistic(STAT_TEXTURE_BYTES, levelBytes(stored, width, height));
    return texture;
}

lang::Ptr<Image> GLES2_Context::createImage(int width, int height, int lastLevel, SurfaceFormat format)
{
    lang::Ptr<Texture> texture = createTexture(width, height, lastLevel, format, Texture::USAGE_STATIC);
    // An image counts in the image statistics and also, through createTexture, in the texture
    // ones.
    lang::Ptr<Image> image = new GLES2_Image(this, texture, width, height);
    addStatistic(STAT_IMAGES, 1);
    addStatistic(STAT_IMAGE_BYTES, levelBytes(texture->format(), width, height));
    return image;
}

void GLES2_Context::readLevels(img::ImageReader& reader, Texture& texture)
{
    // One buffer, level 0's size, serves every level; its pixels are all overwritten.
    const SurfaceFormat format = texture.format();
    const int64_t bytes = format.getMemoryUsage(reader.width(), reader.height());
    if (bytes > INT_MAX)
        throw GraphicsException(lang::Format("Texture is too large: {0}x{1}", reader.width(), reader.height()));
    // The nothrow allocation lets a failed allocation become lang::OutOfMemoryException.
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size_t(bytes) + 1]);
    if (!pixels)
        throw lang::OutOfMemoryException();
    for (int level = 0; level < reader.mipLevels(); ++level)
    {
        // The size is asked of the reader at each level, and the pitch is one row's bytes in the
        // texture's format.
        const int w = reader.width();
        const int h = reader.height();
        const int pitch = int(format.getMemoryUsage(w, 1));
        reader.readSurface(pixels.get(), pitch, w, h, format, nullptr, SurfaceFormat());
        texture.upload(0, 0, pixels.get(), pitch, level, w, h, format, nullptr, SurfaceFormat());
        // Level 0 was already counted by createTexture.
        if (level > 0)
            addStatistic(STAT_TEXTURE_BYTES, levelBytes(format, w, h));
    }
}

namespace
{

// The reader of a file, with the stream it reads (declared first, so destroyed last).
struct OpenImage
{
    // Initialised before reader, which takes its address.
    io::FileInputStream stream;
    lang::Ptr<img::ImageReader> reader;

    explicit OpenImage(const lang::String& fileName)
        : stream(fileName), reader(new img::ImageReader(&stream, img::ImageReader::getFileType(fileName)))
    {
        // PVRTC data the GPU cannot decode would only show garbage.
        if (reader->format().isPVRTC() && !GLES2_Texture::hasExtension("GL_IMG_texture_compression_pvrtc"))
            throw GraphicsException(lang::Format("Can't load {0}: {1} textures need GL_IMG_texture_compression_pvrtc, "
                                                 "which the GPU lacks",
                                                 fileName, reader->format().toString()));
    }
};

} // namespace

lang::Ptr<Texture> GLES2_Context::loadTexture(const lang::String& fileName)
{
    // If the PVRTC check throws, the stream closes as the members unwind.
    OpenImage file(fileName);
    img::ImageReader& reader = *file.reader;
    // lastLevel is the last mip index: a file with 1 level gives 0, and one with 9 gives 8.
    lang::Ptr<Texture> texture =
        createTexture(reader.width(), reader.height(), reader.mipLevels() - 1, reader.format(), Texture::USAGE_LOADED);
    texture->setName(fileName);
    readLevels(reader, *texture);
    return texture;
}

lang::Ptr<Image> GLES2_Context::loadImage(const lang::String& fileName)
{
    OpenImage file(fileName);
    img::ImageReader& reader = *file.reader;
    lang::Ptr<Image> image = createImage(reader.width(), reader.height(), reader.mipLevels() - 1, reader.format());
    // The file name goes on the image's texture.
    image->texture()->setName(fileName);
    readLevels(reader, *image->texture());
    return image;
}

} // gr
