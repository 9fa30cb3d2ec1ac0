/*
 * Collects 2D lines, filled rectangles and images as device-space float vertices in CPU arrays.
 * Each run of draws that share a type, line width, image, clip and alpha is drawn as one dynamic
 * primitive with a built-in 2D shader. Placer positions each draw on the CPU, and a draw that lies
 * wholly off screen is dropped; queue decides whether a draw joins the open batch or first flushes
 * it. flush uploads the arrays, runs every pass of the batch's shader and then resets. While flush
 * runs, m_enabled is false, so any flush or discard reached during it returns without touching the
 * arrays being drawn.
 */
#include <gr/GLES2_Context>
#include <gr/GLES2_SpriteBatcher>
#include <gr/GLES2_State>
#include <lang/OutOfMemoryException>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace gr
{

namespace
{

// Every 2D vertex lies at this depth.
const float Z = 0.001f;

// Device coordinates of a draw's points: position (x, y) plus local points, through the
// 2D state, then scaled to -1..1 over the logical screen (y up).
class Placer
{
public:
    // The scales include the state's scale. With width 800 and sx 1, the x scale is 0.0025, so x
    // 400 maps to 0 and y 0 maps to 1, the top. The state is held by reference and must outlive
    // the Placer.
    Placer(const DrawState2D& s, int width, int height)
        : m_s(s), m_kx(s.sx * 2.f / float(width)), m_ky(s.sy * 2.f / float(height))
    {
    }

    // Lines, rectangles and turned images: the matrix about the origin.
    void general(float x, float y, float px, float py, float* outX, float* outY) const
    {
        // The point's offset from the origin (ox, oy) is turned by the matrix, and then the origin
        // and the translation are added back.
        const float lx = px - m_s.ox;
        const float ly = py - m_s.oy;
        const float X = x + m_s.tx + m_s.ox + lx * m_s.m00 + ly * m_s.m10;
        const float Y = y + m_s.ty + m_s.oy + lx * m_s.m01 + ly * m_s.m11;
        *outX = X * m_kx - 1.f;
        *outY = 1.f - Y * m_ky;
    }

    // A turned rectangle's corners (TL, TR, BL, BR) at (x, y) with size w x h: the first
    // corner through the matrix, the others along the turned edges from it.
    void corners(float x, float y, float w, float h, float* xs, float* ys) const
    {
        general(x, y, 0.f, 0.f, &xs[0], &ys[0]);
        // These are the edge vectors in device units for the width and the height; y is negated
        // because device y points up.
        const float ux = w * m_s.m00 * m_kx, uy = -w * m_s.m01 * m_ky;
        const float vx = h * m_s.m10 * m_kx, vy = -h * m_s.m11 * m_ky;
        xs[1] = xs[0] + ux;
        ys[1] = ys[0] + uy;
        xs[2] = xs[0] + vx;
        ys[2] = ys[0] + vy;
        xs[3] = xs[1] + vx;
        ys[3] = ys[1] + vy;
    }

    // Images without rotation: translation only.
    void simple(float x, float y, float px, float py, float* outX, float* outY) const
    {
        *outX = (x + m_s.tx + px) * m_kx - 1.f;
        *outY = 1.f - (y + m_s.ty + py) * m_ky;
    }

private:
    const DrawState2D& m_s;
    float m_kx;
    float m_ky;
};

// Whether all n points lie beyond one edge of the screen (NaN points count as on screen).
template <int N>
inline bool offScreen(const float (&xs)[N], const float (&ys)[N])
{
    float minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
    for (int i = 1; i < N; ++i)
    {
        minX = xs[i] < minX ? xs[i] : minX;
        maxX = xs[i] > maxX ? xs[i] : maxX;
        minY = ys[i] < minY ? ys[i] : minY;
        maxY = ys[i] > maxY ? ys[i] : maxY;
    }
    // A draw is culled only when its box lies wholly past one edge; a box that starts exactly at 1
    // counts as off screen.
    return (maxX < -1.f) | (minX >= 1.f) | (maxY < -1.f) | (minY >= 1.f);
}

// Corner order of a quad's two triangles: (TL, TR, BL) and (BL, TR, BR).
const int QUAD[6] = {0, 1, 2, 2, 1, 3};

void colourTo255(uint32_t argb, float* rgba)
{
    // The channels stay in the range 0..255 and are reordered to RGBA, so 0x80FF0000 gives (255,
    // 0, 0, 128).
    rgba[0] = float((argb >> 16) & 0xFF);
    rgba[1] = float((argb >> 8) & 0xFF);
    rgba[2] = float(argb & 0xFF);
    rgba[3] = float(argb >> 24);
}

// The shader of untextured draws: blending when the colour or the state is translucent.
int vertexColourShader(uint32_t colour, float alpha)
{
    // A colour alpha below 0xFF, or a state alpha other than 1, picks the blending variant.
    return ((colour >> 24) != 0xFF || alpha != 1.f) ? GLES2_Context::SHADER_2D_VERTEXCOLOR_ALPHA
                                                    : GLES2_Context::SHADER_2D_VERTEXCOLOR;
}

bool needsBlending(int shaderIndex)
{
    return shaderIndex == GLES2_Context::SHADER_2D_VERTEXCOLOR_ALPHA ||
           shaderIndex == GLES2_Context::SHADER_2D_SPRITE_ALPHA;
}

} // namespace

void GLES2_SpriteBatcher::FloatArray::grow(int n)
{
    // Keeps the new size within INT_MAX / 2 without the check itself overflowing.
    if (m_size > INT_MAX / 2 - n)
        throw lang::OutOfMemoryException();
    // Capacity doubles, or grows to what is needed if that is more, with at least 1024 floats. For
    // example, 1024 held, 1020 used and 18 more requested give 2048.
    int capacity = m_capacity * 2;
    if (capacity < m_size + n)
        capacity = m_size + n;
    if (capacity < 1024)
        capacity = 1024;
    std::unique_ptr<float[]> data(new (std::nothrow) float[size_t(capacity)]);
    if (!data)
        throw lang::OutOfMemoryException();
    if (m_size > 0)
        std::memcpy(data.get(), m_data.get(), size_t(m_size) * sizeof(float));
    m_data = std::move(data);
    m_capacity = capacity;
}

GLES2_SpriteBatcher::GLES2_SpriteBatcher(GLES2_Context* context)
    : m_context(context), m_shaderIndex(0), m_batchShader(nullptr), m_image(nullptr), m_type(BATCH_LINES),
      m_lineWidth(1), m_vertices(0), m_enabled(true)
{
}

GLES2_SpriteBatcher::~GLES2_SpriteBatcher()
{
}

void GLES2_SpriteBatcher::queue(BatchType type, int shaderIndex, Image* image, Texture* texture, int width)
{
    const DrawState2D& s = m_context->drawState();
    if (m_vertices > 0)
    {
        // The texture is not compared, so draws of the same image join the batch and the batch
        // keeps its first draw's texture. Line width matters only for lines.
        const bool compatible = type == m_type && (type != BATCH_LINES || width == m_lineWidth) && image == m_image &&
                                s.clip == m_batchState.clip && s.alpha == m_batchState.alpha;
        if (compatible)
        {
            // A translucent draw joining an opaque batch turns the whole batch to blending.
            if (needsBlending(shaderIndex) && !needsBlending(m_shaderIndex))
            {
                m_batchShader = m_context->builtInShader(GLES2_Context::Shader2D(shaderIndex));
                m_shaderIndex = shaderIndex;
            }
            // An opaque draw joining a blending batch leaves the batch blending. In either case,
            // the caller then appends the draw's vertices to the open batch.
            return;
        }
        flush();
    }
    // A new batch records the draw's shader, image, texture, type and width, plus a copy of the 2D
    // state whose clip and alpha are used at flush.
    m_batchShader = m_context->builtInShader(GLES2_Context::Shader2D(shaderIndex));
    m_shaderIndex = shaderIndex;
    m_image = image;
    m_texture = texture;
    m_type = type;
    m_lineWidth = width;
    m_batchState = s;
}

void GLES2_SpriteBatcher::drawLine(uint32_t colour, int x0, int y0, int x1, int y1, int width)
{
    const float dx = float(x1 - x0);
    const float dy = float(y1 - y0);
    if (dx == 0.f && dy == 0.f)
        return;
    const DrawState2D& s = m_context->drawState();
    const Placer placer(s, m_context->width(), m_context->height());
    float xs[2], ys[2];
    placer.general(float(x0), float(y0), 0.f, 0.f, &xs[0], &ys[0]);
    // The far end is the start plus the offset (dx, dy), so it turns with the matrix about the
    // origin.
    placer.general(float(x0), float(y0), dx, dy, &xs[1], &ys[1]);
    if (offScreen(xs, ys))
        return;

    // The width across the line, scaled by the state's scale along each axis.
    const float len2 = dx * dx + dy * dy;
    // Each axis scale counts by how much the width lies along that axis. With width 2, sx 3 and sy
    // 1, a horizontal line is 2 wide and a vertical one is 6.
    const float onScreen = float(width) * s.sx * (dy * dy / len2) + float(width) * s.sy * (dx * dx / len2);
    // The width is truncated and kept between 1 and INT_MAX, so 2.7 becomes 2 and 0.4 becomes 1.
    const int lineWidth = onScreen < 1.f ? 1 : (onScreen >= float(INT_MAX) ? INT_MAX : int(onScreen));

    queue(BATCH_LINES, vertexColourShader(colour, s.alpha), nullptr, nullptr, lineWidth);
    float rgba[4];
    colourTo255(colour, rgba);
    // A line adds 2 vertices, each with 3 position floats and 4 colour floats.
    float* p = m_positions.append(6);
    float* c = m_colours.append(8);
    for (int i = 0; i < 2; ++i)
    {
        p[i * 3 + 0] = xs[i];
        p[i * 3 + 1] = ys[i];
        p[i * 3 + 2] = Z;
        std::memcpy(c + i * 4, rgba, sizeof(rgba));
    }
    m_vertices += 2;
}

void GLES2_SpriteBatcher::fillRect(uint32_t colour, int x, int y, int w, int h)
{
    const DrawState2D& s = m_context->drawState();
    const Placer placer(s, m_context->width(), m_context->height());
    float xs[4], ys[4];
    placer.corners(float(x), float(y), float(w), float(h), xs, ys);
    if (offScreen(xs, ys))
        return;

    queue(BATCH_TRIANGLES, vertexColourShader(colour, s.alpha), nullptr, nullptr, 1);
    float rgba[4];
    colourTo255(colour, rgba);
    // Two triangles in QUAD order add 18 position floats and 24 colour floats.
    float* p = m_positions.append(18);
    float* c = m_colours.append(24);
    for (int i = 0; i < 6; ++i)
    {
        p[i * 3 + 0] = xs[QUAD[i]];
        p[i * 3 + 1] = ys[QUAD[i]];
        p[i * 3 + 2] = Z;
        std::memcpy(c + i * 4, rgba, sizeof(rgba));
    }
    m_vertices += 6;
}

void GLES2_SpriteBatcher::drawImage(Image* image, Texture* texture, bool textureHasAlpha, const float* uv, float x,
                                    float y, float w, float h)
{
    const DrawState2D& s = m_context->drawState();
    const Placer placer(s, m_context->width(), m_context->height());
    float xs[4], ys[4];
    // Turned images take all four corners through the matrix. Otherwise only the top-left and
    // bottom-right corners are placed, and the other two take their coordinates from them.
    if (s.angle != 0.f)
    {
        placer.corners(x, y, w, h, xs, ys);
    }
    else
    {
        placer.simple(x, y, 0.f, 0.f, &xs[0], &ys[0]);
        placer.simple(x, y, w, h, &xs[3], &ys[3]);
        xs[1] = xs[3];
        ys[1] = ys[0];
        xs[2] = xs[0];
        ys[2] = ys[3];
    }
    if (offScreen(xs, ys))
        return;

    // Blending is used when the texture has alpha or the state is translucent.
    const int shader = (textureHasAlpha || s.alpha < 1.f) ? GLES2_Context::SHADER_2D_SPRITE_ALPHA
                                                          : GLES2_Context::SHADER_2D_SPRITE;
    // Only images that survive culling are counted.
    m_context->addStatistic(Context::STAT_SPRITES, 1);
    queue(BATCH_SPRITES, shader, image, texture, 1);
    float* p = m_positions.append(18);
    float* t = m_texCoords.append(12);
    for (int i = 0; i < 6; ++i)
    {
        // uv holds one (u, v) pair per corner in TL, TR, BL, BR order, indexed the same way as the
        // positions.
        const int k = QUAD[i];
        p[i * 3 + 0] = xs[k];
        p[i * 3 + 1] = ys[k];
        p[i * 3 + 2] = Z;
        t[i * 2 + 0] = uv[k * 2 + 0];
        t[i * 2 + 1] = uv[k * 2 + 1];
    }
    m_vertices += 6;
}

void GLES2_SpriteBatcher::reset()
{
    m_positions.clear();
    m_texCoords.clear();
    m_colours.clear();
    m_vertices = 0;
    m_batchShader = nullptr;
    m_image = nullptr;
    m_texture = nullptr;
    m_enabled = true;
}

void GLES2_SpriteBatcher::discard()
{
    // Nothing is cleared during a flush; flush resets the batch when it is done.
    if (m_enabled)
        reset();
}

void GLES2_SpriteBatcher::flush()
{
    // An empty batch, a batch with no shader, or a flush that is already running returns at once.
    if (!m_enabled || m_vertices == 0 || !m_batchShader)
        return;
    if (m_type == BATCH_SPRITES)
        m_context->addStatistic(Context::STAT_SPRITE_BATCHES, 1);
    m_enabled = false;
    try
    {
        typedef VertexFormat VF;
        VF format;
        format.setFormat(VF::DT_POSITION, VF::DF_V3_32);
        // A batch holds only one type, so sprites bring texture coordinates and lines or
        // rectangles bring colours, never both.
        if (m_texCoords.size() > 0)
            format.setFormat(VF::DT_TEX0, VF::DF_V2_32);
        if (m_colours.size() > 0)
            format.setFormat(VF::DT_DIFFUSE, VF::DF_V4_8);
        Primitive* primitive = m_context->getDynamicPrimitive(
            m_type == BATCH_LINES ? Primitive::PRIM_LINE : Primitive::PRIM_TRI, format, m_vertices, 0);
        primitive->setVertices(VF::DT_POSITION, 0, m_positions.data(), VF::DF_V3_32, m_vertices);
        if (m_texCoords.size() > 0)
            primitive->setVertices(VF::DT_TEX0, 0, m_texCoords.data(), VF::DF_V2_32, m_vertices);
        if (m_colours.size() > 0)
            primitive->setVertices(VF::DT_DIFFUSE, 0, m_colours.data(), VF::DF_V4_32, m_vertices);
        primitive->setVertexRangeBegin(0);
        primitive->setVertexRangeEnd(m_vertices);

        // The clip and alpha come from the state captured when the batch began, not from the
        // current state.
        m_context->setScissor(m_batchState.clip);
        m_context->resetProjection();
        if (m_type == BATCH_LINES)
            GLES2_State::sm_current.setLineWidth(float(m_lineWidth));

        static const lang::String alphaFactor("ALPHA_FACTOR");
        static const lang::String baseMap("BASEMAP");
        Shader* shader = m_batchShader;
        shader->setFloat(alphaFactor, m_batchState.alpha);
        if (m_image)
            shader->setTexture(baseMap, m_texture);
        primitive->setShader(shader);
        const int passes = shader->begin();
        shader->setMatrix(Shader::PARAM_PROJTM, m_context->projection());
        for (int i = 0; i < passes; ++i)
        {
            shader->beginPass(i);
            primitive->render();
            shader->endPass();
        }
        shader->end();
        primitive->setShader(nullptr);
        // The shader is shared: it must not keep the texture alive once the batch is drawn.
        if (m_image)
            shader->setTexture(baseMap, nullptr);
    }
    catch (...)
    {
        // A failure still clears the batch and re-enables batching before the error goes on.
        reset();
        throw;
    }
    reset();
}

} // gr
