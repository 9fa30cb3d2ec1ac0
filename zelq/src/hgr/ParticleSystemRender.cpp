/*
 * Turns the live particles of every emission into camera-facing or velocity-stretched quads whose
 * corners are already in clip space. It then draws them as one primitive through the description's
 * shader with an identity projection. render decides whether to draw at all and sets the ranges to
 * draw. buildVertices creates the primitive on its first call, choosing four indexed vertices per
 * quad or six plain ones, and refills it each frame through the VertexStreams pointers that
 * writeQuad advances. Texture cells come from the description's frame table, so buildFrameTable
 * must have run first.
 */
#include <gr/Context>
#include <hgr/Camera>
#include <hgr/ParticleSystem>
#include <lang/Float>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace hgr
{

namespace
{

typedef gr::VertexFormat VF;

// Particles nearer than the camera's front plane plus this margin are skipped.
const float NEAR_MARGIN = 0.00001f;

// Row-major product m * (v, 1), with m[r][c] the value at row r, column c; the result is the
// homogeneous clip position before division by w.
math::float4 project(const math::float4x4& m, const math::float3& v)
{
    return math::float4(m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z + m.m[0][3],
                        m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z + m.m[1][3],
                        m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z + m.m[2][3],
                        m.m[3][0] * v.x + m.m[3][1] * v.y + m.m[3][2] * v.z + m.m[3][3]);
}

// Where the vertices go: running pointers into the primitive's storage of each data type,
// kept in locals by the caller's loop (so that nothing written can alias them).
struct VertexStreams
{
    float* position;
    unsigned char* colour;
    float* uv;
    // Each stride is in units of its pointer's type, so adding it once moves to the next vertex.
    int positionStride; // in floats
    int colourStride;   // in bytes
    int uvStride;       // in floats
};

// Corners 0..3 counter-clockwise from the bottom left, (x, y, z) in clip space with w = 1;
// the frame's cell (u, v)..(u + cell, v + cell) shown upright. Two triangles: 0 1 2, 0 2 3,
// either through the shared index list (four vertices) or written out (six).
template <bool INDEXED>
inline void writeQuad(VertexStreams& out, const float (&x)[4], const float (&y)[4], float z, uint32_t rgba, float u,
                      float v, float cell)
{
    float* pos = out.position;
    unsigned char* col = out.colour;
    float* tex = out.uv;
    const int ps = out.positionStride;
    const int cs = out.colourStride;
    const int ts = out.uvStride;
    // Corner 0 (bottom left) gets v + cell and corners 2 and 3 get v, so the cell's v origin is
    // shown along the sprite's top edge.
    const float us[4] = {u, u + cell, u + cell, u};
    const float vs[4] = {v + cell, v + cell, v, v};
    static const int ORDER[6] = {0, 1, 2, 0, 2, 3};
    // Indexed: the four corners in order, matching the index list built once. Otherwise six
    // vertices, corners 0 1 2 0 2 3, forming the two triangles.
    for (int k = 0; k < (INDEXED ? 4 : 6); ++k)
    {
        const int c = INDEXED ? k : ORDER[k];
        // Whole components at once: a vertex is three stores, not seven.
        const float p4[4] = {x[c], y[c], z, 1.f};
        const float t2[2] = {us[c], vs[c]};
        std::memcpy(pos, p4, sizeof(p4));
        std::memcpy(col, &rgba, 4);
        std::memcpy(tex, t2, sizeof(t2));
        pos += ps;
        col += cs;
        tex += ts;
    }
    // The advanced pointers are stored back so the next quad continues where this one stopped.
    out.position = pos;
    out.colour = col;
    out.uv = tex;
}

// The colour as the bytes r, g, b, a of a DT_DIFFUSE vertex component.
uint32_t colourBytes(const ParticleSystem::Particle& p)
{
    // packedColour keeps alpha in the top byte and red, green and blue below it. For example,
    // 0x80FF0000 becomes the bytes FF 00 00 80 in memory on any byte order.
    const uint32_t argb = ParticleSystem::packedColour(p);
    const unsigned char rgba[4] = {(unsigned char)(argb >> 16), (unsigned char)(argb >> 8), (unsigned char)argb,
                                   (unsigned char)(argb >> 24)};
    uint32_t out;
    std::memcpy(&out, rgba, 4);
    return out;
}

} // namespace
void ParticleSystem::render(gr::Context* context, Camera* camera, int priority)
{
    const Description& d = *m_description;
    // Nothing happens unless the shader exists, belongs to the priority being drawn and there is
    // at least one emission.
    if (!d.shader || d.shader->priority() != priority || m_emissionCount == 0)
        return;
    // Reset before the renderer check, so the system counts as drawn even when this renderer then
    // draws nothing.
    m_timeSinceDrawn = 0.f;
    // Only the OpenGL ES 2.0 renderer draws particle systems.
    if (context->rendererType() != gr::Context::RENDERER_GLES2)
        return;

    const int vertices = buildVertices(context, camera);
    m_primitive->setVertexRangeBegin(0);
    // The ranges are set even when no vertex was written, so an earlier frame's count is not
    // reused.
    m_primitive->setVertexRangeEnd(vertices);
    if (m_primitive->maxIndices() > 0)
    {
        m_primitive->setIndexRangeBegin(0);
        // Indexed primitives hold four vertices per quad, so 40 vertices are 10 quads and 60
        // indices.
        m_primitive->setIndexRangeEnd(vertices / 4 * 6);
    }
    if (vertices == 0)
        return;
    m_primitive->setShader(d.shader);
    // Positions are already in clip space.
    d.shader->setMatrix(gr::Shader::PARAM_PROJTM, math::float4x4::identity());
    // Each pass draws the same ranges again.
    const int passes = d.shader->begin();
    for (int i = 0; i < passes; ++i)
    {
        d.shader->beginPass(i);
        m_primitive->render();
        d.shader->endPass();
    }
    d.shader->end();
}

int ParticleSystem::buildVertices(gr::Context* context, Camera* camera)
{
    const Description& d = *m_description;
    if (!m_primitive)
    {
        VF format;
        format.setFormat(VF::DT_POSITION, VF::DF_V4_32)
            .setFormat(VF::DT_DIFFUSE, VF::DF_V4_8)
            .setFormat(VF::DT_TEX0, VF::DF_V2_32);
        // Four vertices a quad and one index list written once, while 16-bit indices reach every
        // vertex; a sorting shader would reorder that list, so it gets six vertices a quad instead.
        const int quads = d.systemMaxEmissions * d.emissionMaxParticles;
        // 16384 quads is the most whose last vertex, 4 * 16384 - 1 = 65535, fits a uint16_t. For
        // example, 100 emissions of 200 particles make 20000 quads and take the six-vertex path
        // with 120000 vertices.
        if (quads > 0 && quads <= 65536 / 4 && d.shader && d.shader->sortMode() == gr::Shader::SORT_NONE)
        {
            // Created once with the limits in force at that moment; later calls reuse it and do
            // not rebuild the index list.
            m_primitive = context->createPrimitive(gr::Primitive::PRIM_TRI, format, 4 * quads, 6 * quads);
            uint16_t* index = m_primitive->indexData();
            for (int q = 0; q < quads; ++q, index += 6)
            {
                const uint16_t first = uint16_t(4 * q);
                const uint16_t quad[6] = {first, uint16_t(first + 1), uint16_t(first + 2),
                                          first, uint16_t(first + 2), uint16_t(first + 3)};
                std::memcpy(index, quad, sizeof(quad));
            }
        }
        else
        {
            m_primitive = context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, format, 6 * quads, 0);
        }
    }
    // Decided by the primitive as created, not recomputed from the description each frame.
    const bool indexed = m_primitive->maxIndices() > 0;
    const int quadVertices = indexed ? 4 : 6;
    int positionStride = 0;
    int colourStride = 0;
    int uvStride = 0;
    void* position = m_primitive->vertexData(VF::DT_POSITION, &positionStride);
    void* colour = m_primitive->vertexData(VF::DT_DIFFUSE, &colourStride);
    void* uv = m_primitive->vertexData(VF::DT_TEX0, &uvStride);
    // Float components start on 4-byte boundaries in every layout of the primitive.
    if (!position || !colour || !uv || positionStride % 4 || uvStride % 4)
        return 0;
    // The byte strides of the float streams become float counts here; the colour stride stays in
    // bytes.
    VertexStreams out{static_cast<float*>(position), static_cast<unsigned char*>(colour), static_cast<float*>(uv),
                      positionStride / 4, colourStride, uvStride / 4};
    int count = 0;

    const gr::Rect& viewport = context->viewport();
    // The integer halving comes before the conversion: an 801-pixel-wide viewport gives 400.
    float halfW = float(viewport.width() / 2);
    float halfH = float(viewport.height() / 2);
    // For orientations 1 and 3, the half-width and half-height are swapped.
    if (context->orientation() == 1 || context->orientation() == 3)
        std::swap(halfW, halfH);
    // A zero or negative half-size gives no vertices, which also keeps invW and invH finite.
    if (!(halfW > 0.f) || !(halfH > 0.f))
        return 0;

    const math::float3x4& view = camera->viewTransform();
    const math::float3x4& cameraWorld = camera->cachedWorldTransform();
    float viewAngle = 0.f;
    // WORLDUP turns every sprite by the angle between the camera's y axis and world up as seen in
    // the image plane. That is world up minus its component along the view axis cz, signed by
    // whether it leans toward cx.
    if (d.textureView == VIEW_WORLDUP)
    {
        const math::float3 cx = math::normalize(cameraWorld.getColumn(0));
        const math::float3 cy = math::normalize(cameraWorld.getColumn(1));
        const math::float3 cz = math::normalize(cameraWorld.getColumn(2));
        math::float3 up = math::float3(0, 1, 0) - cz * math::dot(math::float3(0, 1, 0), cz);
        // When world up lies along the view axis its projection vanishes; cy is used instead,
        // which gives angle 0.
        up = math::dot(up, up) <= lang::Float::MIN_VALUE ? cy : math::normalize(up);
        // Clamped because rounding can push the dot product of unit vectors just past ±1, where
        // acos returns NaN.
        viewAngle = std::acos(std::max(-1.f, std::min(1.f, math::dot(up, cy))));
        if (math::dot(up, cx) < 0.f)
            viewAngle = -viewAngle;
    }

    const math::float4x4& proj = context->projection();
    const float nearest = camera->front() + NEAR_MARGIN;
    // The projected size of a unit offset in x and y, taken once: the projection is linear.
    const float unitX = std::fabs(proj.m[0][0] + proj.m[0][1]);
    const float cell = d.frameCellSize;
    // Two floats per frame, indexed by p.frame below, so p.frame must be below textureFrames.
    const float* frames = d.frameTable.begin();
    const float invW = 1.f / halfW;
    const float invH = 1.f / halfH;

    for (int i = 0; i < m_emissionCount; ++i)
    {
        const Emission& e = m_emissions[i];
        for (int j = 0; j < e.particleCount; ++j)
        {
            const Particle& p = e.particles[j];
            const math::float3 vp = view.transform(p.position);
            // View-space z grows away from the camera here; anything nearer than the front plane
            // plus the margin is dropped.
            if (vp.z < nearest)
                continue;
            const uint32_t rgba = colourBytes(p);
            const float u = frames[p.frame * 2];
            const float v = frames[p.frame * 2 + 1];
            float x[4];
            float y[4];
            float z;
            // Elasticity 0 draws a square sprite centred on the particle; any other value
            // stretches it along the velocity.
            if (p.elasticity == 0.f)
            {
                const math::float4 c = project(proj, vp);
                if (c.w <= 1e-9f)
                    continue;
                const float iw = 1.f / c.w;
                // Size is turned into pixels so the rotation below keeps the sprite square on a
                // non-square viewport. For example, size 2, unitX 1, w 4 and halfW 400 give 100
                // pixels, which becomes 0.25 in x after invW.
                const float half = p.size * .5f * unitX * iw * halfW; // pixels
                const float a = p.rotation + viewAngle;
                float ox[4] = {-half, half, half, -half};
                float oy[4] = {-half, -half, half, half};
                if (a != 0.f)
                {
                    const float cs = std::cos(a);
                    const float sn = std::sin(a);
                    for (int k = 0; k < 4; ++k)
                    {
                        const float rx = ox[k] * cs - oy[k] * sn;
                        oy[k] = ox[k] * sn + oy[k] * cs;
                        ox[k] = rx;
                    }
                }
                const float cx = c.x * iw;
                const float cy = c.y * iw;
                for (int k = 0; k < 4; ++k)
                {
                    x[k] = cx + ox[k] * invW;
                    y[k] = cy + oy[k] * invH;
                }
                // The depth is the particle centre's, shared by all four corners.
                z = c.z * iw;
            }
            else
            {
                // Stretched along the velocity: from vp - e v to vp + e v, size wide.
                const math::float3 vv = view.rotate(p.velocity) * p.elasticity;
                const math::float3 a = vp - vv;
                const math::float3 b = vp + vv;
                const math::float4 pa = project(proj, a);
                const math::float4 pb = project(proj, b);
                if (pa.w <= lang::Float::MIN_VALUE || pb.w <= lang::Float::MIN_VALUE)
                    continue;
                // The screen direction is taken in pixels and normalised below; a zero length,
                // such as from a zero velocity, falls back to straight up.
                float dx = (pb.x / pb.w - pa.x / pa.w) * halfW;
                float dy = (pb.y / pb.w - pa.y / pa.w) * halfH;
                const float len = std::sqrt(dx * dx + dy * dy);
                if (len > 0.f)
                {
                    dx /= len;
                    dy /= len;
                }
                else
                {
                    dx = 0.f;
                    dy = 1.f;
                }
                // The half-width offset lies in view space, perpendicular to the screen direction.
                const math::float3 side = math::float3(dy, -dx, 0.f) * (p.size * .5f);
                const math::float3 corners[4] = {a - side, a + side, b + side, b - side};
                bool visible = true;
                float zsum = 0.f;
                for (int k = 0; k < 4 && visible; ++k)
                {
                    const math::float4 q = project(proj, corners[k]);
                    // Each corner is tested on its own; one corner behind the near limit drops the
                    // whole particle.
                    if (corners[k].z < nearest || q.w <= lang::Float::MIN_VALUE)
                    {
                        visible = false;
                        break;
                    }
                    x[k] = q.x / q.w;
                    y[k] = q.y / q.w;
                    zsum += q.z / q.w;
                }
                if (!visible)
                    continue;
                // The depth is the average of the four corners' depths.
                z = zsum * .25f;
            }
            if (indexed)
                writeQuad<true>(out, x, y, z, rgba, u, v, cell);
            else
                writeQuad<false>(out, x, y, z, rgba, u, v, cell);
            // Counts vertices, not quads, to match the ranges render sets.
            count += quadVertices;
        }
    }
    return count;
}

} // hgr
