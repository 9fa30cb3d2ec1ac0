// The world drawing in real frames: theme layers scrolled by the camera at their parallax,
// decoration sprites, the foreground with the ground, physics objects turned at their
// interpolated positions, textured blocks showing one continuous surface, and the trails.
#include "MaskedImage.h"
#include "world_support.h"
#include <cmath>

namespace
{

using namespace worldtest;

const int SCREEN_WIDTH = 320;

// Columns of a layer row away from the colour edges: the colour the layer shows there, for a
// tile of width tile whose halves are first and second, scrolled by shift screen pixels.
int layerMismatches(const std::vector<uint32_t>& f, int y, float shift, float tile, uint32_t first, uint32_t second)
{
    int bad = 0;
    for (int x = 0; x < SCREEN_WIDTH; ++x)
    {
        const float phase = std::fmod(std::fmod(float(x) + 0.5f + shift, tile) + tile, tile) / tile;
        if (std::fabs(phase - 0.5f) < 0.1f || phase < 0.1f || phase > 0.9f)
            continue;
        if (f[size_t(y) * SCREEN_WIDTH + x] != (phase < 0.5f ? first : second))
            ++bad;
    }
    return bad;
}

TEST_F(WorldTest, ParallaxLayersScrollWithTheCameraAtTheirSpeeds)
{
    struct Case
    {
        float left, top, scale;
    };
    const Case cases[] = {{0, -120, 1}, {30, -120, 1}, {50, -120, 1}, {-70, -110, 1}, {30, -60, 2}};
    run("setTheme('test'); setPhysicsSimulationScale(20)");
    for (const Case& c : cases)
    {
        clearScreen();
        run("setTopLeft(" + std::to_string(c.left) + ", " + std::to_string(c.top) + "); setWorldScale(" +
            std::to_string(c.scale) + "); drawBackgroundNative()");
        const std::vector<uint32_t> f = frame();
        // The pivot line of both layers is at -top * scale; the far layer is twice as tall.
        const int base = int(-c.top * c.scale);
        const float tile = 20 * c.scale;
        SCOPED_TRACE("left " + std::to_string(c.left) + " scale " + std::to_string(c.scale));
        EXPECT_EQ(layerMismatches(f, base - int(30 * c.scale), c.left * 0.5f * c.scale, tile, RED, BLUE), 0);
        EXPECT_EQ(layerMismatches(f, base - int(5 * c.scale), c.left * c.scale, tile, YELLOW, MAGENTA), 0);
        EXPECT_EQ(at(f, 5, base + 2), BLACK) << "below the layers";
        EXPECT_EQ(at(f, 5, base - int(42 * c.scale)), BLACK) << "above the layers";
    }
    EXPECT_EQ(game().backgroundColor(), 0) << "the sky colour";
}

TEST_F(WorldTest, ALayerOfTinyTilesReachesTheRightEdgeOfTheView)
{
    // 320 / (1 * 0.0625) = 5,120 tiles across the view.
    run("setTheme('strip'); setPhysicsSimulationScale(20); setTopLeft(0, -100); setWorldScale(1)");
    clearScreen();
    run("drawBackgroundNative()");
    const std::vector<uint32_t> f = frame();
    // Tiles of 1/16 pixel may leave a rare pixel between them: count the strip's columns.
    for (int x0 : {0, 160, SCREEN_WIDTH - 40})
    {
        int shown = 0;
        for (int x = x0; x < x0 + 40; ++x)
            shown += at(f, x, 90) == CYAN;
        EXPECT_GE(shown, 38) << "columns " << x0 << " to " << x0 + 39;
    }
    EXPECT_EQ(at(f, SCREEN_WIDTH - 1, 101), BLACK) << "below the strip";
}

TEST_F(WorldTest, DecorationSpritesSitInTheWorldOfTheirLayer)
{
    run("setTheme('test'); setPhysicsSimulationScale(20); setTopLeft(30, -120); setWorldScale(1)");
    // Layer 0 scrolls at half speed: (5 * 20 - 30 / 2, -3 * 20 + 120) = (85, 60).
    run("createThemeSprite('d', 'deco', 5, -3, 1, 1, 0, 0)");
    // Layer 1 at full speed, twice the size: (3 * 20 - 30, 2 * 20 + 120) - its 10 x 10 pivot.
    run("createThemeSprite('d', 'deco', 3, -5, 2, 2, 0, 1)");
    run("drawBackgroundNative()");
    std::vector<uint32_t> f = frame();
    for (int x : {81, 85, 89})
        EXPECT_EQ(at(f, x, 60), CYAN) << x;
    EXPECT_EQ(at(f, 79, 60), BLACK);
    EXPECT_EQ(at(f, 85, 66), BLACK);
    EXPECT_EQ(at(f, 30, 20), CYAN);
    EXPECT_EQ(at(f, 21, 11), CYAN);
    EXPECT_EQ(at(f, 38, 28), CYAN);
    EXPECT_EQ(at(f, 41, 20), BLACK) << "20 x 20 at (20, 10)";

    // Modify and remove act on the chosen layer only.
    run("modifyThemeSprite('d', 8, -3, 1, 1, 0, 0); removeThemeSprite('d', 1); modifyThemeSprite('d', 0, 0, 1, 1, 0, 1)");
    clearScreen();
    run("drawBackgroundNative()");
    f = frame();
    EXPECT_EQ(at(f, 145, 60), CYAN) << "moved to 8 * 20 - 15";
    EXPECT_EQ(at(f, 85, 60), BLACK);
    EXPECT_EQ(at(f, 30, 20), BLACK) << "removed";
    EXPECT_EQ(luaError("createThemeSprite('x', 'deco', 0, 0, 1, 1, 0, 3)"),
              "createThemeSprite: the theme has no layer 3");
}

TEST_F(WorldTest, TheForegroundLayerAndTheGroundBelowIt)
{
    run("setTheme('test'); setTopLeft(10, -120); setWorldScale(1); drawForegroundNative()");
    const std::vector<uint32_t> f = frame();
    // Grass from the pivot line (y 120) to its bottom edge (130), the ground below to the end.
    EXPECT_EQ(mismatches(f, 0, 120, W, H, GREEN, BLACK), W * (H - 130)) << "grass rows 120 to 129";
    for (int y : {120, 125, 129})
        EXPECT_EQ(at(f, 100, y), GREEN) << y;
    for (int y : {130, 180, H - 1})
        EXPECT_EQ(at(f, 100, y), GROUND) << y;
    EXPECT_EQ(at(f, 100, 119), BLACK);

    // drawLayer with the foreground index draws the same; a theme without foreground layers
    // has no ground to draw.
    clearScreen();
    run("drawLayer(2)");
    EXPECT_EQ(at(frame(), 100, 125), GREEN);
    clearScreen();
    run("setTheme('bare'); drawForegroundNative(); drawBackgroundNative()");
    EXPECT_EQ(mismatches(frame(), 0, 0, 0, 0, 0, BLACK), 0);
    EXPECT_EQ(game().backgroundColor(), 0x010203);
}

TEST_F(WorldTest, ObjectsAreDrawnTurnedAtTheirInterpolatedPosition)
{
    run("createBox('plank', 'plank', 8, 5, 3, 0.5, 1, 0.5, 0, true, false, 1)"
        "setRotation('plank', 0.6); setVelocity('plank', 0, 30); setPhysicsEnabled(true)");
    // Two frames of 1/60 s: one step, then half of the next, drawn halfway.
    app->update(nullptr, 1.f / 60);
    app->update(nullptr, 1.f / 60);
    app->update(nullptr, 1.f / 60);
    const GameLua::RenderObjectData* o = game().getRenderObject("plank");
    ASSERT_TRUE(o);
    const GameLua::Snapshot& a = o->snapshots[0];
    const GameLua::Snapshot& b = o->snapshots[1];
    ASSERT_GT(std::fabs(a.y - b.y), 0.5f) << "the steps are a body length apart";
    EXPECT_NEAR(o->y, (a.y + b.y) / 2, 1e-3f);

    clearScreen();
    run("setTopLeft(0, 0); setWorldScale(1); drawGameNative()");
    const std::vector<uint32_t> f = frame();
    const float cx = o->x * 20, cy = o->y * 20, c = std::cos(o->angle), s = std::sin(o->angle);
    for (float along : {-25.f, 0.f, 25.f})
        EXPECT_EQ(at(f, int(cx + along * c), int(cy + along * s)), WHITE) << "along the plank " << along;
    for (float across : {-9.f, 9.f})
        EXPECT_EQ(at(f, int(cx - across * s), int(cy + across * c)), BLACK) << "across the plank " << across;
    EXPECT_EQ(at(f, int(a.x * 20), int(a.y * 20)), BLACK) << "not at the older step";
    EXPECT_EQ(at(f, int(b.x * 20), int(b.y * 20)), BLACK) << "not at the newer step";
}

TEST_F(WorldTest, ObjectsAndDecorationsKeepTheirSpriteWhenTheSheetIsReleased)
{
    run("setTheme('test'); setPhysicsSimulationScale(20); setTopLeft(30, -120); setWorldScale(1)"
        "createThemeSprite('d', 'deco', 5, -3, 1, 1, 0, 0)"
        "createBox('plank', 'plank', 8, 5, 3, 0.5, 1, 0.5, 0, true, false, 1)"
        "res.releaseSpriteSheet('world')");
    // The sheet is gone from the registry, but what was made with its sprites still draws them.
    run("drawBackgroundNative()");
    EXPECT_EQ(at(frame(), 85, 60), CYAN) << "the decoration";
    const GameLua::RenderObjectData* o = game().getRenderObject("plank");
    ASSERT_TRUE(o);
    clearScreen();
    run("setTopLeft(0, 0); drawGameNative()");
    EXPECT_EQ(at(frame(), int(o->x * 20), int(o->y * 20)), WHITE) << "the plank";
    // Loaded again, the sheet serves new objects; the old ones keep the sprite they had.
    run("res.createSpriteSheet('images/world.sheet', false); setSprite('plank', 'plank')");
    clearScreen();
    run("drawGameNative()");
    EXPECT_EQ(at(frame(), int(o->x * 20), int(o->y * 20)), WHITE) << "the plank on the new sheet";
}

TEST_F(WorldTest, TexturedBlocksShowOneSurfaceFixedToTheWorld)
{
    // Two static blocks side by side, 40 x 40 each, filled with the quadrant texture.
    run("createBox('b1', 'block', 6, 6, 2, 2, 0, 0.5, 0, true, false, 1)"
        "createBox('b2', 'block', 8, 6, 2, 2, 0, 0.5, 0, true, false, 1)"
        "setTexture('b1', 'quadrants'); setTexture('b2', 'quadrants'); setWorldScale(1)");
    for (int left : {0, 7, -13})
    {
        clearScreen();
        run("setTopLeft(" + std::to_string(left) + ", 3)");
        const int calls = draws();
        run("drawGameNative()");
        const std::vector<uint32_t> f = frame();
        EXPECT_EQ(draws() - calls, 1) << "one draw call for both blocks";
        int bad = 0;
        int checked = 0;
        for (int y = 0; y < H; ++y)
        {
            for (int x = 0; x < W; ++x)
            {
                const int wx = x + left, wy = y + 3;
                const bool inside = wx >= 100 && wx < 180 && wy >= 100 && wy < 140;
                // Away from the texture's colour edges, where the filter blends.
                const int px = ((wx % 16) + 16) % 16, py = ((wy % 16) + 16) % 16;
                if (inside && (px < 2 || px > 13 || py < 2 || py > 13))
                    continue;
                if (at(f, x, y) != (inside ? quadrantColour(wx, wy) : BLACK))
                    ++bad;
                checked += inside;
            }
        }
        EXPECT_EQ(bad, 0) << "left " << left;
        EXPECT_GT(checked, 1500);
    }
}

TEST_F(WorldTest, BlocksOfAnotherTextureStartANewBatch)
{
    run("createBox('b1', 'block', 6, 6, 2, 2, 0, 0.5, 0, true, false, 1)"
        "createBox('b2', 'block', 10, 6, 2, 2, 0, 0.5, 0, true, false, 1)"
        "setTexture('b1', 'quadrants'); setTexture('b2', 'greys'); setTopLeft(0, 0); setWorldScale(1)");
    const int calls = draws();
    run("drawGameNative()");
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(draws() - calls, 2);
    EXPECT_EQ(at(f, 104, 104), RED);
    EXPECT_TRUE(at(f, 200, 120) == 0x7F7F7F || at(f, 200, 120) == 0x808080) << std::hex << at(f, 200, 120);

    // Without a shader the masked image keeps nothing.
    MaskedImage none(nullptr);
    none.add(0, 0, nullptr, nullptr);
    EXPECT_EQ(none.vertexCount(), 0);
    none.flush();
}

TEST_F(WorldTest, TrailsCycleThroughTheirThreeSprites)
{
    run("setTopLeft(0, 0); setWorldScale(1); startNewTrajectory()"
        "for i = 0, 4 do addToTrajectory(1, 20 + i * 20, 50) end; addPuffToTrajectory(2, 200, 50)"
        "drawGameNative()");
    std::vector<uint32_t> f = frame();
    const uint32_t expected[] = {RED, GREEN, BLUE, RED, GREEN};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(at(f, 20 + i * 20, 50), expected[i]) << i;
    EXPECT_EQ(at(f, 200, 50), WHITE);

    // The next shot keeps the previous trail; a second new one clears it too.
    clearScreen();
    run("startNewTrajectory(); addToTrajectory(1, 20, 100); drawGameNative()");
    f = frame();
    EXPECT_EQ(at(f, 40, 50), GREEN);
    EXPECT_EQ(at(f, 20, 100), RED);
    clearScreen();
    run("startNewTrajectory(); drawGameNative()");
    f = frame();
    EXPECT_EQ(at(f, 40, 50), BLACK);
    EXPECT_EQ(at(f, 20, 100), RED);
}

TEST_F(WorldTest, SpritesThatNameNothingDrawNothingAndAreReportedOnce)
{
    // A theme layer needs its picture: naming none is an error that names layer and sprite.
    const std::string message = luaError("setTheme('lost')");
    EXPECT_NE(message.find("layer \"gone\""), std::string::npos) << message;
    EXPECT_NE(message.find("\"no such sprite\", which is not registered"), std::string::npos) << message;

    testing::internal::CaptureStderr();
    run("setTheme('test'); setTopLeft(0, -100)"
        "createBox('ghost', 'no sprite', 5, 5, 1, 1, 0, 0.5, 0, true, false, 1)"
        "setSprite('ghost', 'no sprite'); setSprite('ghost', 'no sprite'); drawGameNative()"
        "createThemeSprite('t', 'nothing', 0, 0, 1, 1, 0, 0); createThemeSprite('t', 'nothing', 0, 0, 1, 1, 0, 0)"
        "drawTexturedRect('nothing', 0, 0, 10, 10, false)");
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mismatches(frame(), 0, 0, 0, 0, 0, BLACK), 0);
    for (const char* name : {"\"no sprite\"", "\"nothing\""})
    {
        const size_t first = trace.find(name);
        EXPECT_NE(first, std::string::npos) << name << " in\n" << trace;
        EXPECT_EQ(trace.find(name, first + 1), std::string::npos) << name << " once, in\n" << trace;
    }
}

TEST_F(WorldTest, ThemeTablesWithMissingOrWrongFieldsAreLuaErrorsNamingTheField)
{
    struct Case
    {
        const char* theme;
        const char* named;
    };
    const Case cases[] = {
        {"noColor", "color"},
        {"wordColor", "color.g"},
        {"badLayer", "bgLayers[1]"},
        {"noLayers", "bgLayers"},
        {"unknown", "unknown"},
    };
    for (const Case& c : cases)
    {
        const std::string message = luaError(std::string("setTheme('") + c.theme + "')");
        EXPECT_NE(message.find(c.named), std::string::npos) << c.theme << ": " << message;
    }
    // A failed theme leaves the one before it in place.
    run("setTheme('test')");
    luaError("setTheme('wordColor')");
    EXPECT_EQ(game().backgroundLayers().size(), 2);
}

} // namespace
