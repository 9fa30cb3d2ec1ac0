/*
 * Checks lang::Math constants and random, the vector and float4x4 helpers, and math::Domain.
 * Domain type names must round-trip through parseType, and getRandomValue must land inside the
 * region its parameters describe. Sampling checks repeat 300 times with a small tolerance, since
 * points on spheres, disks and cylinders come from float arithmetic and can stray just past an
 * edge.
 */
#include <lang/Float>
#include <lang/Math>
#include <math/Domain>
#include <math/float2>
#include <math/float4x4>
#include <gtest/gtest.h>
#include <cfloat>
#include <cstdlib>

using math::Domain;
using math::float2;
using math::float3;
using math::float4;
using math::float4x4;

TEST(Math, Constants)
{
    EXPECT_EQ(3.1415927f, lang::Math::PI);
    EXPECT_EQ(FLT_MAX, lang::Float::MAX_VALUE);
    // FLT_MIN is the smallest positive normalized float, not the most negative one.
    EXPECT_EQ(FLT_MIN, lang::Float::MIN_VALUE);
}

TEST(Math, RandomScalesRandToTheUnitInterval)
{
    // Re-seeding with 7 makes the next rand() repeat first, so random() must equal first times
    // 1/2^31, cast to float.
    std::srand(7);
    const int first = std::rand();
    std::srand(7);
    EXPECT_EQ(float(first * (1.0 / 2147483648.0)), lang::Math::random());
    for (int i = 0; i < 1000; ++i)
    {
        const float r = lang::Math::random();
        ASSERT_GE(r, 0.f);
        ASSERT_LT(r, 1.f);
        const float s = lang::Math::random(-2.f, 3.f);
        ASSERT_GE(s, -2.f);
        ASSERT_LE(s, 3.f);
    }
}

TEST(Math, VectorOperations)
{
    EXPECT_EQ(float3(0, 0, 1), math::cross(float3(1, 0, 0), float3(0, 1, 0)));
    EXPECT_EQ(32.f, math::dot(float3(1, 2, 3), float3(4, 5, 6)));
    EXPECT_EQ(5.f, math::length(float2(3, 4)));
    EXPECT_FLOAT_EQ(1.f, math::length(math::normalize(float3(2, -3, 6))));
    EXPECT_EQ(float3(), math::normalize(float3()));
    EXPECT_EQ(float4(2, 4, 6, 8), (float4(1, 2, 3, 4) + float4(1, 2, 3, 4)));
    EXPECT_EQ(float2(-1, 1), float2(1, 3) - float2(2, 2));
    // The 2D cross product is the scalar 1*0 - 1*2 = -2.
    EXPECT_EQ(-2.f, math::cross(float2(1, 1), float2(2, 0)));
}

TEST(Math, MatrixProductAndInverse)
{
    const float4x4 m(float4(2, 0, 0, 1), float4(0, 3, 1, 2), float4(1, 0, 1, 3), float4(0, 0, 0, 1));
    EXPECT_EQ(m, m * float4x4::identity());
    // On the right, each row is summed against (1,1,1,1), giving 3, 6, 5, 1. On the left, each
    // column is summed instead, giving 3, 3, 2, 7.
    EXPECT_EQ(float4(3, 6, 5, 1), m * float4(1, 1, 1, 1));
    EXPECT_EQ(float4(3, 3, 2, 7), float4(1, 1, 1, 1) * m);
    EXPECT_EQ(m.getColumn(2), m.transpose().getRow(2));

    float4x4 inv;
    ASSERT_TRUE(m.inverse(&inv));
    const float4x4 product = m * inv;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(r == c ? 1.f : 0.f, product(r, c), 1e-6f) << r << "," << c;
    // The last row is 0,0,0,1, so the determinant equals that of the upper 3x3 block: 2*(3*1 -
    // 1*0) = 6.
    EXPECT_NEAR(6.f, m.determinant(), 1e-6f);

    float4x4 singular = m;
    // Row 3 becomes twice row 0, so the rows are dependent; inverse must fail and leave its output
    // as it was.
    singular.setRow(3, m.getRow(0) * 2.f);
    float4x4 untouched = float4x4::identity();
    EXPECT_FALSE(singular.inverse(&untouched));
    EXPECT_EQ(float4x4::identity(), untouched);
}

TEST(Domain, NamesParseExactly)
{
    for (int t = Domain::NONE; t < Domain::INVALID; ++t)
        EXPECT_EQ(t, Domain::parseType(Domain::typeName(Domain::Type(t))));
    EXPECT_EQ(Domain::SPHERE, Domain::parseType("SPHERE"));
    EXPECT_EQ(Domain::TRIANGLE_2D, Domain::parseType("TRIANGLE_2D"));
    EXPECT_EQ(17, Domain::parseType("sphere"));
    // Matching is exact, so an empty name or one with a trailing space gives INVALID.
    EXPECT_EQ(Domain::INVALID, Domain::parseType(""));
    EXPECT_EQ(Domain::INVALID, Domain::parseType("SPHERE "));
    EXPECT_EQ(6, Domain::parameterCount(Domain::RECTANGLE_2D));
    EXPECT_EQ(4, Domain::parameterCount(Domain::CIRCLE_2D));
}

TEST(Domain, RandomValuesStayInsideTheirRegions)
{
    // Fixed domains return their parameters, with missing coordinates left at zero, and a default
    // Domain yields the origin.
    EXPECT_EQ(float3(4, 0, 0), Domain(Domain::CONSTANT, {4}).getRandomValue());
    EXPECT_EQ(float3(1, 2, 3), Domain(Domain::POINT, {1, 2, 3}).getRandomValue());
    EXPECT_EQ(float3(1, 2, 0), Domain(Domain::POINT_2D, {1, 2}).getRandomValue());
    EXPECT_EQ(float3(), Domain().getRandomValue());

    const float eps = 1e-4f;
    const float3 centre(1, 2, 3);
    for (int i = 0; i < 300; ++i)
    {
        const float3 range = Domain(Domain::RANGE, {5, 6}).getRandomValue();
        ASSERT_TRUE(range.x >= 5 && range.x <= 6 && range.y == 0 && range.z == 0);

        // The parameters are the centre, then the inner and outer radii, 2 and 4, which is what
        // the distance check expects.
        const float d = math::length(Domain(Domain::SPHERE, {1, 2, 3, 2, 4}).getRandomValue() - centre);
        ASSERT_TRUE(d >= 2 - eps && d <= 4 + eps) << d;

        const float3 box = Domain(Domain::BOX, {0, 1, 2, 1, 2, 3}).getRandomValue();
        ASSERT_TRUE(box.x >= 0 && box.x <= 1 && box.y >= 1 && box.y <= 2 && box.z >= 2 && box.z <= 3);

        // Disk around the origin in the plane with normal z.
        const float3 disk = Domain(Domain::DISK, {0, 0, 5, 0, 0, 2, 1, 2}).getRandomValue();
        // The last two parameters bound the sampled radius to between 1 and 2.
        ASSERT_NEAR(5.f, disk.z, eps);
        const float r = math::length(float3(disk.x, disk.y, 0));
        ASSERT_TRUE(r >= 1 - eps && r <= 2 + eps) << r;

        // Cylinder along x from 0 to 10.
        const float3 cyl = Domain(Domain::CYLINDER, {0, 0, 0, 10, 0, 0, 1, 3}).getRandomValue();
        const float axial = math::length(float3(0, cyl.y, cyl.z));
        ASSERT_TRUE(cyl.x >= -eps && cyl.x <= 10 + eps && axial >= 1 - eps && axial <= 3 + eps);

        const float3 circle = Domain(Domain::CIRCLE_2D, {1, 1, 0, 2}).getRandomValue();
        ASSERT_EQ(0.f, circle.z);
        ASSERT_LE(math::length(circle - float3(1, 1, 0)), 2 + eps);

        const float3 tri = Domain(Domain::TRIANGLE_2D, {0, 0, 4, 0, 0, 4}).getRandomValue();
        ASSERT_TRUE(tri.x >= -eps && tri.y >= -eps && tri.x + tri.y <= 4 + eps && tri.z == 0);

        // The corner (1,1,1), plus spans of length 2 along x and 3 along z, bounds x to [1,3] and
        // z to [1,4], with y fixed at 1.
        const float3 rect = Domain(Domain::RECTANGLE, {1, 1, 1, 2, 0, 0, 0, 0, 3}).getRandomValue();
        ASSERT_TRUE(rect.x >= 1 && rect.x <= 3 && rect.y == 1 && rect.z >= 1 && rect.z <= 4);

        const float3 line = Domain(Domain::LINE_2D, {0, 0, 2, 2}).getRandomValue();
        // Samples lie on the segment from (0,0) to (2,2), so x equals y.
        ASSERT_TRUE(std::fabs(line.x - line.y) < eps && line.x >= 0 && line.x <= 2);

        const float3 box2 = Domain(Domain::BOX_2D, {-1, -1, 1, 1}).getRandomValue();
        ASSERT_TRUE(box2.x >= -1 && box2.x <= 1 && box2.y >= -1 && box2.y <= 1 && box2.z == 0);
    }
}
