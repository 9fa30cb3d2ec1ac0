/*
 * Models a perspective camera as a scene node. It stores one field-of-view angle and a flag saying
 * which axis that angle measures. It also keeps an aspect ratio and near and far planes, and
 * rebuilds the projection matrix on every request. The view matrix is the inverse of the node's
 * world transform.
 */
#include <hgr/Camera>
#include <cmath>

namespace hgr
{

Camera::Camera()
    : m_aspect(1.33f), m_front(1.f), m_back(10000.f), m_fov(0.f), m_fovVertical(true),
      m_worldTransform(math::float3x4::identity()), m_viewTransform(math::float3x4::identity()),
      m_projection(math::float4x4::identity())
{
    setClassId(CLASS_CAMERA);
    setHorizontalFieldOfView(1.57f);
    // Stores the default in vertical form, so later aspect changes keep the vertical angle: 1.57
    // horizontal at aspect 1.33 is stored as about 1.29 vertical.
    setVerticalFieldOfView(verticalFieldOfView());
}

Camera::Camera(const Camera& other)
    : Node(other), m_aspect(other.m_aspect), m_front(other.m_front), m_back(other.m_back), m_fov(other.m_fov),
      m_fovVertical(other.m_fovVertical), m_worldTransform(other.m_worldTransform),
      m_viewTransform(other.m_viewTransform), m_projection(other.m_projection)
{
}

lang::Ptr<Node> Camera::clone() const
{
    lang::Ptr<Camera> copy = new Camera(*this);
    copy->cloneChildren(*this);
    return copy.ptr();
}

void Camera::setHorizontalFieldOfView(float angle)
{
    m_fov = angle;
    m_fovVertical = false;
}

void Camera::setVerticalFieldOfView(float angle)
{
    m_fov = angle;
    m_fovVertical = true;
}

float Camera::horizontalFieldOfView() const
{
    // Converts through half-angle tangents: a vertical 1.29 at aspect 1.33 gives
    // 2·atan(0.75·1.33), about 1.57.
    return m_fovVertical ? 2.f * std::atan(std::tan(m_fov * .5f) * m_aspect) : m_fov;
}

float Camera::verticalFieldOfView() const
{
    return m_fovVertical ? m_fov : 2.f * std::atan(std::tan(m_fov * .5f) / m_aspect);
}

const math::float4x4& Camera::projectionTransform()
{
    math::float4x4 p;
    p.m[0][0] = 1.f / std::tan(horizontalFieldOfView() * .5f);
    p.m[1][1] = 1.f / std::tan(verticalFieldOfView() * .5f);
    // After the divide by w = z (row 3), view depth front maps to 0 and back maps to 1; with 1 and
    // 10000 this factor is about 1.0001.
    p.m[2][2] = m_back / (m_back - m_front);
    p.m[2][3] = -m_front * m_back / (m_back - m_front);
    p.m[3][2] = 1.f;
    m_projection = p;
    return m_projection;
}

const math::float3x4& Camera::cachedWorldTransform()
{
    m_worldTransform = worldTransform();
    return m_worldTransform;
}

const math::float3x4& Camera::viewTransform()
{
    // When the world transform cannot be inverted, the view falls back to identity.
    if (!cachedWorldTransform().inverse(&m_viewTransform))
        m_viewTransform = math::float3x4::identity();
    return m_viewTransform;
}

} // hgr
