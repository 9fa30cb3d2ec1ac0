// Themes and world drawing of the game API: the theme's sky, ground and parallax layers with
// their decoration sprites, the world's objects by z order (textured ones through the masked
// image), the shot trajectories, the particles, and the scripts' own drawing primitives
// (setRenderState, drawRect, drawLine2D). clipText is in GameLuaText.cpp.
#include "GameApp.h"
#include "GameLua.h"
#include <lang/Warning>
#include "MaskedImage.h"
#include "Particles.h"
#include <game/Anchor>
#include <game/Resources>
#include <gr/Context>
#include <lua/LuaException>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace
{

// A colour component 0..255, truncated.
int colourComponent(float value)
{
    // The negated test also catches NaN, so NaN and negatives give 0; 300 gives 255 and 12.7 gives
    // 12.
    if (!(value > 0))
        return 0;
    if (value > 255)
        return 255;
    return int(value);
}

// Truncation toward zero that saturates instead of overflowing.
int truncateToInt(float value)
{
    // NaN fails this comparison too and turns into 0; values at or below INT_MIN saturate to it.
    if (!(value > float(INT_MIN)))
        return value != value ? 0 : INT_MIN;
    // float(INT_MAX) rounds up to 2^31, so everything below it fits in an int and the cast below
    // cannot overflow.
    if (!(value < float(INT_MAX)))
        return INT_MAX;
    return int(value);
}

// A colour of the scripts packed as 0xAARRGGBB from components 0..255. A component outside that
// range would spill into its neighbours: it counts as the nearest end instead.
uint32_t packColour(float a, float r, float g, float b)
{
    // Alpha goes in the top byte: a=128, r=255, g=0, b=0 packs to 0x80FF0000.
    return uint32_t(colourComponent(a)) << 24 | uint32_t(colourComponent(r)) << 16 |
           uint32_t(colourComponent(g)) << 8 | uint32_t(colourComponent(b));
}

// A rotation of angle a (radians) in the 2D state.
void setTurn(gr::DrawState2D& state, float a)
{
    // Both sine and cosine are worked out from a, and the angle is kept beside the matrix for the
    // drawing code.
    state.m00 = std::cos(a);
    state.m01 = std::sin(a);
    state.m10 = -std::sin(a);
    state.m11 = std::cos(a);
    state.angle = a;
}

// No rotation: the unturned drawing path.
void setIdentity(gr::DrawState2D& state)
{
    state.m00 = 1.f;
    state.m01 = 0.f;
    state.m10 = -0.f;
    state.m11 = 1.f;
    state.angle = 0.f;
}

// Pixels per world unit of the physics coordinates.
const float PIXELS = 20.f;

// Tiles a layer may draw per pixel of the view's width: a layer squeezed far below a pixel per
// tile (a script's scale gone wrong) must not stall the frame. Thirty-two reach the view's edge
// with tiles of 1/32 pixel, far narrower than any theme draws.
const double MAX_TILES_PER_PIXEL = 32;

// Points of one trajectory cycle through these three sprites in turn.
const char* const TRAIL_SPRITES[3] = {"TRAIL_WHITE_1", "TRAIL_WHITE_2", "TRAIL_WHITE_3"};

// A missing or non-numeric field aborts setTheme with its path in the message, as in color.r.
float themeNumber(const lua::LuaTable& t, const char* key, const lang::String& theme, const char* where)
{
    if (!t.isNumber(key))
        throw lua::LuaException(lang::Format("setTheme: theme \"{0}\": {1}.{2} must be a number", theme,
                                             lang::String(where), lang::String(key)));
    return t.getNumber(key);
}

} // namespace

void GameLua::setBGColor(float r, float g, float b)
{
    // No alpha byte: r=300, g=-1, b=12.9 gives 0xFF000C.
    m_bgColor = colourComponent(r) << 16 | colourComponent(g) << 8 | colourComponent(b);
}

void GameLua::setTopLeft(float x, float y)
{
    m_topLeftX = x;
    m_topLeftY = y;
}

void GameLua::setEditing(bool editing)
{
    m_editing = editing;
}

void GameLua::setWorldScale(float scale)
{
    m_worldScale = scale;
    // The zoom reaches the application as well as the field that the layer and object drawing
    // read.
    m_app->setZoom(scale);
}

// The middle argument is ignored; the limits are stored truncated and saturated.
void GameLua::setLevelLimits(float left, float, float right)
{
    m_levelLeft = truncateToInt(left);
    m_levelRight = truncateToInt(right);
}

void GameLua::startNewTrajectory()
{
    // The six lists are two halves of three. Each new shot switches the base between 0 and 3 and
    // clears only its own half, so the previous shot's trail stays and two shots are drawn.
    m_currentTrajectory = m_currentTrajectory == 0 ? 3 : 0;
    for (int i = m_currentTrajectory; i < m_currentTrajectory + 3; ++i)
    {
        m_trajectories[i].clear();
        m_trajectoryPuffs[i].clear();
    }
}

void GameLua::addToTrajectory(float list, float x, float y)
{
    // Scripts number lists 1 to 3 within the current half: with base 3, list 2 is index 4. An
    // index outside 0..5 is dropped without a word.
    const int index = m_currentTrajectory + truncateToInt(list) - 1;
    if (index >= 0 && index < 6)
        m_trajectories[index].add(math::float2(x, y));
}

void GameLua::addPuffToTrajectory(float list, float x, float y)
{
    const int index = m_currentTrajectory + truncateToInt(list) - 1;
    if (index >= 0 && index < 6)
        m_trajectoryPuffs[index].add(math::float2(x, y));
}

int GameLua::setRenderState(lua::LuaState* state)
{
    const int count = state->getTop();
    // The count is checked and the numbers are read before the context test, so a wrong count
    // throws even when nothing is drawn.
    if (count < 2 || count > 7)
        throw lua::LuaException(lang::Format("setRenderState takes 2 to 7 numbers, not {0,d}", count));
    float values[7];
    for (int i = 0; i < count; ++i)
        values[i] = state->toNumber(i + 1);
    // Nothing resets these fields afterwards: they stay in force for later drawing that keeps the
    // state.
    if (!m_context)
        return 0;
    gr::DrawState2D& draw = m_context->drawState();
    // Translation always; scale from four numbers, rotation from five, origin only with all seven.
    draw.tx = values[0];
    draw.ty = values[1];
    if (count >= 4)
    {
        draw.sx = values[2];
        draw.sy = values[3];
    }
    if (count >= 5)
        setTurn(draw, values[4]);
    if (count == 7)
    {
        draw.ox = values[5];
        draw.oy = values[6];
    }
    return 0;
}

void GameLua::drawRect(float r, float g, float b, float a, float x0, float y0, float x1, float y1, bool keepState)
{
    if (!m_context)
        return;
    // Without keepState the rectangle is drawn with a default state, ignoring what setRenderState
    // set.
    if (!keepState)
        m_context->drawState() = gr::DrawState2D();
    // Colour components come in as 0..1 and are scaled to 0..255. Size comes from the corners:
    // x0=10, x1=30.5 gives a width of 20.
    m_context->fillRect(packColour(a * 255, r * 255, g * 255, b * 255), truncateToInt(x0), truncateToInt(y0),
                        truncateToInt(x1 - x0), truncateToInt(y1 - y0));
}

void GameLua::drawLine2D(float x0, float y0, float x1, float y1, float width, float r, float g, float b, float a)
{
    if (!m_context)
        return;
    // Unlike drawRect, the components here are taken as 0..255 with no scaling.
    m_context->drawLine(packColour(a, r, g, b), truncateToInt(x0), truncateToInt(y0), truncateToInt(x1),
                        truncateToInt(y1), truncateToInt(width));
}

// ---- sprites that name nothing ----

void GameLua::traceMissingSprite(const char* what, const lang::String& name)
{
    // The body or theme sprite stays, invisible: the game maker hears of it once.
    lang::Warning::once("sprite", name, lang::Format("{0}: no sprite \"{1}\" (drawn as nothing)", lang::String(what), name));
}

// ---- themes ----

void GameLua::readThemeLayers(const lua::LuaTable& theme, const lang::String& themeName, bool foreground,
                              lang::Array<ThemeLayerData>& layers)
{
    const char* listName = foreground ? "fgLayers" : "bgLayers";
    const lua::LuaTable list = theme.getTable(listName);
    // Entries are read from index 1 up to the first one that is not a table; anything after a gap
    // is ignored.
    for (int i = 1; list.isTable(i); ++i)
    {
        const lua::LuaTable l = list.getTable(i);
        if (!l.isString(1) || !l.isString(2))
            throw lua::LuaException(lang::Format("setTheme: theme \"{0}\": {1}[{2}] needs a layer name and a sprite name",
                                                 themeName, lang::String(listName), i));
        ThemeLayerData layer;
        layer.layerName = l.getString(1);
        layer.spriteName = l.getString(2);
        // Without resources, width and pivot stay 0, and drawLayerTiles then draws nothing for
        // this layer.
        layer.spriteWidth = m_resources ? m_resources->getSpriteWidth(layer.spriteName) : 0;
        layer.spritePivotX = m_resources ? m_resources->getSpritePivotX(layer.spriteName) : 0;
        // Only foreground layers need height and vertical pivot: drawGround measures from them.
        if (foreground && m_resources)
        {
            layer.spriteHeight = m_resources->getSpriteHeight(layer.spriteName);
            layer.spritePivotY = m_resources->getSpritePivotY(layer.spriteName);
        }
        // A layer needs its picture: without it the theme cannot be drawn as meant.
        if (m_resources && !m_resources->getSprite(layer.spriteName))
            throw lua::LuaException(lang::Format(
                "setTheme: theme \"{0}\": layer \"{1}\" ({2}[{3}]) names the sprite \"{4}\", which is not registered",
                themeName, layer.layerName, lang::String(listName), i, layer.spriteName));
        // Defaults: parallax 1 and scale 1; background layers also default to tiled, at position
        // 4.
        layer.parallax = l.isNumber(3) ? l.getNumber(3) : 1.f;
        layer.scale = l.isNumber(4) ? l.getNumber(4) : 1.f;
        layer.scrollOffset = 0;
        if (!foreground)
        {
            layer.tiled = l.isBoolean(5) ? l.getBoolean(5) : true;
            layer.position = l.isNumber(6) ? l.getNumber(6) : 4.f;
        }
        layers.add(layer);
    }
}

void GameLua::setTheme(lang::String name)
{
    // blocks.lua is loaded on the first setTheme if the scripts have not loaded it already.
    if (isNil("blockTable"))
        loadLuaFile(getString("scriptPath") + "/blocks.lua", "blockTable");
    const lua::LuaTable blocks = getTable("blockTable");
    if (!blocks.isTable("themes") || !blocks.getTable("themes").isTable(name))
        throw lua::LuaException(lang::Format("setTheme: blockTable.themes.{0}: no such theme ({1}/blocks.lua)", name,
                                             getString("scriptPath")));
    const lua::LuaTable theme = blocks.getTable("themes").getTable(name);
    const lua::LuaTable sky = theme.getTable("color");
    const lua::LuaTable ground = theme.getTable("groundColor");
    float skyColor[3], groundColor[3];
    const char* const rgb[3] = {"r", "g", "b"};
    for (int i = 0; i < 3; ++i)
    {
        skyColor[i] = themeNumber(sky, rgb[i], name, "color");
        groundColor[i] = themeNumber(ground, rgb[i], name, "groundColor");
    }

    // Read whole before anything changes: a faulty theme leaves the one before it in place.
    lang::Array<ThemeLayerData> background;
    lang::Array<ThemeLayerData> foreground;
    readThemeLayers(theme, name, false, background);
    readThemeLayers(theme, name, true, foreground);
    // Reached only when the colours and both layer lists have been read without a throw.
    for (int i = 0; i < 3; ++i)
    {
        m_skyColor[i] = skyColor[i];
        m_groundColor[i] = groundColor[i];
    }
    // The swaps put the new lists in place; the old ones leave with the local arrays.
    m_backgroundLayers.swap(background);
    m_foregroundLayers.swap(foreground);
}

GameLua::ThemeLayerData& GameLua::themeLayer(const char* method, float index)
{
    // One numbering runs over both lists, background first. With 3 background and 2 foreground
    // layers, 0..2 are background, 3 and 4 are foreground 0 and 1, and 5 or -1 throws.
    const int k = truncateToInt(index);
    const int backgrounds = m_backgroundLayers.size();
    if (k >= 0 && k < backgrounds)
        return m_backgroundLayers[k];
    if (k >= backgrounds && k - backgrounds < m_foregroundLayers.size())
        return m_foregroundLayers[k - backgrounds];
    throw lua::LuaException(lang::Format("{0}: the theme has no layer {1}", lang::String(method), k));
}

void GameLua::createThemeSprite(lang::String name, lang::String sprite, float x, float y, float scaleX, float scaleY,
                                float angle, float layer)
{
    ThemeLayerData& target = themeLayer("createThemeSprite", layer);
    ThemeSpriteData data;
    // A sprite that is not found is still added, with a null sprite and a single warning;
    // drawThemeSprites skips it.
    data.sprite = m_resources ? m_resources->getSprite(sprite) : nullptr;
    data.sheet = data.sprite ? data.sprite->getSheet() : nullptr;
    if (!data.sprite)
        traceMissingSprite("createThemeSprite", sprite);
    data.x = x;
    data.y = y;
    data.scaleX = scaleX;
    data.scaleY = scaleY;
    data.angle = angle;
    data.name = name;
    target.themeSprites.add(data);
}

void GameLua::modifyThemeSprite(lang::String name, float x, float y, float scaleX, float scaleY, float angle,
                                float layer)
{
    lang::Array<ThemeSpriteData>& sprites = themeLayer("modifyThemeSprite", layer).themeSprites;
    // Only the first sprite with the name changes; an unknown name changes nothing and raises no
    // error.
    for (ThemeSpriteData& data : sprites)
    {
        if (data.name == name)
        {
            data.x = x;
            data.y = y;
            data.scaleX = scaleX;
            data.scaleY = scaleY;
            data.angle = angle;
            return;
        }
    }
}

void GameLua::removeThemeSprite(lang::String name, float layer)
{
    lang::Array<ThemeSpriteData>& sprites = themeLayer("removeThemeSprite", layer).themeSprites;
    // Only the first match is removed, so a duplicate name stays behind.
    for (int i = 0; i < sprites.size(); ++i)
    {
        if (sprites[i].name == name)
        {
            sprites.remove(i);
            return;
        }
    }
}

// ---- layers ----

void GameLua::drawLayerTiles(const ThemeLayerData& layer, float parallax, bool foreground, bool fraction)
{
    const float w = float(layer.spriteWidth);
    const float s = layer.scale;
    const float ws = m_worldScale;
    // A zero or unknown width, a non-positive or infinite scale, or a NaN parallax draws nothing.
    if (!(w > 0) || !(s * ws > 0) || !std::isfinite(s * ws) || !(parallax == parallax))
        return;
    gr::DrawState2D& state = m_context->drawState();
    state.sx = state.sy = s * ws;
    // The vertical scroll is divided by the layer scale because the state's scale multiplies it
    // back.
    state.ty = -m_topLeftY / s;

    double offset = layer.scrollOffset;
    // The scroll offset is wrapped to one tile's period at this parallax, so a large offset keeps
    // its precision.
    if (offset != 0 && parallax != 0)
        offset = std::fmod(offset, double(w) * s / parallax);
    // b is the scroll within one tile. With w=100, s=1, parallax 0.5 and topLeftX 250,
    // b=fmod(125,100)=25, x=-125, and tiles start one tile left of the view.
    const double b = std::fmod((offset + m_topLeftX) * parallax, double(w) * s);
    const float x = float(-(double(w) * s + b) / s);
    const float x0 = std::trunc(x);
    // Only the fractional part of the start goes into the translation, for sub-pixel scrolling;
    // without fraction it is dropped.
    state.tx = fraction ? x - x0 : 0.f;
    // With a view 480 wide, world scale 1 and pivot 0, the limit is 480. Tiles then fall at -125,
    // -25, ..., 475: seven drawn, and the count of 8 is never reached.
    const float limit = float(m_context->width()) / s / ws + float(layer.spritePivotX);

    // The loop ends at the view's edge; the count bounds it too, so that a step too small
    // for a float to move x cannot make it endless.
    const double tiles = std::ceil((double(limit) - x0) / w) + 1;
    // A NaN or non-positive count draws nothing.
    if (!(tiles > 0))
        return;
    // The cap grows with the view's width: 482*32+2 tiles for a view 480 wide.
    const double maxTiles = (double(m_context->width()) + 2) * MAX_TILES_PER_PIXEL + 2;
    const long count = long(std::min(tiles, maxTiles));
    float tileX = x0;
    for (long n = 0; tileX < limit && n < count; ++n)
    {
        m_resources->drawSprite(layer.spriteName, game::Anchor::VPIVOT, game::Anchor::HPIVOT, tileX, 0.f);
        // Foreground tiles step by whole units, truncated; background tiles step by the exact
        // width.
        tileX = foreground ? float(truncateToInt(tileX + w)) : tileX + w;
    }
}

void GameLua::drawThemeSprites(const ThemeLayerData& layer, float parallax)
{
    gr::DrawState2D& state = m_context->drawState();
    const float ws = m_worldScale;
    for (const ThemeSpriteData& data : layer.themeSprites)
    {
        // No sprite, or squeezed to nothing: nothing to show (and no division by 0).
        if (!data.sprite || data.scaleX == 0 || data.scaleY == 0)
            continue;
        // Each sprite's own scale multiplies the world scale, and the translation and position are
        // divided by it so that the scaled result lands at world position times m_simulationScale.
        state.sx = ws * data.scaleX;
        state.sy = ws * data.scaleY;
        // Parallax moves the sprite only horizontally; vertical scroll is taken in full.
        state.tx = -(m_topLeftX * parallax) / data.scaleX;
        state.ty = -m_topLeftY / data.scaleY;
        state.ox = float(data.sprite->getPivotX());
        state.oy = float(data.sprite->getPivotY());
        // The rotation turns about the sprite's pivot, set just above.
        setTurn(state, data.angle);
        data.sprite->draw(m_context, game::Anchor::VPIVOT, game::Anchor::HPIVOT,
                          data.x * m_simulationScale / data.scaleX, data.y * m_simulationScale / data.scaleY);
    }
}

void GameLua::drawGround()
{
    // The ground is measured from foreground layer 0: a theme without one has no ground.
    if (m_foregroundLayers.size() == 0)
        return;
    const ThemeLayerData& layer = m_foregroundLayers[0];
    // The ground's top is the visible part of foreground layer 0, height minus pivot times scale,
    // offset by the scroll. With height 60, pivot 20, scale 1, topLeftY -200 and world scale 1:
    // top = -(-200-40) = 240.
    const int top = truncateToInt(
        -(m_topLeftY - float(truncateToInt(float(layer.spriteHeight - layer.spritePivotY))) * layer.scale) *
        m_worldScale);
    // The colours are divided by 255 because drawRect scales them back; the rectangle runs one
    // pixel past the view's bottom.
    drawRect(m_groundColor[0] / 255.f, m_groundColor[1] / 255.f, m_groundColor[2] / 255.f, 1.f, 0.f, float(top),
             float(m_context->width()), float(m_context->height() + 1), false);
}

void GameLua::drawBackgroundNative()
{
    // The sky colour is set even when nothing can be drawn.
    setBGColor(m_skyColor[0], m_skyColor[1], m_skyColor[2]);
    if (!m_context || !m_resources)
        return;
    gr::DrawState2D& state = m_context->drawState();
    state.tx = -m_topLeftX;
    state.ty = -m_topLeftY;
    for (const ThemeLayerData& layer : m_backgroundLayers)
    {
        setIdentity(state);
        if (layer.tiled)
        {
            // Tiled background layers take their own parallax and keep the sub-pixel fraction.
            drawLayerTiles(layer, layer.parallax, false, true);
        }
        else if (layer.spriteWidth > 0 && layer.scale * m_worldScale > 0)
        {
            const float s = layer.scale;
            state.sx = state.sy = s * m_worldScale;
            state.ty = -m_topLeftY / s;
            // An untiled layer is a single picture at its position, shifted by the scroll times
            // parallax over scale; the fractional part of the position goes into the translation.
            state.tx = layer.position - std::trunc(layer.position);
            m_resources->drawSprite(layer.spriteName, game::Anchor::VPIVOT, game::Anchor::HPIVOT,
                                    layer.position - m_topLeftX * layer.parallax / s, 0.f);
        }
        drawThemeSprites(layer, layer.parallax);
    }
}

void GameLua::drawForegroundNative()
{
    if (!m_context || !m_resources)
        return;
    // The ground goes first, so the foreground layers cover its top edge. Foreground theme sprites
    // are not drawn on this path.
    drawGround();
    for (const ThemeLayerData& layer : m_foregroundLayers)
    {
        setIdentity(m_context->drawState());
        drawLayerTiles(layer, layer.parallax, true, true);
    }
}

void GameLua::drawLayer(float index)
{
    ThemeLayerData& layer = themeLayer("drawLayer", index);
    // themeLayer has already thrown for an index out of range, so beyond the background count
    // means foreground.
    const bool foreground = truncateToInt(index) >= m_backgroundLayers.size();
    if (!foreground)
        setBGColor(m_skyColor[0], m_skyColor[1], m_skyColor[2]);
    if (!m_context || !m_resources)
        return;
    if (foreground)
    {
        // Each foreground layer drawn this way repeats the ground beneath it.
        drawGround();
        setIdentity(m_context->drawState());
        drawLayerTiles(layer, layer.parallax, true, true);
    }
    else
    {
        setIdentity(m_context->drawState());
        // Background layers drawn one at a time use parallax 1 and no sub-pixel fraction, unlike
        // drawBackgroundNative.
        drawLayerTiles(layer, 1.f, false, false);
    }
    drawThemeSprites(layer, 1.f);
}

// ---- the world ----

void GameLua::drawObject(const RenderObjectData& object)
{
    gr::DrawState2D& state = m_context->drawState();
    setTurn(state, object.angle);
    state.ox = float(object.sprite->getPivotX());
    state.oy = float(object.sprite->getPivotY());
    // World units become pixels at 20 per unit: x=3.5 draws at 70. Scale and translation come from
    // the caller's state.
    object.sprite->draw(m_context, game::Anchor::VPIVOT, game::Anchor::HPIVOT, object.x * PIXELS, object.y * PIXELS);
}

void GameLua::drawGameNative()
{
    if (!m_context)
        return;
    gr::DrawState2D& state = m_context->drawState();
    const float ws = m_worldScale;
    // Scale and translation are set once here; drawObject changes only the rotation and origin, so
    // they hold for every pass.
    state.sx = state.sy = ws;
    state.tx = -m_topLeftX;
    state.ty = -m_topLeftY;

    // Pass 1: the scenery (static bodies); textured ones fill their shape with the texture.
    for (RenderObjectIterator it(m_renderObjects); it; it.next())
    {
        const RenderObjectData& o = *it.value();
        // Pass 1 takes static bodies (mass 0) with zOrder up to 4; the cast truncates, so 4.9
        // counts as 4.
        if (!o.sprite || o.body->GetMass() != 0 || int(o.zOrder) > 4)
            continue;
        if (o.texture)
        {
            setTurn(state, o.angle);
            state.ox = float(o.sprite->getPivotX());
            state.oy = float(o.sprite->getPivotY());
            // The rotation and origin are set before queueing, and the flush below draws the whole
            // queue before any moving body.
            m_maskedImage->add(o.x * PIXELS, o.y * PIXELS, o.texture, o.sprite);
        }
        else
        {
            drawObject(o);
        }
    }
    m_maskedImage->flush();

    // Pass 2: the moving bodies, but projectiles and objects kept on top.
    for (RenderObjectIterator it(m_renderObjects); it; it.next())
    {
        const RenderObjectData& o = *it.value();
        // Pass 2 takes moving bodies that are neither projectiles nor kept on top.
        if (o.sprite && o.body->GetMass() != 0 && int(o.zOrder) <= 4 && !o.bullet && !o.onTop)
            drawObject(o);
    }

    // The trails of the last two shots.
    if (m_resources)
    {
        setIdentity(state);
        // All six lists are drawn: the current shot's half and the half before it.
        for (int i = 0; i < 6; ++i)
        {
            int k = 0;
            for (const math::float2& p : m_trajectories[i])
            {
                m_resources->drawSprite(TRAIL_SPRITES[k], game::Anchor::VPIVOT, game::Anchor::HPIVOT, p.x, p.y);
                // k runs 0, 1, 2, 0, ...
                k = k == 2 ? 0 : k + 1;
            }
            for (const math::float2& p : m_trajectoryPuffs[i])
                m_resources->drawSprite("BIRD_SPECIAL", game::Anchor::VPIVOT, game::Anchor::HPIVOT, p.x, p.y);
        }
    }

    // Pass 3: projectiles and objects on top.
    for (RenderObjectIterator it(m_renderObjects); it; it.next())
    {
        const RenderObjectData& o = *it.value();
        // Pass 3 ignores mass, so a static body marked on top is drawn here too, above the trails.
        if (o.sprite && int(o.zOrder) <= 4 && (o.bullet || o.onTop))
            drawObject(o);
    }

    // Pass 4: the front objects; the special circle at double size.
    for (RenderObjectIterator it(m_renderObjects); it; it.next())
    {
        const RenderObjectData& o = *it.value();
        // Pass 4 takes everything with zOrder above 4, after all the others.
        if (!o.sprite || int(o.zOrder) <= 4)
            continue;
        if (o.special)
        {
            setTurn(state, o.angle);
            state.ox = float(o.sprite->getPivotX());
            state.oy = float(o.sprite->getPivotY());
            // At twice the scale, halving the translation and the position keeps the sprite in
            // place: x=10 draws at 100 scaled by 2ws, the 200ws of the normal path.
            state.tx = -m_topLeftX / 2;
            state.ty = -m_topLeftY / 2;
            state.sx = state.sy = 2 * ws;
            o.sprite->draw(m_context, game::Anchor::VPIVOT, game::Anchor::HPIVOT, o.x * PIXELS / 2, o.y * PIXELS / 2);
            // The normal scale and translation come back for the objects after this one.
            state.sx = state.sy = ws;
            state.tx = -m_topLeftX;
            state.ty = -m_topLeftY;
        }
        else
        {
            drawObject(o);
        }
    }

    // The particles go over the whole world; drawParticlesNative draws them again with false.
    m_particles->draw(m_context, true);
}

void GameLua::drawParticlesNative()
{
    m_particles->draw(m_context, false);
}

void GameLua::clearParticlesNative()
{
    m_particles->clear();
}

void GameLua::setSprite(lang::String name, lang::String sprite)
{
    // An unknown object name does nothing.
    RenderObjectData* object = getRenderObject(name);
    if (!object)
        return;
    object->sprite = m_resources ? m_resources->getSprite(sprite) : nullptr;
    object->spriteSheet = object->sprite ? object->sprite->getSheet() : nullptr;
    // An empty sprite name clears the sprite without a warning.
    if (!object->sprite && !sprite.empty())
        traceMissingSprite("setSprite", sprite);
    // Scripts switch sprites while playing (a block cracks): the name is moved, not copied.
    object->spriteName = std::move(sprite);
}

void GameLua::setTexture(lang::String name, lang::String sheet)
{
    RenderObjectData* object = getRenderObject(name);
    if (!object)
        return;
    game::SpriteSheet* found = m_resources ? m_resources->getSpriteSheet(sheet) : nullptr;
    // A sheet that is not found clears the texture; the warning comes only when resources exist.
    if (!found && m_resources)
        lang::Warning::once("texture", sheet,
                            lang::Format("setTexture: no sprite sheet \"{0}\" for the texture of {1}", sheet, name));
    object->texture = found ? found->getImage() : nullptr;
    object->textureSheet = found;
}

void GameLua::drawTexturedRect(lang::String name, float x0, float y0, float x1, float y1, bool)
{
    if (!m_context)
        return;
    // The state is always reset, and the last argument is ignored.
    m_context->drawState() = gr::DrawState2D();
    game::Sprite* sprite = m_resources ? m_resources->getSprite(name) : nullptr;
    gr::Image* image = sprite && sprite->getSheet() ? sprite->getSheet()->getImage() : nullptr;
    // With no sprite, sheet, image or texture, the call draws nothing and raises no error.
    if (!image || !image->texture())
        return;
    gr::Context::TexturedFill fill;
    fill.textureWidth = image->texture()->width();
    fill.textureHeight = image->texture()->height();
    // The texture moves with the scroll, offset by the sprite's place in its sheet.
    fill.offsetX = truncateToInt(m_topLeftX - float(sprite->getX()));
    fill.offsetY = truncateToInt(m_topLeftY - float(sprite->getY()));
    m_context->fillTexturedRect(image, fill, truncateToInt(x0), truncateToInt(y0), truncateToInt(x1 - x0),
                                truncateToInt(y1 - y0));
}

// Takes a name and does nothing.
void GameLua::drawSome(lang::String)
{
}
