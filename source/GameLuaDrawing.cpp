// Themes and world drawing of the game API.
//
// The view settings (background colour, top-left offset, world scale, editing flag, level
// limits) and the trajectory point lists are kept, and the scripts' own drawing primitives
// (setRenderState, drawRect, drawLine2D) draw through the context's 2D state. The theme, sprite
// and native world drawing methods are placeholders that draw nothing until sprites exist.
// clipText is in GameLuaText.cpp.
#include "GameApp.h"
#include "GameLua.h"
#include <gr/Context>
#include <lua/LuaException>

#include <climits>
#include <cmath>

namespace
{

// A colour component 0..255, truncated.
int colourComponent(float value)
{
    if (!(value > 0))
        return 0;
    if (value > 255)
        return 255;
    return int(value);
}

// Truncation toward zero that saturates instead of overflowing.
int truncateToInt(float value)
{
    if (!(value > float(INT_MIN)))
        return value != value ? 0 : INT_MIN;
    if (!(value < float(INT_MAX)))
        return INT_MAX;
    return int(value);
}

// A colour of the scripts packed as 0xAARRGGBB from components 0..255. A component outside that
// range would spill into its neighbours: it counts as the nearest end instead.
uint32_t packColour(float a, float r, float g, float b)
{
    return uint32_t(colourComponent(a)) << 24 | uint32_t(colourComponent(r)) << 16 |
           uint32_t(colourComponent(g)) << 8 | uint32_t(colourComponent(b));
}

// A rotation of angle a (radians) in the 2D state.
void setTurn(gr::DrawState2D& state, float a)
{
    state.m00 = std::cos(a);
    state.m01 = std::sin(a);
    state.m10 = -std::sin(a);
    state.m11 = std::cos(a);
    state.angle = a;
}

} // namespace

void GameLua::setBGColor(float r, float g, float b)
{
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
    m_app->setZoom(scale);
}

void GameLua::setLevelLimits(float left, float, float right)
{
    m_levelLeft = truncateToInt(left);
    m_levelRight = truncateToInt(right);
}

void GameLua::startNewTrajectory()
{
    m_currentTrajectory = m_currentTrajectory == 0 ? 3 : 0;
    for (int i = m_currentTrajectory; i < m_currentTrajectory + 3; ++i)
    {
        m_trajectories[i].clear();
        m_trajectoryPuffs[i].clear();
    }
}

void GameLua::addToTrajectory(float list, float x, float y)
{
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
    if (count < 2 || count > 7)
        throw lua::LuaException(lang::Format("setRenderState takes 2 to 7 numbers, not {0,d}", count));
    float values[7];
    for (int i = 0; i < count; ++i)
        values[i] = state->toNumber(i + 1);
    if (!m_context)
        return 0;
    gr::DrawState2D& draw = m_context->drawState();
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
    if (!keepState)
        m_context->drawState() = gr::DrawState2D();
    m_context->fillRect(packColour(a * 255, r * 255, g * 255, b * 255), truncateToInt(x0), truncateToInt(y0),
                        truncateToInt(x1 - x0), truncateToInt(y1 - y0));
}

void GameLua::drawLine2D(float x0, float y0, float x1, float y1, float width, float r, float g, float b, float a)
{
    if (!m_context)
        return;
    m_context->drawLine(packColour(a, r, g, b), truncateToInt(x0), truncateToInt(y0), truncateToInt(x1),
                        truncateToInt(y1), truncateToInt(width));
}

// ---- placeholders ----

void GameLua::createThemeSprite(lang::String, lang::String, float, float, float, float, float, float)
{
}

void GameLua::removeThemeSprite(lang::String, float)
{
}

void GameLua::modifyThemeSprite(lang::String, float, float, float, float, float, float)
{
}

void GameLua::drawTexturedRect(lang::String, float, float, float, float, bool)
{
}

void GameLua::drawGameNative()
{
}

void GameLua::drawBackgroundNative()
{
}

void GameLua::drawLayer(float)
{
}

void GameLua::drawParticlesNative()
{
}

void GameLua::clearParticlesNative()
{
}

void GameLua::setSprite(lang::String, lang::String)
{
}

void GameLua::setTexture(lang::String, lang::String)
{
}

void GameLua::setTheme(lang::String)
{
}

void GameLua::drawForegroundNative()
{
}

void GameLua::drawSome(lang::String)
{
}
