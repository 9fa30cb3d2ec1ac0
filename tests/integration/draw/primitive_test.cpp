// Primitives drawn by GL: attributes by data type name, normalised colour bytes, draw ranges,
// statistics, triangle depth sorting and the dynamic-primitive pool.
#include "draw_support.h"

namespace
{

using drawtest::DrawTest;
using drawtest::rgb;
// This is a short name for gr::VertexFormat, used for its format enumerations below.
typedef gr::VertexFormat VF;

// The shader's projection is the identity, so vertex positions are taken directly as device
// coordinates from -1 to 1.
class PrimitiveTest : public DrawTest
{
protected:
    lang::Ptr<gr::Shader> shader;

    void SetUp() override
    {
        DrawTest::SetUp();
        shader = context->createShader(context->shaderPath() + "2d-vertexcolor", 0);
        shader->setFloat("ALPHA_FACTOR", 1.f);
        shader->setMatrix(gr::Shader::PARAM_PROJTM, math::float4x4::identity());
    }

    void render(gr::Primitive* p)
    {
        // The primitive is rendered once per pass that the shader's begin() reports, between
        // beginPass and endPass.
        p->setShader(shader);
        const int passes = shader->begin();
        for (int i = 0; i < passes; ++i)
        {
            shader->beginPass(i);
            p->render();
            shader->endPass();
        }
        shader->end();
    }

    // y of the centre of device pixel row r, in device coordinates.
    static float rowY(int r) { return 1.f - (float(r) + .5f) * 2.f / float(H); }
};

TEST_F(PrimitiveTest, ALineListDrawsItsVertexRangeWithColoursAsNormalisedBytes)
{
    VF format;
    // Each vertex has three floats of position and four bytes of colour.
    format.setFormat(VF::DT_POSITION, VF::DF_V3_32).setFormat(VF::DT_DIFFUSE, VF::DF_V4_8);
    lang::Ptr<gr::Primitive> p = context->createPrimitive(gr::Primitive::PRIM_LINE, format, 12, 0);
    float xyz[12 * 3];
    float colours[12 * 4];
    for (int i = 0; i < 12; ++i)
    {
        // Even vertices lie at x = -1 and odd ones at x = 1, so each pair spans a full row.
        xyz[i * 3 + 0] = (i & 1) ? 1.f : -1.f;
        // Pair i / 2 lies on device row 10 + 10 * (i / 2): rows 10, 20 and so on up to 60.
        xyz[i * 3 + 1] = rowY(10 + (i / 2) * 10);
        xyz[i * 3 + 2] = 0.f;
        // The colours are given as floats from 0 to 255 and stored in the four-byte stream; the
        // expected result of 200, 100, 50 shows that they are read as normalised bytes.
        const float c[4] = {200, 100, 50, 255};
        std::copy(c, c + 4, colours + i * 4);
    }
    p->setVertices(VF::DT_POSITION, 0, xyz, VF::DF_V3_32, 12);
    p->setVertices(VF::DT_DIFFUSE, 0, colours, VF::DF_V4_32, 12);
    p->setVertexRangeBegin(0);
    // Ten vertices make five lines, so the line on row 60 stays undrawn.
    p->setVertexRangeEnd(10); // five of the six lines
    const int before = draws();
    render(p);
    EXPECT_EQ(draws(), before + 1);
    // The count is the 10 vertices of the range, not the 12 the primitive holds.
    EXPECT_EQ(context->statistic(gr::Context::STAT_VERTICES), 10);

    const std::vector<uint32_t> f = frame();
    for (int line = 0; line < 6; ++line)
        EXPECT_EQ(at(f, 100, 10 + line * 10), line < 5 ? rgb(200, 100, 50) : rgb(0, 0, 0)) << "line " << line;
    // A row between two lines keeps the black background.
    EXPECT_EQ(at(f, 100, 11), rgb(0, 0, 0));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PrimitiveTest, IndexedTrianglesDrawTheIndexRange)
{
    VF format;
    format.setFormat(VF::DT_POSITION, VF::DF_V2_32).setFormat(VF::DT_DIFFUSE, VF::DF_V4_8);
    lang::Ptr<gr::Primitive> p = context->createPrimitive(gr::Primitive::PRIM_TRI, format, 4, 9);
    // The left half of the screen as two triangles of a quad.
    const float xy[8] = {-1, 1, 0, 1, -1, -1, 0, -1};
    const unsigned char white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                     255, 255, 255, 255, 255, 255, 255, 255};
    p->setVertices(VF::DT_POSITION, 0, xy, VF::DF_V2_32, 4);
    p->setVertices(VF::DT_DIFFUSE, 0, white, VF::DF_V4_8, 4);
    // The first three indices form a degenerate triangle that the range starting at 3 skips,
    // leaving the triangles (0, 1, 2) and (2, 1, 3).
    const uint16_t indices[9] = {0, 0, 0, 0, 1, 2, 2, 1, 3};
    p->setIndices(0, indices, 9);
    p->setIndexRangeBegin(3);
    p->setIndexRangeEnd(9);
    render(p);
    EXPECT_EQ(context->statistic(gr::Context::STAT_TRIANGLES), 2);
    EXPECT_EQ(mismatches(frame(), 0, 0, W / 2, H, rgb(255, 255, 255), rgb(0, 0, 0)), 0);
}

TEST_F(PrimitiveTest, SortedShadersOrderTheTrianglesByDistance)
{
    VF format;
    format.setFormat(VF::DT_POSITION, VF::DF_V3_32);
    lang::Ptr<gr::Primitive> p = context->createPrimitive(gr::Primitive::PRIM_TRI, format, 9, 9);
    // Three triangles at depths 1, 5 and 3 in front of a camera at the origin; the second is
    // wider, which moves the centre of the box around them off the middle one.
    const float depths[3] = {1, 5, 3};
    const float widths[3] = {1, 3, 1};
    float xyz[27];
    for (int t = 0; t < 3; ++t)
    {
        // The triangle's vertices are (0, 0, d), (w, 0, d) and (0, 1, d). Over all three triangles
        // the box spans x 0..3, y 0..1 and z 1..5.
        const float tri[9] = {0, 0, depths[t], widths[t], 0, depths[t], 0, 1, depths[t]};
        std::copy(tri, tri + 9, xyz + t * 9);
    }
    p->setVertices(VF::DT_POSITION, 0, xyz, VF::DF_V3_32, 9);
    struct Case
    {
        gr::Shader::SortMode mode;
        uint16_t firstOfEach[3];
    };
    // Inside out and outside in measure from the box centre (1.5, 0.5, 3).
    const Case cases[] = {
        {gr::Shader::SORT_BACKTOFRONT, {3, 6, 0}},
        {gr::Shader::SORT_FRONTTOBACK, {0, 6, 3}},
        {gr::Shader::SORT_INSIDEOUT, {6, 3, 0}},
        {gr::Shader::SORT_OUTSIDEIN, {0, 3, 6}},
        {gr::Shader::SORT_NONE, {0, 3, 6}},
    };
    for (const Case& c : cases)
    {
        const uint16_t indices[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        // Rendering reorders the index buffer in place, as getIndices shows, so each mode starts
        // again from the unsorted order.
        p->setIndices(0, indices, 9);
        p->setIndexRangeEnd(9);
        shader->setSortMode(c.mode);
        // Distances are measured from PARAM_CAMERAP, here the origin, with the identity as world
        // matrix.
        shader->setVector(gr::Shader::PARAM_CAMERAP, math::float4(0, 0, 0, 1));
        shader->setMatrix(gr::Shader::PARAM_WORLDTM, math::float4x4::identity());
        render(p);
        uint16_t sorted[9];
        p->getIndices(0, sorted, 9);
        for (int t = 0; t < 3; ++t)
        {
            EXPECT_EQ(sorted[t * 3], c.firstOfEach[t]) << "mode " << c.mode << " triangle " << t;
            EXPECT_EQ(sorted[t * 3 + 2], c.firstOfEach[t] + 2) << "a triangle keeps its own index order";
        }
    }
}

TEST_F(PrimitiveTest, DynamicPrimitivesGrowByPowersOfTwo)
{
    VF format;
    format.setFormat(VF::DT_POSITION, VF::DF_V3_32);
    gr::Primitive* a = context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, format, 10, 0);
    // A request for 10 vertices yields a capacity of 32.
    EXPECT_EQ(a->maxVertices(), 32);
    // A request that the existing primitive can hold returns that same primitive.
    EXPECT_EQ(context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, format, 10, 0), a);
    EXPECT_EQ(context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, format, 40, 0)->maxVertices(), 64);
    gr::Primitive* big = context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, format, 100, 0);
    EXPECT_EQ(big->maxVertices(), 128);
    // 65 fits in the 128-vertex primitive just made, so that primitive is returned.
    EXPECT_EQ(context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, format, 65, 0), big);
    EXPECT_EQ(context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, format, 1000, 0)->maxVertices(), 1024);
}

} // namespace
