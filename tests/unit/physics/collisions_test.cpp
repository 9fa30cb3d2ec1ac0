/*
 * Exercises the Lua-scripted collision rules on a Box2D world: how impacts damage blocks and feed
 * the score, how a projectile that breaks a block passes through it, and how the world is guarded
 * during a step. Each test builds bodies through Lua calls with run(), advances the world with
 * steps() or frames(), and reads results back through eval(), collisions() and the Box2D bodies.
 * The table-driven tests reset the Lua-side object tables and remove the bodies after each case,
 * so the next case starts from an empty world.
 */
#include "physics_support.h"

#include <cmath>
#include <cstring>

using physicstest::PhysicsFixture;
using physicstest::STEP;

class PhysicsCollisions : public PhysicsFixture
{
protected:
    /** A static 2 x 2 block at the origin and an overlapping 1 x 1 box of mass 1 moving at
        (speed, 0): they start touching in the next step, with impact 0.1 * speed. */
    void blockMeetsBox(const std::string& blockFields, const std::string& boxFields, float speed)
    {
        // The field strings are pasted into Lua table constructors and copied onto the objects
        // after creation, so they override whatever createBox set; an empty string gives an empty
        // table and changes nothing.
        run("createBox('block', '', 0, 0, 2, 2, 0, 0.5, 0, true, false, 0)\n"
            "createBox('box', '', 1.2, 0, 1, 1, 1, 0.5, 0, true, false, 0)\n"
            "setVelocity('box', " + std::to_string(speed) + ", 0)\n"
            "for k, v in pairs({" + blockFields + "}) do objects.world.block[k] = v end\n"
            "for k, v in pairs({" + boxFields + "}) do objects.world.box[k] = v end");
    }

    /** A projectile of radius 0.5 (mass pi/4) overlapping a static wooden block, moving left. */
    void birdMeetsBlock(const std::string& birdFields, const std::string& blockFields, float speed)
    {
        // The block is given the 'wood' material before the caller's fields are applied, so
        // blockFields can still replace it.
        run("createBox('block', '', 0, 0, 2, 2, 0, 0.5, 0, true, false, 0)\n"
            "createCircle('bird', '', 1.2, 0, 0.5, 1, 0.5, 0, true, 0)\n"
            "setVelocity('bird', " + std::to_string(-speed) + ", 0)\n"
            "objects.world.block.material = 'wood'\n"
            "for k, v in pairs({" + birdFields + "}) do objects.world.bird[k] = v end\n"
            "for k, v in pairs({" + blockFields + "}) do objects.world.block[k] = v end");
    }

    // Absent fields print as nil, so "5 nil" means the box had no strength before or after the
    // collision.
    std::string strengths() { return eval("tostring(objects.world.block.strength) .. ' ' .. tostring(objects.world.box.strength)"); }
    // Filled in by each run of the scenario in the determinism test and read after the second run,
    // so it holds the count from the last run only.
    int removedBlocks = 0;
};

TEST_F(PhysicsCollisions, BlocksLoseStrengthBeyondTheirDefenceAndTheScoreCountsTheLoss)
{
    struct Case
    {
        const char* block;
        const char* box;
        float speed;
        const char* strengths; // block, box afterwards
        const char* score;
        const char* collision;
    };
    // Impact is 0.1 * speed for the unit-mass box, and the score gains 10 per strength point lost,
    // capped at what the object had: at speed 200 the impact is 20 and the block loses 18 of its
    // 10, ending at -8, but it scores only 100. In the third case the score is 80: 5 from the
    // block plus 3 from the box. In the string-strength case '3' is still reduced, to 1.
    const Case cases[] = {
        {"strength = 10, defence = 2", "", 70, "5 nil", "50", "block block box 7 true"},
        {"strength = 10, defence = 2", "", 200, "-8 nil", "100", "block block box 20 true"},
        {"strength = 10, defence = 2", "strength = 3", 70, "5 -4", "80", "block block box 7 true"},
        {"strength = 10, defence = 5", "strength = 10, defence = 5", 40, "10 10", "0", "block block box 4 false"},
        // Without a strength an object always counts as damaged.
        {"strength = 10, defence = 5", "", 40, "10 nil", "0", "block block box 4 true"},
        {"strength = 10", "strength = '3'", 20, "8 1", "40", "block block box 2 true"},
        {"", "", 70, "nil nil", "0", "block block box 7 true"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.block) + " / " + c.box + " / " + std::to_string(c.speed));
        // Resets the score and the collision log so each case reports only its own step.
        run("scoreTable.blocks.score = 0; collisions = {}");
        blockMeetsBox(c.block, c.box, c.speed);
        steps(1);
        EXPECT_EQ(c.collision, collisions());
        EXPECT_EQ(c.score, eval("scoreTable.blocks.score"));
        EXPECT_EQ(c.strengths, strengths());
        run("objects.world = {}; removeObject('block'); removeObject('box')");
    }
}

TEST_F(PhysicsCollisions, TheScoreReadBeforeTheHandlerWins)
{
    // Starting at 7 and ending at 57 shows the score was read before the hook ran and written back
    // afterwards as 7 + 50, overwriting the 1000 set by the hook.
    run("scoreTable.blocks.score = 7; collisionHook = function() scoreTable.blocks.score = 1000 end");
    blockMeetsBox("strength = 10, defence = 2", "", 70);
    steps(1);
    EXPECT_EQ("57", eval("scoreTable.blocks.score"));
}

TEST_F(PhysicsCollisions, AProjectileBreakingABlockPassesThroughWithAtMostItsVelocity)
{
    struct Case
    {
        const char* bird;
        const char* block;
        float speed;
        bool legacy;
        bool breaks;
        float damageMultiplier;
        float velocityMultiplier;
    };
    // With mass pi/4 at speed 40, the plain impact is about 3.14. In the first case that beats
    // defence plus strength (0.5 + 2), and keep is (3.14 - 2) / 3.14, about 0.36. With 'red' the
    // impact doubles to about 6.28, and keep is (6.28 - 4) / 6.28 * 0.5, about 0.18.
    const Case cases[] = {
        {"damageFactors = 'plain'", "strength = 2, defence = 0.5", 40, false, true, 1, 1},
        {"damageFactors = 'red'", "strength = 4, defence = 0.5", 40, false, true, 2, 0.5f},
        // The field's presence picks the older rule, whatever its value.
        {"damageFactors = 'plain', useLegacyCollisionPath = false", "strength = 3.1", 40, true, true, 1, 1},
        {"damageFactors = 'plain', useLegacyCollisionPath = true", "strength = 2.6, defence = 0.5", 40, true, true, 1, 1},
        {"damageFactors = 'red'", "strength = 100, defence = 1", 40, false, false, 2, 0.5f},
        {"damageFactors = 'plain'", "strength = 2, defence = 50", 40, false, false, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.bird) + " / " + c.block);
        run("collisions = {}; removeBroken = true");
        birdMeetsBlock(c.bird, c.block, c.speed);
        b2Body* bird = body("bird");
        const float mass = bird->GetMass();
        const float strength = game().getTable("objects").getTable("world").getTable("block").getNumber("strength");
        const float defence = game().getTable("objects").getTable("world").getTable("block").getNumber("defence");
        // The expected impact mirrors the rule under test: damage factor times mass times speed,
        // divided by 10.
        const float impact = c.damageMultiplier * mass * c.speed / 10;
        // A negative value is the amount by which the impact overshot the block's remaining
        // strength; the older rule scales the kept velocity from it.
        const float left = strength - (impact - defence);
        steps(1);

        // The reported damage is capped at the block's strength when it breaks, and is 0 when the
        // defence absorbs the whole impact; it is floored before being compared.
        const float damage = impact - defence > 0 ? (c.breaks ? strength : impact - defence) : 0;
        char expected[128];
        std::snprintf(expected, sizeof expected, "bird bird block %.6g %.6g", impact, std::floor(damage));
        EXPECT_EQ(expected, collisions());
        const b2Vec2 velocity = bird->GetLinearVelocity();
        if (c.breaks)
        {
            const float keep = c.legacy ? std::min(1.f, -left / mass / impact * 10 * 1.75f)
                                        : std::min(1.f, (impact - strength) / impact * c.velocityMultiplier);
            // Guards the case table: keep must lie strictly between 0 and 1, or the pass-through
            // check would not tell the rules apart.
            ASSERT_GT(keep, 0.0f);
            ASSERT_LT(keep, 1.0f);
            // The older rule sets the velocity before the step integrates it; the newer one after.
            EXPECT_NEAR(-c.speed * keep, velocity.x, 1e-4f);
            // Under the older rule the new velocity then receives one step of gravity, 20 * STEP
            // along positive y.
            EXPECT_NEAR(c.legacy ? 20 * STEP : 0.0f, velocity.y, 1e-5f);
            // The contact was off for the step: the projectile moved into the block unhindered.
            EXPECT_NEAR(1.2f - (c.legacy ? keep : 1.0f) * c.speed * STEP, bird->GetPosition().x, 1e-4f);
            EXPECT_EQ("nil", eval("tostring(objects.world.block)"));
            steps(20);
            EXPECT_LT(bird->GetPosition().x, -2.0f); // through where the block was
            EXPECT_LE(bird->GetLinearVelocity().x, 0.0f);
        }
        else
        {
            EXPECT_NE("nil", eval("tostring(objects.world.block)"));
            EXPECT_NEAR(0.0f, velocity.x, 1.0f); // stopped by the block
            // A non-breaking hit must leave no velocity queued for the projectile after the step.
            EXPECT_FALSE(object("bird").velocityPending);
        }
        run("objects.world = {}; removeObject('block'); removeObject('bird')");
    }
}

TEST_F(PhysicsCollisions, TwoProjectilesReportTheFasterOnesMomentum)
{
    run("createCircle('bird1', '', 0, 0, 0.5, 1, 0.5, 0, true, 0); createCircle('bird2', '', 0.8, 0, 0.5, 4, 0.5, 0, true, 0)\n"
        "setVelocity('bird1', 10, 0); setVelocity('bird2', 0, -6)");
    // Only the faster body counts: bird1 at speed 10 with mass pi/4 gives about 0.785. Bird2 has
    // four times that mass, so its momentum of about 18.8 is larger, yet it is ignored. The order
    // of the two names in the record is not fixed, so both are accepted.
    const float impact = 10 * body("bird1")->GetMass() / 10;
    steps(1);
    const std::string recorded = collisions();
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %.6g 0", impact);
    EXPECT_TRUE(recorded == std::string("bird bird1 bird2") + numbers || recorded == std::string("bird bird2 bird1") + numbers)
        << recorded;
}

TEST_F(PhysicsCollisions, BodyChangesInsideTheStepRaiseLuaErrorsNamingTheMethod)
{
    // The hook clears itself so it runs once; each refused call is wrapped in pcall so its error
    // message is collected and the loop carries on to the next call.
    run("createBox('other', '', 10, 0, 1, 1, 1, 0.5, 0, true, false, 0); createBox('third', '', 20, 0, 1, 1, 1, 0.5, 0, true, false, 0)\n"
        "createJoint({type = 2, name = 'weld', end1 = 'other', end2 = 'third'})\n"
        "refused = {}\n"
        "collisionHook = function()\n"
        "  collisionHook = nil\n"
        "  for _, call in ipairs({\n"
        "      function() createBox('new', '', 5, 5, 1, 1, 1, 0.5, 0, true, false, 0) end,\n"
        "      function() createCircle('new', '', 5, 5, 1, 1, 0.5, 0, false, 0) end,\n"
        "      function() clearVertices(); addVertex(0, 0); addVertex(1, 0); addVertex(0, 1)\n"
        "                 createPolygon('new', '', 5, 5, 1, 1, 1, 0.5, 0, true, false, 0) end,\n"
        "      function() removeObject('other') end,\n"
        "      function() setPosition('other', 1, 1) end,\n"
        "      function() setRotation('other', 1) end,\n"
        "      function() setObjectParameter('other', 2, 0) end,\n"
        "      function() createJoint({type = 3, name = 'j', end1 = 'other', end2 = 'third'}) end,\n"
        "      function() destroyJoint('weld') end,\n"
        "      function() loadLevel('') end}) do\n"
        "    local ok, message = pcall(call)\n"
        "    table.insert(refused, message)\n"
        "  end\n"
        "  setVelocity('other', 0, -3) -- allowed: no body changes shape or place\n"
        "end");
    blockMeetsBox("", "", 10);
    steps(1);
    EXPECT_EQ("createBox called during a physics step\n"
              "createCircle called during a physics step\n"
              "createPolygon called during a physics step\n"
              "removeObject called during a physics step\n"
              "setPosition called during a physics step\n"
              "setRotation called during a physics step\n"
              "setObjectParameter called during a physics step\n"
              "createJoint called during a physics step\n"
              "destroyJoint called during a physics step\n"
              "loadLevel called during a physics step",
              eval("table.concat(refused, '\\n')"));
    // Nothing the hook tried took effect: the bodies are still only block, box, other and third,
    // and the weld is the only joint.
    EXPECT_EQ(4, game().world()->GetBodyCount());
    EXPECT_EQ(1, game().world()->GetJointCount());
    EXPECT_EQ(b2_dynamicBody, body("other")->GetType());
    // The setVelocity made inside the hook still took effect, since with positive-y gravity a free
    // fall would give a positive value.
    EXPECT_LT(body("other")->GetLinearVelocity().y, -2.0f); // falling would make it positive
}

TEST_F(PhysicsCollisions, AnErrorInAHandlerComesOutAfterTheStep)
{
    run("collisionHook = function() createBox('new', '', 5, 5, 1, 1, 1, 0.5, 0, true, false, 0) end");
    blockMeetsBox("", "", 10);
    try
    {
        steps(1);
        FAIL() << "no error";
    }
    catch (const lua::LuaException& e)
    {
        EXPECT_NE(std::string::npos, std::string(e.getMessage().c_str()).find("createBox called during a physics step"))
            << e.getMessage().c_str();
    }
    // The step finished: the world is usable and the game goes on.
    EXPECT_FALSE(game().world()->IsLocked());
    // The failed handler left nothing on the Lua stack, so later calls start from a clean stack.
    EXPECT_EQ(0, lua_gettop(m_app->luaState()->lua()));
    run("collisionHook = nil; createBox('new', '', 5, 5, 1, 1, 1, 0.5, 0, true, false, 0)");
    steps(2);
    // Block, box and the new box created once the hook is gone.
    EXPECT_EQ(3, game().world()->GetBodyCount());

    // A game without damage or score tables plays with the plain physics: nothing fails.
    run("blockTable = nil; scoreTable = nil; objects.world = {}; removeObject('block'); removeObject('box');"
        "removeObject('new')");
    blockMeetsBox("", "", 10);
    EXPECT_NO_THROW(steps(3));
    EXPECT_FALSE(game().world()->IsLocked());
}

TEST_F(PhysicsCollisions, BodiesOfAGameWithoutItsOwnTablesCollide)
{
    // objects.world and objects.joints are made by the host when the game has not made them.
    try
    {
        // The Lua chunks are concatenated without separators. This works because each call ends in
        // a closing parenthesis that Lua can split on.
        run("objects.world = nil; objects.joints = nil; blockTable = nil; scoreTable = nil;"
            "createBox('a', '', 0, 0, 1, 1, 1, 0.5, 0, false, false, 0)"
            "createBox('b', '', 0, 1.2, 1, 1, 1, 0.5, 0, false, false, 0); setVelocity('a', 0, 30)"
            "createJoint({type = 2, name = 'j', end1 = 'a', end2 = 'b'})");
        steps(5);
    }
    catch (const lang::Throwable& e)
    {
        FAIL() << e.getMessage().c_str();
    }
    EXPECT_EQ("table table", eval("type(objects.world.a) .. ' ' .. type(objects.joints.j)"));
}

TEST_F(PhysicsCollisions, TheSameScenarioRunTwiceGivesBitIdenticalPositions)
{
    // A tower of blocks, a projectile breaking through it with pending velocities, frames of
    // 1/60 s (interpolated between steps).
    const char* const scenario = R"(
removeBroken = true
createBox('ground', '', 10, 12, 60, 2, 0, 0.8, 0, true, false, 0)
for i = 0, 19 do
  local name = 'block' .. i
  createBox(name, '', 14 + (i % 4) * 1.05, 10.5 - math.floor(i / 4) * 1.05, 1, 1, 1, 0.6, 0.1, true, false, 1)
  objects.world[name].strength = 2
  objects.world[name].defence = 0.5
  objects.world[name].material = 'wood'
  setMaterial(name, 'wood')
end
createCircle('bird', '', 2, 6, 0.5, 3, 0.5, 0.2, true, 2)
objects.world.bird.damageFactors = 'red'
setVelocity('bird', 30, -4)
)";
    // Loads the level script before the scenario, so both runs start from the same state. The
    // state vector records, for the bird, the ground and each surviving block, the body's pose
    // next to the interpolated render pose, then the number of removed blocks and the score.
    auto runScenario = [&] {
        run(physicstest::LEVEL_LUA);
        run(scenario);
        frames(150, 1.0f / 60.0f);
        std::vector<float> state;
        for (const std::string& name : {std::string("bird"), std::string("ground")})
        {
            const GameLua::RenderObjectData& record = object(name.c_str());
            state.insert(state.end(), {record.body->GetPosition().x, record.body->GetPosition().y,
                                       record.body->GetAngle(), record.x, record.y, record.angle});
        }
        removedBlocks = 0;
        for (int i = 0; i < 20; ++i)
        {
            const GameLua::RenderObjectData* record = game().getRenderObject(("block" + std::to_string(i)).c_str());
            if (record)
                state.insert(state.end(), {record->body->GetPosition().x, record->body->GetPosition().y,
                                           record->body->GetAngle(), record->x, record->y, record->angle});
            else
                ++removedBlocks;
        }
        state.push_back(float(removedBlocks));
        state.push_back(game().getTable("scoreTable").getTable("blocks").getNumber("score"));
        return state;
    };
    const std::vector<float> first = runScenario();
    // Destroys the whole application and starts a fresh one, so the second run shares no state
    // with the first except the scenario script.
    m_app.reset();
    start();
    run("setPhysicsEnabled(true)");
    const std::vector<float> second = runScenario();
    ASSERT_EQ(first.size(), second.size());
    // Compares raw bytes rather than values, so even a one-bit difference in any float fails the
    // test.
    EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(float)));
    // Something happened: the projectile broke blocks.
    EXPECT_GT(removedBlocks, 0);
}
