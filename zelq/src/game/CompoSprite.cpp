/*
 * A composite sprite is an ordered list of parts, each one a sprite placed at an offset from the
 * composite's pivot. addPart inserts a part and recomputes the bounding box, whose size and pivot
 * draw uses to turn an anchor into the pivot's position. Parts draw in list order. When the
 * context's draw state is turned, each part's offset is rotated by the state's matrix terms.
 */
#include <game/Anchor>
#include <game/CompoSprite>
#include <gr/Context>
#include <lang/Assert>

#include <climits>

namespace game
{

CompoSprite::CompoSprite() : m_width(0), m_height(0), m_pivotX(0), m_pivotY(0)
{
}

void CompoSprite::addPart(int index, const lang::String& spriteName, Sprite* sprite, float x, float y)
{
    // index may equal the part count, which appends.
    LANG_VERIFY(index >= 0 && index <= m_parts.size() && sprite);
    Part part;
    part.spriteName = spriteName;
    part.sprite = sprite;
    part.sheet = sprite->getSheet();
    part.x = x;
    part.y = y;
    // Inserting P at 0 into [A, B]: the append gives [A, B, P], the shift [A, A, B] and the store
    // [P, A, B].
    m_parts.add(part);
    for (int i = m_parts.size() - 1; i > index; --i)
        m_parts[i] = m_parts[i - 1];
    m_parts[index] = part;
    computeBounds();
}

void CompoSprite::computeBounds()
{
    if (m_parts.size() == 0)
    {
        m_width = m_height = m_pivotX = m_pivotY = 0;
        return;
    }
    int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
    for (const Part& part : m_parts)
    {
        const Sprite& sprite = *part.sprite;
        // A part's box starts at its offset minus its sprite's pivot: a 4 by 6 sprite with pivot
        // (2, 3) at (10, 5) spans x 8 to 12 and y 2 to 8, giving size 4 by 6 and pivot (-8, -2).
        const int x = int(part.x) - sprite.getPivotX();
        const int y = int(part.y) - sprite.getPivotY();
        if (x < left)
            left = x;
        if (x + sprite.getWidth() > right)
            right = x + sprite.getWidth();
        if (y < top)
            top = y;
        if (y + sprite.getHeight() > bottom)
            bottom = y + sprite.getHeight();
    }
    m_width = right - left;
    m_height = bottom - top;
    m_pivotX = -left;
    m_pivotY = -top;
}

void CompoSprite::draw(gr::Context* context, int vertical, int horizontal, float x, float y) const
{
    // (x, y) becomes where the composite's pivot lands.
    switch (vertical)
    {
    case Anchor::TOP: y += float(m_pivotY); break;
    case Anchor::VCENTER: y += float(m_pivotY - (m_height >> 1)); break;
    case Anchor::BOTTOM: y += float(m_pivotY - m_height); break;
    default: break;
    }
    switch (horizontal)
    {
    case Anchor::LEFT: x += float(m_pivotX); break;
    case Anchor::HCENTER: x += float(m_pivotX - (m_width >> 1)); break;
    case Anchor::RIGHT: x += float(m_pivotX - m_width); break;
    default: break;
    }
    if (!context || context->drawState().angle == 0)
    {
        for (const Part& part : m_parts)
            part.sprite->draw(context, Anchor::VPIVOT, Anchor::HPIVOT, x + part.x, y + part.y);
        return;
    }
    // Turned: each part turns about its own pivot, and its offset turns with the composite.
    gr::DrawState2D& state = context->drawState();
    const float m00 = state.m00;
    const float m01 = state.m01;
    const float ox = state.ox;
    const float oy = state.oy;
    for (const Part& part : m_parts)
    {
        // Each part's own pivot is set as the origin to turn about, and the saved origin is
        // restored after the loop.
        state.ox = float(part.sprite->getPivotX());
        state.oy = float(part.sprite->getPivotY());
        part.sprite->draw(context, Anchor::VPIVOT, Anchor::HPIVOT, x + part.x * m00 - part.y * m01,
                          y + part.x * m01 + part.y * m00);
    }
    state.ox = ox;
    state.oy = oy;
}

} // game
