/*
 * Checks the script functions that make, move and query physics bodies. Each test runs Lua through
 * the fixture's run, eval and errorOf, then compares three things: the Box2D body, the engine's
 * record of the object, and its table under objects.world. steps advances whole physics steps.
 * frames advances frames of a given length, which may or may not contain a step. Box arguments, as
 * the cases show, run: name, sprite, x, y, width, height, density, friction, restitution,
 * collidable, bullet, z order.
 */
#include "physics_support.h"

#include <cmath>

using physicstest::PhysicsFixture;
using physicstest::STEP;

class PhysicsBodies : public PhysicsFixture
{
protected:
    // Joins sixteen fields of objects.world.<name> with spaces, in this fixed order; a field that
    // is absent shows as nil.
    std::string fields(const std::string& name)
    {
        std::string list;
        for (const char* field : {"name", "sprite", "type", "x", "y", "width", "height", "radius", "angle", "density",
                                  "friction", "restitution", "mass", "xVel", "yVel", "z_order"})
            list += (list.empty() ? "" : " ") + eval(std::string("objects.world.") + name + "." + field);
        return list;
    }
};

TEST_F(PhysicsBodies, ABoxFallsUnderGravityAndLandsWhereBox2DSays)
{
    // Ground of density 0 is static. Its 40 by 2 size appears below as half-extents 20 and 1. The
    // crate has density 2, friction 0.5, restitution 0.1 and z order 1.
    run("createBox('ground', '', 0, 10, 40, 2, 0, 0.5, 0, true, false, 0)\n"
        "createBox('box', 'crate', 0.3, 0, 1, 1, 2, 0.5, 0.1, true, false, 1)");

    // The same bodies in a world of its own, stepped alike.
    b2World bare(b2Vec2(0, 20));
    b2BodyDef groundDef;
    groundDef.position.Set(0, 10);
    b2PolygonShape groundShape;
    groundShape.SetAsBox(20, 1);
    b2FixtureDef groundFixture;
    groundFixture.shape = &groundShape;
    groundFixture.friction = 0.5f;
    bare.CreateBody(&groundDef)->CreateFixture(&groundFixture);
    b2BodyDef boxDef;
    boxDef.type = b2_dynamicBody;
    boxDef.position.Set(0.3f, 0);
    // Angular damping of 1 matches what the game gives a box, as the create cases check.
    boxDef.angularDamping = 1;
    b2PolygonShape boxShape;
    boxShape.SetAsBox(0.5f, 0.5f);
    b2FixtureDef boxFixture;
    boxFixture.shape = &boxShape;
    boxFixture.density = 2;
    boxFixture.friction = 0.5f;
    boxFixture.restitution = 0.1f;
    b2Body* bareBox = bare.CreateBody(&boxDef);
    bareBox->CreateFixture(&boxFixture);

    b2Body* box = body("box");
    for (int i = 0; i < 90; ++i)
    {
        SCOPED_TRACE(i);
        steps(1);
        // The same step with 10 velocity and 10 position iterations. Positions, angle and sleep
        // state must then match exactly, step by step, for 90 steps.
        bare.Step(STEP, 10, 10);
        ASSERT_EQ(bareBox->GetPosition().x, box->GetPosition().x);
        ASSERT_EQ(bareBox->GetPosition().y, box->GetPosition().y);
        ASSERT_EQ(bareBox->GetAngle(), box->GetAngle());
        ASSERT_EQ(bareBox->IsAwake(), box->IsAwake());
    }
    // Resting on the ground (the skins of both polygons between them), asleep after 3 s.
    EXPECT_FALSE(box->IsAwake());
    // The ground's top is at y 9 and the box's half height is 0.5, so its centre would be 8.5. The
    // polygon skins hold it slightly above that.
    EXPECT_GT(box->GetPosition().y, 8.2f);
    EXPECT_LT(box->GetPosition().y, 8.5f);
    EXPECT_NEAR(box->GetPosition().y, object("box").y, 1e-4f);
    EXPECT_EQ(object("box").y, game().getTable("objects").getTable("world").getTable("box").getNumber("y"));
    // The box's mass is 2 × 1 × 1 = 2; the static ground reports 0.
    EXPECT_EQ("2 0", eval("objects.world.box.mass .. ' ' .. objects.world.ground.mass"));
}

TEST_F(PhysicsBodies, CreateMethodsBuildTheBodyTheRecordAndTheTable)
{
    struct Case
    {
        const char* script;
        const char* name;
        const char* fields;
        b2BodyType type;
        float radius;
        bool collidable, bullet, rolls, special;
        float angularDamping;
    };
    // Mass is density times area: 0.5 × 3 × 4 = 6 for the first box, and 1.5 × 2 = 3 for the
    // triangle. Density 0 makes a static body of mass 0. A negative density gives a dynamic body
    // of mass 1, and so does a segment. A circle of radius 0.5 and density 2 has mass 2π × 0.25 ≈
    // 1.5708. Circles always collide and roll, and boxes record radius -1. A circle's ninth
    // argument sets bullet. z 999.4 marks the circle special with angular damping 2, while 998.9
    // does not.
    const Case cases[] = {
        {"createBox('b', 'crate', 1, 2, 3, 4, 0.5, 0.6, 0.7, false, true, 5)", "b",
         "b crate box 1 2 3 4 nil 0 0.5 0.6 0.7 6 0 0 5", b2_dynamicBody, -1, false, true, false, false, 1},
        {"createBox('s', '', 1, 2, 3, 4, 0, 0.6, 0.7, true, false, 5)", "s", "s  box 1 2 3 4 nil 0 0 0.6 0.7 0 0 0 5",
         b2_staticBody, -1, true, false, false, false, 1},
        // No positive density: dynamic, of mass 1.
        {"createBox('n', '', 1, 2, 3, 4, -1, 0.6, 0.7, true, false, 5)", "n", "n  box 1 2 3 4 nil 0 -1 0.6 0.7 1 0 0 5",
         b2_dynamicBody, -1, true, false, false, false, 1},
        {"createCircle('c', 'ball', 1, 2, 0.5, 2, 0.6, 0.7, false, 3)", "c",
         "c ball circle 1 2 nil nil 0.5 0 2 0.6 0.7 1.5708 0 0 3", b2_dynamicBody, 0.5f, true, false, true, false, 1},
        {"createCircle('bird', '', 1, 2, 0.5, 2, 0.6, 0.7, true, 999.4)", "bird",
         "bird  circle 1 2 nil nil 0.5 0 2 0.6 0.7 1.5708 0 0 999.4", b2_dynamicBody, 0.5f, true, true, true, true, 2},
        {"createCircle('c2', '', 1, 2, 0.5, 2, 0.6, 0.7, false, 998.9)", "c2",
         "c2  circle 1 2 nil nil 0.5 0 2 0.6 0.7 1.5708 0 0 998.9", b2_dynamicBody, 0.5f, true, false, true, false, 1},
        {"clearVertices(); addVertex(0, 0); addVertex(2, 0); addVertex(0, 2)\n"
         "createPolygon('p', '', 1, 2, 2, 2, 1.5, 0.6, 0.7, false, true, 4)",
         "p", "p  polygon 1 2 2 2 nil 0 1.5 0.6 0.7 3 0 0 4", b2_dynamicBody, -1, false, true, false, false, 2},
        // Two vertices: a segment, without mass of its own.
        {"clearVertices(); addVertex(-1, 0); addVertex(1, 0.5)\n"
         "createPolygon('seg', '', 1, 2, 2, 0.5, 1.5, 0.6, 0.7, true, false, 4)",
         "seg", "seg  polygon 1 2 2 0.5 nil 0 1.5 0.6 0.7 1 0 0 4", b2_dynamicBody, -1, true, false, false, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        run(c.script);
        EXPECT_EQ(c.fields, fields(c.name));
        const GameLua::RenderObjectData& record = object(c.name);
        EXPECT_EQ(c.type, record.body->GetType());
        EXPECT_FLOAT_EQ(c.angularDamping, record.body->GetAngularDamping());
        EXPECT_FLOAT_EQ(c.radius, record.radius);
        EXPECT_EQ(c.collidable, record.collidable);
        EXPECT_EQ(c.bullet, record.bullet);
        EXPECT_EQ(c.rolls, record.rolls);
        EXPECT_EQ(c.special, record.special);
        EXPECT_EQ(1.0f, record.x);
        EXPECT_EQ(2.0f, record.y);
        // Contacts find the record through the fixture.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&record), record.body->GetFixtureList()->GetUserData().pointer);
        // The bullet flag is kept in the record only; the Box2D body is never made a bullet.
        EXPECT_FALSE(record.body->IsBullet());
    }
    // One body per case, since every name is different.
    EXPECT_EQ(int(sizeof(cases) / sizeof(cases[0])), game().world()->GetBodyCount());
}

TEST_F(PhysicsBodies, StaticBodiesIgnoreImpulsesForcesAndVelocities)
{
    // The wall has density 0, so it is static. The crate is 1 by 2 with density 0.5, so its mass
    // is 1.
    run("createBox('wall', '', 0, 0, 1, 1, 0, 0.5, 0, true, false, 0)\n"
        "createBox('crate', '', 5, 0, 1, 2, 0.5, 0.5, 0, true, false, 0)");
    for (const char* name : {"wall", "crate"})
    {
        const std::string n = std::string("'") + name + "'";
        const b2Vec2 centre = body(name)->GetWorldCenter();
        const std::string at = std::to_string(centre.x) + ", " + std::to_string(centre.y);
        run("applyImpulse(" + n + ", 3, -4, " + at + ")");
    }
    // Mass 1: the impulse at the centre is the velocity.
    EXPECT_EQ(b2Vec2(3, -4), body("crate")->GetLinearVelocity());
    EXPECT_EQ(0, body("crate")->GetAngularVelocity());
    // An impulse at x 5.5, half a unit from the centre, adds a torque as well.
    run("applyImpulse('crate', 0, -1, 5.5, 0)"); // off the centre: it spins too
    EXPECT_NE(0, body("crate")->GetAngularVelocity());

    run("applyForce('wall', 1000, 0, 0.5, 0.5); setVelocity('wall', 7, 7); setAngularVelocity('wall', 3)");
    run("setVelocity('crate', 7, 8); setAngularVelocity('crate', 3)");
    EXPECT_EQ(b2Vec2(7, 8), body("crate")->GetLinearVelocity());
    EXPECT_EQ(3, body("crate")->GetAngularVelocity());
    steps(3);
    b2Body* wall = body("wall");
    EXPECT_EQ(b2Vec2(0, 0), wall->GetLinearVelocity());
    EXPECT_EQ(0, wall->GetAngularVelocity());
    EXPECT_EQ(b2Vec2(0, 0), wall->GetPosition());
    EXPECT_EQ("0", eval("objects.world.wall.mass"));
}

// A force acts in the next step when one follows in the same frame; every frame clears what is
// left, so a force applied before a frame without a step never acts.
TEST_F(PhysicsBodies, ForcesActInTheNextStepAndAreClearedEveryFrame)
{
    run("createBox('crate', '', 0, 0, 1, 1, 1, 0.5, 0, true, false, 0)\n"
        "setPhysicsEnabled(true)");
    b2Body* crate = body("crate");
    // With gravity off, only the applied force changes the velocity.
    crate->SetGravityScale(0);
    steps(1);

    run("applyForce('crate', 30, 0, 0, 0)");
    frames(1, STEP / 2); // no step in this frame: the force goes
    frames(1, STEP / 2); // a step, without the force
    EXPECT_EQ(0, crate->GetLinearVelocity().x);

    run("applyForce('crate', 30, 0, 0, 0)");
    // A 30-unit force on mass 1 for one step of a thirtieth of a second gives velocity 1.
    steps(1); // mass 1: 30 for a thirtieth of a second
    EXPECT_FLOAT_EQ(1, crate->GetLinearVelocity().x);
    steps(1); // and acts only once
    EXPECT_FLOAT_EQ(1, crate->GetLinearVelocity().x);
}

// The velocity calls set the value only: a body at rest stays asleep, holding the velocity
// until something wakes it (a wake-up would set it moving and show in hasAwakeObjects).
TEST_F(PhysicsBodies, VelocitiesDoNotWakeASleepingBody)
{
    // The ground's top is at y 10. The crate's centre at 9.45 puts its bottom 0.05 above it, so it
    // settles and is asleep within 60 steps.
    run("createBox('ground', '', 0, 11, 40, 2, 0, 0.5, 0, true, false, 0)\n"
        "createBox('crate', '', 0, 9.45, 1, 1, 1, 0.5, 0, true, false, 0)\n"
        "setPhysicsEnabled(true)");
    steps(60);
    b2Body* crate = body("crate");
    ASSERT_FALSE(crate->IsAwake());
    const b2Vec2 rest = crate->GetPosition();

    run("setVelocity('crate', 5, -5); setAngularVelocity('crate', 2)");
    EXPECT_FALSE(crate->IsAwake());
    steps(3);
    EXPECT_EQ(rest, crate->GetPosition());
    EXPECT_EQ(b2Vec2(5, -5), crate->GetLinearVelocity());
    EXPECT_EQ(2, crate->GetAngularVelocity());
    EXPECT_EQ("false", eval("hasAwakeObjects"));

    // Once woken, the body moves with the velocity it held, 5 to the right.
    crate->SetAwake(true);
    steps(1);
    EXPECT_GT(crate->GetPosition().x, rest.x);
}

TEST_F(PhysicsBodies, SetRotationNormalisesIntoOneTurn)
{
    run("createBox('box', '', 1, 2, 1, 1, 1, 0.5, 0, true, false, 0)");
    const struct
    {
        const char* angle;
        float stored;
    } cases[] = {{"-math.pi / 2", 4.712389f}, {"7", 7 - 6.2831855f}, {"2 * 6.2831855 + 1", 1.0f}, {"0", 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.angle);
        run(std::string("setRotation('box', ") + c.angle + ")");
        const GameLua::RenderObjectData& box = object("box");
        // The same angle must appear in the body, the table, the record, both snapshots and
        // getAngle; the position is left alone.
        EXPECT_NEAR(c.stored, box.body->GetAngle(), 2e-6f);
        EXPECT_EQ(box.body->GetAngle(), game().getTable("objects").getTable("world").getTable("box").getNumber("angle"));
        EXPECT_EQ(box.body->GetAngle(), box.angle);
        EXPECT_EQ(box.body->GetAngle(), box.snapshots[0].angle);
        EXPECT_EQ(box.body->GetAngle(), box.snapshots[1].angle);
        EXPECT_EQ(box.body->GetAngle(), game().getAngle("box"));
        EXPECT_EQ(b2Vec2(1, 2), box.body->GetPosition());
    }
    EXPECT_EQ("4.71239", eval("(function() setRotation('box', -math.pi / 2); return getAngle('box') end)()"));
}

TEST_F(PhysicsBodies, SetPositionJumpsWithoutBlendingAndQueriesUseTheTransform)
{
    run("createBox('box', '', 0, 0, 1, 1, 1, 0.5, 0, true, false, 0)");
    steps(5);
    run("setRotation('box', math.pi / 2); setPosition('box', 10, -5)");
    frames(1, STEP / 2); // no step: the drawn state blends the two snapshots
    const GameLua::RenderObjectData& box = object("box");
    // After a frame with no step the record shows exactly (10, -5), so setPosition leaves no older
    // snapshot to blend with.
    EXPECT_EQ(10.0f, box.x);
    EXPECT_EQ(-5.0f, box.y);
    EXPECT_EQ(b2Vec2(10, -5), box.body->GetPosition());
    EXPECT_EQ("10 -5", eval("objects.world.box.x .. ' ' .. objects.world.box.y"));

    // A quarter turn: local (1, 0.5) is (-0.5, 1) from the origin.
    run("wx, wy = getWorldPoint('box', 1, 0.5); lx, ly = getLocalPoint('box', wx, wy)");
    EXPECT_NEAR(9.5f, game().getNumber("wx"), 1e-5f);
    EXPECT_NEAR(-4.0f, game().getNumber("wy"), 1e-5f);
    EXPECT_NEAR(1.0f, game().getNumber("lx"), 1e-5f);
    EXPECT_NEAR(0.5f, game().getNumber("ly"), 1e-5f);
}

TEST_F(PhysicsBodies, SleepingAndObjectParameters)
{
    run("createBox('box', '', 0, 0, 2, 1, 1, 0.5, 0, true, false, 0)");
    run("setSleeping('box', true)");
    EXPECT_FALSE(body("box")->IsAwake());
    run("setSleeping('box', false)");
    EXPECT_TRUE(body("box")->IsAwake());

    const struct
    {
        const char* call;
        bool onTop;
        b2BodyType type;
        float mass;
    } cases[] = {
        {"setObjectParameter('box', 1, 1.7)", true, b2_dynamicBody, 2},
        {"setObjectParameter('box', 1.9, 2)", false, b2_dynamicBody, 2},
        {"setObjectParameter('box', 1, 1)", true, b2_dynamicBody, 2},
        {"setObjectParameter('box', 2, 0)", true, b2_staticBody, 0},
        {"setObjectParameter('box', 3, 1)", true, b2_staticBody, 0}, // other numbers do nothing
        {"setObjectParameter('box', 2.5, 0.5)", true, b2_dynamicBody, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        run(c.call);
        EXPECT_EQ(c.onTop, object("box").onTop);
        EXPECT_EQ(c.type, body("box")->GetType());
        EXPECT_FLOAT_EQ(c.mass, body("box")->GetMass());
    }
}

TEST_F(PhysicsBodies, MaterialsSetTheRollingClassThatDrivesTheRollingVolumes)
{
    struct Case
    {
        const char* material;
        int rollingClass;
        float radius;
    };
    // Material names match only exactly: "Wood" and "stone" give class 0. The last case uses a
    // larger wheel to reach the cap.
    const Case cases[] = {{"wood", 1, 1}, {"rock", 2, 1}, {"light", 3, 1}, {"snow", 7, 1},
                          {"Wood", 0, 1}, {"stone", 0, 1}, {"rock", 2, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.material) + " " + std::to_string(c.radius));
        // Each case replaces the wheel, so the class and spin start fresh. A spin of -10 is given,
        // and the volume is read after one step.
        run("removeObject('wheel'); createCircle('wheel', '', 0, 0, " + std::to_string(c.radius) +
            ", 1, 0.5, 0, false, 0); setMaterial('wheel', '" + c.material + "'); setAngularVelocity('wheel', -10)");
        EXPECT_EQ(c.rollingClass, object("wheel").rollingClass);
        steps(1);
        const b2Body* wheel = body("wheel");
        // Volume is |angular velocity| × radius / 400 × mass, capped at 1. For radius 1 and
        // density 1 that is about 10 × 1 / 400 × π ≈ 0.08. For radius 4 the mass is about 50, so
        // the product is near 5 and the cap of 1 applies.
        const float loudness = std::min(1.0f, std::fabs(wheel->GetAngularVelocity()) * c.radius / 400 * wheel->GetMass());
        const GameLua::RollingVolumes& volumes = game().rollingVolumes();
        EXPECT_EQ(c.rollingClass == 1 ? loudness : 0.0f, volumes.wood);
        EXPECT_EQ(c.rollingClass == 2 ? loudness : 0.0f, volumes.rock);
        EXPECT_EQ(c.rollingClass == 3 ? loudness : 0.0f, volumes.light);
        EXPECT_EQ(c.rollingClass == 7 ? loudness : 0.0f, volumes.snowball);
        if (c.radius == 4)
        {
            EXPECT_EQ(1.0f, volumes.rock);
        }
    }
    // A box takes a material but does not roll.
    run("removeObject('wheel'); createBox('crate', '', 0, 0, 1, 1, 1, 0.5, 0, true, false, 0)"
        "; setMaterial('crate', 'wood'); setAngularVelocity('crate', 10)");
    steps(1);
    EXPECT_EQ(1, object("crate").rollingClass);
    // A box keeps the material's class, but its spin adds no rolling volume.
    EXPECT_EQ(0.0f, game().rollingVolumes().wood);
}

TEST_F(PhysicsBodies, TheSpecialCirclePassesThroughImmovableObjectsOnly)
{
    struct Case
    {
        const char* shelf; // the block under the falling circle
        const char* circleZ;
        bool passes;
    };
    // The shelf's top is at y 4.5 and the ball starts at y 0. After 60 steps a ball that passed is
    // below y 6, and one that landed rests near 3.85. Passing needs the z 999.4 circle and a
    // material that is the exact string "immovable". "wood", the case-changed name and the number
    // 5 all stop it. A shelf that is not collidable, box or polygon, lets any circle through.
    const Case cases[] = {
        {"createBox('shelf', '', 0, 5, 10, 1, 0, 0.5, 0, true, false, 0); objects.world.shelf.material = 'immovable'",
         "999.4", true},
        {"createBox('shelf', '', 0, 5, 10, 1, 0, 0.5, 0, true, false, 0); objects.world.shelf.material = 'wood'",
         "999.4", false},
        {"createBox('shelf', '', 0, 5, 10, 1, 0, 0.5, 0, true, false, 0); objects.world.shelf.material = 'immovable'",
         "998.9", false},
        {"createBox('shelf', '', 0, 5, 10, 1, 0, 0.5, 0, true, false, 0); objects.world.shelf.material = 'Immovable'",
         "999", false},
        // Not collidable: nothing lands on it.
        {"createBox('shelf', '', 0, 5, 10, 1, 0, 0.5, 0, false, false, 0)", "1", true},
        {"clearVertices(); addVertex(-5, -0.5); addVertex(5, -0.5); addVertex(5, 0.5); addVertex(-5, 0.5)\n"
         "createPolygon('shelf', '', 0, 5, 10, 1, 0, 0.5, 0, false, false, 0)",
         "1", true},
        // A numeric material is no string "immovable".
        {"createBox('shelf', '', 0, 5, 10, 1, 0, 0.5, 0, true, false, 0); objects.world.shelf.material = 5", "999",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.shelf) + " / z " + c.circleZ);
        run(c.shelf);
        run(std::string("createCircle('ball', '', 0, 0, 0.5, 1, 0.5, 0, false, ") + c.circleZ + ")");
        steps(60);
        const float y = body("ball")->GetPosition().y;
        if (c.passes)
            EXPECT_GT(y, 6.0f);
        else
            EXPECT_NEAR(3.85f, y, 0.2f);
        // Both objects are removed, so each case starts from an empty world.
        run("removeObject('ball'); removeObject('shelf')");
    }
}

TEST_F(PhysicsBodies, AMissingNameRaisesALuaErrorNamingTheMethodAndTheName)
{
    run("createBox('box', '', 0, 0, 1, 1, 1, 0.5, 0, true, false, 0)");
    const struct
    {
        const char* call;
        const char* method;
    } cases[] = {
        {"applyImpulse('ghost', 1, 1, 0, 0)", "applyImpulse"}, {"applyForce('ghost', 1, 1, 0, 0)", "applyForce"},
        {"setPosition('ghost', 1, 1)", "setPosition"},         {"setRotation('ghost', 1)", "setRotation"},
        {"setVelocity('ghost', 1, 1)", "setVelocity"},         {"setAngularVelocity('ghost', 1)", "setAngularVelocity"},
        {"setSleeping('ghost', true)", "setSleeping"},         {"setMaterial('ghost', 'wood')", "setMaterial"},
        {"setObjectParameter('ghost', 2, 0)", "setObjectParameter"},
        {"getAngle('ghost')", "getAngle"},                     {"getWorldPoint('ghost', 1, 2)", "getWorldPoint"},
        {"getLocalPoint('ghost', 1, 2)", "getLocalPoint"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        // A missing name raises a Lua error whose text begins with the method's name and quotes
        // the name asked for.
        EXPECT_EQ(std::string(c.method) + ": Body not found! No object \"ghost\"", errorOf(c.call));
        // The scripts can catch it and carry on.
        EXPECT_EQ("false", eval(std::string("pcall(function() ") + c.call + " end)"));
    }
    // Removing a name that no object has only looks for joints on it.
    EXPECT_EQ("", errorOf("removeObject('ghost')"));
    EXPECT_EQ(1, game().world()->GetBodyCount());
}

TEST_F(PhysicsBodies, ReusingANameReplacesTheObject)
{
    run("createBox('a', '', 0, 0, 1, 1, 1, 0.5, 0, true, false, 0); createBox('b', '', 3, 0, 1, 1, 1, 0.5, 0, true, false, 0)"
        "; createJoint({type = 2, name = 'j', end1 = 'a', end2 = 'b'})");
    // Reusing the name 'a' destroys the old body and the joint attached to it, and removes the
    // joint's table entry. The table for 'a' is made fresh, so the added strength is gone.
    run("objects.world.a.strength = 5; createCircle('a', '', 7, 1, 0.5, 1, 0.5, 0, false, 0)");
    EXPECT_EQ(2, game().world()->GetBodyCount());
    EXPECT_EQ(0, game().world()->GetJointCount());
    EXPECT_EQ(0, game().joints().size());
    EXPECT_EQ("nil circle nil", eval("tostring(objects.joints.j) .. ' ' .. objects.world.a.type .. ' ' .. tostring(objects.world.a.strength)"));
    EXPECT_EQ(b2Vec2(7, 1), body("a")->GetPosition());
    EXPECT_EQ(2, game().renderObjectCount());
}

TEST_F(PhysicsBodies, ASegmentHoldsWhatFallsOnIt)
{
    // Two vertices make an edge shape at y 5. The ball of radius 0.5 falls onto it and rests with
    // its centre about 4.5.
    run("clearVertices(); addVertex(-5, 0); addVertex(5, 0)\n"
        "createPolygon('floor', '', 0, 5, 10, 0, 0, 0.5, 0, true, false, 0)\n"
        "createCircle('ball', '', 1, 2, 0.5, 1, 0.5, 0, false, 0)");
    ASSERT_EQ(b2Shape::e_edge, body("floor")->GetFixtureList()->GetType());
    frames(60, STEP);
    EXPECT_NEAR(4.5f, body("ball")->GetPosition().y, 0.1f);
}

TEST_F(PhysicsBodies, ShapesBox2DCannotMakeAreRefusedBeforeAnythingIsMade)
{
    const struct
    {
        const char* call;
        const char* message;
    } cases[] = {
        {"createBox('x', '', 0, 0, 0, 1, 1, 0.5, 0, true, false, 0)", "createBox: \"x\" needs a width and height above 0"},
        {"createBox('x', '', 0, 0, 1, -1, 0, 0.5, 0, true, false, 0)", "createBox: \"x\" needs a width and height above 0"},
        {"createBox('x', '', 0/0, 0, 1, 1, 1, 0.5, 0, true, false, 0)", "createBox: \"x\" needs a finite position"},
        {"createCircle('x', '', 0, 0, 0, 1, 0.5, 0, false, 0)", "createCircle: \"x\" needs a radius above 0"},
        {"clearVertices(); createPolygon('x', '', 0, 0, 1, 1, 1, 0.5, 0, true, false, 0)",
         "createPolygon: \"x\" needs 2 vertices apart, or 3 to 8 vertices that are not all on one line (has 0)"},
        {"clearVertices(); addVertex(0, 0); createPolygon('x', '', 0, 0, 1, 1, 1, 0.5, 0, true, false, 0)",
         "createPolygon: \"x\" needs 2 vertices apart, or 3 to 8 vertices that are not all on one line (has 1)"},
        {"clearVertices(); addVertex(1, 0); addVertex(1.01, 0); createPolygon('x', '', 0, 0, 1, 1, 1, 0.5, 0, true, false, 0)",
         "createPolygon: \"x\" needs 2 vertices apart, or 3 to 8 vertices that are not all on one line (has 2)"},
        {"clearVertices(); for i = 0, 8 do addVertex(math.cos(i), math.sin(i)) end\n"
         "createPolygon('x', '', 0, 0, 1, 1, 1, 0.5, 0, true, false, 0)",
         "createPolygon: \"x\" needs 2 vertices apart, or 3 to 8 vertices that are not all on one line (has 9)"},
        {"clearVertices(); addVertex(0, 0); addVertex(1, 1); addVertex(2, 2); createPolygon('x', '', 0, 0, 1, 1, 1, 0.5, 0, true, false, 0)",
         "createPolygon: \"x\" needs 2 vertices apart, or 3 to 8 vertices that are not all on one line (has 3)"},
        {"clearVertices(); addVertex(0, 0); addVertex(1, 0); addVertex(1.01, 0.01); createPolygon('x', '', 0, 0, 1, 1, 1, 0.5, 0, true, false, 0)",
         "createPolygon: \"x\" needs 2 vertices apart, or 3 to 8 vertices that are not all on one line (has 3)"},
        {"objects.world = 5; createBox('x', '', 0, 0, 1, 1, 1, 0.5, 0, true, false, 0)", "Tried to get value world from table, but type was NUMBER instead of TABLE"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        const std::string error = errorOf(c.call);
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
        EXPECT_EQ(0, game().world()->GetBodyCount());
        EXPECT_EQ(0, game().renderObjectCount());
    }
}
