/*
 * GLES2_Image is a drawable view of one texture. It turns source rectangles given in texels into
 * UV coordinates and hands the quads to its context's sprite batcher, and its destructor flushes
 * any batch still drawing it. The texture's size and alpha are read once, at construction.
 */
#include <gr/GLES2_Context>
#include <gr/GLES2_Image>

namespace gr
{

GLES2_Image::GLES2_Image(GLES2_Context* context, Texture* texture, int width, int height)
    : m_context(context), m_texture(texture), m_width(width), m_height(height),
      m_textureWidth(float(texture->width())), m_textureHeight(float(texture->height())),
      m_textureHasAlpha(texture->format().hasAlpha())
{
}

GLES2_Image::~GLES2_Image()
{
    m_context->flushBatchUsing(this);
}

void GLES2_Image::drawImageRect(int srcX, int srcY, float x, float y, float w, float h, int srcW, int srcH)
{
    // For example, srcX 64 and srcW 64 on a 256-wide texture give left 0.25 and right 0.5.
    const float left = float(srcX) / m_textureWidth;
    const float top = float(srcY) / m_textureHeight;
    const float right = float(srcX + srcW) / m_textureWidth;
    const float bottom = float(srcY + srcH) / m_textureHeight;
    const float uv[8] = {left, top, right, top, left, bottom, right, bottom};
    drawImageQuad(uv, x, y, w, h);
}

void GLES2_Image::drawImageQuad(const float* uv, float x, float y, float w, float h)
{
    m_context->drawImage(this, m_texture, m_textureHasAlpha, uv, x, y, w, h);
}

void GLES2_Image::upload(int x, int y, const void* data, int pitch, int level, int w, int h, SurfaceFormat format,
                         const void* palette, SurfaceFormat paletteFormat)
{
    m_texture->upload(x, y, data, pitch, level, w, h, format, palette, paletteFormat);
}

} // gr
