/*
 * Stores a primitive's vertices and 16-bit indices in CPU memory. allocate divides one zeroed
 * block into a region per vertex data type of the format, laid out planar or interleaved, and
 * records a data pointer and stride for each type; every vertex access goes through these.
 * setVertices and getVertices convert between the caller's format and the stored format by passing
 * each element through four floats, using readComponent and writeComponent. The vertex range
 * setters bound the part that computeBounds measures.
 */
#include <gr/DIPrimitive>
#include <gr/GraphicsException>
#include <lang/Format>
#include <lang/OutOfMemoryException>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace gr
{

namespace
{

typedef VertexFormat VF;

// Rebiases the exponent by 112 (127 - 15): 0x3C00 has exponent 15, which becomes 127, giving 1.0.
float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    const int exponent = (h >> 10) & 0x1F;
    const uint32_t mantissa = h & 0x3FFu;
    uint32_t bits;
    if (exponent == 0)
    {
        // A zero exponent means zero or a subnormal worth mantissa times 2^-24, so 0x0001 gives
        // 2^-24.
        const float v = std::ldexp(float(mantissa), -24);
        return sign ? -v : v;
    }
    if (exponent == 31)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else
        bits = sign | (uint32_t(exponent + 112) << 23) | (mantissa << 13);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t floatToHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const int exponent = int((bits >> 23) & 0xFF);
    uint32_t mantissa = bits & 0x7FFFFFu;
    // NaN gets bit 9 set, so a zero low mantissa cannot turn it into infinity; infinity keeps a
    // zero mantissa.
    if (exponent == 255)
        return uint16_t(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
    const int e = exponent - 127 + 15;
    // Values too large for a half become infinity with their sign.
    if (e >= 31)
        return uint16_t(sign | 0x7C00u);
    if (e <= 0)
    {
        // Magnitudes too small even for a subnormal become zero with their sign.
        if (e < -10)
            return sign;
        // Restores the implicit leading bit before shifting into subnormal range: 2^-24 has e =
        // -9, so shift = 23 and half = 1, the smallest subnormal.
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        uint32_t half = mantissa >> shift;
        // Rounds up when the highest dropped bit is set, so ties round away from zero.
        if ((mantissa >> (shift - 1)) & 1u)
            ++half;
        return uint16_t(sign | half);
    }
    // The normal case keeps the top 10 mantissa bits; 1.0f (e = 15) gives 0x3C00.
    uint32_t half = uint32_t(sign) | (uint32_t(e) << 10) | (mantissa >> 13);
    if (mantissa & 0x1000u)
        ++half; // a carry into the exponent rounds up to the next power, or to infinity
    return uint16_t(half);
}

// The float truncated toward zero into lo..hi (NaN gives 0).
int toField(float v, int lo, int hi)
{
    // v == v is false only for NaN.
    if (!(v == v))
        return 0;
    if (v <= float(lo))
        return lo;
    if (v >= float(hi))
        return hi;
    // Example: 2.9 gives 2 and -2.9 gives -2.
    return int(v);
}

bool isHalf(VF::DataFormat df)
{
    return df == VF::DF_V2_16F || df == VF::DF_V3_16F || df == VF::DF_V4_16F;
}

// Bytes of one of the format's components (0 for the packed V4_5).
int bytesPerComponent(VF::DataFormat df)
{
    // V4_5 packs four fields into 16 bits, and both callers handle it before using this.
    if (df == VF::DF_V4_5)
        return 0;
    const int n = VF::formatComponents(df);
    return n ? VF::formatBytes(df) / n : 0;
}

void checkFormat(VF::DataFormat df)
{
    // Rejects formats outside the enumeration before they reach formatBytes.
    if (df <= VF::DF_NONE || df >= VF::DF_SIZE)
        throw GraphicsException(lang::Format("Unknown vertex component format {0}", int(df)));
}

} // namespace

void DIPrimitive::readComponent(VF::DataFormat df, const void* src, bool unsignedBytes, float* out)
{
    // Missing components read as zero, so a two-component source yields z = w = 0.
    out[0] = out[1] = out[2] = out[3] = 0.f;
    const unsigned char* p = static_cast<const unsigned char*>(src);
    const int n = VF::formatComponents(df);
    if (df == VF::DF_V4_5)
    {
        uint16_t v;
        // memcpy allows src to be unaligned inside strided or interleaved data.
        std::memcpy(&v, p, 2);
        out[0] = float(v & 0x1F);
        out[1] = float((v >> 5) & 0x1F);
        out[2] = float((v >> 10) & 0x1F);
        out[3] = float((v >> 15) & 1);
        return;
    }
    switch (bytesPerComponent(df))
    {
    case 4:
        // Four-byte components are copied as 32-bit floats without conversion.
        std::memcpy(out, p, size_t(n) * 4);
        break;
    case 2:
        for (int i = 0; i < n; ++i)
        {
            if (isHalf(df))
            {
                uint16_t h;
                std::memcpy(&h, p + i * 2, 2);
                out[i] = halfToFloat(h);
            }
            else
            {
                int16_t s;
                std::memcpy(&s, p + i * 2, 2);
                out[i] = float(s);
            }
        }
        break;
    case 1:
        for (int i = 0; i < n; ++i)
            out[i] = unsignedBytes ? float(p[i]) : float(int8_t(p[i]));
        break;
    default:
        break;
    }
}

void DIPrimitive::writeComponent(VF::DataFormat df, const float* in, bool unsignedBytes, void* dst)
{
    unsigned char* p = static_cast<unsigned char*>(dst);
    const int n = VF::formatComponents(df);
    if (df == VF::DF_V4_5)
    {
        // Each field is clamped to its width, so 40.0 writes 31 and -3.0 writes 0.
        const uint16_t v = uint16_t(toField(in[0], 0, 31) | (toField(in[1], 0, 31) << 5) |
                                    (toField(in[2], 0, 31) << 10) | (toField(in[3], 0, 1) << 15));
        std::memcpy(p, &v, 2);
        return;
    }
    switch (bytesPerComponent(df))
    {
    case 4:
        std::memcpy(p, in, size_t(n) * 4);
        break;
    case 2:
        for (int i = 0; i < n; ++i)
        {
            // Shorts saturate, so 40000 writes 32767; halves round as floatToHalf does.
            const uint16_t v = isHalf(df) ? floatToHalf(in[i]) : uint16_t(int16_t(toField(in[i], -32768, 32767)));
            std::memcpy(p + i * 2, &v, 2);
        }
        break;
    case 1:
        for (int i = 0; i < n; ++i)
            p[i] = unsignedBytes ? (unsigned char)toField(in[i], 0, 255) : (unsigned char)int8_t(toField(in[i], -128, 127));
        break;
    default:
        break;
    }
}

DIPrimitive::DIPrimitive(PrimType type, const VertexFormat& format, int maxVertices, int maxIndices)
    : m_type(type), m_format(format), m_maxVertices(0), m_maxIndices(0), m_interleaved(false), m_vertexBegin(0),
      m_vertexEnd(0), m_indexBegin(0), m_indexEnd(0), m_boundingRadius(0.f)
{
    // The layout starts out planar because m_interleaved is false here.
    allocate(format, maxVertices, maxIndices);
}

DIPrimitive::~DIPrimitive()
{
}

void DIPrimitive::allocate(const VertexFormat& format, int maxVertices, int maxIndices)
{
    // Negative capacities are refused before any state changes.
    if (maxVertices < 0 || maxIndices < 0)
        throw GraphicsException(lang::Format("Invalid primitive capacity: {0} vertices, {1} indices", maxVertices,
                                             maxIndices));
    // record is the size of one vertex across all data types; it is summed in 64 bits so that the
    // product below cannot overflow before the INT_MAX test.
    int64_t record = 0;
    for (int dt = 0; dt < VF::DT_SIZE; ++dt)
        record += format.componentSize(VF::DataType(dt));
    const int64_t bytes = record * maxVertices;
    if (bytes > INT_MAX || int64_t(maxIndices) * 2 > INT_MAX)
        throw lang::OutOfMemoryException();

    // One extra element keeps each allocation non-empty when the capacity is zero, and the ()
    // zero-fills it.
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size_t(bytes) + 1]());
    std::unique_ptr<uint16_t[]> indices(new (std::nothrow) uint16_t[size_t(maxIndices) + 1]());
    if (!block || !indices)
        throw lang::OutOfMemoryException();

    // Members change only after both allocations succeed, so a failure leaves the old buffers and
    // layout in place.
    m_format = format;
    m_vertexBlock = std::move(block);
    m_indices = std::move(indices);
    m_maxVertices = maxVertices;
    m_maxIndices = maxIndices;
    int64_t offset = 0;
    // Example with 12-byte positions, 4-byte diffuse and 10 vertices: planar puts positions at 0
    // with stride 12 and diffuse at 120 with stride 4; interleaved puts them at 0 and 12, both
    // with stride 16. Absent types get a null pointer.
    for (int dt = 0; dt < VF::DT_SIZE; ++dt)
    {
        const int size = format.componentSize(VF::DataType(dt));
        m_data[dt] = size ? m_vertexBlock.get() + offset : nullptr;
        m_stride[dt] = m_interleaved ? int(record) : size;
        offset += m_interleaved ? size : int64_t(size) * maxVertices;
    }
    // The ranges reset because the new buffers hold no data yet.
    m_vertexBegin = m_vertexEnd = m_indexBegin = m_indexEnd = 0;
}

void DIPrimitive::setVertexFormatLayout(bool interleaved)
{
    // Reallocates, so all vertex and index contents are discarded and zeroed.
    m_interleaved = interleaved;
    allocate(m_format, m_maxVertices, m_maxIndices);
}

void DIPrimitive::checkVertices(int first, int count) const
{
    // The 64-bit sum cannot overflow; count 0 accepts first equal to the capacity, which the range
    // setters rely on.
    if (first < 0 || count < 0 || int64_t(first) + count > m_maxVertices)
        throw GraphicsException(lang::Format("Vertices {0}..{1} lie outside the {2} of the primitive", first,
                                             int64_t(first) + count, m_maxVertices));
}

void DIPrimitive::checkIndices(int first, int count) const
{
    if (first < 0 || count < 0 || int64_t(first) + count > m_maxIndices)
        throw GraphicsException(lang::Format("Indices {0}..{1} lie outside the {2} of the primitive", first,
                                             int64_t(first) + count, m_maxIndices));
}

void DIPrimitive::setVertices(VF::DataType dt, int firstVertex, const void* src, VF::DataFormat srcFormat, int count,
                              int srcStride)
{
    // Data types that the format lacks are ignored without an error.
    if (unsigned(dt) >= unsigned(VF::DT_SIZE) || !m_format.has(dt))
        return;
    checkVertices(firstVertex, count);
    checkFormat(srcFormat);
    if (count == 0)
        return;
    const VF::DataFormat df = m_format.getFormat(dt);
    const int bytes = VF::formatBytes(df);
    // A non-positive stride means the source elements are tightly packed.
    if (srcStride <= 0)
        srcStride = VF::formatBytes(srcFormat);
    const int stride = m_stride[dt];
    const unsigned char* s = static_cast<const unsigned char*>(src);
    unsigned char* d = m_data[dt] + size_t(firstVertex) * size_t(stride);
    // Matching formats are copied byte for byte, in a single memcpy when both sides are tightly
    // packed.
    if (srcFormat == df)
    {
        if (srcStride == bytes && stride == bytes)
        {
            std::memcpy(d, s, size_t(count) * size_t(bytes));
            return;
        }
        for (int i = 0; i < count; ++i, s += srcStride, d += stride)
            std::memcpy(d, s, size_t(bytes));
        return;
    }
    // Only diffuse is treated as unsigned bytes, the same choice getVertices makes.
    const bool unsignedBytes = dt == VF::DT_DIFFUSE;
    float v[4];
    for (int i = 0; i < count; ++i, s += srcStride, d += stride)
    {
        readComponent(srcFormat, s, unsignedBytes, v);
        writeComponent(df, v, unsignedBytes, d);
    }
}

void DIPrimitive::setVertex(VF::DataType dt, int vertex, const math::float4& value)
{
    // The float4 is read as four 32-bit floats, and writeComponent narrows it to the stored
    // format.
    setVertices(dt, vertex, &value, VF::DF_V4_32, 1);
}

void DIPrimitive::setIndices(int first, const uint16_t* src, int count)
{
    checkIndices(first, count);
    // Every index is checked before anything is copied, so an out-of-range index leaves the index
    // array unchanged.
    for (int i = 0; i < count; ++i)
    {
        if (src[i] >= m_maxVertices)
            throw GraphicsException(
                lang::Format("Index {0} names no vertex of the {1} of the primitive", int(src[i]), m_maxVertices));
    }
    if (count > 0)
        std::memcpy(m_indices.get() + first, src, size_t(count) * 2);
}

void* DIPrimitive::vertexData(VF::DataType dt, int* stride)
{
    // Absent or invalid types return null and a zero stride.
    if (unsigned(dt) >= unsigned(VF::DT_SIZE) || !m_data[dt])
    {
        *stride = 0;
        return nullptr;
    }
    *stride = m_stride[dt];
    return m_data[dt];
}

void DIPrimitive::setVertexRangeBegin(int vertex)
{
    checkVertices(vertex, 0);
    // Begin and end are checked separately, and no order between them is enforced; computeBounds
    // treats end <= begin as empty.
    m_vertexBegin = vertex;
}

void DIPrimitive::setVertexRangeEnd(int vertex)
{
    checkVertices(vertex, 0);
    m_vertexEnd = vertex;
}

void DIPrimitive::setIndexRangeBegin(int index)
{
    checkIndices(index, 0);
    m_indexBegin = index;
}

void DIPrimitive::setIndexRangeEnd(int index)
{
    checkIndices(index, 0);
    m_indexEnd = index;
}

math::float4 DIPrimitive::getVertex(VF::DataType dt, int vertex) const
{
    math::float4 v;
    getVertices(dt, vertex, &v, 1);
    return v;
}

void DIPrimitive::getVertices(VF::DataType dt, int firstVertex, math::float4* dst, int count) const
{
    checkVertices(firstVertex, count);
    // Types the format lacks read back as zero vectors, though the range check still applies.
    const bool present = unsigned(dt) < unsigned(VF::DT_SIZE) && m_format.has(dt);
    const VF::DataFormat df = present ? m_format.getFormat(dt) : VF::DF_NONE;
    for (int i = 0; i < count; ++i)
    {
        if (!present)
        {
            dst[i] = math::float4();
            continue;
        }
        float v[4];
        readComponent(df, m_data[dt] + size_t(firstVertex + i) * size_t(m_stride[dt]), dt == VF::DT_DIFFUSE, v);
        dst[i] = math::float4(v[0], v[1], v[2], v[3]);
    }
}

void DIPrimitive::getIndices(int first, uint16_t* dst, int count) const
{
    checkIndices(first, count);
    if (count > 0)
        std::memcpy(dst, m_indices.get() + first, size_t(count) * 2);
}

void DIPrimitive::transform2D(int firstVertex, int count, float m00, float m01, float m10, float m11, float tx,
                              float ty)
{
    // Positions are mapped as row vectors: x' = x*m00 + y*m10 + tx and y' = x*m01 + y*m11 + ty,
    // while z and w pass through.
    checkVertices(firstVertex, count);
    if (!m_format.has(VF::DT_POSITION))
        return;
    for (int i = firstVertex; i < firstVertex + count; ++i)
    {
        // Each vertex makes a round trip through floats, so integer position formats truncate the
        // result.
        math::float4 p = getVertex(VF::DT_POSITION, i);
        const float x = p.x * m00 + p.y * m10 + tx;
        const float y = p.x * m01 + p.y * m11 + ty;
        p.x = x;
        p.y = y;
        setVertex(VF::DT_POSITION, i, p);
    }
}

void DIPrimitive::computeBounds()
{
    // Bounds and radius stay zero when there are no positions in range.
    m_boundsMin = m_boundsMax = math::float3(0, 0, 0);
    m_boundingRadius = 0.f;
    if (!m_format.has(VF::DT_POSITION) || m_vertexEnd <= m_vertexBegin)
        return;
    // fmin and fmax skip NaN coordinates unless every value is NaN.
    math::float3 lo(INFINITY, INFINITY, INFINITY);
    math::float3 hi(-INFINITY, -INFINITY, -INFINITY);
    for (int i = m_vertexBegin; i < m_vertexEnd; ++i)
    {
        const math::float4 p = getVertex(VF::DT_POSITION, i);
        lo = math::float3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
        hi = math::float3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
    }
    m_boundsMin = lo;
    m_boundsMax = hi;
    // The radius is measured from the box centre, not from the smallest enclosing sphere: points
    // (0,0,0) and (2,0,0) give centre (1,0,0) and radius 1.
    const float cx = (lo.x + hi.x) * .5f, cy = (lo.y + hi.y) * .5f, cz = (lo.z + hi.z) * .5f;
    float r2 = 0.f;
    for (int i = m_vertexBegin; i < m_vertexEnd; ++i)
    {
        const math::float4 p = getVertex(VF::DT_POSITION, i);
        const float d = (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) + (p.z - cz) * (p.z - cz);
        r2 = std::fmax(r2, d);
    }
    m_boundingRadius = std::sqrt(r2);
}

} // gr
