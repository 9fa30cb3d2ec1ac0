/*
 * Owns the game's particle effects and the live particles for screen and world. Effect definitions
 * are read from the Lua table particleTable.particles on first use and cached in m_effects. That
 * table owns them until the destructor, so each particle's effect pointer stays valid across
 * clear. Scripts call addParticles to emit a burst into one list under its soft and hard limits.
 * update ages, moves and compacts both lists each frame, and draw writes each particle's rotation,
 * pivot, scale and translation into the context's 2D draw state before drawing its sprite.
 */
#include "Particles.h"
#include "GameLua.h"
#include <game/Anchor>
#include <game/Resources>
#include <gr/Context>
#include <lang/Math>
#include <lang/Warning>
#include <lua/LuaException>
#include <lua/LuaTable>

#include <cmath>
#include <memory>

namespace
{

// No list grows beyond this, even for bursts that ignore the limits: a script's runaway count
// must not take the machine's memory.
const int MAX_PARTICLES = 100000;

// Where the effects are defined, for messages that send the game maker to the right line.
const char* const EFFECTS_FILE = "scripts/particles.lua";

// A missing or non-numeric value throws a LuaException naming the file, effect and key, which
// abandons the effect being read.
float number(const lua::LuaTable& t, const lang::String& effect, const char* key)
{
    if (!t.isNumber(key))
        throw lua::LuaException(lang::Format("{0}: particleTable.particles.{1}.{2} must be a number",
                                             lang::String(EFFECTS_FILE), effect, lang::String(key)));
    return t.getNumber(key);
}

// A uniform value between a and b; equal bounds give a, and reversed bounds work the same way.
float between(float a, float b)
{
    return a + (b - a) * lang::Math::random();
}

} // namespace

// Defaults before any script call: screen soft limit 40 with factor 0.5 and hard limit 125; the
// world list has its own 40 and 125. The object becomes the Lua global particles with its three
// script methods.
Particles::Particles(lua::LuaState* state, GameLua* game, game::Resources* resources)
    : lua::LuaObject(state), m_game(game), m_resources(resources), m_softLimitFactor(0.5f), m_softLimit(40),
      m_hardLimit(125), m_worldSoftLimit(40), m_worldHardLimit(125)
{
    registerLuaMethod("addParticles", this, &Particles::addParticles);
    registerLuaMethod("setSoftLimit", this, &Particles::setSoftLimit);
    registerLuaMethod("setHardLimit", this, &Particles::setHardLimit);
    state->getGlobals().setTable("particles", *this);
}

Particles::~Particles()
{
    // Effects are heap objects owned by the table; particles only point at them.
    for (EffectIterator it(m_effects); it; it.next())
        delete it.value();
}

void Particles::setSoftLimit(float limit, float factor)
{
    // The script's number is truncated, so 40.9 becomes 40; only the screen list's limits are set
    // here.
    m_softLimit = int(limit);
    m_softLimitFactor = factor;
}

void Particles::setHardLimit(float limit)
{
    m_hardLimit = int(limit);
}

void Particles::clear()
{
    m_screen.clear();
    m_world.clear();
}

const ParticleSystemData* Particles::effect(const lang::String& name)
{
    // Cached effects return at once. A missing name is not cached, so each call for it checks the
    // Lua tables again, with its warning going through Warning::once.
    if (ParticleSystemData* known = m_effects.get(name))
        return known;

    // A name that names no effect emits nothing, as a missing sprite draws nothing.
    if (!m_game->isTable("particleTable") || !m_game->getTable("particleTable").isTable("particles") ||
        !m_game->getTable("particleTable").getTable("particles").isTable(name))
    {
        lang::Warning::once("particle effect", name,
                            lang::Format("addParticles: no effect \"{0}\" in particleTable.particles ({1})", name,
                                         lang::String(EFFECTS_FILE)));
        return nullptr;
    }
    const lua::LuaTable t = m_game->getTable("particleTable").getTable("particles").getTable(name);
    // The unique_ptr holds the definition until every field is read and checked: a throw below
    // frees it and caches nothing, so the next call reads the table again.
    std::unique_ptr<ParticleSystemData> e(new ParticleSystemData);
    e->name = name;
    e->gravityX = number(t, name, "gravityX");
    e->gravityY = number(t, name, "gravityY");
    e->minVelX = number(t, name, "minVelX");
    e->maxVelX = number(t, name, "maxVelX");
    e->minVelY = number(t, name, "minVelY");
    e->maxVelY = number(t, name, "maxVelY");
    e->minAngleVel = number(t, name, "minAngleVel");
    e->maxAngleVel = number(t, name, "maxAngleVel");
    e->minScaleBegin = number(t, name, "minScaleBegin");
    e->maxScaleBegin = number(t, name, "maxScaleBegin");
    e->minScaleEnd = number(t, name, "minScaleEnd");
    e->maxScaleEnd = number(t, name, "maxScaleEnd");
    e->lifeTime = number(t, name, "lifeTime");
    if (!t.isString("sheet"))
        throw lua::LuaException(lang::Format("{0}: particleTable.particles.{1}.sheet must be a string",
                                             lang::String(EFFECTS_FILE), name));
    e->sheet = t.getString("sheet");
    // randomizeBirthPosition defaults to true; the emitter angles keep their 0 to 360 degree
    // defaults unless both are numbers.
    e->randomizeBirthPosition = t.isBoolean("randomizeBirthPosition") ? t.getBoolean("randomizeBirthPosition") : true;
    if (t.isNumber("angleMinEmitter") && t.isNumber("angleMaxEmitter"))
    {
        e->angleMinEmitter = t.getNumber("angleMinEmitter");
        e->angleMaxEmitter = t.getNumber("angleMaxEmitter");
    }
    e->lifeAnimation = t.isString("animation") && t.getString("animation") == "lifeTime";
    if (!t.isTable("sprites"))
        throw lua::LuaException(lang::Format("{0}: particleTable.particles.{1}.sprites must be a list of sprite names",
                                             lang::String(EFFECTS_FILE), name));
    const lua::LuaTable sprites = t.getTable("sprites");
    // Reads sprites[1], sprites[2], and so on up to the first non-string entry; an empty list is
    // stored and then makes addParticles emit nothing.
    for (int i = 1; sprites.isString(i); ++i)
        e->sprites.add(sprites.getString(i));
    checkSprites(*e);

    ParticleSystemData* stored = e.release();
    m_effects.put(name, stored);
    return stored;
}

void Particles::checkSprites(const ParticleSystemData& e)
{
    // Without a resource registry no check is made.
    if (!m_resources)
        return;
    game::SpriteSheet* sheet = m_resources->getSpriteSheet(e.sheet);
    if (!sheet)
    {
        lang::Warning::once("sprite sheet", e.sheet,
                            lang::Format("particle effect \"{0}\" ({1}): no sprite sheet \"{2}\" (drawn as nothing)",
                                         e.name, lang::String(EFFECTS_FILE), e.sheet));
        return;
    }
    for (const lang::String& sprite : e.sprites)
    {
        if (!sheet->getSprite(sprite))
            lang::Warning::once("sprite", sprite,
                                lang::Format("particle effect \"{0}\" ({1}): no sprite \"{2}\" in the sheet {3} (drawn as nothing)",
                                             e.name, lang::String(EFFECTS_FILE), sprite, e.sheet));
    }
}

void Particles::setSprite(ParticleData& p, int index)
{
    p.spriteIndex = index;
    p.sprite = nullptr;
    p.sheet = nullptr;
    // sprite and sheet are reset first, so a missing sheet or sprite leaves the particle drawn as
    // nothing; the sheet is held only when the sprite was found.
    game::SpriteSheet* sheet = m_resources ? m_resources->getSpriteSheet(p.effect->sheet) : nullptr;
    if (!sheet)
        return;
    p.sprite = sheet->getSprite(p.effect->sprites[index]);
    if (p.sprite)
        p.sheet = sheet;
}

void Particles::addParticles(lang::String name, float count, float x, float y, float width, float height,
                             float angle, bool ignoreLimits, bool world)
{
    lang::Array<ParticleData>& list = world ? m_world : m_screen;
    const int n = list.size();
    if (!ignoreLimits)
    {
        const int soft = world ? m_worldSoftLimit : m_softLimit;
        const int hard = world ? m_worldHardLimit : m_hardLimit;
        // With n = 30, soft 40 and factor 0.5, a count of 20 gives 30 + 20 > 40, so it becomes 10,
        // and 40 is under the hard limit of 125. With n = 120 the same 20 becomes 10, and 130 >
        // 125 cuts it to 5.
        if (float(n) + count > float(soft))
            count *= m_softLimitFactor;
        if (float(n) + count > float(hard))
            count = float(hard - n);
    }
    // NaN and non-positive counts emit nothing; no list grows past its bound.
    if (!(count > 0))
        return;
    // If n has reached MAX_PARTICLES, count becomes 0 or less and the loop emits nothing.
    if (count > float(MAX_PARTICLES - n))
        count = float(MAX_PARTICLES - n);

    // The effect is looked up only after the count checks; a throw from a bad definition reaches
    // the calling script.
    const ParticleSystemData* found = effect(name);
    if (!found)
        return;
    const ParticleSystemData& e = *found;
    const int spriteCount = e.sprites.size();
    if (spriteCount == 0)
        return;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Emits while emitted < count, so a fractional count rounds up: 2.5 emits 3.
    for (int emitted = 0; float(emitted) < count; ++emitted)
    {
        ParticleData p;
        p.effect = &e;
        p.x = x;
        p.y = y;
        if (e.randomizeBirthPosition)
        {
            // A uniform offset within a width by height box centred on (x, y), then turned by
            // angle in radians.
            const float u = (lang::Math::random() - 0.5f) * width;
            const float w = (lang::Math::random() - 0.5f) * height;
            p.x = x + u * c - w * s;
            p.y = y + u * s + w * c;
        }
        p.velX = between(e.minVelX, e.maxVelX);
        p.velY = between(e.minVelY, e.maxVelY);
        // The effect's degrees are turned into radians by π/180.
        p.angle = (e.angleMinEmitter + lang::Math::random() * (e.angleMaxEmitter - e.angleMinEmitter)) * 0.017453292f;
        p.angleVel = between(e.minAngleVel, e.maxAngleVel);
        p.scaleBegin = between(e.minScaleBegin, e.maxScaleBegin);
        p.scaleEnd = between(e.minScaleEnd, e.maxScaleEnd);
        p.scale = p.scaleBegin;
        p.age = 0;
        p.lifeTime = e.lifeTime;
        p.frame = 1;
        p.lifeAnimation = e.lifeAnimation;
        int index = 0;
        // A life animation starts on sprite 0; otherwise one random sprite is kept for the whole
        // life.
        if (!e.lifeAnimation)
        {
            // random() * count rounds up to count for the largest random values.
            index = int(lang::Math::random() * float(spriteCount));
            if (index >= spriteCount)
                index = spriteCount - 1;
        }
        setSprite(p, index);
        list.add(p);
    }
}

void Particles::update(bool removeBelowGround, float dt)
{
    // The world list is updated before the screen list, with the same dt and ground rule.
    update(m_world, removeBelowGround, dt);
    update(m_screen, removeBelowGround, dt);
}

void Particles::update(lang::Array<ParticleData>& list, bool removeBelowGround, float dt)
{
    // Survivors are packed down in one pass: the same order as removing one by one.
    int kept = 0;
    // kept counts the survivors; each one is moved down to index kept in its original order, and
    // the tail is cut off after the loop.
    for (int i = 0; i < list.size(); ++i)
    {
        ParticleData& p = list[i];
        p.age += dt;
        // Age is advanced before the test, so a particle lives while age is at most lifeTime; y >
        // 0 counts as below ground.
        if (p.age > p.lifeTime || (p.y > 0 && removeBelowGround))
            continue;
        // Velocity changes before position, so this frame's gravity already moves the particle.
        p.velY += dt * p.effect->gravityY;
        p.velX += dt * p.effect->gravityX;
        p.angle += dt * p.angleVel;
        // A life time of 0 is over at once: its progress is complete, not 0 / 0.
        const float progress = p.lifeTime > 0 ? p.age / p.lifeTime : 1.f;
        p.scale = p.scaleBegin + (p.scaleEnd - p.scaleBegin) * progress;
        p.x += dt * p.velX;
        p.y += dt * p.velY;
        if (p.lifeAnimation)
        {
            const int frames = p.effect->sprites.size();
            // With 4 sprites and progress 0.3, ceil(1.2) = 2 gives frame 2 and sprite index 1;
            // progress 0 gives 0, which is clamped to frame 1.
            float f = std::ceil(float(frames) * progress);
            f = f < 1 ? 1 : (f > float(frames) ? float(frames) : f);
            // The sprite is looked up again only when the frame changes.
            if (int(f) != p.frame)
            {
                setSprite(p, int(f) - 1);
                p.frame = int(f);
            }
        }
        if (kept != i)
            list[kept] = std::move(p);
        ++kept;
    }
    // Cutting from the end drops the leftover entries without moving the survivors.
    while (list.size() > kept)
        list.remove(list.size() - 1);
}

void Particles::draw(gr::Context* context, bool world)
{
    if (!context)
        return;
    // The view's scale and top-left corner are read once and shared by both lists.
    const float ws = m_game->worldScale();
    const float left = m_game->topLeftX();
    const float top = m_game->topLeftY();
    // The screen list is drawn in both passes; in the world pass it gets the world transform as
    // well.
    draw(context, m_screen, world, ws, left, top);
    if (world)
        draw(context, m_world, world, ws, left, top);
}

void Particles::draw(gr::Context* context, const lang::Array<ParticleData>& list, bool world, float ws, float left,
                     float top)
{
    gr::DrawState2D& state = context->drawState();
    for (const ParticleData& p : list)
    {
        const float s = p.scale;
        // A particle shrunk to nothing shows nothing (and must not divide by 0).
        if (!p.sprite || !(s != 0) || !std::isfinite(s))
            continue;
        // A pure rotation by p.angle: m10 is -sin and m11 is cos.
        state.m00 = std::cos(p.angle);
        state.m01 = std::sin(p.angle);
        state.m10 = -state.m01;
        state.m11 = state.m00;
        state.angle = p.angle;
        state.ox = float(p.sprite->getPivotX());
        state.oy = float(p.sprite->getPivotY());
        if (world)
        {
            // Position and translation are divided by s because the state scales them by sx. If x
            // + tx is multiplied by sx, as MaskedImage::add computes it, (p.x / s - left / s) * ws
            // * s gives (p.x - left) * ws, while the sprite grows by ws * s.
            state.sx = state.sy = ws * s;
            state.tx = -left / s;
            state.ty = -top / s;
        }
        else
        {
            // On screen the sprite is scaled by s, and p.x / s scaled back by s gives p.x.
            state.sx = state.sy = s;
        }
        p.sprite->draw(context, game::Anchor::VPIVOT, game::Anchor::HPIVOT, p.x / s, p.y / s);
    }
}
