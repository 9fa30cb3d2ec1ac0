// Physics objects of the game API: the records the frame update publishes, the script methods
// that create, move, query and remove bodies, and the world's contact filter.
//
// A name that no object has raises a Lua error naming the method and the name, so that a typo in
// a level or a script shows a message instead of ending the game. Bodies cannot be created,
// moved by transform or removed while the world steps (the collision handlers run inside the
// step): such calls raise a Lua error too, and the scripts defer them to "removeBlocks".
#include "GameLua.h"
#include <game/Resources>
#include <lua/LuaException>

#include <cmath>

namespace
{

// One turn in the float the scripts' angles are normalised with.
const float TWO_PI = 6.2831855f;
// setObjectParameter numbers.
const int PARAMETER_ON_TOP = 1;
const int PARAMETER_BODY_TYPE = 2;
// A circle of this z order passes through "immovable" objects.
const float SPECIAL_Z_ORDER = 999;

/** The shape's vertices as Box2D keeps them: points closer than half the linear slop are one. */
int weldVertices(const lang::Array<math::float2>& vertices, b2Vec2* welded)
{
    const float weld = 0.5f * b2_linearSlop;
    int count = 0;
    for (const math::float2& vertex : vertices)
    {
        const b2Vec2 v(vertex.x, vertex.y);
        bool unique = true;
        for (int i = 0; i < count && unique; ++i)
            unique = b2DistanceSquared(v, welded[i]) >= weld * weld;
        if (unique)
            welded[count++] = v;
    }
    return count;
}

/** Two points apart make a segment (an edge shape); Box2D makes a polygon of 3 to 8 points that
    are not all on one line. For any other list it would silently make a 2 x 2 box or drop the
    extra points. */
bool isShape(const lang::Array<math::float2>& vertices)
{
    if (vertices.size() < 2 || vertices.size() > b2_maxPolygonVertices)
        return false;
    b2Vec2 welded[b2_maxPolygonVertices];
    const int count = weldVertices(vertices, welded);
    if (vertices.size() == 2)
        return count == 2;
    for (int i = 0; i < count; ++i)
    {
        for (int j = i + 1; j < count; ++j)
        {
            for (int k = j + 1; k < count; ++k)
            {
                if (std::fabs(b2Cross(welded[j] - welded[i], welded[k] - welded[i])) > 2 * b2_epsilon)
                    return true;
            }
        }
    }
    return false;
}

/** A dynamic body whose fixtures have no density gets mass 1 at its origin and does not turn:
    Box2D 2.4 would leave it with mass 0, never moving. */
void giveMass(b2Body* body)
{
    if (body->GetType() != b2_dynamicBody || body->GetMass() > 0)
        return;
    b2MassData mass;
    mass.mass = 1;
    mass.center.SetZero();
    mass.I = 0;
    body->SetMassData(&mass);
}

} // namespace

/** What the three create methods differ in. */
struct GameLua::BodySpec
{
    const char* method;
    const char* type;
    float x, y;
    // Boxes and polygons: width and height; circles: radius.
    float width, height, radius;
    float density, friction, restitution;
    float zOrder;
    bool collidable, bullet, rolls, special;
    float angularDamping;
};

GameLua::RenderObjectData* GameLua::createObject(const lang::String& name, const lang::String& spriteName,
                                                 const BodySpec& wanted, const b2Shape& shape)
{
    checkUnlocked(wanted.method);
    if (!std::isfinite(wanted.x) || !std::isfinite(wanted.y))
        throw lua::LuaException(lang::Format("{0}: \"{1}\" needs a finite position", wanted.method, name));
    // The scripts' picture of the world: made here when a game has not made it itself.
    if (m_objectsTable.isNil("world"))
        m_objectsTable.setTable("world", lua::LuaTable(getLuaState()));
    // Fetched first: without it (objects.world set to something else) nothing is made.
    lua::LuaTable world = m_objectsTable.getTable("world");
    // A reused name would leave the earlier body in the world without a record.
    if (m_renderObjects.containsKey(name))
        removeObject(name);

    b2BodyDef def;
    def.type = wanted.density == 0 ? b2_staticBody : b2_dynamicBody;
    def.position.Set(wanted.x, wanted.y);
    def.angularDamping = wanted.angularDamping;
    b2Body* body = m_world->CreateBody(&def);
    try
    {
        b2FixtureDef fixture;
        fixture.shape = &shape;
        fixture.density = wanted.density;
        fixture.friction = wanted.friction;
        fixture.restitution = wanted.restitution;
        b2Fixture* made = body->CreateFixture(&fixture);
        giveMass(body);
        const b2Vec2 centre = body->GetWorldCenter();
        if (!std::isfinite(centre.x) || !std::isfinite(centre.y))
            throw lua::LuaException(lang::Format("{0}: the shape of \"{1}\" has no area", wanted.method, name));

        lua::LuaTable table(getLuaState());
        table.setString("name", name);
        table.setString("sprite", spriteName);
        table.setString("type", wanted.type);
        table.setNumber("x", wanted.x);
        table.setNumber("y", wanted.y);
        if (wanted.radius >= 0)
        {
            table.setNumber("radius", wanted.radius);
        }
        else
        {
            table.setNumber("width", wanted.width);
            table.setNumber("height", wanted.height);
        }
        table.setNumber("angle", 0);
        table.setNumber("density", wanted.density);
        table.setNumber("friction", wanted.friction);
        table.setNumber("restitution", wanted.restitution);
        table.setNumber("mass", body->GetMass());
        table.setNumber("xVel", 0);
        table.setNumber("yVel", 0);
        table.setNumber("z_order", wanted.zOrder);
        world.setTable(name, table);

        RenderObjectData* object = addRenderObject(name, spriteName, body);
        made->GetUserData().pointer = reinterpret_cast<uintptr_t>(object);
        object->sprite = spriteName.empty() || !m_resources ? nullptr : m_resources->getSprite(spriteName);
        object->spriteSheet = object->sprite ? object->sprite->getSheet() : nullptr;
        object->texture = nullptr;
        object->textureSheet = nullptr;
        object->radius = wanted.radius;
        object->zOrder = wanted.zOrder;
        object->collidable = wanted.collidable;
        object->bullet = wanted.bullet;
        object->rolls = wanted.rolls;
        object->special = wanted.special;
        return object;
    }
    catch (...)
    {
        m_world->DestroyBody(body);
        throw;
    }
}

void GameLua::createBox(lang::String name, lang::String sprite, float x, float y, float width, float height,
                        float density, float friction, float restitution, bool collidable, bool bullet, float zOrder)
{
    if (!(width > 0 && height > 0))
        throw lua::LuaException(lang::Format("createBox: \"{0}\" needs a width and height above 0", name));
    b2PolygonShape box;
    box.SetAsBox(width / 2, height / 2);
    const BodySpec wanted = {"createBox", "box", x, y, width, height, -1, density, friction, restitution, zOrder,
                           collidable, bullet, false, false, 1.0f};
    createObject(name, sprite, wanted, box);
}

void GameLua::createCircle(lang::String name, lang::String sprite, float x, float y, float radius, float density,
                           float friction, float restitution, bool bullet, float zOrder)
{
    if (!(radius > 0))
        throw lua::LuaException(lang::Format("createCircle: \"{0}\" needs a radius above 0", name));
    b2CircleShape circle;
    circle.m_radius = radius;
    const bool special = std::trunc(zOrder) == SPECIAL_Z_ORDER;
    const BodySpec wanted = {"createCircle", "circle", x, y, 0, 0, radius, density, friction, restitution, zOrder,
                           true, bullet, true, special, bullet ? 2.0f : 1.0f};
    createObject(name, sprite, wanted, circle);
}

void GameLua::createPolygon(lang::String name, lang::String sprite, float x, float y, float width, float height,
                            float density, float friction, float restitution, bool collidable, bool bullet,
                            float zOrder)
{
    if (!isShape(m_vertices))
        throw lua::LuaException(lang::Format("createPolygon: \"{0}\" needs 2 vertices apart, or 3 to 8 vertices "
                                             "that are not all on one line (has {1})",
                                             name, m_vertices.size()));
    b2Vec2 points[b2_maxPolygonVertices];
    for (int i = 0; i < m_vertices.size(); ++i)
        points[i].Set(m_vertices[i].x, m_vertices[i].y);
    const BodySpec wanted = {"createPolygon", "polygon", x, y, width, height, -1, density, friction, restitution,
                           zOrder, collidable, bullet, false, false, bullet ? 2.0f : 1.0f};
    if (m_vertices.size() == 2)
    {
        // A segment has no area and so no mass of its own (a dynamic one gets the default).
        b2EdgeShape segment;
        segment.SetTwoSided(points[0], points[1]);
        createObject(name, sprite, wanted, segment);
        return;
    }
    b2PolygonShape polygon;
    polygon.Set(points, m_vertices.size());
    createObject(name, sprite, wanted, polygon);
}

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

GameLua::RenderObjectData& GameLua::objectNamed(const char* method, const lang::String& name) const
{
    RenderObjectData* object = m_renderObjects.get(name);
    if (!object)
        throw lua::LuaException(lang::Format("{0}: Body not found! No object \"{1}\"", method, name));
    return *object;
}

void GameLua::checkUnlocked(const char* method) const
{
    if (m_world->IsLocked())
        throw lua::LuaException(lang::Format("{0} called during a physics step", method));
}

b2Body* GameLua::getBody(const lang::String& name) const
{
    return objectNamed("getBody", name).body;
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

void GameLua::clearVertices()
{
    m_vertices.clear();
}

void GameLua::addVertex(float x, float y)
{
    m_vertices.add(math::float2(x, y));
}

// ---- movement ----

void GameLua::applyImpulse(lang::String name, float impulseX, float impulseY, float pointX, float pointY)
{
    // Box2D leaves static bodies alone.
    objectNamed("applyImpulse", name).body->ApplyLinearImpulse(b2Vec2(impulseX, impulseY), b2Vec2(pointX, pointY), true);
}

void GameLua::applyForce(lang::String name, float forceX, float forceY, float pointX, float pointY)
{
    objectNamed("applyForce", name).body->ApplyForce(b2Vec2(forceX, forceY), b2Vec2(pointX, pointY), true);
    m_forcesApplied = true;
}

// The velocity calls set the value only: a sleeping body keeps sleeping (with the velocity) until
// something wakes it.
void GameLua::setVelocity(lang::String name, float vx, float vy)
{
    objectNamed("setVelocity", name).body->SetLinearVelocityNoWake(b2Vec2(vx, vy));
}

void GameLua::setAngularVelocity(lang::String name, float velocity)
{
    objectNamed("setAngularVelocity", name).body->SetAngularVelocityNoWake(velocity);
}

void GameLua::setPosition(lang::String name, float x, float y)
{
    RenderObjectData& object = objectNamed("setPosition", name);
    checkUnlocked("setPosition");
    object.body->SetTransform(b2Vec2(x, y), object.body->GetAngle());
    object.table.setNumber("x", x);
    object.table.setNumber("y", y);
    // No blend from the old place to the new one.
    for (Snapshot& snapshot : object.snapshots)
    {
        snapshot.x = x;
        snapshot.y = y;
    }
    object.x = x;
    object.y = y;
}

void GameLua::setRotation(lang::String name, float angle)
{
    RenderObjectData& object = objectNamed("setRotation", name);
    checkUnlocked("setRotation");
    angle = std::fmod(angle, TWO_PI);
    if (angle < 0)
        angle += TWO_PI;
    object.body->SetTransform(object.body->GetPosition(), angle);
    object.table.setNumber("angle", angle);
    for (Snapshot& snapshot : object.snapshots)
        snapshot.angle = angle;
    object.angle = angle;
}

void GameLua::setSleeping(lang::String name, bool sleeping)
{
    objectNamed("setSleeping", name).body->SetAwake(!sleeping);
}

void GameLua::setMaterial(lang::String name, lang::String material)
{
    static const struct
    {
        const char* material;
        RollingClass rolling;
    } MATERIALS[] = {{"wood", ROLL_WOOD}, {"rock", ROLL_ROCK}, {"light", ROLL_LIGHT}, {"snow", ROLL_SNOWBALL}};
    RenderObjectData& object = objectNamed("setMaterial", name);
    for (const auto& entry : MATERIALS)
    {
        if (material == entry.material)
            object.rollingClass = entry.rolling;
    }
}

void GameLua::setObjectParameter(lang::String name, float parameter, float value)
{
    RenderObjectData& object = objectNamed("setObjectParameter", name);
    const float number = std::trunc(parameter);
    if (number == PARAMETER_ON_TOP)
    {
        object.onTop = std::trunc(value) == 1;
    }
    else if (number == PARAMETER_BODY_TYPE)
    {
        checkUnlocked("setObjectParameter");
        object.body->SetType(value == 0 ? b2_staticBody : b2_dynamicBody);
        giveMass(object.body);
    }
}

void GameLua::removeObject(lang::String name)
{
    checkUnlocked("removeObject");
    if (RenderObjectData* object = m_renderObjects.get(name))
    {
        // Box2D destroys the joints on the body with it.
        m_world->DestroyBody(object->body);
        m_renderObjects.remove(name);
        delete object;
    }
    dropJointsOf(name);
}

// ---- queries ----

float GameLua::getAngle(lang::String name)
{
    // The drawn angle, as the scripts see the object.
    return objectNamed("getAngle", name).angle;
}

int GameLua::getWorldPoint(lua::LuaState* state)
{
    const lang::String name = state->toString(1);
    const b2Vec2 local(state->toNumber(2), state->toNumber(3));
    const b2Vec2 world = objectNamed("getWorldPoint", name).body->GetWorldPoint(local);
    state->pushNumber(world.x);
    state->pushNumber(world.y);
    return 2;
}

int GameLua::getLocalPoint(lua::LuaState* state)
{
    const lang::String name = state->toString(1);
    const b2Vec2 world(state->toNumber(2), state->toNumber(3));
    const b2Vec2 local = objectNamed("getLocalPoint", name).body->GetLocalPoint(world);
    state->pushNumber(local.x);
    state->pushNumber(local.y);
    return 2;
}

// ---- world settings ----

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

// ---- contact filter ----

bool GameLua::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    const RenderObjectData* a = reinterpret_cast<const RenderObjectData*>(fixtureA->GetUserData().pointer);
    const RenderObjectData* b = reinterpret_cast<const RenderObjectData*>(fixtureB->GetUserData().pointer);
    if (!a || !b)
        return true;
    if (!a->collidable || !b->collidable)
        return false;
    // The special circle passes through what the scripts made immovable.
    if (a->special && b->table.getString("material") == "immovable")
        return false;
    if (b->special && a->table.getString("material") == "immovable")
        return false;
    return true;
}

bool GameLua::RayCollide(void*, b2Fixture*)
{
    return false;
}
