// Physics objects of the game API: the records the frame update publishes, the script methods
// that create, move and remove bodies and joints, and the world's contact callbacks.
//
// Placeholders until the physics objects are built: the create, move, query and joint methods
// accept their arguments and do nothing (queries answer 0); the contact callbacks do nothing
// and every pair collides.
#include "GameLua.h"
#include <lua/LuaException>

GameLua::RenderObjectData* GameLua::addRenderObject(const lang::String& name, const lang::String& spriteName,
                                                    b2Body* body)
{
    std::unique_ptr<RenderObjectData> object(new RenderObjectData);
    object->table = m_objectsTable.getTable("world").getTable(name);
    object->name = name;
    object->spriteName = spriteName;
    object->body = body;
    const b2Vec2& position = body->GetPosition();
    for (Snapshot& snapshot : object->snapshots)
    {
        snapshot.x = position.x;
        snapshot.y = position.y;
        snapshot.angle = 0;
    }
    object->x = position.x;
    object->y = position.y;
    object->angle = 0;

    delete m_renderObjects.get(name);
    m_renderObjects.put(name, object.get());
    return object.release();
}

GameLua::RenderObjectData* GameLua::getRenderObject(const lang::String& name) const
{
    return m_renderObjects.get(name);
}

b2Body* GameLua::getBody(const lang::String& name) const
{
    const RenderObjectData* object = m_renderObjects.get(name);
    if (!object)
        throw lua::LuaException(lang::Format("Body not found!"));
    return object->body;
}

lang::String GameLua::getBodyName(const b2Body* body) const
{
    for (RenderObjectIterator it(m_renderObjects); it; it.next())
    {
        if (it.value()->body == body)
            return it.key();
    }
    return lang::String();
}

void GameLua::setPhysicsSimulationScale(float scale)
{
    // Drawing scales by it; the simulation does not change.
    m_simulationScale = scale;
}

void GameLua::setMaxTranslation(float distance)
{
    b2_maxTranslation = distance;
    b2_maxTranslationSquared = distance * distance;
}

// ---- placeholders ----

void GameLua::createBox(lang::String, lang::String, float, float, float, float, float, float, float, bool, bool, float)
{
}

void GameLua::createCircle(lang::String, lang::String, float, float, float, float, float, float, bool, float)
{
}

void GameLua::createPolygon(lang::String, lang::String, float, float, float, float, float, float, float, bool, bool,
                            float)
{
}

int GameLua::createJoint(lua::LuaState*)
{
    return 0;
}

int GameLua::setJointParameters(lua::LuaState*)
{
    return 0;
}

void GameLua::checkJointLimits(lang::String)
{
}

void GameLua::destroyJoint(lang::String)
{
}

void GameLua::clearVertices()
{
}

void GameLua::addVertex(float, float)
{
}

void GameLua::applyImpulse(lang::String, float, float, float, float)
{
}

void GameLua::applyForce(lang::String, float, float, float, float)
{
}

void GameLua::setPosition(lang::String, float, float)
{
}

void GameLua::setRotation(lang::String, float)
{
}

void GameLua::setVelocity(lang::String, float, float)
{
}

void GameLua::setAngularVelocity(lang::String, float)
{
}

void GameLua::removeObject(lang::String)
{
}

void GameLua::setMaterial(lang::String, lang::String)
{
}

void GameLua::setSleeping(lang::String, bool)
{
}

void GameLua::setObjectParameter(lang::String, float, float)
{
}

float GameLua::getAngle(lang::String)
{
    return 0;
}

int GameLua::getWorldPoint(lua::LuaState* state)
{
    state->pushNumber(0);
    state->pushNumber(0);
    return 2;
}

int GameLua::getLocalPoint(lua::LuaState* state)
{
    state->pushNumber(0);
    state->pushNumber(0);
    return 2;
}

void GameLua::BeginContact(b2Contact*)
{
}

void GameLua::EndContact(b2Contact*)
{
}

void GameLua::PreSolve(b2Contact*, const b2Manifold*)
{
}

bool GameLua::ShouldCollide(b2Fixture*, b2Fixture*)
{
    return true;
}

bool GameLua::RayCollide(void*, b2Fixture*)
{
    return false;
}
