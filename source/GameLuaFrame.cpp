// The per-frame update of the game API: fixed-step physics, interpolation of the drawn state,
// publishing into the scripts' tables, rolling sounds and the scripts' "update".
#include "GameApp.h"
#include "GameLua.h"
#include "Particles.h"
#include <framework/KeyCode>
#include <gr/Context>
#include <lua/LuaException>

#include <cmath>

namespace
{

// Beyond two steps behind, the steps run without snapshots.
const float SNAPSHOT_BACKLOG = 2.0f / 30.0f;
const float PI = 3.14159265f;
const float TWO_PI = 6.28318531f;
// Objects below this depth count as fallen out of the level.
const float FLOOR_DEPTH = 20.f;

// Raw stores into the table on top of the stack (publishing runs for every object every frame).
// The keys are strings already on the stack (at index key): pushing a copy skips hashing the
// text again for every store.
inline void storeNumber(lua_State* lua, int key, float value)
{
    lua_pushvalue(lua, key);
    lua_pushnumber(lua, value);
    lua_rawset(lua, -3);
}

inline void storeTrue(lua_State* lua, int key)
{
    lua_pushvalue(lua, key);
    lua_pushboolean(lua, 1);
    lua_rawset(lua, -3);
}

// Pushes the keys in order and returns the stack index of the first.
template <size_t N>
int pushKeys(lua_State* lua, const char* const (&keys)[N])
{
    // the keys, a table and a key-value pair above them
    if (!lua_checkstack(lua, int(N) + 4))
        throw lua::LuaException("Lua stack overflow");
    for (const char* key : keys)
        lua_pushstring(lua, key);
    return lua_gettop(lua) - int(N) + 1;
}

} // namespace

void GameLua::update(float dt)
{
    if (!std::isfinite(dt))
        dt = 0;
    keepAudioAlive(dt);
    setNumber("screenWidth", m_context ? float(m_context->width()) : 0.f);
    setNumber("screenHeight", m_context ? float(m_context->height()) : 0.f);

    // The pinch keeps adjusting "zoomLevel" until the scripts agree on a scale (setWorldScale).
    const float zoom = m_app->zoom();
    const float previousZoom = m_app->previousZoom();
    if (zoom != previousZoom)
        setNumber("zoomLevel", float(double(getNumber("zoomLevel")) + (double(zoom) - double(previousZoom)) * 0.5));

    publishTouches();

    RollingVolumes volumes;
    if (m_physicsEnabled)
    {
        stepPhysics(dt);
        // Every step clears the forces of every body (Box2D's automatic clearing), so only
        // forces applied since the last step are left to clear: one pass over the bodies fewer.
        if (m_forcesApplied)
            m_world->ClearForces();
        m_forcesApplied = false;
        if (m_renderObjects.size() > 0)
            publishObjects(volumes);
        publishJoints();
    }
    m_rollingVolumes = volumes;
    playRollingSounds(volumes);

    callScriptWith("update", [dt](lua::LuaState* state) {
        state->pushNumber(dt);
        state->pushNumber(dt);
        return 2;
    });

    // Particles advance once per frame, at the pace of the clock: during play (physics on)
    // they vanish below the ground, in the menus they fly freely. A menu over a running level
    // keeps the play rule rather than moving them twice as fast.
    if (m_physicsEnabled)
        m_particles->update(true, dt);
    else if (isBoolean("enableMenuParticles") && getBoolean("enableMenuParticles"))
        m_particles->update(false, dt);
}

void GameLua::publishTouches()
{
    lua::LuaTable touches(getLuaState());
    if (m_app->isKeyDown(framework::KEY_LBUTTON))
    {
        setNumber("touchcount", 1);
        lua::LuaTable touch(getLuaState());
        touch.setNumber("x", m_cursor.getNumber("x"));
        touch.setNumber("y", m_cursor.getNumber("y"));
        // The scripts look the touch up by the string "1", not the number.
        touches.setTable("1", touch);
    }
    else
    {
        setNumber("touchcount", 0);
    }
    setTable("touches", touches);
}

void GameLua::stepPhysics(float dt)
{
    m_physicsTime += dt;
    while (m_physicsTime >= PHYSICS_STEP)
    {
        stepWorld();
        m_physicsTime -= PHYSICS_STEP;
        callScript("removeBlocks");
        // Beyond two steps behind, no snapshot: only the last two are drawn.
        afterStep(m_physicsTime <= SNAPSHOT_BACKLOG);
    }
}

// The pending velocities, then (when asked) the snapshot, in one pass: each object's snapshot
// reads only its own position and angle, which its velocity does not change until the next step.
void GameLua::afterStep(bool snapshot)
{
    if (snapshot)
        m_stateIndex = m_stateIndex == 0 ? 1 : 0;
    for (RenderObjectIterator it(m_renderObjects); it; it.next())
    {
        RenderObjectData* object = it.value();
        b2Body* body = object->body;
        if (object->velocityPending)
        {
            object->velocityPending = false;
            // no wake-up; a static body ignores it
            body->SetLinearVelocityNoWake(b2Vec2(object->pendingVelocity.x, object->pendingVelocity.y));
        }
        if (!snapshot || !body->IsAwake())
            continue;
        const b2Transform& transform = body->GetTransform();
        Snapshot& state = object->snapshots[m_stateIndex];
        state.x = transform.p.x;
        state.y = transform.p.y;
        state.angle = std::atan2(transform.q.s, transform.q.c);
        if (object->bullet && body->GetMass() != 0)
            body->SetBullet(true);
    }
}

void GameLua::publishObjects(RollingVolumes& volumes)
{
    // Interpolation between the last two snapshots is done in the same pass: it only ever
    // changes the drawing state of the object being published.
    const float alpha = m_physicsTime / PHYSICS_STEP;
    bool moving = false;
    bool awake = false;
    bool zeroTolerance = false;
    lua_State* lua = getLuaState()->lua();
    lua::LuaStackRestore restore(lua);
    static const char* const KEYS[] = {"x", "y", "frozen", "xVel", "yVel", "angle"};
    const int X = pushKeys(lua, KEYS), Y = X + 1, FROZEN = X + 2, X_VEL = X + 3, Y_VEL = X + 4, ANGLE = X + 5;
    for (RenderObjectIterator it(m_renderObjects); it; it.next())
    {
        RenderObjectData* object = it.value();
        b2Body* body = object->body;
        const bool awakeNow = body->IsAwake();
        if (awakeNow)
        {
            const Snapshot& current = object->snapshots[m_stateIndex];
            const Snapshot& previous = object->snapshots[1 - m_stateIndex];
            object->x = (1 - alpha) * previous.x + alpha * current.x;
            object->y = (1 - alpha) * previous.y + alpha * current.y;
            // Blend the short way round when the angle wrapped between the snapshots.
            float previousAngle = previous.angle;
            if (std::fabs(current.angle - previousAngle) >= PI)
                previousAngle += current.angle > previousAngle ? TWO_PI : -TWO_PI;
            object->angle = (1 - alpha) * previousAngle + alpha * current.angle;
        }
        else if (!object->wasAwake)
        {
            continue;
        }

        const float mass = body->GetMass();
        const b2Vec2& velocity = body->GetLinearVelocity();
        const float angularVelocity = body->GetAngularVelocity();
        if (!object->table.isEmptyHandle())
        {
            lua_rawgeti(lua, LUA_REGISTRYINDEX, object->table.getRef());
            storeNumber(lua, X, object->x);
            storeNumber(lua, Y, object->y);
            if (mass > 0)
            {
                if (object->y > FLOOR_DEPTH)
                    storeTrue(lua, FROZEN);
                if (object->x < float(m_levelLeft))
                    storeTrue(lua, FROZEN);
                if (object->x > float(m_levelRight))
                    storeTrue(lua, FROZEN);
            }
            if (object->bullet)
            {
                storeNumber(lua, X_VEL, velocity.x);
                storeNumber(lua, Y_VEL, velocity.y);
                storeNumber(lua, ANGLE, object->angle);
            }
            lua_pop(lua, 1);
        }

        const float speedSquared = velocity.x * velocity.x + velocity.y * velocity.y;
        if (speedSquared > 0 && !object->bullet)
            zeroTolerance = true;
        if (speedSquared > 9 || angularVelocity > 0.1f)
            moving = true;

        if (!object->bullet && object->rolls)
        {
            float volume = std::fabs(angularVelocity) * object->radius / 400 * mass;
            if (volume > 1)
                volume = 1;
            float* loudest = nullptr;
            switch (object->rollingClass)
            {
            case ROLL_WOOD: loudest = &volumes.wood; break;
            case ROLL_ROCK: loudest = &volumes.rock; break;
            case ROLL_LIGHT: loudest = &volumes.light; break;
            case ROLL_SNOWBALL: loudest = &volumes.snowball; break;
            default: break;
            }
            if (loudest && volume > *loudest)
                *loudest = volume;
        }

        awake = true;
        object->wasAwake = awakeNow;
    }
    setBoolean("hasMovingObjects", moving);
    setBoolean("hasAwakeObjects", awake);
    setBoolean("hasMovingObjectsZeroTolerance", zeroTolerance);
}

void GameLua::publishJoints()
{
    if (m_joints.size() == 0)
        return;
    lua_State* lua = getLuaState()->lua();
    lua::LuaStackRestore restore(lua);
    m_objectsTable.push("joints");
    if (!lua_istable(lua, -1))
        return;
    const int joints = lua_gettop(lua);
    static const char* const KEYS[] = {"x1", "y1", "x2", "y2"};
    const int X1 = pushKeys(lua, KEYS), Y1 = X1 + 1, X2 = X1 + 2, Y2 = X1 + 3;
    for (const jointData& joint : m_joints)
    {
        if (!joint.joint || joint.coordType == 2)
            continue;
        // A joint whose table the scripts dropped (or a second joint of a destroyed name) has
        // nothing to show its anchors in.
        lua_pushlstring(lua, joint.name.c_str(), size_t(joint.name.length()));
        lua_rawget(lua, joints);
        if (lua_istable(lua, -1))
        {
            const b2Vec2 a = joint.joint->GetAnchorA();
            const b2Vec2 b = joint.joint->GetAnchorB();
            storeNumber(lua, X1, a.x);
            storeNumber(lua, Y1, a.y);
            storeNumber(lua, X2, b.x);
            storeNumber(lua, Y2, b.y);
        }
        lua_pop(lua, 1);
    }
}

void GameLua::playRollingSounds(const RollingVolumes& volumes)
{
    // Made once: "snowball_rolling" is too long for a string without the heap, and this runs
    // every frame.
    static const lang::String wood("wood_rolling");
    static const lang::String rock("rock_rolling");
    static const lang::String light("light_rolling");
    static const lang::String snowball("snowball_rolling");
    playRollingSound(wood, &m_woodRollChannel, volumes.wood);
    playRollingSound(rock, &m_rockRollChannel, volumes.rock);
    playRollingSound(light, &m_lightRollChannel, volumes.light);
    playRollingSound(snowball, &m_snowballRollChannel, volumes.snowball);
}
