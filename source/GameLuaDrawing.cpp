// Themes and world drawing of the game API.
//
// The view settings (background colour, top-left offset, world scale, editing flag, level
// limits) and the trajectory point lists are kept; the theme and drawing methods are
// placeholders that draw nothing until the world drawing is built, and clipText gives no lines.
#include "GameApp.h"
#include "GameLua.h"

#include <climits>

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

void GameLua::clipText(lang::String, lang::String, float)
{
    lua::LuaTable lines(getLuaState());
    m_clippedText.setTable("lines", lines);
    m_clippedText.setNumber("widestLine", 0);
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

void GameLua::drawRect(float, float, float, float, float, float, float, float, bool)
{
}

void GameLua::drawTexturedRect(lang::String, float, float, float, float, bool)
{
}

int GameLua::setRenderState(lua::LuaState*)
{
    return 0;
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

void GameLua::drawLine2D(float, float, float, float, float, float, float, float, float)
{
}

void GameLua::drawForegroundNative()
{
}

void GameLua::drawSome(lang::String)
{
}
