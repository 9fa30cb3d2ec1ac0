/*
 * Holds a visual node's bounding box, which starts at and resets to the box of plus and minus
 * MAX_BOUND. The NODE_USER_BOUNDS flag records whether the last box was set by the user or
 * computed.
 */
#include <hgr/Visual>

namespace hgr
{

Visual::Visual()
    : m_boundMin(-MAX_BOUND, -MAX_BOUND, -MAX_BOUND), m_boundMax(MAX_BOUND, MAX_BOUND, MAX_BOUND)
{
    setClassId(CLASS_VISUAL);
}

Visual::Visual(const Visual& other)
    : Node(other), m_reference(other.m_reference), m_boundMin(other.m_boundMin), m_boundMax(other.m_boundMax)
{
}

void Visual::setBoundingBox(const math::float3& min, const math::float3& max)
{
    m_boundMin = min;
    m_boundMax = max;
    setFlag(NODE_USER_BOUNDS, true);
}

void Visual::setComputedBoundingBox(const math::float3& min, const math::float3& max)
{
    m_boundMin = min;
    m_boundMax = max;
    setFlag(NODE_USER_BOUNDS, false);
}

void Visual::resetBoundingBox()
{
    m_boundMin = math::float3(-MAX_BOUND, -MAX_BOUND, -MAX_BOUND);
    m_boundMax = math::float3(MAX_BOUND, MAX_BOUND, MAX_BOUND);
}

} // hgr
