/*
 * Draws a DIPrimitive's vertex and index data with client-side GL vertex arrays, using the
 * attribute locations of the platform shader that the current shader pass has set; with no pass
 * open, render draws nothing. Before an indexed triangle list is drawn under a shader with a sort
 * mode, sortTriangles reorders its indices in place by each triangle's squared distance to a
 * reference point. The sort uses scratch memory plus camera, world and bone data kept in the
 * context. Each render adds its draw call, vertices and triangles to the context's statistics.
 */
#include <gr/GLES2_Context>
#include <gr/GLES2_Primitive>
#include <gr/GLES2_Shader_Platform>
#include <gr/Shader>
#include <GLES2/gl2ext.h>
#include <lang/OutOfMemoryException>
#include <algorithm>
#include <climits>
#include <cstring>

namespace gr
{

namespace
{

typedef VertexFormat VF;

// Every primitive's vertex layout gets 4-byte alignment before the base class builds it.
VertexFormat alignedTo4(VertexFormat format)
{
    format.setAlignment(4);
    return format;
}

struct AttributeType
{
    GLenum type;
    GLboolean normalised;
};

// GL type of a format's components: bytes pick the type, byte types are normalised.
bool attributeType(VF::DataType dt, VF::DataFormat df, AttributeType* out)
{
    const int n = VF::formatComponents(df);
    if (n == 0 || df == VF::DF_V4_5) // no GL ES 2.0 type packs 5-5-5-1 attributes
        return false;
    // The size of one component picks the type. Three components in 12 bytes give 4 bytes each,
    // which is GL_FLOAT. At 2 bytes, formats from DF_V2_16F onward in the enum are half floats and
    // earlier ones are shorts. At 1 byte, diffuse colour is unsigned and other data is signed.
    switch (VF::formatBytes(df) / n)
    {
    case 1:
        *out = {GLenum(dt == VF::DT_DIFFUSE ? GL_UNSIGNED_BYTE : GL_BYTE), GL_TRUE};
        return true;
    case 2:
        *out = {GLenum(df >= VF::DF_V2_16F ? GL_HALF_FLOAT_OES : GL_SHORT), GL_FALSE};
        return true;
    case 4:
        *out = {GLenum(GL_FLOAT), GL_FALSE};
        return true;
    default:
        return false;
    }
}

math::float4 transformed(const math::float4x4& m, const math::float4& p)
{
    return m * math::float4(p.x, p.y, p.z, 1.f);
}

} // namespace

GLES2_Primitive::GLES2_Primitive(GLES2_Context* context, PrimType type, const VertexFormat& format, int maxVertices,
                                 int maxIndices)
    : DIPrimitive(type, alignedTo4(format), maxVertices, maxIndices), m_context(context)
{
}

GLenum GLES2_Primitive::glMode(PrimType type)
{
    static const GLenum modes[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
    // The table follows PrimType's order; the unsigned cast sends negative values, like those past
    // PRIM_TRIFAN, to GL_POINTS.
    return unsigned(type) <= unsigned(PRIM_TRIFAN) ? modes[type] : GL_POINTS;
}

void GLES2_Primitive::render()
{
    GLES2_Shader_Platform* platform = GLES2_Shader_Platform::sm_currentPlatformShader;
    if (!platform)
        return;
    const bool indexed = indexRangeEnd() > indexRangeBegin();
    if (indexed && primitiveType() == PRIM_TRI && shader() && shader()->sortMode() != Shader::SORT_NONE)
        sortTriangles(shader()->sortMode());

    // With no buffer bound, the attribute pointers below are read from the primitive's own memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Each location enabled here is recorded so that exactly these locations are disabled after
    // the draw.
    GLint enabled[VF::DT_SIZE];
    int enabledCount = 0;
    const VertexFormat& format = vertexFormat();
    for (int i = 0; i < VF::DT_SIZE; ++i)
    {
        const VF::DataType dt = VF::DataType(i);
        const GLint location = platform->attributeLocation(dt);
        AttributeType type;
        // Skipped here are data the format lacks, attributes the program does not use (location
        // -1), and formats with no GL type.
        if (!format.has(dt) || location < 0 || !attributeType(dt, format.getFormat(dt), &type))
            continue;
        int stride = 0;
        const void* data = vertexData(dt, &stride);
        glEnableVertexAttribArray(GLuint(location));
        glVertexAttribPointer(GLuint(location), VF::formatComponents(format.getFormat(dt)), type.type,
                              type.normalised, stride, data);
        enabled[enabledCount++] = location;
    }

    int count;
    if (indexed)
    {
        count = indexRangeEnd() - indexRangeBegin();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        // Indices are 16-bit and are read from client memory, starting at the range's first index.
        glDrawElements(glMode(primitiveType()), count, GL_UNSIGNED_SHORT, indexData() + indexRangeBegin());
    }
    else
    {
        count = usedVertices() > 0 ? usedVertices() : 0;
        if (count > 0)
            glDrawArrays(glMode(primitiveType()), vertexRangeBegin(), count);
    }
    for (int i = 0; i < enabledCount; ++i)
        glDisableVertexAttribArray(GLuint(enabled[i]));

    // A list makes count / 3 triangles and a strip or fan makes count - 2, so 5 strip vertices
    // give 3; lines and points give 0.
    int triangles = 0;
    if (primitiveType() == PRIM_TRI)
        triangles = count / 3;
    else if (primitiveType() == PRIM_TRISTRIP || primitiveType() == PRIM_TRIFAN)
        triangles = count > 2 ? count - 2 : 0;
    m_context->addStatistic(Context::STAT_DRAW_CALLS, 1);
    m_context->addStatistic(Context::STAT_VERTICES, count);
    m_context->addStatistic(Context::STAT_TRIANGLES, triangles);
}

void GLES2_Primitive::sortTriangles(int mode)
{
    const int first = indexRangeBegin();
    const int triangles = (indexRangeEnd() - first) / 3;
    if (triangles <= 0)
        return;

    // Scratch: triangle order, one key per triangle, and a copy of the indices.
    GLES2_SortData& sd = m_context->triangleSortData();
    // Each triangle needs 4 bytes for its order entry, 4 for its float key and 6 for its three
    // 16-bit indices, so 1000 triangles need 14000 bytes.
    const int64_t need = int64_t(triangles) * (4 + 4 + 6);
    if (need > INT_MAX / 2)
        throw lang::OutOfMemoryException();
    // The scratch grows to the larger of need and double the old size, where the doubled size is
    // at least 32 and at most INT_MAX / 2. For example, a size of 100 with need 140 becomes 200.
    if (sd.scratch.size() < need)
        sd.scratch.resize(int(std::max(need, std::min(std::max(int64_t(sd.scratch.size()) * 2, int64_t(32)),
                                                      int64_t(INT_MAX / 2)))));
    // The scratch holds the order array, then the keys, then the index copy; the indices are later
    // rewritten from that copy in the new order.
    uint32_t* order = reinterpret_cast<uint32_t*>(sd.scratch.begin());
    float* keys = reinterpret_cast<float*>(order + triangles);
    uint16_t* copy = reinterpret_cast<uint16_t*>(keys + triangles);
    uint16_t* indices = indexData() + first;
    std::memcpy(copy, indices, size_t(triangles) * 6);

    math::float4 reference;
    math::float4x4 world = math::float4x4::identity();
    bool skinned = false;
    // Back-to-front and front-to-back measure from the camera position in world space. They skin
    // with the bone matrices when the format has bone weights and bones were set.
    if (mode == Shader::SORT_BACKTOFRONT || mode == Shader::SORT_FRONTTOBACK)
    {
        reference = math::float4(sd.camera.x, sd.camera.y, sd.camera.z, 1.f);
        world = sd.world;
        skinned = vertexFormat().has(VF::DT_BONEWEIGHTS) && sd.bones.size() > 0;
    }
    else
    {
        // Other modes measure in model space from the centre of the bounding box of every vertex
        // the indices use.
        math::float4 lo = getVertex(VF::DT_POSITION, copy[0]);
        math::float4 hi = lo;
        for (int i = 1; i < triangles * 3; ++i)
        {
            const math::float4 p = getVertex(VF::DT_POSITION, copy[i]);
            lo = math::float4(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 0.f);
            hi = math::float4(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 0.f);
        }
        reference = math::float4((lo.x + hi.x) * .5f, (lo.y + hi.y) * .5f, (lo.z + hi.z) * .5f, 1.f);
    }

    const int bones = sd.bones.size();
    for (int t = 0; t < triangles; ++t)
    {
        math::float4 sum;
        for (int k = 0; k < 3; ++k)
        {
            const int v = copy[t * 3 + k];
            const math::float4 p = getVertex(VF::DT_POSITION, v);
            if (skinned)
            {
                // Two bones per vertex: weight w for the first, 1 - w for the second; an index
                // naming no bone counts as the identity.
                const math::float4 bi = getVertex(VF::DT_BONEINDICES, v);
                const float w = getVertex(VF::DT_BONEWEIGHTS, v).x;
                const int b0 = int(bi.x), b1 = int(bi.y);
                const math::float4 p0 = b0 >= 0 && b0 < bones ? transformed(sd.bones[b0], p) : math::float4(p.x, p.y, p.z, 1);
                const math::float4 p1 = b1 >= 0 && b1 < bones ? transformed(sd.bones[b1], p) : math::float4(p.x, p.y, p.z, 1);
                // With w at 0.25, a vertex lies one quarter at its first bone's transform and
                // three quarters at its second's.
                sum += p0 * w + p1 * (1.f - w);
            }
            else
            {
                sum += transformed(world, p);
            }
        }
        // The key is the squared distance from the reference to the triangle's centroid, which is
        // the mean of its three transformed corners.
        const math::float4 d = reference - sum * (1.f / 3.f);
        const float key = math::dot(d, d);
        keys[t] = key == key ? key : 0.f; // NaN would break the ordering
        order[t] = uint32_t(t);
    }

    // Back-to-front and outside-in put the largest distances first. std::sort is not stable, so
    // triangles with equal keys may come in any order.
    const bool descending = mode == Shader::SORT_BACKTOFRONT || mode == Shader::SORT_OUTSIDEIN;
    if (descending)
        std::sort(order, order + triangles, [keys](uint32_t a, uint32_t b) { return keys[a] > keys[b]; });
    else
        std::sort(order, order + triangles, [keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    // Each triangle's three indices are copied from the saved copy into the next slot of the live
    // index range.
    for (int t = 0; t < triangles; ++t)
        std::memcpy(indices + t * 3, copy + order[t] * 3, 6);
}

} // gr
