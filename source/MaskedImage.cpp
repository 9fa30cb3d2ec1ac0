/*
 * Collects textured, mask-shaped quads into three parallel vertex arrays and draws them with one
 * shader. add places each sprite's rectangle with the context's current 2D draw state and converts
 * its corners to normalized device coordinates. It drops quads that lie wholly past one screen
 * edge and appends six vertices for each one it keeps. flush binds the image and mask textures,
 * renders the arrays as triangles and empties them through clear. m_image and m_mask record the
 * open batch's textures, so add flushes first when either changes; without a shader add queues
 * nothing.
 */
#include "MaskedImage.h"
#include <game/Sprite>
#include <game/SpriteSheet>
#include <gr/Context>
#include <io/PathName>

namespace
{

// Corner order of a quad's two triangles: (TL, TR, BL) and (BL, TR, BR).
const int QUAD[6] = {0, 1, 2, 2, 1, 3};

// Picks the shader by renderer: the two-texture masked shader only for GLES2 and GL2, the plain
// sprite shader for EGL and GL1, and null for any other renderer, so no shader is created.
const char* shaderName(int renderer)
{
    switch (renderer)
    {
    case gr::Context::RENDERER_EGL:
    case gr::Context::RENDERER_GL1: return "sprite-straightalpha";
    case gr::Context::RENDERER_GLES2:
    case gr::Context::RENDERER_GL2: return "2d-sprite-alpha-masked";
    default: return nullptr;
    }
}

} // namespace

MaskedImage::MaskedImage(gr::Context* context) : m_context(context), m_image(nullptr), m_mask(nullptr)
{
    // A null context or an unknown renderer leaves m_shader null, which makes add and flush do
    // nothing; the shader's path is the context's shader folder joined with the chosen name.
    const char* name = context ? shaderName(context->rendererType()) : nullptr;
    if (name)
        m_shader = context->createShader(io::PathName(context->shaderPath(), lang::String(name)).toString(), 0);
}

MaskedImage::~MaskedImage()
{
}

// Called by flush on every exit, so the next add starts a fresh batch without flushing.
void MaskedImage::clear()
{
    m_positions.clear();
    m_imageCoords.clear();
    m_maskCoords.clear();
    m_image = nullptr;
    m_mask = nullptr;
}

void MaskedImage::add(float x, float y, gr::Image* image, game::Sprite* mask)
{
    // A missing shader, image, mask or sheet queues nothing.
    if (!m_shader || !image || !mask || !mask->getSheet())
        return;
    gr::Image* maskImage = mask->getSheet()->getImage();
    gr::Texture* texture = image->texture();
    if (!maskImage || !texture || image->width() <= 0 || image->height() <= 0)
        return;

    // The sprite's rectangle on the general 2D path: turned by the matrix about the origin.
    const gr::DrawState2D& s = m_context->drawState();
    const float left = x - float(mask->getPivotX());
    const float top = y - float(mask->getPivotY());
    const float w = float(mask->getWidth());
    const float h = float(mask->getHeight());
    // Factors from world pixels to normalized device coordinates: with a width of 800 and sx of 1,
    // kx is 0.0025, so worldX 0 maps to -1 and 800 to 1 when tx is 0.
    const float kx = s.sx * 2.f / float(m_context->width());
    const float ky = s.sy * 2.f / float(m_context->height());
    float worldX[4], worldY[4], ndcX[4], ndcY[4];
    for (int i = 0; i < 4; ++i)
    {
        // Bit 0 of the corner index picks the right edge and bit 1 the bottom edge, giving corners
        // 0 TL, 1 TR, 2 BL, 3 BR. Offsets are taken from (ox, oy), so the matrix turns the
        // rectangle about that point.
        const float lx = ((i & 1) ? w : 0.f) - s.ox;
        const float ly = ((i & 2) ? h : 0.f) - s.oy;
        worldX[i] = left + s.ox + lx * s.m00 + ly * s.m10;
        worldY[i] = top + s.oy + lx * s.m01 + ly * s.m11;
        ndcX[i] = (worldX[i] + s.tx) * kx - 1.f;
        // Y is flipped: NDC y grows upward.
        ndcY[i] = 1.f - (worldY[i] + s.ty) * ky;
    }
    // A quad is culled only when all four corners lie past the same edge, so one across a screen
    // corner is kept; a corner exactly at 1 counts as outside.
    bool allLeft = true, allRight = true, allBelow = true, allAbove = true;
    for (int i = 0; i < 4; ++i)
    {
        allLeft = allLeft && ndcX[i] < -1.f;
        allRight = allRight && ndcX[i] >= 1.f;
        allBelow = allBelow && ndcY[i] < -1.f;
        allAbove = allAbove && ndcY[i] >= 1.f;
    }
    if (allLeft || allRight || allBelow || allAbove)
        return;

    // One image and one mask sheet per batch: another one draws what is there first.
    if ((m_image && m_image != image) || (m_mask && m_mask != maskImage))
        flush();
    // Set after the possible flush, because flush clears them.
    m_image = image;
    m_mask = maskImage;

    // The image repeats every image width and height across the world, from its origin.
    const float periodX = float(image->width()) * float(image->width()) / float(texture->width());
    const float periodY = float(image->height()) * float(image->height()) / float(texture->height());
    const float* maskUV = mask->getTextureCoordinates();
    for (int k : QUAD)
    {
        m_positions.add(math::float4(ndcX[k], ndcY[k], 0.001f, 1.f));
        // Image coordinates come from the corner's world position, not from the sprite, so they
        // depend only on where the corner lies.
        m_imageCoords.add(math::float4(worldX[k] / periodX, worldY[k] / periodY, 0.f, 0.f));
        // The mask's (u, v) is read as the pair for corner k, so the sprite's own area on its
        // sheet keeps its corner mapping.
        m_maskCoords.add(math::float4(maskUV[k * 2], maskUV[k * 2 + 1], 0.f, 0.f));
    }
}

void MaskedImage::flush()
{
    const int count = m_positions.size();
    // An empty batch or a missing piece draws nothing but still clears, so stale vertices never
    // reach a later batch.
    if (count == 0 || !m_shader || !m_image || !m_mask || !m_image->texture() || !m_mask->texture())
    {
        clear();
        return;
    }
    try
    {
        typedef gr::VertexFormat VF;
        VF format;
        format.setFormat(VF::DT_POSITION, VF::DF_V3_32);
        format.setFormat(VF::DT_TEX0, VF::DF_V2_32);
        format.setFormat(VF::DT_TEX1, VF::DF_V2_32);
        // The scissor draws the context's open sprite batch first: the masked objects go on
        // top of what was drawn before them.
        m_context->setScissor(m_context->drawState().clip);
        // Positions were already computed in NDC by add; the projection is reset before the shader
        // receives it.
        m_context->resetProjection();
        gr::Primitive* primitive = m_context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, format, count, 0);
        // The arrays store four floats per vertex and are passed as DF_V4_32 into a format of
        // three position floats and two floats for each texture set.
        primitive->setVertices(VF::DT_POSITION, 0, m_positions.begin(), VF::DF_V4_32, count);
        primitive->setVertices(VF::DT_TEX0, 0, m_imageCoords.begin(), VF::DF_V4_32, count);
        primitive->setVertices(VF::DT_TEX1, 0, m_maskCoords.begin(), VF::DF_V4_32, count);
        primitive->setVertexRangeBegin(0);
        primitive->setVertexRangeEnd(count);

        static const lang::String baseMap("BASEMAP");
        static const lang::String maskMap("BASEMAP1");
        static const lang::String alphaFactor("ALPHA_FACTOR");
        gr::Shader* shader = m_shader;
        shader->setTexture(baseMap, m_image->texture());
        shader->setTexture(maskMap, m_mask->texture());
        shader->setFloat(alphaFactor, m_context->drawState().alpha);
        primitive->setShader(shader);
        const int passes = shader->begin();
        // The projection is set after begin, and every pass renders the whole vertex range.
        shader->setMatrix(gr::Shader::PARAM_PROJTM, m_context->projection());
        for (int i = 0; i < passes; ++i)
        {
            shader->beginPass(i);
            primitive->render();
            shader->endPass();
        }
        shader->end();
        primitive->setShader(nullptr);
        // The textures belong to their sheets: the shader must not keep them alive.
        shader->setTexture(baseMap, nullptr);
        shader->setTexture(maskMap, nullptr);
    }
    catch (...)
    {
        // A failed draw still empties the batch before the exception goes on, so the next frame
        // starts without those vertices.
        clear();
        throw;
    }
    clear();
}
