#ifndef PARTICLES_H
#define PARTICLES_H

#include <lang/String>
#include <lua/LuaObject>

class GameLua;

namespace game
{
class Resources;
}

namespace gr
{
class Context;
}

/**
 * The game's 2D particle effects, published to the scripts as the Lua global "particles".
 * The game API advances it every frame and draws it with the world.
 *
 * Placeholder until the particle effects are built: the script methods accept their
 * arguments, the limits are kept, nothing is emitted, advanced or drawn.
 */
class Particles : public lua::LuaObject
{
public:
    Particles(lua::LuaState* state, GameLua* game, game::Resources* resources);
    ~Particles() override;

    Particles(const Particles&) = delete;
    Particles& operator=(const Particles&) = delete;

    /** Advances the particles by dt seconds. */
    void update(bool removeBelowGround, float dt);
    /** Draws the particles in screen space, or in world space. */
    void draw(gr::Context* context, bool world);
    /** Removes every particle. */
    void clear();

    // script methods
    void addParticles(lang::String effect, float count, float x, float y, float width, float height, float angle,
                      bool ignoreLimits, bool world);
    void setSoftLimit(float limit, float factor);
    void setHardLimit(float limit);

private:
    GameLua* m_game;
    game::Resources* m_resources;
    float m_softLimitFactor;
    int m_softLimit;
    int m_hardLimit;
};

#endif
