/*
 * Affine 3x4 transforms stored row-major as a 3x3 linear part with the translation in column 3.
 * The fourth row is implicitly 0 0 0 1, which operator* assumes and toFloat4x4 writes out.
 */
#include <math/float3x4>
#include <cmath>

namespace math
{

float3x4::float3x4() : m()
{
}

float3x4::float3x4(const float3& x, const float3& y, const float3& z, const float3& t)
{
    setColumn(0, x);
    setColumn(1, y);
    setColumn(2, z);
    setColumn(3, t);
}

float3x4 float3x4::identity()
{
    return float3x4(float3(1, 0, 0), float3(0, 1, 0), float3(0, 0, 1), float3());
}

// Rodrigues' formula, a pure rotation only for a unit axis. Example: axis z, angle pi/2 gives m00
// 0, m01 -1, m10 1, so x maps to y. The translation column stays zero from the default
// constructor.
float3x4 float3x4::rotation(const float3& axis, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    float3x4 r;
    r.m[0][0] = t * x * x + c;
    r.m[0][1] = t * x * y - s * z;
    r.m[0][2] = t * x * z + s * y;
    r.m[1][0] = t * x * y + s * z;
    r.m[1][1] = t * y * y + c;
    r.m[1][2] = t * y * z - s * x;
    r.m[2][0] = t * x * z - s * y;
    r.m[2][1] = t * y * z + s * x;
    r.m[2][2] = t * z * z + c;
    return r;
}

float3x4 float3x4::translation(const float3& t)
{
    float3x4 r = identity();
    r.setTranslation(t);
    return r;
}

void float3x4::setColumn(int column, const float3& v)
{
    m[0][column] = v.x;
    m[1][column] = v.y;
    m[2][column] = v.z;
}

bool float3x4::inverse(float3x4* result) const
{
    const float a = m[0][0], b = m[0][1], c = m[0][2];
    const float d = m[1][0], e = m[1][1], f = m[1][2];
    const float g = m[2][0], h = m[2][1], i = m[2][2];
    // c00, c01 and c02 are cofactors of the first row, used both for the determinant and as the
    // first column of the inverse.
    const float c00 = e * i - f * h;
    const float c01 = f * g - d * i;
    const float c02 = d * h - e * g;
    const float det = a * c00 + b * c01 + c * c02;
    // Rejects zero, NaN and infinite determinants, leaving *result untouched.
    if (!(std::fabs(det) > 0.f) || !std::isfinite(det))
        return false;
    const float k = 1.f / det;
    float3x4 r;
    r.m[0][0] = c00 * k;
    r.m[0][1] = (c * h - b * i) * k;
    r.m[0][2] = (b * f - c * e) * k;
    r.m[1][0] = c01 * k;
    r.m[1][1] = (a * i - c * g) * k;
    r.m[1][2] = (c * d - a * f) * k;
    r.m[2][0] = c02 * k;
    r.m[2][1] = (b * g - a * h) * k;
    r.m[2][2] = (a * e - b * d) * k;
    // The inverse of x -> Rx + t is x -> R^-1 x - R^-1 t. r is finished before *result is written,
    // so result may point at this matrix.
    r.setTranslation(-r.rotate(getTranslation()));
    *result = r;
    return true;
}

float4x4 float3x4::toFloat4x4() const
{
    return float4x4(float4(m[0][0], m[0][1], m[0][2], m[0][3]), float4(m[1][0], m[1][1], m[1][2], m[1][3]),
                    float4(m[2][0], m[2][1], m[2][2], m[2][3]), float4(0, 0, 0, 1));
}

float3x4 operator*(const float3x4& a, const float3x4& b)
{
    float3x4 r;
    for (int row = 0; row < 3; ++row)
    {
        for (int col = 0; col < 4; ++col)
        {
            // Column 3 adds a's translation, so a * b applies b first, then a.
            float v = a.m[row][0] * b.m[0][col] + a.m[row][1] * b.m[1][col] + a.m[row][2] * b.m[2][col];
            if (col == 3)
                v += a.m[row][3];
            r.m[row][col] = v;
        }
    }
    return r;
}

bool operator==(const float3x4& a, const float3x4& b)
{
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            if (a.m[row][col] != b.m[row][col])
                return false;
    return true;
}

} // math
