/*
 * Holds a 4x4 float matrix stored row-major as m[row][column], with products, transpose,
 * determinant and inverse. The determinant and the inverse share a Minors helper holding the
 * twelve 2x2 minors of the top and bottom row pairs, so both are derived from the same products. A
 * float4 on the right of a product is a column vector; on the left it is a row vector.
 */
#include <math/float4x4>

namespace math
{

// Value-initialises m, so the default matrix is all zeros, not the identity.
float4x4::float4x4() : m()
{
}

float4x4::float4x4(const float4& row0, const float4& row1, const float4& row2, const float4& row3)
{
    setRow(0, row0);
    setRow(1, row1);
    setRow(2, row2);
    setRow(3, row3);
}

float4x4 float4x4::identity()
{
    float4x4 r;
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.f;
    return r;
}

void float4x4::setRow(int row, const float4& v)
{
    for (int c = 0; c < 4; ++c)
        m[row][c] = v[c];
}

void float4x4::setColumn(int column, const float4& v)
{
    for (int r = 0; r < 4; ++r)
        m[r][column] = v[r];
}

float4x4 float4x4::transpose() const
{
    float4x4 t;
    for (int r = 0; r < 4; ++r)
        t.setColumn(r, getRow(r));
    return t;
}

namespace
{

// The 2x2 minors of the upper and lower row pairs, shared by determinant and inverse.
struct Minors
{
    // Minors of rows 0 and 1 for the column pairs 01, 02, 03, 12, 13, 23, in that order.
    float s[6];
    // Minors of rows 2 and 3 stored in reverse, so c[5 - k] uses the column pair complementary to
    // s[k].
    float c[6];

    explicit Minors(const float (&a)[4][4])
    {
        s[0] = a[0][0] * a[1][1] - a[1][0] * a[0][1];
        s[1] = a[0][0] * a[1][2] - a[1][0] * a[0][2];
        s[2] = a[0][0] * a[1][3] - a[1][0] * a[0][3];
        s[3] = a[0][1] * a[1][2] - a[1][1] * a[0][2];
        s[4] = a[0][1] * a[1][3] - a[1][1] * a[0][3];
        s[5] = a[0][2] * a[1][3] - a[1][2] * a[0][3];
        c[5] = a[2][2] * a[3][3] - a[3][2] * a[2][3];
        c[4] = a[2][1] * a[3][3] - a[3][1] * a[2][3];
        c[3] = a[2][1] * a[3][2] - a[3][1] * a[2][2];
        c[2] = a[2][0] * a[3][3] - a[3][0] * a[2][3];
        c[1] = a[2][0] * a[3][2] - a[3][0] * a[2][2];
        c[0] = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    }

    float determinant() const
    {
        // Laplace expansion over complementary minor pairs; for the identity only s[0] and c[5]
        // are 1, giving 1.
        return s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0];
    }
};

} // namespace

float float4x4::determinant() const
{
    return Minors(m).determinant();
}

bool float4x4::inverse(float4x4* result) const
{
    const Minors k(m);
    const float det = k.determinant();
    // det == det is false only for NaN, so zero and NaN determinants return false before *result
    // is written.
    if (det == 0.f || !(det == det))
        return false;
    const float inv = 1.f / det;
    const float(&a)[4][4] = m;
    const float* s = k.s;
    const float* c = k.c;
    float4x4& b = *result;
    // Each entry is an adjugate entry, a 3x3 cofactor expanded through the shared minors, times
    // inv.
    b.m[0][0] = (a[1][1] * c[5] - a[1][2] * c[4] + a[1][3] * c[3]) * inv;
    b.m[0][1] = (-a[0][1] * c[5] + a[0][2] * c[4] - a[0][3] * c[3]) * inv;
    b.m[0][2] = (a[3][1] * s[5] - a[3][2] * s[4] + a[3][3] * s[3]) * inv;
    b.m[0][3] = (-a[2][1] * s[5] + a[2][2] * s[4] - a[2][3] * s[3]) * inv;
    b.m[1][0] = (-a[1][0] * c[5] + a[1][2] * c[2] - a[1][3] * c[1]) * inv;
    b.m[1][1] = (a[0][0] * c[5] - a[0][2] * c[2] + a[0][3] * c[1]) * inv;
    b.m[1][2] = (-a[3][0] * s[5] + a[3][2] * s[2] - a[3][3] * s[1]) * inv;
    b.m[1][3] = (a[2][0] * s[5] - a[2][2] * s[2] + a[2][3] * s[1]) * inv;
    b.m[2][0] = (a[1][0] * c[4] - a[1][1] * c[2] + a[1][3] * c[0]) * inv;
    b.m[2][1] = (-a[0][0] * c[4] + a[0][1] * c[2] - a[0][3] * c[0]) * inv;
    b.m[2][2] = (a[3][0] * s[4] - a[3][1] * s[2] + a[3][3] * s[0]) * inv;
    b.m[2][3] = (-a[2][0] * s[4] + a[2][1] * s[2] - a[2][3] * s[0]) * inv;
    b.m[3][0] = (-a[1][0] * c[3] + a[1][1] * c[1] - a[1][2] * c[0]) * inv;
    b.m[3][1] = (a[0][0] * c[3] - a[0][1] * c[1] + a[0][2] * c[0]) * inv;
    b.m[3][2] = (-a[3][0] * s[3] + a[3][1] * s[1] - a[3][2] * s[0]) * inv;
    b.m[3][3] = (a[2][0] * s[3] - a[2][1] * s[1] + a[2][2] * s[0]) * inv;
    return true;
}

float4x4& float4x4::operator*=(const float4x4& other)
{
    // The full product is built first, so other may be this matrix.
    return *this = *this * other;
}

float4x4 operator*(const float4x4& a, const float4x4& b)
{
    float4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

float4 operator*(const float4x4& a, const float4& columnVector)
{
    return float4(dot(a.getRow(0), columnVector), dot(a.getRow(1), columnVector), dot(a.getRow(2), columnVector),
                  dot(a.getRow(3), columnVector));
}

// The float4 is a row vector here: element j is its dot product with column j.
float4 operator*(const float4& rowVector, const float4x4& a)
{
    return float4(dot(rowVector, a.getColumn(0)), dot(rowVector, a.getColumn(1)), dot(rowVector, a.getColumn(2)),
                  dot(rowVector, a.getColumn(3)));
}

namespace
{
template <class Op>
float4x4 elementwise(const float4x4& a, const float4x4& b, Op op)
{
    float4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = op(a.m[i][j], b.m[i][j]);
    return r;
}
} // namespace

float4x4 operator*(const float4x4& a, float s)
{
    // The second argument is a itself and is ignored; only x * s is used.
    return elementwise(a, a, [s](float x, float) { return x * s; });
}

float4x4 operator+(const float4x4& a, const float4x4& b)
{
    return elementwise(a, b, [](float x, float y) { return x + y; });
}

float4x4 operator-(const float4x4& a, const float4x4& b)
{
    return elementwise(a, b, [](float x, float y) { return x - y; });
}

bool operator==(const float4x4& a, const float4x4& b)
{
    // Exact comparison: any differing element, NaN against itself included, makes the matrices
    // unequal.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.m[i][j] != b.m[i][j])
                return false;
    return true;
}

} // math
