/*
 * A sprite is one rectangle of its sheet's image together with a pivot point. The constructor
 * turns the rectangle into texture coordinates once, but only when the sheet's image has a texture
 * of positive size. Drawing first shifts the position by the requested vertical and horizontal
 * anchors. It then draws a quad with those coordinates, or, without them, a source rectangle of
 * the image.
 */
#include <game/Anchor>
#include <game/Sprite>
#include <game/SpriteSheet>
#include <gr/Context>
#include <gr/Image>
#include <gr/Texture>

namespace game
{

// Position, size and pivot are stored as int16_t, so values outside -32768 to 32767 do not keep
// their value.
Sprite::Sprite(SpriteSheet* sheet, int x, int y, int width, int height, int pivotX, int pivotY)
    : m_sheet(sheet), m_x(int16_t(x)), m_y(int16_t(y)), m_width(int16_t(width)), m_height(int16_t(height)),
      m_pivotX(int16_t(pivotX)), m_pivotY(int16_t(pivotY)), m_uv{0, 0, 0, 0, 0, 0, 0, 0}, m_textured(false)
{
    gr::Image* image = sheet ? sheet->getImage() : nullptr;
    gr::Texture* texture = image ? image->texture() : nullptr;
    if (!texture || texture->width() <= 0 || texture->height() <= 0)
        return;
    // Precomputed, so that drawing divides nothing.
    const float w = float(texture->width());
    const float h = float(texture->height());
    // For example, a sprite at x 64 with width 32 in a 256-wide texture gets a left of 0.25 and a
    // right of 0.375.
    const float left = m_x / w;
    const float right = (m_x + m_width) / w;
    const float top = m_y / h;
    const float bottom = (m_y + m_height) / h;
    // The corners are in the order top-left, top-right, bottom-left, bottom-right, with u and v
    // for each.
    const float uv[8] = {left, top, right, top, left, bottom, right, bottom};
    for (int i = 0; i < 8; ++i)
        m_uv[i] = uv[i];
    m_textured = true;
}

void Sprite::draw(gr::Context* context, int vertical, int horizontal, float x, float y) const
{
    draw(context, vertical, horizontal, x, y, float(m_width), float(m_height));
}

void Sprite::draw(gr::Context*, int vertical, int horizontal, float x, float y, float width, float height) const
{
    // The anchor places the unstretched sprite; the halving rounds towards minus infinity.
    switch (vertical)
    {
    // For example, a height of 5 moves the sprite up by 2. BASELINE and VPIVOT both use the
    // pivot's y.
    case Anchor::VCENTER: y -= float(m_height >> 1); break;
    case Anchor::BOTTOM: y -= float(m_height); break;
    case Anchor::BASELINE:
    case Anchor::VPIVOT: y -= float(m_pivotY); break;
    default: break;
    }
    switch (horizontal)
    {
    case Anchor::HCENTER: x -= float(m_width >> 1); break;
    case Anchor::RIGHT: x -= float(m_width); break;
    case Anchor::HPIVOT: x -= float(m_pivotX); break;
    default: break;
    }
    gr::Image* image = m_sheet ? m_sheet->getImage() : nullptr;
    if (!image)
        return;
    // Without texture coordinates the source rectangle and its unstretched size are passed, so the
    // image does the scaling.
    if (m_textured)
        image->drawImageQuad(m_uv, x, y, width, height);
    else
        image->drawImageRect(m_x, m_y, x, y, width, height, m_width, m_height);
}

} // game
