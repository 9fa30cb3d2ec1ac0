// The 2D drawing of the GLES2 context: lines, rectangles and images go through the sprite
// batcher, with the built-in 2D shaders.
#include <gr/GLES2_Context>
#include <io/PathName>

namespace gr
{

namespace
{

const char* const SHADER_2D_NAMES[GLES2_Context::SHADER_2D_COUNT] = {"2d-vertexcolor", "2d-vertexcolor-alpha",
                                                                     "2d-sprite", "2d-sprite-alpha"};

} // namespace

// Creates each built-in shader on first use from m_shaderPath and keeps it in its slot; the
// destructor drops the slots.
Shader* GLES2_Context::builtInShader(Shader2D which)
{
    lang::Ptr<Shader>& slot = m_shader2D[which];
    if (!slot)
        slot = createShader(lang::String(io::PathName(m_shaderPath, lang::String(SHADER_2D_NAMES[which])).toString()),
                            0);
    return slot;
}

void GLES2_Context::drawLine(uint32_t colour, int x0, int y0, int x1, int y1, int width)
{
    // Drawing only queues work in the batcher; GL sees it at the next flush.
    m_batcher.drawLine(colour, x0, y0, x1, y1, width);
}

void GLES2_Context::fillRect(uint32_t colour, int x, int y, int w, int h)
{
    m_batcher.fillRect(colour, x, y, w, h);
}

void GLES2_Context::drawImage(Image* image, Texture* texture, bool textureHasAlpha, const float* uv, float x, float y,
                              float w, float h)
{
    m_batcher.drawImage(image, texture, textureHasAlpha, uv, x, y, w, h);
}

void GLES2_Context::discardBatch()
{
    m_batcher.discard();
}

void GLES2_Context::flushBatchUsing(const Image* image)
{
    // Flushes only when the open batch draws this image, so an image's destructor never leaves a
    // batch pointing at it; other batches are kept.
    if (image && m_batcher.batchImage() == image)
        m_batcher.flush();
}

} // gr
