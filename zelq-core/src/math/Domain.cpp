/*
 * Describes a random distribution by a kind and up to MAX_PARAMETERS floats, and draws points from
 * it with getRandomValue. Kinds are found by name in a table indexed by Type that also gives each
 * kind's parameter count. 3D kinds read points as consecutive parameter triples, 2D kinds read
 * pairs and return z as zero, and scalar kinds return their value in x.
 */
#include <lang/Math>
#include <lang/String>
#include <math/Domain>
#include <cmath>
#include <cstring>

using lang::Math;

namespace math
{

namespace
{

struct Kind
{
    const char* name;
    int parameters;
};

// The order here must match the Type enum: parseType returns an index as a Type, and typeName and
// parameterCount index this table by Type.
const Kind KINDS[] = {
    {"NONE", 0},      {"CONSTANT", 1}, {"RANGE", 2},      {"POINT", 3},     {"SPHERE", 5},
    {"LINE", 6},      {"BOX", 6},      {"CYLINDER", 8},   {"DISK", 8},      {"RECTANGLE", 9},
    {"TRIANGLE", 9},  {"POINT_2D", 2}, {"CIRCLE_2D", 4},  {"LINE_2D", 4},   {"BOX_2D", 4},
    {"RECTANGLE_2D", 6}, {"TRIANGLE_2D", 6},
};
const int KIND_COUNT = int(sizeof(KINDS) / sizeof(KINDS[0]));

float3 at(const float* p)
{
    return float3(p[0], p[1], p[2]);
}

float3 at2D(const float* p)
{
    return float3(p[0], p[1], 0.f);
}

// A unit vector perpendicular to n (n need not be normalised; a zero n gives the x axis).
float3 perpendicular(const float3& n)
{
    const float3 axis = std::fabs(n.x) < 0.9f ? float3(1, 0, 0) : float3(0, 1, 0);
    const float3 p = cross(n, axis);
    return length(p) > 0.f ? normalize(p) : float3(1, 0, 0);
}

// A point on the circle of radius between inner and outer around centre, in the plane
// spanned by the unit vectors u and v.
float3 ring(const float3& centre, const float3& u, const float3& v, float inner, float outer)
{
    const float angle = Math::random(0.f, 2.f * Math::PI);
    const float r = Math::random(inner, outer);
    // Radius and angle are each drawn uniformly; with inner equal to outer the point lies on a
    // circle.
    return centre + u * (r * std::cos(angle)) + v * (r * std::sin(angle));
}

// Uniform in a triangle: folding the unit square's upper half onto the lower one.
float3 triangle(const float3& a, const float3& b, const float3& c)
{
    float s = Math::random();
    float t = Math::random();
    // Example: s 0.7 and t 0.6 sum past 1, so they become 0.3 and 0.4, a point inside the
    // triangle.
    if (s + t > 1.f)
    {
        s = 1.f - s;
        t = 1.f - t;
    }
    return a + (b - a) * s + (c - a) * t;
}

} // namespace

Domain::Domain() : m_type(NONE), m_params()
{
}

Domain::Domain(Type type, std::initializer_list<float> params) : Domain(type, params.begin(), int(params.size()))
{
}

Domain::Domain(Type type, const float* params, int count) : m_type(type), m_params()
{
    // Input past MAX_PARAMETERS is dropped; slots past count stay zero from the value-initialised
    // m_params.
    for (int i = 0; i < count && i < MAX_PARAMETERS; ++i)
        m_params[i] = params[i];
}

Domain::Type Domain::parseType(const char* name)
{
    for (int i = 0; i < KIND_COUNT; ++i)
    {
        if (std::strcmp(KINDS[i].name, name) == 0)
            return Type(i);
    }
    return INVALID;
}

Domain::Type Domain::parseType(const lang::String& name)
{
    return parseType(name.c_str());
}

const char* Domain::typeName(Type type)
{
    return type >= 0 && type < KIND_COUNT ? KINDS[type].name : "INVALID";
}

int Domain::parameterCount(Type type)
{
    return type >= 0 && type < KIND_COUNT ? KINDS[type].parameters : 0;
}

float Domain::parameter(int index) const
{
    // The index is checked against MAX_PARAMETERS, not against the kind's parameterCount.
    LANG_VERIFY(index >= 0 && index < MAX_PARAMETERS);
    return m_params[index];
}

void Domain::setParameter(int index, float value)
{
    LANG_VERIFY(index >= 0 && index < MAX_PARAMETERS);
    m_params[index] = value;
}

float3 Domain::getRandomValue() const
{
    const float* p = m_params;
    switch (m_type)
    {
    case CONSTANT:
        return float3(p[0], 0.f, 0.f);
    case RANGE:
        // RANGE: p0 and p1 bound a value in x; for example {2, 5} gives x between 2 and 5.
        return float3(Math::random(p[0], p[1]), 0.f, 0.f);
    case POINT:
        return at(p);
    case SPHERE:
    {
        // A uniformly random direction (z uniform, angle uniform) at a random distance.
        const float z = Math::random(-1.f, 1.f);
        const float angle = Math::random(0.f, 2.f * Math::PI);
        // planar is the radius of the circle at height z, so dir has unit length; p3 and p4 bound
        // the distance from the centre p0..p2.
        const float planar = std::sqrt(1.f - z * z);
        const float3 dir(planar * std::cos(angle), planar * std::sin(angle), z);
        return at(p) + dir * Math::random(p[3], p[4]);
    }
    case LINE:
        return at(p) + (at(p + 3) - at(p)) * Math::random();
    case BOX:
        // BOX: p0..p2 is one corner and p3..p5 the opposite one, each axis drawn on its own.
        return float3(Math::random(p[0], p[3]), Math::random(p[1], p[4]), Math::random(p[2], p[5]));
    case CYLINDER:
    {
        // CYLINDER: the axis runs from p0..p2 to p3..p5; a point along it is drawn, then a ring of
        // radii p6 to p7 around it. A zero axis falls back to the x and y axes.
        const float3 axis = at(p + 3) - at(p);
        const float3 u = perpendicular(axis);
        const float3 v = length(axis) > 0.f ? normalize(cross(axis, u)) : float3(0, 1, 0);
        return ring(at(p) + axis * Math::random(), u, v, p[6], p[7]);
    }
    case DISK:
    {
        // DISK: centre p0..p2, normal p3..p5, radii p6 and p7.
        const float3 normal = at(p + 3);
        const float3 u = perpendicular(normal);
        const float3 v = length(normal) > 0.f ? normalize(cross(normal, u)) : float3(0, 1, 0);
        return ring(at(p), u, v, p[6], p[7]);
    }
    case RECTANGLE:
        // RECTANGLE: a corner at p0..p2 plus random fractions of the edge vectors p3..p5 and
        // p6..p8, so the edges need not be perpendicular.
        return at(p) + at(p + 3) * Math::random() + at(p + 6) * Math::random();
    case TRIANGLE:
        return triangle(at(p), at(p + 3), at(p + 6));
    case POINT_2D:
        return at2D(p);
    case CIRCLE_2D:
        return ring(at2D(p), float3(1, 0, 0), float3(0, 1, 0), p[2], p[3]);
    case LINE_2D:
        return at2D(p) + (at2D(p + 2) - at2D(p)) * Math::random();
    case BOX_2D:
        return float3(Math::random(p[0], p[2]), Math::random(p[1], p[3]), 0.f);
    case RECTANGLE_2D:
        return at2D(p) + at2D(p + 2) * Math::random() + at2D(p + 4) * Math::random();
    case TRIANGLE_2D:
        return triangle(at2D(p), at2D(p + 2), at2D(p + 4));
    default:
        return float3();
    }
}

} // math
