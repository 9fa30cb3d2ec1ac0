// Vertex formats and primitives in memory: storage layout, component conversions and range
// checks (drawing is tested with GL in the draw tests).
#include <gr/DIPrimitive>
#include <gr/GraphicsException>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

namespace
{

typedef gr::VertexFormat VF;

// Gives DIPrimitive an empty render so its vertex and index storage can be tested in memory; the
// constructors are inherited unchanged.
class MemoryPrimitive : public gr::DIPrimitive
{
public:
    using DIPrimitive::DIPrimitive;
    void render() override {}
};

// Position as three floats (12 bytes), first texture coordinate as two floats (8) and diffuse as
// four bytes (4). With alignment 4 none of them gets padding, so the strides the tests expect are
// these raw sizes.
VF spriteFormat()
{
    VF f;
    f.setFormat(VF::DT_POSITION, VF::DF_V3_32).setFormat(VF::DT_TEX0, VF::DF_V2_32).setFormat(VF::DT_DIFFUSE, VF::DF_V4_8);
    f.setAlignment(4);
    return f;
}

TEST(VertexFormat, ComponentSizesFollowTheFormatTableRoundedToTheAlignment)
{
    // name, components, bytes
    struct Row
    {
        VF::DataFormat df;
        const char* name;
        int components;
        int bytes;
    };
    const Row rows[] = {
        {VF::DF_NONE, "NONE", 0, 0},    {VF::DF_S_32, "S_32", 1, 4},      {VF::DF_S_16, "S_16", 1, 2},
        {VF::DF_S_8, "S_8", 1, 1},      {VF::DF_V2_32, "V2_32", 2, 8},    {VF::DF_V2_16, "V2_16", 2, 4},
        {VF::DF_V2_8, "V2_8", 2, 2},    {VF::DF_V3_32, "V3_32", 3, 12},   {VF::DF_V3_16, "V3_16", 3, 6},
        {VF::DF_V3_8, "V3_8", 3, 3},    {VF::DF_V4_32, "V4_32", 4, 16},   {VF::DF_V4_16, "V4_16", 4, 8},
        {VF::DF_V4_8, "V4_8", 4, 4},    {VF::DF_V4_5, "V4_5", 4, 2},      {VF::DF_V2_16F, "V2_16F", 2, 4},
        {VF::DF_V3_16F, "V3_16F", 3, 6}, {VF::DF_V4_16F, "V4_16F", 4, 8},
    };
    for (const Row& r : rows)
    {
        EXPECT_STREQ(VF::dataFormatName(r.df), r.name);
        EXPECT_EQ(VF::formatComponents(r.df), r.components) << r.name;
        EXPECT_EQ(VF::formatBytes(r.df), r.bytes) << r.name;
        VF f;
        f.setFormat(VF::DT_NORMAL, r.df);
        f.setAlignment(4);
        // Each size is rounded up to the alignment: V3_8 is 3 bytes and takes (3 + 3) / 4 * 4 = 4,
        // V4_5 is 2 bytes and takes 4, NONE stays 0.
        EXPECT_EQ(f.componentSize(VF::DT_NORMAL), (r.bytes + 3) / 4 * 4) << r.name;
    }

    VF f;
    // addTextureCoordinate fills the lowest free texture slot and returns it.
    EXPECT_EQ(f.addTextureCoordinate(VF::DF_V2_32), VF::DT_TEX0);
    EXPECT_EQ(f.addTextureCoordinate(VF::DF_V2_16), VF::DT_TEX1);
    EXPECT_EQ(f.textureCoordinates(), 2);
    // TEX3 is set while TEX2 is still free, which leaves a gap.
    f.setFormat(VF::DT_TEX3, VF::DF_S_32);
    EXPECT_EQ(f.textureCoordinates(), 2) << "counted up to the first gap";
    // The gap at TEX2 is filled before anything else.
    EXPECT_EQ(f.addTextureCoordinate(VF::DF_V2_32), VF::DT_TEX2);
    EXPECT_EQ(f.addTextureCoordinate(VF::DF_V2_32), VF::DT_SIZE) << "all four taken";
    EXPECT_STREQ(VF::dataTypeName(VF::DT_DIFFUSE), "DT_DIFFUSE");
}

TEST(DIPrimitive, EachDataTypeHasItsOwnArrayUnlessInterleaved)
{
    // Ten vertices and no indices.
    MemoryPrimitive p(gr::Primitive::PRIM_TRI, spriteFormat(), 10, 0);
    int stride = 0;
    // Without interleaving, each data type's stride is its own component size.
    unsigned char* pos = static_cast<unsigned char*>(p.vertexData(VF::DT_POSITION, &stride));
    EXPECT_EQ(stride, 12);
    unsigned char* tex = static_cast<unsigned char*>(p.vertexData(VF::DT_TEX0, &stride));
    EXPECT_EQ(stride, 8);
    unsigned char* col = static_cast<unsigned char*>(p.vertexData(VF::DT_DIFFUSE, &stride));
    EXPECT_EQ(stride, 4);
    // In data-type order: position, diffuse, tex0.
    EXPECT_EQ(col - pos, 10 * 12);
    EXPECT_EQ(tex - col, 10 * 4);
    EXPECT_EQ(p.vertexData(VF::DT_NORMAL, &stride), nullptr);

    const float xyz[6] = {1, 2, 3, 4, 5, 6};
    // Writes two vertices starting at index 3, so vertex 4 gets (4, 5, 6). getVertex fills the
    // missing fourth component with 0.
    p.setVertices(VF::DT_POSITION, 3, xyz, VF::DF_V3_32, 2);
    EXPECT_EQ(p.getVertex(VF::DT_POSITION, 4), math::float4(4, 5, 6, 0));
    // A data type the format lacks stores nothing and reads as zeros.
    p.setVertices(VF::DT_NORMAL, 0, xyz, VF::DF_V3_32, 2);
    EXPECT_EQ(p.getVertex(VF::DT_NORMAL, 0), math::float4());

    // Interleaved, one vertex is 12 + 4 + 8 = 24 bytes. Tex0 sits at offset 16, after the position
    // (12) and the diffuse colour (4).
    p.setVertexFormatLayout(true);
    EXPECT_TRUE(p.interleaved());
    pos = static_cast<unsigned char*>(p.vertexData(VF::DT_POSITION, &stride));
    EXPECT_EQ(stride, 24);
    tex = static_cast<unsigned char*>(p.vertexData(VF::DT_TEX0, &stride));
    EXPECT_EQ(tex - pos, 16);
    EXPECT_EQ(p.getVertex(VF::DT_POSITION, 4), math::float4()) << "allocated again, zero-filled";
    const float uv[4] = {0.25f, 0.5f, 0.75f, 1.f};
    // Writes vertices 8 and 9; vertex 9 gets the second pair, (0.75, 1).
    p.setVertices(VF::DT_TEX0, 8, uv, VF::DF_V2_32, 2);
    EXPECT_EQ(p.getVertex(VF::DT_TEX0, 9), math::float4(0.75f, 1.f, 0, 0));
    EXPECT_EQ(p.getVertex(VF::DT_POSITION, 9), math::float4()) << "neighbouring fields untouched";
}

TEST(DIPrimitive, ComponentsConvertThroughClampedIntegers)
{
    VF f;
    f.setFormat(VF::DT_DIFFUSE, VF::DF_V4_8)
        .setFormat(VF::DT_NORMAL, VF::DF_V3_8)
        .setFormat(VF::DT_TEX0, VF::DF_V2_16)
        .setFormat(VF::DT_TEX1, VF::DF_V4_16F)
        .setFormat(VF::DT_SPECULAR, VF::DF_V4_5);
    f.setAlignment(4);
    // Four vertices as points. Every case writes vertex 1, so each case overwrites the one before
    // it.
    MemoryPrimitive p(gr::Primitive::PRIM_POINT, f, 4, 0);

    struct Case
    {
        VF::DataType dt;
        math::float4 in;
        math::float4 out;
    };
    // The expected values show clamping and truncation: 254.9 becomes 254, and 1e30 becomes 255.
    // The 9 given to a three-component normal is dropped, so it reads back as 0. V4_5 keeps 0..31
    // in the first three components and 0..1 in the last: 40 becomes 31 and 7 becomes 1.
    const Case cases[] = {
        // Colours 0..255 stay unsigned: 200 must not come back as -56.
        {VF::DT_DIFFUSE, {200, 128, 255, 0}, {200, 128, 255, 0}},
        {VF::DT_DIFFUSE, {300, -5, 254.9f, 1e30f}, {255, 0, 254, 255}},
        // Other bytes are signed, truncated toward zero.
        {VF::DT_NORMAL, {200, -200, -2.7f, 9}, {127, -128, -2, 0}},
        {VF::DT_TEX0, {40000, -40000.5f, 0, 0}, {32767, -32768, 0, 0}},
        {VF::DT_TEX1, {1.5f, -2.f, 65504.f, 0.0009765625f}, {1.5f, -2.f, 65504.f, 0.0009765625f}},
        {VF::DT_SPECULAR, {31, 1, 16, 1}, {31, 1, 16, 1}},
        {VF::DT_SPECULAR, {40, -3, 2.5f, 7}, {31, 0, 2, 1}},
    };
    for (const Case& c : cases)
    {
        p.setVertices(c.dt, 1, &c.in, VF::DF_V4_32, 1);
        const math::float4 v = p.getVertex(c.dt, 1);
        EXPECT_EQ(v, c.out) << VF::dataTypeName(c.dt) << " " << c.in.x << " -> " << v.x << " " << v.y << " " << v.z
                            << " " << v.w;
    }
    // NaN becomes 0; half floats keep infinity.
    const math::float4 odd(NAN, INFINITY, 0, 0);
    // Infinity clamps to the largest signed byte, 127.
    p.setVertices(VF::DT_NORMAL, 2, &odd, VF::DF_V4_32, 1);
    EXPECT_EQ(p.getVertex(VF::DT_NORMAL, 2), math::float4(0, 127, 0, 0));
    p.setVertices(VF::DT_TEX1, 2, &odd, VF::DF_V4_32, 1);
    EXPECT_TRUE(std::isnan(p.getVertex(VF::DT_TEX1, 2).x));
    EXPECT_EQ(p.getVertex(VF::DT_TEX1, 2).y, INFINITY);

    // Same format with a wider source stride: copied vertex by vertex.
    const unsigned char rgbaPadded[2][8] = {{1, 2, 3, 4, 9, 9, 9, 9}, {5, 6, 7, 8, 9, 9, 9, 9}};
    // The last argument is the source stride. Each 8-byte source row gives its first 4 bytes to
    // vertices 2 and 3, and the 9s are skipped.
    p.setVertices(VF::DT_DIFFUSE, 2, rgbaPadded, VF::DF_V4_8, 2, 8);
    EXPECT_EQ(p.getVertex(VF::DT_DIFFUSE, 3), math::float4(5, 6, 7, 8));
}

TEST(DIPrimitive, PositionsOutsideTheCapacitiesAreRefused)
{
    // Capacity of 32 vertices and 6 indices.
    MemoryPrimitive p(gr::Primitive::PRIM_TRI, spriteFormat(), 32, 6);
    const float xyz[3 * 33] = {};
    EXPECT_THROW(p.setVertices(VF::DT_POSITION, 0, xyz, VF::DF_V3_32, 33), gr::GraphicsException);
    // A start of 31 plus 2 vertices reaches 33, one past the capacity.
    EXPECT_THROW(p.setVertices(VF::DT_POSITION, 31, xyz, VF::DF_V3_32, 2), gr::GraphicsException);
    EXPECT_THROW(p.setVertices(VF::DT_POSITION, -1, xyz, VF::DF_V3_32, 1), gr::GraphicsException);
    // The start plus the count overflows int; it must still be refused, not wrapped around to a
    // small position.
    EXPECT_THROW(p.setVertices(VF::DT_POSITION, 2147483647, xyz, VF::DF_V3_32, 2), gr::GraphicsException);
    EXPECT_THROW(p.setVertices(VF::DT_POSITION, 0, xyz, VF::DataFormat(17), 1), gr::GraphicsException);
    // A single vertex at the last slot, 31, fits.
    p.setVertices(VF::DT_POSITION, 31, xyz, VF::DF_V3_32, 1);

    const uint16_t good[3] = {0, 1, 31};
    const uint16_t bad[3] = {0, 32, 1};
    // Fills index slots 3 to 5.
    p.setIndices(3, good, 3);
    EXPECT_THROW(p.setIndices(4, good, 3), gr::GraphicsException);
    // With 32 vertices the valid indices are 0 to 31, so 32 names no vertex.
    EXPECT_THROW(p.setIndices(0, bad, 3), gr::GraphicsException) << "index naming no vertex";
    uint16_t back[6] = {9, 9, 9, 9, 9, 9};
    // Slot 1 would hold 32 if the refused list had been written. It was never set, so it reads 0.
    // Slot 5 holds the 31 written by the accepted list.
    p.getIndices(0, back, 6);
    EXPECT_EQ(back[1], 0) << "a refused list writes nothing";
    EXPECT_EQ(back[5], 31);

    // The range ends may reach the capacities (32 and 6) but not go past them.
    EXPECT_THROW(p.setVertexRangeEnd(33), gr::GraphicsException);
    EXPECT_THROW(p.setIndexRangeEnd(7), gr::GraphicsException);
    p.setVertexRangeEnd(32);
    EXPECT_EQ(p.usedVertices(), 32);
    math::float4 out[2];
    // Reading 2 vertices from 31 passes the capacity of 32.
    EXPECT_THROW(p.getVertices(VF::DT_POSITION, 31, out, 2), gr::GraphicsException);
    EXPECT_THROW(MemoryPrimitive(gr::Primitive::PRIM_TRI, spriteFormat(), -1, 0), gr::GraphicsException);
}

TEST(DIPrimitive, TransformAndBoundsWorkOnPositions)
{
    MemoryPrimitive p(gr::Primitive::PRIM_TRI, spriteFormat(), 4, 0);
    const float xyz[9] = {0, 0, 0, 2, 0, 0, 0, 2, 1};
    p.setVertices(VF::DT_POSITION, 0, xyz, VF::DF_V3_32, 3);
    // Quarter turn and a shift: x' = -y + 10, y' = x + 20.
    p.transform2D(0, 3, 0, 1, -1, 0, 10, 20);
    EXPECT_EQ(p.getVertex(VF::DT_POSITION, 1), math::float4(10, 22, 0, 0));
    EXPECT_EQ(p.getVertex(VF::DT_POSITION, 2), math::float4(8, 20, 1, 0));
    // Bounds cover only the used range. Unset vertex 3 at the origin would otherwise pull
    // boundsMin.x down from 8 to 0.
    p.setVertexRangeEnd(3);
    p.computeBounds();
    EXPECT_EQ(p.boundsMin().x, 8.f);
    EXPECT_EQ(p.boundsMax().y, 22.f);
    // The box runs from (8, 20, 0) to (10, 22, 1), with its centre at (9, 21, 0.5). Each vertex is
    // sqrt(1 + 1 + 0.25) = 1.5 from that centre.
    EXPECT_NEAR(p.boundingRadius(), std::sqrt(1.f + 1.f + 0.25f), 1e-6f);
}

} // namespace
