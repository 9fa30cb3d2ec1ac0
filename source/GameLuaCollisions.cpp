// Collision damage: when two objects start touching, the impact lowers the blocks' strength,
// adds to the score, lets a projectile break through a block it destroys, and tells the scripts
// ("blockCollision", "birdCollision"). The damage figures live in the scripts' tables.
//
// All of this runs inside the physics step. An error on the way (a script error, a missing
// table) is held until the step is over and then thrown: unwinding through the physics library
// would leave the world locked.
#include "GameLua.h"

#include <algorithm>
#include <cmath>

namespace
{

/**
 * Lowers the strength in table by the impact beyond its defence and adds the material lost to
 * gain (all it had when it breaks). Returns whether the object counts as damaged: an object
 * without a strength always does.
 */
bool takeDamage(lua::LuaTable& table, float impact, float& gain)
{
    if (!table.isNumber("strength"))
        return true;
    const float defence = table.isNumber("defence") ? table.getNumber("defence") : 0.f;
    if (impact < defence)
        return false;
    const float strength = table.getNumber("strength");
    const float left = strength - (impact - defence);
    table.setNumber("strength", left);
    gain += left < 0 ? strength : impact - defence;
    return true;
}

float numberOr(const lua::LuaTable& table, lua::LuaTable::Key key, float fallback)
{
    return table.isNumber(key) ? table.getNumber(key) : fallback;
}

/** table[key][material] when both are there, else fallback: a game without damage tables
    plays with the plain physics. */
float factorOr(const lua::LuaTable& table, const char* key, const lang::String& material, float fallback)
{
    return table.isTable(key) ? numberOr(table.getTable(key), material, fallback) : fallback;
}

} // namespace

void GameLua::stepWorld()
{
    m_world->Step(PHYSICS_STEP, 10, 10);
    if (m_contactError)
    {
        std::exception_ptr error = m_contactError;
        m_contactError = nullptr;
        std::rethrow_exception(error);
    }
}

void GameLua::BeginContact(b2Contact* contact)
{
    // After an error the step finishes without collision handling.
    if (m_loading || m_contactError)
        return;
    try
    {
        handleContact(contact);
    }
    catch (...)
    {
        m_contactError = std::current_exception();
    }
}

void GameLua::EndContact(b2Contact*)
{
}

void GameLua::PreSolve(b2Contact*, const b2Manifold*)
{
}

void GameLua::handleContact(b2Contact* contact)
{
    RenderObjectData* a = reinterpret_cast<RenderObjectData*>(contact->GetFixtureA()->GetUserData().pointer);
    RenderObjectData* b = reinterpret_cast<RenderObjectData*>(contact->GetFixtureB()->GetUserData().pointer);
    if (!a || !b)
        return;
    // Bodies the scripts keep no table for, in a game that keeps none, only collide.
    if (!m_objectsTable.isTable("world"))
        return;
    const lua::LuaTable world = m_objectsTable.getTable("world");
    if (!world.isTable(a->name) || !world.isTable(b->name))
        return;
    // blocks.lua is optional: without it there are no damage factors.
    const lua::LuaTable blockTable = isTable("blockTable") ? getTable("blockTable") : lua::LuaTable(getLuaState());
    lua::LuaTable tableA = world.getTable(a->name);
    lua::LuaTable tableB = world.getTable(b->name);

    if (!a->bullet && !b->bullet)
        blockCollision(*a, *b, tableA, tableB);
    else if (a->bullet && b->bullet)
        projectileCollision(*a, *b);
    else if (a->bullet)
        projectileHit(contact, *a, *b, tableA, tableB, blockTable);
    else
        projectileHit(contact, *b, *a, tableB, tableA, blockTable);
}

void GameLua::blockCollision(RenderObjectData& a, RenderObjectData& b, lua::LuaTable& tableA, lua::LuaTable& tableB)
{
    const b2Vec2 momentum =
        a.body->GetMass() * a.body->GetLinearVelocity() - b.body->GetMass() * b.body->GetLinearVelocity();
    const float impact = 0.1f * momentum.Length();
    // A game that keeps no score (no scoreTable.blocks) still has its damage and its handler.
    const bool scored = isTable("scoreTable") && getTable("scoreTable").isTable("blocks");
    lua::LuaTable blocks = scored ? getTable("scoreTable").getTable("blocks") : lua::LuaTable();
    const float score = scored ? numberOr(blocks, "score", 0) : 0;
    float gain = 0;
    const bool damagedA = takeDamage(tableA, impact, gain);
    const bool damagedB = takeDamage(tableB, impact, gain);
    callScriptWith("blockCollision", [&](lua::LuaState* state) {
        state->pushString(a.name);
        state->pushString(b.name);
        state->pushNumber(impact);
        state->pushBoolean(damagedA || damagedB);
        return 4;
    });
    // The score read before the call: what the handler wrote to it is overwritten.
    if (gain > 0 && scored)
        blocks.setNumber("score", score + std::floor(gain) * 10);
}

void GameLua::projectileHit(b2Contact* contact, RenderObjectData& projectile, RenderObjectData& other,
                            lua::LuaTable& projectileTable, lua::LuaTable& otherTable,
                            const lua::LuaTable& blockTable)
{
    const lang::String material = otherTable.isString("material") ? otherTable.getString("material") : lang::String();
    const bool hasFactors = blockTable.isTable("damageFactors") && projectileTable.isString("damageFactors") &&
                            blockTable.getTable("damageFactors").isTable(projectileTable.getString("damageFactors"));
    const lua::LuaTable factors = hasFactors
                                      ? blockTable.getTable("damageFactors").getTable(projectileTable.getString("damageFactors"))
                                      : lua::LuaTable(getLuaState());
    const float damageMultiplier = factorOr(factors, "damageMultiplier", material, 1);
    const float velocityMultiplier = factorOr(factors, "velocityMultiplier", material, 1);
    // Only the field's presence as a boolean selects the older rule, whatever its value.
    const bool legacy = projectileTable.isBoolean("useLegacyCollisionPath");

    b2Body* body = projectile.body;
    const float mass = body->GetMass();
    const b2Vec2 velocity = body->GetLinearVelocity();
    const float impact =
        (damageMultiplier * mass * velocity - other.body->GetMass() * other.body->GetLinearVelocity()).Length() / 10;

    float damage = 0;
    if (otherTable.isNumber("strength"))
    {
        const float excess = impact - numberOr(otherTable, "defence", 0);
        if (excess > 0)
        {
            const float strength = otherTable.getNumber("strength");
            const float left = strength - excess;
            otherTable.setNumber("strength", left);
            damage = excess;
            if (left < 0)
            {
                // The block breaks: the projectile passes through it, slowed.
                float keep = legacy ? std::min(1.f, -left / mass / impact * 10 * 1.75f)
                                    : std::min(1.f, (impact - strength) / impact * velocityMultiplier);
                // A zero impact (a negative defence) leaves nothing to divide by.
                if (!std::isfinite(keep))
                    keep = 1;
                const b2Vec2 slowed = keep * velocity;
                if (legacy)
                {
                    body->SetLinearVelocityNoWake(slowed);
                }
                else
                {
                    projectile.velocityPending = true;
                    projectile.pendingVelocity = math::float2(slowed.x, slowed.y);
                }
                contact->SetEnabled(false);
                damage = strength;
            }
        }
    }
    callScriptWith("birdCollision", [&](lua::LuaState* state) {
        state->pushString(projectile.name);
        state->pushString(other.name);
        state->pushNumber(impact);
        state->pushNumber(std::floor(damage));
        return 4;
    });
}

void GameLua::projectileCollision(RenderObjectData& a, RenderObjectData& b)
{
    const b2Body* faster = a.body->GetLinearVelocity().LengthSquared() > b.body->GetLinearVelocity().LengthSquared()
                               ? a.body
                               : b.body;
    const float impact = faster->GetLinearVelocity().Length() * faster->GetMass() / 10;
    callScriptWith("birdCollision", [&](lua::LuaState* state) {
        state->pushString(a.name);
        state->pushString(b.name);
        state->pushNumber(impact);
        state->pushNumber(0);
        return 4;
    });
}
