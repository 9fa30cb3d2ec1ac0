/*
 * Tests the game's per-frame work over its Box2D world. Each update advances physics in fixed
 * steps, which the test counts through the script's removeBlocks. Frames at 60 per second give one
 * step every second frame. The host publishes each body's position and angle into objects.world,
 * blended between its last two snapshots, and sets the motion flags, frozen marks, bullet
 * velocities and joint anchors. SetUp starts the game with physics on, and the fixture's addBody
 * adds bodies directly to the world beside their script entries.
 */
#include "game_support.h"

#include <cmath>

using gametest::GameFixture;

class GameFrame : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        start();
        run("setPhysicsEnabled(true)");
    }

    // The script-side table the host publishes a body into: objects.world[name].
    lua::LuaTable objectTable(const char* name) { return game().getTable("objects").getTable("world").getTable(name); }
    float published(const char* name, const char* field) { return objectTable(name).getNumber(field); }
    // steps is the script's count of removeBlocks calls, which these tests read as the number of
    // physics steps taken.
    int steps() { return int(game().getNumber("steps")); }
    std::string flags() { return eval("tostring(hasMovingObjects) .. ' ' .. tostring(hasAwakeObjects) .. ' ' .. tostring(hasMovingObjectsZeroTolerance)"); }
};

TEST_F(GameFrame, SixtyFramesASecondStepEverySecondFrameAndDrawHalfway)
{
    GameLua::RenderObjectData* ball = addBody("ball", b2_dynamicBody, b2Vec2(1, 0), b2Vec2(0, 0));
    std::vector<float> stepY = {0}; // the body's y after each step, starting at its first position
    for (int frame = 1; frame <= 9; ++frame)
    {
        SCOPED_TRACE(frame);
        frames(1);
        // Integer division gives the step count: frames 1 to 9 give 0, 0, 1, 1, 2, 2, 3, 3 and 4
        // steps.
        ASSERT_EQ(frame / 2, steps());
        if (frame % 2 == 0)
            stepY.push_back(ball->body->GetPosition().y);
        // k indexes the latest step; stepY[0] stands for the position before any step.
        const int k = int(stepY.size()) - 1;
        const float current = stepY[k];
        // Before the first step there is no earlier value, so the start position is used for both.
        const float previous = k > 0 ? stepY[k - 1] : stepY[0];
        // Odd frames sit halfway between the last two steps; even ones at the older step.
        const float expected = frame % 2 ? 0.5f * previous + 0.5f * current : previous;
        EXPECT_NEAR(expected, published("ball", "y"), 1e-6f);
        // The ball has no horizontal speed, so x stays at 1.
        EXPECT_FLOAT_EQ(1.0f, published("ball", "x"));
    }
    EXPECT_GT(stepY.back(), stepY[1]);
    EXPECT_EQ("9", eval("frames"));
    // The script's update receives the frame time 1/60 as both of its arguments.
    EXPECT_EQ("0.0166667 0.0166667", eval("lastDt .. ' ' .. lastDt2"));

    // A stalled frame (the shell's cap) catches up with three steps.
    frames(1, 0.1f);
    // Nine frames gave 4 steps, and the single 0.1 s frame adds 3 more.
    EXPECT_EQ(4 + 3, steps());
}

TEST_F(GameFrame, DisabledPhysicsNeitherStepsNorPublishes)
{
    addBody("ball", b2_dynamicBody, b2Vec2(1, 2), b2Vec2(0, 5));
    run("setPhysicsEnabled(false); objects.world.ball.y = 'untouched'");
    frames(4);
    EXPECT_EQ(0, steps());
    // With physics off, the entry keeps the script's value, hasAwakeObjects is never set, and the
    // script's update still runs every frame.
    EXPECT_EQ("untouched nil 4", eval("objects.world.ball.y .. ' ' .. tostring(hasAwakeObjects) .. ' ' .. frames"));
    EXPECT_EQ("false", eval("isPhysicsEnabled()"));
}

TEST_F(GameFrame, MovingAwakeAndZeroToleranceFollowTheBodies)
{
    struct Case
    {
        b2Vec2 velocity;
        float angularVelocity;
        bool bullet;
        const char* flags; // hasMovingObjects hasAwakeObjects hasMovingObjectsZeroTolerance
    };
    // The cases show that a speed counts as moving only above 3, and so does a positive spin. Any
    // nonzero velocity sets the zero-tolerance flag, except on a bullet. A kinematic body keeps
    // its velocity, so each case holds for the frame.
    const Case cases[] = {
        {b2Vec2(0, 0), 0, false, "false true false"},
        {b2Vec2(3, 0), 0, false, "false true true"},     // speed 3 is not above 3
        {b2Vec2(3.1f, 0), 0, false, "true true true"},
        {b2Vec2(0, 0), 0.2f, false, "true true false"},
        {b2Vec2(0, 0), -5, false, "false true false"},    // only positive spin counts
        {b2Vec2(1, 0), 0, true, "false true false"},      // projectiles never count for zero tolerance
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(n);
        // Each case gets its own name, because the bodies of earlier cases remain in the world.
        const std::string name = "k" + std::to_string(n++);
        GameLua::RenderObjectData* object = addBody(name, b2_kinematicBody, b2Vec2(0, 0), c.velocity);
        object->body->SetAngularVelocity(c.angularVelocity);
        object->bullet = c.bullet;
        frames(1);
        EXPECT_EQ(c.flags, flags());
        // Only bullets get xVel and yVel published.
        if (c.bullet)
            EXPECT_EQ("1 0", eval("objects.world." + name + ".xVel .. ' ' .. objects.world." + name + ".yVel"));
        else
            EXPECT_EQ("nil", eval("objects.world." + name + ".xVel"));
        // Out of the way of the next case: asleep and not awake last frame.
        object->body->SetAwake(false);
        // Clearing wasAwake as well keeps the body from being published one more time on the next
        // case's frame.
        object->wasAwake = false;
    }
}

TEST_F(GameFrame, ASleepingBodyIsPublishedOnceMore)
{
    GameLua::RenderObjectData* ball = addBody("ball", b2_dynamicBody, b2Vec2(0, 0), b2Vec2(0, 10));
    frames(1);
    // A body falling at 10 sets all three flags.
    EXPECT_EQ("true true true", flags());
    ball->body->SetAwake(false);
    // A marker value, so the test can tell whether the host writes the entry again.
    run("objects.world.ball.y = 'was awake'");
    frames(1);
    // Awake last frame: published (and counted as awake) once more, without motion.
    EXPECT_EQ("false true false", flags());
    // Because the body was awake last frame, it is published once more and counted as awake, but
    // not as moving.
    EXPECT_NE("was awake", eval("objects.world.ball.y"));
    run("objects.world.ball.y = 'asleep'");
    frames(1);
    EXPECT_EQ("false false false", flags());
    // After that frame the sleeping body is left alone, so the marker stays.
    EXPECT_EQ("asleep", eval("objects.world.ball.y"));
}

TEST_F(GameFrame, FrozenMarksFallenAndOutOfLevelObjects)
{
    addBody("low", b2_dynamicBody, b2Vec2(5, 21), b2Vec2(0, 0));
    addBody("left", b2_dynamicBody, b2Vec2(-3, 0), b2Vec2(0, 0));
    addBody("inside", b2_dynamicBody, b2Vec2(5, 0), b2Vec2(0, 0));
    // The density is 0 for a non-dynamic body, so this one has no mass.
    addBody("still", b2_kinematicBody, b2Vec2(-3, 25), b2Vec2(0, 0)); // no mass: never frozen
    frames(1);
    // Before the scripts set level limits only depth counts.
    EXPECT_EQ("true nil nil nil", eval("tostring(objects.world.low.frozen) .. ' ' .. tostring(objects.world.left.frozen) .. ' ' .. tostring(objects.world.inside.frozen) .. ' ' .. tostring(objects.world.still.frozen)"));
    run("setLevelLimits(0, 0, 4.9)");
    frames(1);
    // Once the limits are set, the bodies at x = -3 and x = 5 are marked frozen too. The massless
    // body never is.
    EXPECT_EQ("true true true nil", eval("tostring(objects.world.low.frozen) .. ' ' .. tostring(objects.world.left.frozen) .. ' ' .. tostring(objects.world.inside.frozen) .. ' ' .. tostring(objects.world.still.frozen)"));
}

TEST_F(GameFrame, AngleBlendsTheShortWayRound)
{
    GameLua::RenderObjectData* wheel = addBody("wheel", b2_kinematicBody, b2Vec2(0, 0), b2Vec2(0, 0));
    // The newer snapshot (index 0 before any step) just wrapped past pi.
    wheel->snapshots[0].angle = -3.0f;
    // Index 1 is the older snapshot. Its 3.0 is taken 2π down to -3.2831853 before blending, so
    // the result is near -π rather than 0.
    wheel->snapshots[1].angle = 3.0f;
    frames(1); // 1/60 s: no step, halfway
    // 0.5·(-3.2831853) + 0.5·(-3) = -3.1415927.
    EXPECT_NEAR(0.5f * (3.0f - 6.2831853f) + 0.5f * -3.0f, wheel->angle, 1e-5f);
    wheel->snapshots[0].angle = 1.0f;
    wheel->snapshots[1].angle = -1.0f;
    // A zero dt adds no time, so the blend stays halfway: 0.5·1 + 0.5·(-1) = 0, with no wrap
    // because the two angles are less than π apart.
    frames(1, 0.0f);
    EXPECT_NEAR(0.0f, wheel->angle, 1e-6f);
}

TEST_F(GameFrame, PendingVelocitiesApplyAfterTheStepAndBulletsGetContinuousCollision)
{
    GameLua::RenderObjectData* bird = addBody("bird", b2_dynamicBody, b2Vec2(0, 0), b2Vec2(8, 0));
    GameLua::RenderObjectData* wall = addBody("wall", b2_staticBody, b2Vec2(5, 5), b2Vec2(0, 0));
    bird->bullet = true;
    bird->velocityPending = true;
    bird->pendingVelocity = math::float2(2, -1);
    wall->velocityPending = true;
    wall->pendingVelocity = math::float2(2, -1);
    // Two frames take one step, after which the pending velocities are applied and their flags
    // cleared.
    frames(2);
    EXPECT_FALSE(bird->velocityPending);
    EXPECT_FALSE(wall->velocityPending);
    EXPECT_FLOAT_EQ(2.0f, bird->body->GetLinearVelocity().x);
    EXPECT_FLOAT_EQ(-1.0f, bird->body->GetLinearVelocity().y);
    EXPECT_TRUE(bird->body->IsBullet());
    // The wall's flag is cleared too, but it is a static Box2D body, so its velocity stays 0.
    EXPECT_FLOAT_EQ(0.0f, wall->body->GetLinearVelocity().x);
    // The published bullet velocity is the applied one, not the starting (8, 0).
    EXPECT_EQ("2 -1", eval("objects.world.bird.xVel .. ' ' .. objects.world.bird.yVel"));
}

TEST_F(GameFrame, JointAnchorsArePublishedUnlessLocal)
{
    GameLua::RenderObjectData* a = addBody("a", b2_dynamicBody, b2Vec2(0, 0), b2Vec2(0, 0));
    GameLua::RenderObjectData* b = addBody("b", b2_dynamicBody, b2Vec2(3, 4), b2Vec2(0, 0));
    struct Spec
    {
        const char* name;
        int coordType;
    };
    // coordType 0 is published, 2 keeps the script's values, and the entry for 1 is never created
    // by the host.
    for (const Spec& spec : {Spec{"world", 0}, Spec{"local", 2}, Spec{"dropped", 1}})
    {
        b2DistanceJointDef def;
        // The anchors are the two body positions, which are published at 613 as 0 0 3 4.
        def.Initialize(a->body, b->body, a->body->GetPosition(), b->body->GetPosition());
        GameLua::jointData joint;
        joint.name = spec.name;
        joint.end1 = "a";
        joint.end2 = "b";
        joint.joint = game().world()->CreateJoint(&def);
        joint.coordType = spec.coordType;
        game().joints().add(joint);
    }
    GameLua::jointData none; // a record without a Box2D joint is skipped
    none.name = "none";
    game().joints().add(none);
    run("objects.joints.world = {x1 = 'a'}; objects.joints['local'] = {x1 = 0.5}; objects.joints.none = {}");
    frames(1);
    // The host overwrites the script's x1 = 'a' with the anchor values.
    EXPECT_EQ("0 0 3 4", eval("objects.joints.world.x1 .. ' ' .. objects.joints.world.y1 .. ' ' .. objects.joints.world.x2 .. ' ' .. objects.joints.world.y2"));
    EXPECT_EQ("0.5 nil", eval("objects.joints['local'].x1 .. ' ' .. tostring(objects.joints['local'].x2)"));
    // The record without a joint is skipped, so its script entry gains no x1.
    EXPECT_EQ("nil nil", eval("tostring(objects.joints.dropped) .. ' ' .. tostring(objects.joints.none.x1)"));
}
