/*
 * Tests how scripts create, publish, change and remove Box2D joints between named boxes and
 * circles, checking each result from both sides. On the script side the test reads the fields of
 * objects.joints; on the engine side it reads the b2Joint objects in game().joints(), indexed in
 * creation order. Each test builds bodies with run(), makes joints with createJoint, and may step
 * the world with frames() or steps() before comparing. Some fields, such as the anchors x1 y1 x2
 * y2, keep the given values until a frame runs, and only then show where the joint sits. Loops
 * that reuse names remove the bodies between cases so that joint index 0 again means the next
 * case's joint.
 */
#include "physics_support.h"

#include <cmath>
#include <string>
#include <vector>

using physicstest::PhysicsFixture;
using physicstest::STEP;

// Helpers that read both sides of a joint: anchors and keys read the script table, while joint and
// jointCount read the game's list of joints in creation order.
class PhysicsJoints : public PhysicsFixture
{
protected:
    /** Two static boxes: a at (0, 0), b at (3, 4). */
    void twoBlocks()
    {
        // The boxes sit at distance 5 apart, a 3-4-5 triangle, which the distance-joint cases use
        // as their default length.
        run("createBox('a', '', 0, 0, 1, 1, 0, 0.5, 0, true, false, 0); createBox('b', '', 3, 4, 1, 1, 0, 0.5, 0, true, false, 0)");
    }

    // Returns "x1 y1 x2 y2" as the script table holds them. The values come from Lua
    // concatenation, so whole numbers print without a decimal point, for example "0 0 3 4".
    std::string anchors(const std::string& joint)
    {
        const std::string t = "objects.joints['" + joint + "']";
        return eval(t + ".x1 .. ' ' .. " + t + ".y1 .. ' ' .. " + t + ".x2 .. ' ' .. " + t + ".y2");
    }

    /** key=value of the listed keys of objects.joints[joint]. */
    std::string keys(const std::string& joint, std::initializer_list<const char*> names)
    {
        // Builds a space-separated "key=value" list so that a single string comparison checks many
        // fields at once. Keys are written in the order given, and a missing field makes the Lua
        // concatenation raise an error.
        std::string list;
        for (const char* name : names)
            list += (list.empty() ? "" : " ") + std::string(name) + "=" +
                    eval("objects.joints['" + joint + "']." + name);
        return list;
    }

    // Index is a position in creation order. Removing joints shifts the later ones down.
    b2Joint* joint(int index) { return game().joints()[index].joint; }
    int jointCount() { return game().joints().size(); }
};

// Anchors are placed at the body origins when there is no coordType, taken as world points with
// coordType 1, and taken as body-local offsets with coordType 2.
TEST_F(PhysicsJoints, DistanceJointAnchorsByCoordinateType)
{
    twoBlocks();
    // localA and localB are the Box2D local anchors. created and moved are the anchor strings
    // published before and after b moves.
    struct Case
    {
        const char* call;
        const char* name;
        b2Vec2 localA, localB;
        float length;
        const char* created; // x1 y1 x2 y2 as created
        const char* moved;   // after b moved to (6, 8) and one frame
    };
    // The world case gives the anchors (1,1) and (2,5), so localB is (2,5)-(3,4) = (-1,1) and the
    // length is sqrt(1+16). After the move, the world anchor B is (6,8)+(-1,1) = (5,9). The local
    // case meets at world (0.5,0) and (3,3.5), giving a length of sqrt(2.5²+3.5²), and its anchors
    // stay local. An unknown coordType such as 7 falls back to the origins, yet the test expects a
    // length of 1.
    const Case cases[] = {
        {"createJoint({type = 1, name = 'origins', end1 = 'a', end2 = 'b'})", "origins", b2Vec2(0, 0), b2Vec2(0, 0), 5,
         "0 0 3 4", "0 0 6 8"},
        {"createJoint(nil, nil, nil, nil, nil, 1, 1, 2, 5, {type = 1, name = 'world', end1 = 'a', end2 = 'b', coordType = 1})",
         "world", b2Vec2(1, 1), b2Vec2(-1, 1), std::sqrt(17.0f), "1 1 2 5", "1 1 5 9"},
        {"createJoint({type = 1, name = 'local', end1 = 'a', end2 = 'b', coordType = 2, x1 = 0.5, y1 = 0, x2 = 0, y2 = -0.5})",
         "local", b2Vec2(0.5f, 0), b2Vec2(0, -0.5f), std::sqrt(2.5f * 2.5f + 3.5f * 3.5f), "0.5 0 0 -0.5", "0.5 0 0 -0.5"},
        {"createJoint({type = 1, name = 'other', end1 = 'a', end2 = 'b', coordType = 7})", "other", b2Vec2(0, 0),
         b2Vec2(0, 0), 1, "0 0 3 4", "0 0 6 8"},
    };
    for (int i = 0; i < int(sizeof(cases) / sizeof(cases[0])); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.call);
        run(c.call);
        // Each call adds exactly one joint, so joint(i) is the one just made.
        ASSERT_EQ(i + 1, jointCount());
        const b2DistanceJoint* distance = static_cast<const b2DistanceJoint*>(joint(i));
        ASSERT_EQ(e_distanceJoint, distance->GetType());
        EXPECT_EQ(c.localA, distance->GetLocalAnchorA());
        EXPECT_EQ(c.localB, distance->GetLocalAnchorB());
        EXPECT_FLOAT_EQ(c.length, distance->GetLength());
        EXPECT_EQ(c.created, anchors(c.name));
        // These are the defaults of a distance joint. collideConnected is published as a number
        // here, not as a boolean.
        EXPECT_EQ("type=1 frequency=4 dampingRatio=0.5 collideConnected=0",
                  keys(c.name, {"type", "frequency", "dampingRatio", "collideConnected"}));
    }
    // The published anchors change only after a frame runs, so the move is followed by one frame
    // before the check.
    run("setPosition('b', 6, 8)");
    frames(1);
    for (const Case& c : cases)
        EXPECT_EQ(c.moved, anchors(c.name)) << c.name;
}

TEST_F(PhysicsJoints, CoordinateTypesRoundToTheNearestInteger)
{
    twoBlocks();
    const struct
    {
        const char* value;
        int stored;
    } cases[] = {{"1.4", 1}, {"1.5", 2}, {"-0.4", 0}, {"'2'", 2}, {"'two'", 0}, {"nil", 0}, {"true", 0}, {"1e30", -1}};
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        // Every case reuses the name 'w'. The list of joints still grows by one each time, while
        // objects.joints.w holds the newest joint.
        run(std::string("createJoint({type = 2, name = 'w', end1 = 'a', end2 = 'b', coordType = ") + c.value + "})");
        // The value is rounded to the nearest integer: 1.4 gives 1 and 1.5 gives 2. A numeric
        // string such as '2' converts. A non-numeric string, nil or a boolean gives 0, and 1e30 is
        // expected to be stored as -1.
        EXPECT_EQ(c.stored, game().joints()[n++].coordType);
        EXPECT_EQ(std::to_string(c.stored), eval("objects.joints.w.coordType"));
    }
}

TEST_F(PhysicsJoints, AWeldJointShowsItsMidpointAfterTheNextFrame)
{
    run("createBox('a', '', 0, 0, 1, 1, 0, 0.5, 0, true, false, 0); createBox('b', '', 4, 0, 1, 1, 0, 0.5, 0, true, false, 0)");
    run("createJoint({type = 2, name = 'w', end1 = 'a', end2 = 'b', x1 = 1, y1 = 0, x2 = -1, y2 = 0, collideConnected = true})");
    // Before any frame, the table holds the anchors exactly as given.
    EXPECT_EQ("1 0 -1 0", anchors("w"));
    EXPECT_EQ("true", eval("objects.joints.w.collideConnected"));
    EXPECT_TRUE(joint(0)->GetCollideConnected());
    frames(1);
    // One frame replaces the given anchors with the point (2, 0), midway between the bodies at x 0
    // and x 4.
    EXPECT_EQ("2 0 2 0", anchors("w"));
}

TEST_F(PhysicsJoints, RevoluteAndPrismaticJointsTakeTheirDefaults)
{
    twoBlocks();
    run("createJoint({type = 3, name = 'r', end1 = 'a', end2 = 'b', x1 = 0.5, y1 = 0.25})");
    run("createJoint({type = 4, name = 'p', end1 = 'a', end2 = 'b'})");
    // The revolute defaults include upperLimit pi, which Lua prints as 3.14159, and x2 y2 are left
    // at 0 when they are not given.
    EXPECT_EQ("motor=false motorSpeed=0 maxTorque=10000 limit=false lowerLimit=0 upperLimit=3.14159 "
              "backAndForth=false collideConnected=false x1=0.5 y1=0.25 x2=0 y2=0",
              keys("r", {"motor", "motorSpeed", "maxTorque", "limit", "lowerLimit", "upperLimit", "backAndForth",
                         "collideConnected", "x1", "y1", "x2", "y2"}));
    // Unlike the revolute joint, the prismatic joint defaults to motor and limit on, with an upper
    // limit of 5 and backAndForth true.
    EXPECT_EQ("motor=true motorSpeed=0 maxTorque=10000 limit=true lowerLimit=0 upperLimit=5 backAndForth=true "
              "worldAxisX=0 worldAxisY=0 collideConnected=false",
              keys("p", {"motor", "motorSpeed", "maxTorque", "limit", "lowerLimit", "upperLimit", "backAndForth",
                         "worldAxisX", "worldAxisY", "collideConnected"}));
    const b2RevoluteJoint* revolute = static_cast<const b2RevoluteJoint*>(joint(0));
    EXPECT_FALSE(revolute->IsMotorEnabled());
    EXPECT_FALSE(revolute->IsLimitEnabled());
    EXPECT_EQ(10000, revolute->GetMaxMotorTorque());
    EXPECT_EQ(3.1415927f, revolute->GetUpperLimit());
    // Body a sits at the origin, so the world anchor equals the given x1 y1 of (0.5, 0.25).
    EXPECT_EQ(b2Vec2(0.5f, 0.25f), revolute->GetAnchorA());
    const b2PrismaticJoint* prismatic = static_cast<const b2PrismaticJoint*>(joint(1));
    EXPECT_TRUE(prismatic->IsMotorEnabled());
    EXPECT_TRUE(prismatic->IsLimitEnabled());
    // For a prismatic joint, the maxTorque key sets the maximum motor force.
    EXPECT_EQ(10000, prismatic->GetMaxMotorForce());
    EXPECT_EQ(5, prismatic->GetUpperLimit());

    // Given values; a number does not count for a boolean key.
    run("createJoint({type = 3, name = 'r2', end1 = 'a', end2 = 'b', motor = true, motorSpeed = 2, maxTorque = 50,"
        " limit = 1, lowerLimit = -1, upperLimit = '1', backAndForth = true, collideConnected = true})");
    // limit = 1 leaves the limit off because it is not a boolean. upperLimit = '1' converts from a
    // string to 1.
    EXPECT_EQ("motor=true motorSpeed=2 maxTorque=50 limit=false lowerLimit=-1 upperLimit=1 backAndForth=true collideConnected=true",
              keys("r2", {"motor", "motorSpeed", "maxTorque", "limit", "lowerLimit", "upperLimit", "backAndForth",
                          "collideConnected"}));
    revolute = static_cast<const b2RevoluteJoint*>(joint(2));
    EXPECT_TRUE(revolute->IsMotorEnabled());
    EXPECT_EQ(2, revolute->GetMotorSpeed());
    EXPECT_EQ(1, revolute->GetUpperLimit());
    run("createJoint({type = 4, name = 'p2', end1 = 'a', end2 = 'b', worldAxisX = 0, worldAxisY = 2, motor = false,"
        " limit = false, upperLimit = 7, maxTorque = 9})");
    EXPECT_EQ("motor=false limit=false upperLimit=7 maxTorque=9 worldAxisX=0 worldAxisY=2",
              keys("p2", {"motor", "limit", "upperLimit", "maxTorque", "worldAxisX", "worldAxisY"}));
    // The world axis (0, 2) reaches Box2D normalised, as (0, 1).
    EXPECT_EQ(b2Vec2(0, 1), static_cast<const b2PrismaticJoint*>(joint(3))->GetLocalAxisA());
}

TEST_F(PhysicsJoints, ADistanceJointKeepsCollideConnectedAsANumber)
{
    twoBlocks();
    run("createJoint({type = 1, name = 'd', end1 = 'a', end2 = 'b', collideConnected = true})");
    // true is published as the number 1.
    EXPECT_EQ("1 number", eval("objects.joints.d.collideConnected .. ' ' .. type(objects.joints.d.collideConnected)"));
    // The copied table carries collideConnected = 1. Because a number does not count for a boolean
    // key, the new joint gets 0 and does not collide.
    run("copy = {}; for k, v in pairs(objects.joints.d) do copy[k] = v end; copy.name = 'd2'; createJoint(copy)");
    EXPECT_EQ("0", eval("objects.joints.d2.collideConnected"));
    EXPECT_FALSE(joint(1)->GetCollideConnected());
}

TEST_F(PhysicsJoints, TheDistanceSpringBehavesAsFrequencyAndDampingRatioSay)
{
    // A ball of mass pi hanging 3 below a static hook: a spring of f Hz stretches by g / (2 pi f)^2.
    run("createBox('hook', '', 0, 0, 1, 1, 0, 0.5, 0, true, false, 0); createCircle('ball', '', 0, 3, 1, 1, 0.5, 0, false, 0)");
    // The ball is a circle of radius 1 and density 1, so its mass is pi·1² = pi.
    run("createJoint({type = 1, name = 'spring', end1 = 'hook', end2 = 'ball', frequency = 2, dampingRatio = 1})");
    const b2DistanceJoint* spring = static_cast<const b2DistanceJoint*>(joint(0));
    // omega = 2π·f with f = 2, which is 4π ≈ 12.57 rad/s.
    const float omega = 2 * b2_pi * 2;
    EXPECT_EQ(2.0f, spring->GetFrequency());
    EXPECT_EQ(1.0f, spring->GetDampingRatio());
    // Stiffness and damping are only read after a step, because the step is what derives them from
    // the frequency and the damping ratio.
    steps(1); // the spring as the step derived it: on the ball's mass, met at its centre
    // The stiffness is k = m·ω², which is pi·(4π)² ≈ 496.
    EXPECT_FLOAT_EQ(body("ball")->GetMass() * omega * omega, spring->GetStiffness());
    // The damping is c = 2·m·ζ·ω with ζ = 1.
    EXPECT_FLOAT_EQ(2 * body("ball")->GetMass() * 1 * omega, spring->GetDamping());
    steps(149);
    // After 150 steps, or 5 s, the ball rests at 3 plus its stretch. The expected value takes
    // gravity as 20 along +y, giving 20/ω² ≈ 0.127 and a position of about 3.127.
    EXPECT_NEAR(3 + 20 / (omega * omega), body("ball")->GetPosition().y, 0.01f);

    // Frequency 0 is a rod: the ball is pulled back to the rest length and held there.
    run("setJointParameters({name = 'spring', frequency = 0}); setSleeping('ball', false)");
    // Setting the frequency to 0 leaves the damping ratio at its earlier value of 1.
    EXPECT_EQ("0 1", eval("objects.joints.spring.frequency .. ' ' .. objects.joints.spring.dampingRatio"));
    steps(60);
    EXPECT_NEAR(3.0f, body("ball")->GetPosition().y, 0.01f);
    // A second joint created with frequency 0 from the start also holds its ball at the rest
    // length of 3.
    run("createBox('hook2', '', 5, 0, 1, 1, 0, 0.5, 0, true, false, 0); createCircle('ball2', '', 5, 3, 1, 1, 0.5, 0, false, 0)"
        "; createJoint({type = 1, name = 'rod', end1 = 'hook2', end2 = 'ball2', frequency = 0})");
    steps(60);
    EXPECT_NEAR(3.0f, body("ball2")->GetPosition().y, 0.01f);

    // A spring between two bodies counts their reduced mass; a change of body type re-derives it.
    // The hook has no density: made dynamic, it weighs 1.
    run("setJointParameters({name = 'spring', frequency = 2})");
    // After this call the hook has mass 1, as the next line checks, and the step that follows
    // re-derives the spring.
    run("setObjectParameter('hook', 2, 1)");
    EXPECT_EQ(1.0f, body("hook")->GetMass());
    steps(1);
    // The reduced mass is π·1/(π+1) ≈ 0.759, which replaces the ball's mass of π in k = m·ω².
    const float reduced = body("ball")->GetMass() * body("hook")->GetMass() / (body("ball")->GetMass() + body("hook")->GetMass());
    EXPECT_FLOAT_EQ(reduced * omega * omega, spring->GetStiffness());
}

// A spring swings at its frequency wherever its ends sit on the bodies: at an end off the
// centre the body turns as well, and the spring acts on the mass it meets along its line.
// Slow springs, of 40 and more steps a swing: the period of a fast one also carries the error
// of the fixed step itself.
TEST_F(PhysicsJoints, ADistanceSpringSwingsAtItsFrequencyWhereverItsEndsAre)
{
    // The box is 1×1 with density 1, so its mass is 1 and its inertia is (1²+1²)/12 = 1/6.
    const struct
    {
        const char* name;
        float x2, y2; // the end on the box (mass 1, inertia 1/6), box-local
        float frequency;
    } cases[] = {
        {"centre", 0, 0, 0.5f},
        {"end on the spring's line", -0.5f, 0, 0.5f},
        {"end across the spring's line", 0, 0.5f, 0.5f},
        {"end at a corner", -0.5f, 0.5f, 0.5f},
        {"end across, faster", 0, 0.5f, 0.75f},
    };
    // With gravity off, only the spring moves the box.
    game().world()->SetGravity(b2Vec2(0, 0));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The wall's end level with the box's, so that the spring lies along x.
        run("createBox('wall', '', 0, 0, 1, 1, 0, 0.5, 0, true, false, 0); createBox('box', '', 5, 0, 1, 1, 1, 0.5, 0, "
            "true, false, 0)");
        // coordType 2 makes every anchor body-local. Because the wall end shares y2, both ends lie
        // level and the spring runs along x. For example, the "end on the spring's line" case has
        // a rest length of 5 - 0.5 = 4.5.
        run("createJoint({type = 1, name = 's', end1 = 'wall', end2 = 'box', coordType = 2, x1 = 0, y1 = " +
            std::to_string(c.y2) + ", x2 = " + std::to_string(c.x2) + ", y2 = " + std::to_string(c.y2) +
            ", frequency = " + std::to_string(c.frequency) + ", dampingRatio = 0})");
        b2Body* box = body("box");
        box->SetAngularDamping(0); // the game's turning damping is not the spring's
        box->SetSleepingAllowed(false); // the swing is slow enough to count as resting
        const b2DistanceJoint* spring = static_cast<const b2DistanceJoint*>(joint(jointCount() - 1));
        // The rest length is taken from the joint so that the stretch is measured from where the
        // spring started.
        const float rest = spring->GetLength();
        // A small push along the spring's line at its end: the spring stays nearly straight.
        const b2Vec2 end = spring->GetAnchorB();
        run("applyImpulse('box', 0.01, 0, " + std::to_string(end.x) + ", " + std::to_string(end.y) + ")");

        // The times the spring passes its rest length, between steps by interpolation.
        std::vector<float> crossings;
        float previous = 0;
        // The loop runs for 4.5 periods. At f = 0.5 that is 9 s, or 270 steps of 1/30 s, which
        // gives about 9 rest crossings, two in each period.
        for (int i = 1; i <= int(4.5f / c.frequency / STEP); ++i)
        {
            steps(1);
            const float stretch = (spring->GetAnchorB() - spring->GetAnchorA()).Length() - rest;
            // A sign change of the stretch between two steps marks one crossing. Linear
            // interpolation places it inside the step: with a previous stretch of 0.02 and a
            // current one of -0.01, the crossing falls 0.02/0.03 = 2/3 of a step after step i-1.
            if (i > 1 && (previous > 0) != (stretch > 0))
                crossings.push_back(STEP * (i - 1 + previous / (previous - stretch)));
            previous = stretch;
        }
        // At least 8 crossings are required so that the average spans several swings.
        ASSERT_GE(crossings.size(), 8u);
        // Successive crossings are half a period apart. With 9 crossings there are 8 half periods
        // between the first and the last.
        const float period = 2 * (crossings.back() - crossings.front()) / float(crossings.size() - 1);
        // The period must lie within 2% of 1/f.
        EXPECT_NEAR(1 / c.frequency, period, 0.02f / c.frequency) << "period " << period;
        // Removing both bodies and clearing the tables lets the next case reuse the names wall,
        // box and s.
        run("removeObject('wall'); removeObject('box'); objects.world = {}; objects.joints = {}");
    }
}

// setJointParameters changes only the keys that belong to the kind of joint named.
TEST_F(PhysicsJoints, SetJointParametersChangesWhatTheJointKindHas)
{
    twoBlocks();
    run("createJoint({type = 3, name = 'r', end1 = 'a', end2 = 'b'}); createJoint({type = 4, name = 'p', end1 = 'a', end2 = 'b'})"
        "; createJoint({type = 2, name = 'w', end1 = 'a', end2 = 'b'}); createJoint({type = 1, name = 'd', end1 = 'a', end2 = 'b'})");
    // Lower first, then upper: the upper limit keeps its new value.
    run("setJointParameters({name = 'r', motor = true, motorSpeed = -2, maxTorque = 30, limit = true, lowerLimit = 4, upperLimit = 6})");
    const b2RevoluteJoint* revolute = static_cast<const b2RevoluteJoint*>(joint(0));
    EXPECT_TRUE(revolute->IsMotorEnabled());
    EXPECT_EQ(-2, revolute->GetMotorSpeed());
    EXPECT_EQ(30, revolute->GetMaxMotorTorque());
    EXPECT_TRUE(revolute->IsLimitEnabled());
    EXPECT_EQ(4, revolute->GetLowerLimit());
    EXPECT_EQ(6, revolute->GetUpperLimit());
    EXPECT_EQ("motor=true motorSpeed=-2 maxTorque=30 limit=true lowerLimit=4 upperLimit=6",
              keys("r", {"motor", "motorSpeed", "maxTorque", "limit", "lowerLimit", "upperLimit"}));

    // limit = 'no' is not a boolean, so the prismatic limit keeps its default of on. maxTorque
    // sets the maximum motor force.
    run("setJointParameters({name = 'p', motor = false, maxTorque = 12, upperLimit = 3, limit = 'no'})");
    const b2PrismaticJoint* prismatic = static_cast<const b2PrismaticJoint*>(joint(1));
    EXPECT_FALSE(prismatic->IsMotorEnabled());
    EXPECT_TRUE(prismatic->IsLimitEnabled());
    EXPECT_EQ(12, prismatic->GetMaxMotorForce());
    EXPECT_EQ(3, prismatic->GetUpperLimit());
    EXPECT_EQ("motor=false maxTorque=12 limit=true upperLimit=3", keys("p", {"motor", "maxTorque", "limit", "upperLimit"}));

    // A weld joint has nothing to set; a distance joint only its spring.
    run("setJointParameters({name = 'w', motorSpeed = 2}); setJointParameters({name = 'd', motorSpeed = 2})");
    // Weld and distance joints gain no motorSpeed field.
    EXPECT_EQ("nil nil", eval("tostring(objects.joints.w.motorSpeed) .. ' ' .. tostring(objects.joints.d.motorSpeed)"));
    // Unknown joints are ignored; a joint whose table the scripts dropped is an error.
    run("setJointParameters({name = 'none', motorSpeed = 2})");
    run("objects.joints.r = nil");
    EXPECT_NE("", errorOf("setJointParameters({name = 'r', motorSpeed = 5})"));
    // The failed call leaves the revolute motor speed at its earlier value.
    EXPECT_EQ(-2, revolute->GetMotorSpeed());
}

// checkJointLimits reverses the motor speed of a revolute or prismatic joint whose angle or
// translation has passed a limit. It leaves the speed alone when the motor or the limit is off, or
// when the joint is inside its range.
TEST_F(PhysicsJoints, CheckJointLimitsReversesMotorsAtTheEndOfTheirTravel)
{
    struct Case
    {
        const char* joint;    // table fields of the joint between a and b (both at the origin)
        const char* move;     // sets the joint's angle or translation
        float speedAfter;
    };
    // The revolute angle is b's rotation minus a's. Rotating b by 0.5 passes the upper limit of
    // 0.4, and rotating a by 0.5 gives -0.5, which passes the lower limit of -0.4. The prismatic
    // joint's defaults are motor and limit on with a range of 0 to 5, so b at x 6 passes the upper
    // end. A weld joint has no motor and is read as speed 0.
    const Case cases[] = {
        {"type = 3, motor = true, limit = true, motorSpeed = 1, lowerLimit = -0.4, upperLimit = 0.4", "setRotation('b', 0.5)", -1},
        {"type = 3, motor = true, limit = true, motorSpeed = -1, lowerLimit = -0.4, upperLimit = 0.4", "setRotation('a', 0.5)", 1},
        {"type = 3, motor = true, limit = true, motorSpeed = 1, lowerLimit = -0.4, upperLimit = 0.4", "setRotation('b', 0.2)", 1},
        {"type = 3, motor = false, limit = true, motorSpeed = 1, lowerLimit = -0.4, upperLimit = 0.4", "setRotation('b', 0.5)", 1},
        {"type = 3, motor = true, limit = false, motorSpeed = -1, lowerLimit = -0.4, upperLimit = 0.4", "setRotation('a', 0.5)", -1},
        {"type = 3, motor = true, limit = true, motorSpeed = 0, lowerLimit = -0.4, upperLimit = 0.4", "setRotation('b', 0.5)", 0},
        {"type = 4, worldAxisX = 1, motorSpeed = 1", "setPosition('b', 6, 0)", -1},
        {"type = 4, worldAxisX = 1, motorSpeed = 1, limit = false", "setPosition('b', 6, 0)", 1},
        {"type = 4, worldAxisX = 1, motorSpeed = 1", "setPosition('b', 4, 0)", 1},
        // The lower end reverses a backward motor whatever the flags say.
        {"type = 4, worldAxisX = 1, motorSpeed = -1, limit = false, motor = false", "setPosition('b', -1, 0)", 1},
        {"type = 2", "setPosition('b', 6, 0)", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.joint) + " / " + c.move);
        run("createBox('a', '', 0, 0, 1, 1, 0, 0.5, 0, true, false, 0); createBox('b', '', 0, 0, 1, 1, 0, 0.5, 0, true, false, 0)");
        // No type is written in this string, so each case's own fields supply it.
        run(std::string("createJoint({name = 'j', end1 = 'a', end2 = 'b', ") + c.joint + "})");
        run(c.move);
        run("checkJointLimits('j')");
        b2Joint* j = joint(0);
        // Only revolute and prismatic joints have a motor speed. Any other kind is compared as 0.
        const float speed = j->GetType() == e_revoluteJoint    ? static_cast<b2RevoluteJoint*>(j)->GetMotorSpeed()
                            : j->GetType() == e_prismaticJoint ? static_cast<b2PrismaticJoint*>(j)->GetMotorSpeed()
                                                               : 0.0f;
        EXPECT_EQ(c.speedAfter, speed);
        run("removeObject('a'); removeObject('b')");
        // Removing both ends removes the joint, so joint(0) refers to the next case's joint.
        ASSERT_EQ(0, jointCount());
    }
}

TEST_F(PhysicsJoints, JointsOfTheSameNameAndDestroyJoint)
{
    twoBlocks();
    run("createJoint({type = 3, name = 'j', end1 = 'a', end2 = 'b', motor = true, limit = true, motorSpeed = 1, upperLimit = 0.1})"
        "; createJoint({type = 3, name = 'j', end1 = 'a', end2 = 'b', motor = true, limit = true, motorSpeed = 3, upperLimit = 0.1})");
    // Two joints share the name 'j', and the script table holds the second one's fields.
    EXPECT_EQ("3", eval("objects.joints.j.motorSpeed"));
    b2RevoluteJoint* first = static_cast<b2RevoluteJoint*>(joint(0));
    b2RevoluteJoint* second = static_cast<b2RevoluteJoint*>(joint(1));
    // setJointParameters reaches only the first joint of that name.
    run("setJointParameters({name = 'j', motorSpeed = 2})");
    EXPECT_EQ(2, first->GetMotorSpeed());
    EXPECT_EQ(3, second->GetMotorSpeed());
    // Both joints pass the upper limit of 0.1 at angle 0.2, and checkJointLimits reverses each of
    // them.
    run("setRotation('b', 0.2); checkJointLimits('j')");
    EXPECT_EQ(-2, first->GetMotorSpeed());
    EXPECT_EQ(-3, second->GetMotorSpeed());

    // destroyJoint removes one joint of the name, the first one, and drops the name's script
    // table.
    run("destroyJoint('j')");
    EXPECT_EQ(1, jointCount());
    EXPECT_EQ(second, joint(0));
    EXPECT_EQ(1, game().world()->GetJointCount());
    EXPECT_EQ("nil", eval("tostring(objects.joints.j)"));
    run("destroyJoint('none')");
    // An unknown name is ignored. Calling destroyJoint on 'j' again removes the second joint.
    run("destroyJoint('j')");
    EXPECT_EQ(0, jointCount());
    EXPECT_EQ(0, game().world()->GetJointCount());
}

TEST_F(PhysicsJoints, RemovingAnEndRemovesItsJoints)
{
    run("for _, n in ipairs({'a', 'b', 'c', 'd'}) do createBox(n, '', 0, 0, 1, 1, 1, 0.5, 0, true, false, 0) end");
    run("createJoint({type = 2, name = 'ab', end1 = 'a', end2 = 'b'}); createJoint({type = 2, name = 'cd', end1 = 'c', end2 = 'd'})"
        "; createJoint({type = 3, name = 'ba', end1 = 'b', end2 = 'a'}); createJoint({type = 4, name = 'bc', end1 = 'b', end2 = 'c'})");
    // Removing a takes away ab and ba, whichever end a is. The remaining joints cd and bc keep
    // their order.
    run("removeObject('a')");
    ASSERT_EQ(2, jointCount());
    EXPECT_EQ("cd", std::string(game().joints()[0].name.c_str()));
    EXPECT_EQ("bc", std::string(game().joints()[1].name.c_str()));
    EXPECT_EQ(2, game().world()->GetJointCount());
    EXPECT_EQ("nil table nil table", eval("tostring(objects.joints.ab) .. ' ' .. type(objects.joints.cd) .. ' ' .. "
                                          "tostring(objects.joints.ba) .. ' ' .. type(objects.joints.bc)"));
    // Two frames run after the removal so that the frame update publishes the remaining joints.
    frames(2); // the frame update still finds every joint it publishes
    // c is an end of both cd and bc, so removing it leaves no joints.
    run("removeObject('c')");
    EXPECT_EQ(0, jointCount());
    EXPECT_EQ(0, game().world()->GetJointCount());
}

// Each bad call must raise its error while leaving no joint in the game, in the world or in
// objects.joints.
TEST_F(PhysicsJoints, JointsThatCannotBeMadeAreRefusedBeforeAnythingIsMade)
{
    twoBlocks();
    // A missing type reports 0, and a missing end reports "". A table passed as argument 9, after
    // three positional numbers, fails the check for a number. coordType 1 without positional
    // coordinates fails at argument 6.
    const struct
    {
        const char* call;
        const char* message;
    } cases[] = {
        {"createJoint({type = 5, name = 'j', end1 = 'a', end2 = 'b'})", "createJoint: joint \"j\" has type 5; the types are 1 to 4"},
        {"createJoint({type = 1.5, name = 'j', end1 = 'a', end2 = 'b'})", "createJoint: joint \"j\" has type 1.5; the types are 1 to 4"},
        {"createJoint({name = 'j', end1 = 'a', end2 = 'b'})", "createJoint: joint \"j\" has type 0; the types are 1 to 4"},
        {"createJoint({type = 3, name = 'j', end1 = 'a', end2 = 'ghost'})",
         "createJoint: Joint bodies are not defined! Joint \"j\": no object \"ghost\""},
        {"createJoint({type = 1, name = 'j', end1 = 'ghost', end2 = 'b'})",
         "createJoint: Joint bodies are not defined! Joint \"j\": no object \"ghost\""},
        {"createJoint({type = 4, name = 'j', end2 = 'b'})", "createJoint: Joint bodies are not defined! Joint \"j\": no object \"\""},
        {"createJoint({type = 2, name = 'j', end1 = 'a', end2 = 'a'})", "createJoint: joint \"j\" joins \"a\" to itself"},
        {"createJoint(nil, nil, nil, nil, nil, 1, 1, 2, {type = 1, name = 'j', end1 = 'a', end2 = 'b', coordType = 1})",
         "Excepted type NUMBER at stack position 9 but found TABLE"},
        {"createJoint({type = 1, name = 'j', end1 = 'a', end2 = 'b', coordType = 1})", "Excepted type NUMBER at stack position 6"},
        {"createJoint('j')", "Excepted type TABLE at stack position 1 but found STRING"},
        {"createJoint()", "Excepted type TABLE at stack position 1 but found NIL"},
        {"setJointParameters()", "Excepted type TABLE at stack position 1 but found NIL"},
        {"objects.joints = 5; createJoint({type = 2, name = 'j', end1 = 'a', end2 = 'b'})",
         "Tried to get value joints from table, but type was NUMBER instead of TABLE"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        const std::string error = errorOf(c.call);
        // Matching is by substring, because the raised message may carry text around it.
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
        EXPECT_EQ(0, jointCount());
        EXPECT_EQ(0, game().world()->GetJointCount());
        // The check passes when objects.joints is an empty table, or when it is no table at all,
        // as in the last case.
        EXPECT_EQ("nil", eval("type(objects.joints) == 'table' and tostring(next(objects.joints)) or nil"));
    }
}
