#include <lang/Math>
#include <cstdlib>

namespace lang
{

float Math::random()
{
    // Rounding to float turns the largest rand() values into 1.0; keep the result below 1.
    const float r = float(double(std::rand()) * (1.0 / 2147483648.0));
    return r < 1.0f ? r : 0.99999994f;
}

float Math::random(float a, float b)
{
    return a + (b - a) * random();
}

} // lang
