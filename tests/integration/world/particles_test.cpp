// Particle bursts by frames: paths under acceleration, the limits, the life and its animation
// frames, screen and world drawing, and particles whose sprites or sheets are gone.
#include "world_support.h"
#include <cmath>

namespace
{

using namespace worldtest;

class ParticlesTest : public WorldTest
{
protected:
    Particles& particles() { return *game().particles(); }

    void emit(const char* effect, float count, float x, float y, bool world, bool ignoreLimits = false)
    {
        particles().addParticles(effect, count, x, y, 0, 0, 0, ignoreLimits, world);
    }

    std::vector<uint32_t> drawScreen()
    {
        clearScreen();
        run("drawParticlesNative()");
        return frame();
    }
};

TEST_F(ParticlesTest, ABurstFollowsItsPathAndAnimatesOverItsLife)
{
    // spark: from (100, 150) at (60, -200) px/s under (30, 400) px/s^2, life 0.9 s in three
    // sprites: red, lime, blue.
    emit("spark", 1, 100, 150, false);
    const float dt = 0.05f;
    const uint32_t frames[] = {RED, GREEN, BLUE};
    for (int n = 1; n <= 17; ++n)
    {
        particles().update(false, dt);
        // Each step takes the new velocity: n steps move v0 n dt + a dt^2 n (n + 1) / 2.
        const float t = float(n) * dt;
        const float x = 100 + 60 * t + 30 * dt * dt * float(n * (n + 1)) / 2;
        const float y = 150 - 200 * t + 400 * dt * dt * float(n * (n + 1)) / 2;
        ASSERT_EQ(particles().screenParticles().size(), 1) << n;
        const ParticleData& p = particles().screenParticles()[0];
        EXPECT_NEAR(p.x, x, 0.01f) << n;
        EXPECT_NEAR(p.y, y, 0.01f) << n;
        const std::vector<uint32_t> f = drawScreen();
        // The frames change at a third and two thirds of the life (steps 6 and 12 sit on them).
        if (n != 6 && n != 12)
        {
            EXPECT_EQ(at(f, int(x), int(y)), frames[n < 6 ? 0 : (n < 12 ? 1 : 2)]) << "step " << n;
        }
        EXPECT_EQ(at(f, int(x) + 5, int(y)), BLACK) << "6 x 6 around its pivot";
    }
    particles().update(false, dt);
    particles().update(false, dt);
    EXPECT_EQ(particles().screenParticles().size(), 0) << "gone once its age passes its life";
    EXPECT_EQ(mismatches(drawScreen(), 0, 0, 0, 0, 0, BLACK), 0);
}

TEST_F(ParticlesTest, BurstsAreThinnedAboveTheSoftLimitAndCutAtTheHardLimit)
{
    struct Case
    {
        int before, burst;
        bool ignoreLimits;
        int emitted;
    };
    const Case cases[] = {
        {0, 20, false, 20}, {30, 20, false, 10}, {120, 20, false, 5}, {125, 20, false, 0},
        {30, 5, false, 5},  {30, 21, false, 11}, {120, 20, true, 20},
    };
    for (bool world : {false, true})
    {
        for (const Case& c : cases)
        {
            particles().clear();
            emit("still", float(c.before), 10, 10, world, true);
            emit("still", float(c.burst), 10, 10, world, c.ignoreLimits);
            const auto& list = world ? particles().worldParticles() : particles().screenParticles();
            EXPECT_EQ(list.size() - c.before, c.emitted) << c.before << " + " << c.burst << (world ? " world" : "");
        }
    }
    // The scripts' limits apply to the screen list; a fractional count emits up to its ceiling.
    run("particles.setSoftLimit(2, 0.25); particles.setHardLimit(4)");
    particles().clear();
    emit("still", 3, 10, 10, false);
    EXPECT_EQ(particles().screenParticles().size(), 1) << "3 * 0.25";
    emit("still", 40, 10, 10, false);
    EXPECT_EQ(particles().screenParticles().size(), 4) << "up to the hard limit";
    emit("still", 3, 10, 10, true);
    EXPECT_EQ(particles().worldParticles().size(), 3) << "the world list keeps 40 / 125";
}

TEST_F(ParticlesTest, TheOldestGoFirstAndTheGroundTakesThoseBelowIt)
{
    emit("still", 2, 10, -5, true);
    particles().update(true, 4);
    emit("still", 1, 30, 5, true);
    emit("still", 1, 50, 0, true);
    particles().update(false, 4);
    particles().update(true, 3);
    // The first two are 11 s old (life 10); the one at y 5 is below ground; y 0 stays.
    ASSERT_EQ(particles().worldParticles().size(), 1);
    EXPECT_EQ(particles().worldParticles()[0].x, 50);
}

TEST_F(ParticlesTest, WorldParticlesAreDrawnInTheViewAndScreenParticlesInBoth)
{
    // still: 6 x 6 at scale 2, so 12 x 12 around its pivot.
    emit("still", 1, 100, 60, true);
    emit("still", 1, 200, 60, false);
    run("setTopLeft(40, -20); setWorldScale(1.5)");
    std::vector<uint32_t> f = drawScreen();
    EXPECT_EQ(at(f, 200, 60), RED);
    // Inside, away from the edges the filter blends with the sheet's padding.
    EXPECT_EQ(at(f, 203, 60), RED);
    EXPECT_EQ(at(f, 207, 60), BLACK);
    EXPECT_EQ(at(f, 90, 120), BLACK) << "not the world particle";

    clearScreen();
    run("drawGameNative()");
    f = frame();
    // In the world: 1.5 * (p - (40, -20)), 18 x 18.
    EXPECT_EQ(at(f, 90, 120), RED);
    EXPECT_EQ(at(f, 96, 120), RED);
    EXPECT_EQ(at(f, 100, 120), BLACK);
    EXPECT_EQ(at(f, 240, 120), RED) << "the screen particle in the world too";
}

TEST_F(ParticlesTest, AParticleOutlivesItsSheetAndThenDrawsNothing)
{
    emit("spark", 1, 100, 100, false);
    particles().update(false, 0.01f);
    run("res.releaseSpriteSheet('world')");
    EXPECT_EQ(at(drawScreen(), 100, 100), RED) << "the particle holds its sheet";
    // The next animation frame is looked up among the sheets now loaded: none.
    particles().update(false, 0.4f);
    EXPECT_EQ(particles().screenParticles().size(), 1);
    EXPECT_EQ(mismatches(drawScreen(), 0, 0, 0, 0, 0, BLACK), 0);
    emit("spark", 1, 100, 100, false);
    EXPECT_EQ(mismatches(drawScreen(), 0, 0, 0, 0, 0, BLACK), 0) << "born without a sprite";
}

TEST_F(ParticlesTest, ZeroScaleZeroLifeAndUnknownSheetsAreHarmless)
{
    emit("vanishing", 3, 100, 100, false, true);
    emit("nowhere", 2, 100, 100, false, true);
    particles().update(false, 0);
    for (const ParticleData& p : particles().screenParticles())
    {
        EXPECT_TRUE(std::isfinite(p.scale));
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    EXPECT_EQ(mismatches(drawScreen(), 0, 0, 0, 0, 0, BLACK), 0);
    particles().update(false, 0.01f);
    EXPECT_EQ(particles().screenParticles().size(), 2) << "a life of 0 ends at the first tick";

    // Counts that are not numbers, and effects with a missing field.
    particles().clear();
    emit("still", std::nanf(""), 0, 0, false, true);
    emit("still", -3, 0, 0, false, true);
    EXPECT_EQ(particles().screenParticles().size(), 0);
    const std::string message = luaError("particles.addParticles('noLife', 1, 0, 0, 0, 0, 0, false, false)");
    EXPECT_NE(message.find("lifeTime"), std::string::npos) << message;
    // An effect that is not defined emits nothing and is said once.
    testing::internal::CaptureStderr();
    run("particles.addParticles('undefined', 1, 0, 0, 0, 0, 0, false, false)"
        "particles.addParticles('undefined', 1, 0, 0, 0, 0, 0, false, false)");
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_EQ("warning: addParticles: no effect \"undefined\" in particleTable.particles (scripts/particles.lua)\n",
              warned);
    EXPECT_EQ(particles().screenParticles().size(), 0);
}

TEST_F(ParticlesTest, ParticlesAdvanceOncePerFrame)
{
    // The frame's own particle update, with physics on, with the menus' particles on, and both.
    struct Case
    {
        bool physics, menu;
        float y; // after one frame of 0.1 s from y -100 at -200 px/s under 400 px/s^2
        int kept;
    };
    const Case cases[] = {
        {false, false, -100, 1},
        {true, false, -100 - 20 + 4, 1},
        {false, true, -100 - 20 + 4, 1},
        {true, true, -100 - 20 + 4, 1},
    };
    for (const Case& c : cases)
    {
        particles().clear();
        emit("spark", 1, 100, -100, true);
        run(std::string("setPhysicsEnabled(") + (c.physics ? "true" : "false") + "); enableMenuParticles = " +
            (c.menu ? "true" : "false"));
        app->update(nullptr, 0.1f);
        ASSERT_EQ(particles().worldParticles().size(), c.kept);
        EXPECT_NEAR(particles().worldParticles()[0].y, c.y, 0.01f) << c.physics << c.menu;
    }
}

} // namespace
