// Joints between two objects: distance (a spring), weld, revolute and prismatic joints, made
// from a table the scripts pass, mirrored as objects.joints[name] for the scripts and the level
// editor, and changed, tested and destroyed by name.
//
// Everything a call needs is checked before anything is made: a joint with an unknown type, an
// end that names no object or no table objects.joints raises a Lua error and leaves the world,
// the joint list and the tables as they were.
#include "GameLua.h"
#include <lua/LuaException>

#include <cfloat>
#include <cmath>

namespace
{

const int DISTANCE_JOINT = 1;
const int WELD_JOINT = 2;
const int REVOLUTE_JOINT = 3;
const int PRISMATIC_JOINT = 4;
const float DEFAULT_FREQUENCY = 4.0f;
const float DEFAULT_DAMPING_RATIO = 0.5f;
const float DEFAULT_MAX_TORQUE = 10000;
const float PI = 3.1415927f;
const float PRISMATIC_UPPER_LIMIT = 5.0f;

// A number key counts when it holds a number or a numeric string, a boolean key only when it
// holds a boolean.
float numberKey(const lua::LuaTable& table, const char* key, float fallback)
{
    return table.isNumber(key) ? table.getNumber(key) : fallback;
}

bool booleanKey(const lua::LuaTable& table, const char* key, bool fallback)
{
    return table.isBoolean(key) ? table.getBoolean(key) : fallback;
}

/** The coordinate type: rounded to the nearest integer; 0 when missing or not a number. */
int coordTypeOf(const lua::LuaTable& table)
{
    if (!table.isNumber("coordType"))
        return 0;
    const float rounded = std::floor(table.getNumber("coordType") + 0.5f);
    // Beyond any type the joints know: the anchors at the body origins.
    return rounded >= -1e6f && rounded <= 1e6f ? int(rounded) : -1;
}

void publishPoints(lua::LuaTable& table, const b2Vec2& p1, const b2Vec2& p2)
{
    table.setNumber("x1", p1.x);
    table.setNumber("y1", p1.y);
    table.setNumber("x2", p2.x);
    table.setNumber("y2", p2.y);
}

/**
 * The spring of a distance joint from its frequency and damping ratio. A frequency above 0 is a
 * soft spring towards the rest length, free to stretch and shrink (no limits); 0 keeps the length
 * rigidly, as a rod. The joint derives its stiffness and damping at every step from the mass it
 * meets along its line, the bodies' rotation included: it swings at its frequency wherever its
 * ends are on the bodies, and follows changes of their mass.
 */
void setSpring(b2DistanceJoint* joint, float frequency, float dampingRatio)
{
    if (frequency > 0)
    {
        joint->SetMaxLength(FLT_MAX);
        joint->SetMinLength(0);
    }
    else
    {
        joint->SetMaxLength(joint->GetLength());
        joint->SetMinLength(joint->GetLength());
    }
    joint->SetFrequency(frequency > 0 ? frequency : 0);
    joint->SetDampingRatio(dampingRatio);
    joint->SetStiffness(0);
    joint->SetDamping(0);
}

/** The motor and limit keys of a revolute or prismatic joint, applied in this order and each
    written into the published table. */
template <class Joint>
void setMotorAndLimits(Joint* joint, void (Joint::*setMaxMotor)(float), const lua::LuaTable& settings,
                       lua::LuaTable& table)
{
    if (settings.isBoolean("motor"))
    {
        const bool on = settings.getBoolean("motor");
        joint->EnableMotor(on);
        table.setBoolean("motor", on);
    }
    if (settings.isNumber("motorSpeed"))
    {
        const float speed = settings.getNumber("motorSpeed");
        joint->SetMotorSpeed(speed);
        table.setNumber("motorSpeed", speed);
    }
    if (settings.isNumber("maxTorque"))
    {
        const float maximum = settings.getNumber("maxTorque");
        (joint->*setMaxMotor)(maximum);
        table.setNumber("maxTorque", maximum);
    }
    if (settings.isBoolean("limit"))
    {
        const bool on = settings.getBoolean("limit");
        joint->EnableLimit(on);
        table.setBoolean("limit", on);
    }
    if (settings.isNumber("lowerLimit"))
    {
        const float lower = settings.getNumber("lowerLimit");
        joint->SetLimits(lower, joint->GetUpperLimit());
        table.setNumber("lowerLimit", lower);
    }
    if (settings.isNumber("upperLimit"))
    {
        const float upper = settings.getNumber("upperLimit");
        joint->SetLimits(joint->GetLowerLimit(), upper);
        table.setNumber("upperLimit", upper);
    }
}

/** The table argument of a method that reads the stack itself: the last argument. */
lua::LuaTable lastTable(lua::LuaState* state)
{
    const int top = state->getTop();
    if (top < 1)
        lua::LuaState::throwTypeMismatch(state->lua(), 1, LUA_TTABLE);
    return lua::LuaTable(state, top);
}

/** Reads what the four joint kinds have in common: the ends, the points and collideConnected. */
struct JointArguments
{
    b2Body* bodyA;
    b2Body* bodyB;
    b2Vec2 p1;
    b2Vec2 p2;
    bool collideConnected;
};

b2Joint* makeDistanceJoint(b2World& world, lua::LuaState* state, const JointArguments& args, int coordType,
                           float frequency, float dampingRatio, lua::LuaTable& table)
{
    b2DistanceJointDef def;
    def.bodyA = args.bodyA;
    def.bodyB = args.bodyB;
    def.collideConnected = args.collideConnected;
    const b2Vec2 originA = args.bodyA->GetPosition();
    const b2Vec2 originB = args.bodyB->GetPosition();
    b2Vec2 shownA = originA;
    b2Vec2 shownB = originB;
    if (coordType == 0)
    {
        def.length = (originB - originA).Length();
    }
    else if (coordType == 1)
    {
        // World points given as extra arguments; the bodies' rotations are not applied.
        const float ax = state->toNumber(6);
        const float ay = state->toNumber(7);
        const float bx = state->toNumber(8);
        const float by = state->toNumber(9);
        shownA.Set(ax, ay);
        shownB.Set(bx, by);
        def.localAnchorA = shownA - originA;
        def.localAnchorB = shownB - originB;
        def.length = (shownB - shownA).Length();
    }
    else if (coordType == 2)
    {
        def.localAnchorA = args.p1;
        def.localAnchorB = args.p2;
        def.length = (args.bodyB->GetWorldPoint(args.p2) - args.bodyA->GetWorldPoint(args.p1)).Length();
        shownA = args.p1;
        shownB = args.p2;
    }
    else
    {
        def.length = 1.0f;
    }
    b2DistanceJoint* joint = static_cast<b2DistanceJoint*>(world.CreateJoint(&def));
    setSpring(joint, frequency, dampingRatio);
    publishPoints(table, shownA, shownB);
    table.setNumber("frequency", frequency);
    table.setNumber("dampingRatio", dampingRatio);
    // A number here, unlike the other kinds.
    table.setNumber("collideConnected", args.collideConnected ? 1.f : 0.f);
    return joint;
}

b2Joint* makeWeldJoint(b2World& world, const JointArguments& args, lua::LuaTable& table)
{
    const b2Vec2 a = args.bodyA->GetWorldPoint(args.p1);
    const b2Vec2 b = args.bodyB->GetWorldPoint(args.p2);
    b2WeldJointDef def;
    def.Initialize(args.bodyA, args.bodyB, a + 0.5f * (b - a));
    def.collideConnected = args.collideConnected;
    b2Joint* joint = world.CreateJoint(&def);
    publishPoints(table, args.p1, args.p2);
    table.setBoolean("collideConnected", args.collideConnected);
    return joint;
}

b2Joint* makeRevoluteJoint(b2World& world, const lua::LuaTable& settings, const JointArguments& args,
                           lua::LuaTable& table)
{
    b2RevoluteJointDef def;
    def.Initialize(args.bodyA, args.bodyB, args.bodyA->GetWorldPoint(args.p1));
    def.enableMotor = booleanKey(settings, "motor", false);
    def.motorSpeed = numberKey(settings, "motorSpeed", 0);
    def.maxMotorTorque = numberKey(settings, "maxTorque", DEFAULT_MAX_TORQUE);
    def.enableLimit = booleanKey(settings, "limit", false);
    def.lowerAngle = numberKey(settings, "lowerLimit", 0);
    def.upperAngle = numberKey(settings, "upperLimit", PI);
    def.collideConnected = args.collideConnected;
    b2Joint* joint = world.CreateJoint(&def);
    table.setBoolean("motor", def.enableMotor);
    table.setNumber("motorSpeed", def.motorSpeed);
    table.setNumber("maxTorque", def.maxMotorTorque);
    table.setBoolean("limit", def.enableLimit);
    table.setNumber("lowerLimit", def.lowerAngle);
    table.setNumber("upperLimit", def.upperAngle);
    table.setBoolean("backAndForth", booleanKey(settings, "backAndForth", false));
    publishPoints(table, args.p1, args.p2);
    table.setBoolean("collideConnected", args.collideConnected);
    return joint;
}

b2Joint* makePrismaticJoint(b2World& world, const lua::LuaTable& settings, const JointArguments& args,
                            lua::LuaTable& table)
{
    // The axis goes to Box2D as given.
    const b2Vec2 axis(numberKey(settings, "worldAxisX", 0), numberKey(settings, "worldAxisY", 0));
    b2PrismaticJointDef def;
    def.Initialize(args.bodyA, args.bodyB, args.bodyA->GetWorldPoint(args.p1), axis);
    def.enableLimit = booleanKey(settings, "limit", true);
    def.lowerTranslation = numberKey(settings, "lowerLimit", 0);
    def.upperTranslation = numberKey(settings, "upperLimit", PRISMATIC_UPPER_LIMIT);
    def.enableMotor = booleanKey(settings, "motor", true);
    def.motorSpeed = numberKey(settings, "motorSpeed", 0);
    def.maxMotorForce = numberKey(settings, "maxTorque", DEFAULT_MAX_TORQUE);
    def.collideConnected = args.collideConnected;
    b2Joint* joint = world.CreateJoint(&def);
    table.setBoolean("limit", def.enableLimit);
    table.setNumber("lowerLimit", def.lowerTranslation);
    table.setNumber("upperLimit", def.upperTranslation);
    table.setBoolean("motor", def.enableMotor);
    table.setNumber("motorSpeed", def.motorSpeed);
    table.setNumber("maxTorque", def.maxMotorForce);
    publishPoints(table, args.p1, args.p2);
    table.setNumber("worldAxisX", axis.x);
    table.setNumber("worldAxisY", axis.y);
    table.setBoolean("collideConnected", args.collideConnected);
    table.setBoolean("backAndForth", booleanKey(settings, "backAndForth", true));
    return joint;
}

} // namespace

int GameLua::createJoint(lua::LuaState* state)
{
    const lua::LuaTable settings = lastTable(state);
    const float type = settings.getNumber("type");
    const lang::String name = settings.getString("name");
    const lang::String end1 = settings.getString("end1");
    const lang::String end2 = settings.getString("end2");
    const int coordType = coordTypeOf(settings);

    if (type != DISTANCE_JOINT && type != WELD_JOINT && type != REVOLUTE_JOINT && type != PRISMATIC_JOINT)
        throw lua::LuaException(
            lang::Format("createJoint: joint \"{0}\" has type {1}; the types are 1 to 4", name, type));
    checkUnlocked("createJoint");
    const RenderObjectData* objectA = m_renderObjects.get(end1);
    const RenderObjectData* objectB = m_renderObjects.get(end2);
    if (!objectA || !objectB)
        throw lua::LuaException(lang::Format("createJoint: Joint bodies are not defined! Joint \"{0}\": no object \"{1}\"",
                                             name, objectA ? end2 : end1));
    if (objectA == objectB)
        throw lua::LuaException(lang::Format("createJoint: joint \"{0}\" joins \"{1}\" to itself", name, end1));
    // Made here when a game has not made it itself, as objects.world is.
    if (m_objectsTable.isNil("joints"))
        m_objectsTable.setTable("joints", lua::LuaTable(getLuaState()));
    lua::LuaTable joints = m_objectsTable.getTable("joints");

    JointArguments args;
    args.bodyA = objectA->body;
    args.bodyB = objectB->body;
    args.p1.Set(settings.getNumber("x1"), settings.getNumber("y1"));
    args.p2.Set(settings.getNumber("x2"), settings.getNumber("y2"));
    args.collideConnected = booleanKey(settings, "collideConnected", false);

    lua::LuaTable table(state);
    table.setString("name", name);
    table.setString("end1", end1);
    table.setString("end2", end2);
    table.setNumber("type", type);
    table.setNumber("coordType", float(coordType));

    jointData record;
    record.name = name;
    record.end1 = end1;
    record.end2 = end2;
    record.coordType = coordType;
    if (type == DISTANCE_JOINT)
    {
        record.frequency = numberKey(settings, "frequency", DEFAULT_FREQUENCY);
        record.dampingRatio = numberKey(settings, "dampingRatio", DEFAULT_DAMPING_RATIO);
        record.joint =
            makeDistanceJoint(*m_world, state, args, coordType, record.frequency, record.dampingRatio, table);
    }
    else if (type == WELD_JOINT)
    {
        record.joint = makeWeldJoint(*m_world, args, table);
    }
    else if (type == REVOLUTE_JOINT)
    {
        record.joint = makeRevoluteJoint(*m_world, settings, args, table);
    }
    else
    {
        record.joint = makePrismaticJoint(*m_world, settings, args, table);
    }
    m_joints.add(record);
    joints.setTable(name, table);
    return 0;
}

int GameLua::setJointParameters(lua::LuaState* state)
{
    const lua::LuaTable settings = lastTable(state);
    const lang::String name = settings.getString("name");
    jointData* record = nullptr;
    for (jointData& joint : m_joints)
    {
        if (joint.name == name)
        {
            record = &joint;
            break;
        }
    }
    if (!record || !record->joint)
        return 0;
    lua::LuaTable table = m_objectsTable.getTable("joints").getTable(name);

    switch (record->joint->GetType())
    {
    case e_revoluteJoint:
        setMotorAndLimits(static_cast<b2RevoluteJoint*>(record->joint), &b2RevoluteJoint::SetMaxMotorTorque, settings,
                          table);
        break;
    case e_prismaticJoint:
        setMotorAndLimits(static_cast<b2PrismaticJoint*>(record->joint), &b2PrismaticJoint::SetMaxMotorForce,
                          settings, table);
        break;
    case e_distanceJoint:
        if (settings.isNumber("frequency"))
        {
            record->frequency = settings.getNumber("frequency");
            table.setNumber("frequency", record->frequency);
        }
        if (settings.isNumber("dampingRatio"))
        {
            record->dampingRatio = settings.getNumber("dampingRatio");
            table.setNumber("dampingRatio", record->dampingRatio);
        }
        setSpring(static_cast<b2DistanceJoint*>(record->joint), record->frequency, record->dampingRatio);
        break;
    default:
        break;
    }
    return 0;
}

void GameLua::checkJointLimits(lang::String name)
{
    for (const jointData& record : m_joints)
    {
        if (record.name != name || !record.joint)
            continue;
        if (record.joint->GetType() == e_revoluteJoint)
        {
            b2RevoluteJoint* joint = static_cast<b2RevoluteJoint*>(record.joint);
            if (!joint->IsLimitEnabled() || !joint->IsMotorEnabled())
                continue;
            const float speed = joint->GetMotorSpeed();
            const float angle = joint->GetJointAngle();
            if ((speed > 0 && angle >= joint->GetUpperLimit()) || (speed < 0 && angle <= joint->GetLowerLimit()))
                joint->SetMotorSpeed(-speed);
        }
        else if (record.joint->GetType() == e_prismaticJoint)
        {
            b2PrismaticJoint* joint = static_cast<b2PrismaticJoint*>(record.joint);
            const float speed = joint->GetMotorSpeed();
            const float translation = joint->GetJointTranslation();
            // The lower end turns a backward motor whatever the limit and motor flags say.
            if (joint->IsLimitEnabled() && joint->IsMotorEnabled() && speed > 0 &&
                translation >= joint->GetUpperLimit())
                joint->SetMotorSpeed(-speed);
            else if (speed < 0 && translation <= joint->GetLowerLimit())
                joint->SetMotorSpeed(-speed);
        }
    }
}

void GameLua::destroyJoint(lang::String name)
{
    checkUnlocked("destroyJoint");
    for (int i = 0; i < m_joints.size(); ++i)
    {
        if (m_joints[i].name != name)
            continue;
        if (m_objectsTable.isTable("joints"))
            m_objectsTable.getTable("joints").setNil(name);
        if (m_joints[i].joint)
            m_world->DestroyJoint(m_joints[i].joint);
        m_joints.remove(i);
        return;
    }
}

void GameLua::dropJointsOf(const lang::String& name)
{
    // The Box2D joints went with the body; only the records and their tables remain.
    const bool published = m_objectsTable.isTable("joints");
    lua::LuaTable joints = published ? m_objectsTable.getTable("joints") : lua::LuaTable();
    for (int i = 0; i < m_joints.size();)
    {
        if (m_joints[i].end1 == name || m_joints[i].end2 == name)
        {
            if (published)
                joints.setNil(m_joints[i].name);
            m_joints.remove(i);
        }
        else
        {
            ++i;
        }
    }
}
