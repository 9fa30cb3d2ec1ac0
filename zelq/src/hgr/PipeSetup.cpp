/*
 * Renders the scene under a camera in shader-priority order. render flattens the node tree from
 * the camera root, then keeps the world positions of enabled markers and the enabled visuals and
 * particle systems. It gathers the distinct priorities of their shaders, sorts them ascending and
 * draws each visual once for every priority one of its shaders has, counting the draws in
 * m_itemsDrawn. sortMarkersByDistance reorders the positions kept by the latest render.
 */
#include <gr/Shader>
#include <hgr/PipeSetup>
#include <algorithm>

namespace hgr
{

PipeSetup::PipeSetup(gr::Context* context) : m_context(context), m_itemsDrawn(0)
{
}

PipeSetup::~PipeSetup()
{
}

void PipeSetup::render(Camera* camera)
{
    // Every list is rebuilt on each call, so nothing from the previous frame survives.
    m_itemsDrawn = 0;
    m_nodes.clear();
    m_markerPositions.clear();
    m_visuals.clear();
    m_priorities.clear();

    Node* top = camera->root();
    for (Node* n = top; n; n = n->next(top))
        m_nodes.add(n);
    for (Node* n : m_nodes)
    {
        if (!n->enabled())
            continue;
        if (n->classId() == Node::CLASS_MARKER)
            m_markerPositions.add(n->worldTransform().getTranslation());
        else if (n->classId() == Node::CLASS_VISUAL || n->classId() == Node::CLASS_PARTICLESYSTEM)
            m_visuals.add(static_cast<Visual*>(n));
    }

    for (Visual* v : m_visuals)
    {
        m_shaders.clear();
        v->getShaders(m_shaders);
        for (gr::Shader* s : m_shaders)
        {
            // Null shaders are skipped, and a priority shared by several shaders is stored once.
            if (s && m_priorities.indexOf(s->priority()) < 0)
                m_priorities.add(s->priority());
        }
    }
    std::sort(m_priorities.begin(), m_priorities.end());

    camera->viewTransform();
    m_context->setProjection(camera->projectionTransform());
    for (int priority : m_priorities)
    {
        for (Visual* v : m_visuals)
        {
            m_shaders.clear();
            v->getShaders(m_shaders);
            for (gr::Shader* s : m_shaders)
            {
                if (s && s->priority() == priority)
                {
                    v->render(m_context, camera, priority);
                    ++m_itemsDrawn;
                    // The break keeps a visual that has two shaders at one priority from drawing
                    // twice in that pass.
                    break;
                }
            }
        }
    }
}

void PipeSetup::sortMarkersByDistance(const math::float3& point)
{
    std::sort(m_markerPositions.begin(), m_markerPositions.end(),
              [&point](const math::float3& a, const math::float3& b) {
                  // Squared distances sort in the same order as distances without taking a square
                  // root.
                  return math::dot(a - point, a - point) < math::dot(b - point, b - point);
              });
}

} // hgr
