#ifndef PARTICLES_H
#define PARTICLES_H

#include <lang/Array>
#include <lang/HashTable>
#include <lang/Ptr>
#include <lang/String>
#include <lua/LuaObject>

class GameLua;

namespace game
{
class Resources;
class Sprite;
class SpriteSheet;
} // namespace game

namespace gr
{
class Context;
}

/** One effect type, read from particleTable.particles[name] on its first use. */
struct ParticleSystemData
{
    lang::String name;
    lang::Array<lang::String> sprites;
    /** Key of the sprite sheet that holds the sprites. */
    lang::String sheet;
    /** animation == "lifeTime": the sprites in turn over the life; else one random sprite. */
    bool lifeAnimation = false;
    bool randomizeBirthPosition = true;
    float minVelX = 0, maxVelX = 0, minVelY = 0, maxVelY = 0;
    float minAngleVel = 0, maxAngleVel = 0;
    float minScaleBegin = 0, maxScaleBegin = 0, minScaleEnd = 0, maxScaleEnd = 0;
    float lifeTime = 0;
    float gravityX = 0, gravityY = 0;
    /** Degrees. */
    float angleMinEmitter = 0, angleMaxEmitter = 360;
};

/** One live particle. */
struct ParticleData
{
    /** The effect (owned by the effect table) and which of its sprites is shown. */
    const ParticleSystemData* effect = nullptr;
    int spriteIndex = 0;
    /** Position of the sprite's pivot; pixels (screen or world). */
    float x = 0, y = 0;
    float velX = 0, velY = 0;
    float angle = 0;
    float angleVel = 0;
    float scaleBegin = 1, scaleEnd = 1, scale = 1;
    /** The sprite and the sheet that owns it: held, so the sprite stays valid however the
        sheet is released or reloaded meanwhile. Null when the effect names nothing loaded. */
    game::Sprite* sprite = nullptr;
    lang::Ptr<game::SpriteSheet> sheet;
    float age = 0;
    float lifeTime = 0;
    /** 1-based frame of the life animation. */
    int frame = 1;
    bool lifeAnimation = false;
};

/**
 * The game's 2D particle effects, published to the scripts as the Lua global "particles":
 * short-lived sprites emitted in bursts, moved by a constant acceleration, scaled and turned
 * over their life and optionally animated through the effect's sprites.
 *
 *   particles.addParticles("dust", 8, x, y, 40, 10, 0, false, true)   -- a burst in the world
 *
 * List A holds the particles emitted for the screen, list B those emitted for the world;
 * each has a soft limit (above it bursts are thinned by the factor) and a hard limit. The
 * game API advances them every frame and draws them: the screen drawing shows list A, the
 * world drawing both lists. Main thread only.
 */
class Particles : public lua::LuaObject
{
public:
    Particles(lua::LuaState* state, GameLua* game, game::Resources* resources);
    ~Particles() override;

    Particles(const Particles&) = delete;
    Particles& operator=(const Particles&) = delete;

    /** Advances both lists by dt seconds; removeBelowGround removes particles below y = 0. */
    void update(bool removeBelowGround, float dt);
    /** Draws list A in screen space, or (world) lists A and B in the game's view. */
    void draw(gr::Context* context, bool world);
    /** Removes every particle; the effects stay known. */
    void clear();

    const lang::Array<ParticleData>& screenParticles() const { return m_screen; }
    const lang::Array<ParticleData>& worldParticles() const { return m_world; }

    // script methods
    void addParticles(lang::String effect, float count, float x, float y, float width, float height, float angle,
                      bool ignoreLimits, bool world);
    void setSoftLimit(float limit, float factor);
    void setHardLimit(float limit);

private:
    typedef lang::Hashtable<lang::String, ParticleSystemData*, lang::Hash<lang::String>> EffectTable;
    typedef lang::HashtableIterator<lang::String, ParticleSystemData*, lang::Hash<lang::String>> EffectIterator;

    GameLua* m_game;
    game::Resources* m_resources;
    lang::Array<ParticleData> m_screen;
    lang::Array<ParticleData> m_world;
    EffectTable m_effects;
    float m_softLimitFactor;
    int m_softLimit;
    int m_hardLimit;
    int m_worldSoftLimit;
    int m_worldHardLimit;

    /** The effect of particleTable.particles[name], read once; null (and one warning) when
        there is none. */
    const ParticleSystemData* effect(const lang::String& name);
    /** One warning for each sprite of the effect its sheet lacks. */
    void checkSprites(const ParticleSystemData& e);
    /** Points p at sprite index of its effect, through the registry. */
    void setSprite(ParticleData& p, int index);
    void update(lang::Array<ParticleData>& list, bool removeBelowGround, float dt);
    void draw(gr::Context* context, const lang::Array<ParticleData>& list, bool world, float worldScale, float left,
              float top);
};

#endif
