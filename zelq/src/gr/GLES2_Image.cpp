#include <gr/GLES2_Context>
#include <gr/GLES2_Image>

namespace gr
{

GLES2_Image::GLES2_Image(GLES2_Context* context, Texture* texture, int width, int height)
    : m_context(context), m_texture(texture), m_width(width), m_height(height)
{
}

GLES2_Image::~GLES2_Image()
{
    m_context->flushBatchUsing(this);
}

void GLES2_Image::drawImageRect(int srcX, int srcY, float x, float y, float w, float h, int srcW, int srcH)
{
    const float texW = float(m_texture->width());
    const float texH = float(m_texture->height());
    const float left = float(srcX) / texW;
    const float top = float(srcY) / texH;
    const float right = float(srcX + srcW) / texW;
    const float bottom = float(srcY + srcH) / texH;
    const float uv[8] = {left, top, right, top, left, bottom, right, bottom};
    drawImageQuad(uv, x, y, w, h);
}

void GLES2_Image::drawImageQuad(const float* uv, float x, float y, float w, float h)
{
    m_context->drawImage(this, m_texture, m_texture->format().hasAlpha(), uv, x, y, w, h);
}

void GLES2_Image::upload(int x, int y, const void* data, int pitch, int level, int w, int h, SurfaceFormat format,
                         const void* palette, SurfaceFormat paletteFormat)
{
    m_texture->upload(x, y, data, pitch, level, w, h, format, palette, paletteFormat);
}

} // gr
