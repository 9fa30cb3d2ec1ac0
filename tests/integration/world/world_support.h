// A running game on a real context (an X window on the private display, Mesa llvmpipe): the
// game's data folder holds sprite sheets made by zelq-sprites from ImageMagick pictures, and
// the tests call the drawing methods through Lua and read the frame back.
#ifndef WORLD_SUPPORT_H
#define WORLD_SUPPORT_H

#include "../draw/draw_support.h"
#include "GameApp.h"
#include "GameLua.h"
#include "Particles.h"
#include <framework/AppConfig>
#include <framework/OSInterface>
#include <io/AppDataInputStream>
#include <io/AppDataOutputStream>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace worldtest
{

class WorldOS : public framework::OSInterface
{
public:
    std::string dataDir;
    lang::String resourceRoot() const override { return lang::String(); }
    void setResolution(int, int) override {}
    void setGameInactive(bool) override {}
    bool isSoundDisabled() const override { return true; }
    lang::String dataDirectory(const lang::String&) const override { return dataDir.c_str(); }
};

// Colours of the pictures, 0xRRGGBB.
const uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, YELLOW = 0xFFFF00, MAGENTA = 0xFF00FF,
               CYAN = 0x00FFFF, WHITE = 0xFFFFFF, BLACK = 0x000000, GROUND = 0x80402A;

// One picture: a name, its size, its colour (or an ImageMagick drawing) and its pivot.
struct Picture
{
    const char* name;
    int width, height;
    const char* magick; // arguments after "-size WxH"
    int pivotX, pivotY;
};

// The "world" sheet: layers, objects, trails and particles.
const Picture WORLD_PICTURES[] = {
    // Background layers: left half one colour, right half another; pivot at the bottom left.
    {"far", 20, 40, "xc:red -fill blue -draw 'rectangle 10,0 19,39'", 0, 40},
    {"near", 20, 20, "xc:yellow -fill magenta -draw 'rectangle 10,0 19,19'", 0, 20},
    // Foreground layer: its top edge is the pivot line.
    {"grass", 20, 10, "xc:lime", 0, 0},
    // A sky strip one pixel wide, drawn at a sixteenth of its size (20 pixels tall): thousands
    // of tiles.
    {"strip", 1, 320, "xc:cyan", 0, 320},
    {"deco", 10, 10, "xc:cyan", 5, 5},
    {"plank", 60, 10, "xc:white", 30, 5},
    {"block", 40, 40, "xc:white", 20, 20},
    {"TRAIL_WHITE_1", 4, 4, "xc:red", 2, 2},
    {"TRAIL_WHITE_2", 4, 4, "xc:lime", 2, 2},
    {"TRAIL_WHITE_3", 4, 4, "xc:blue", 2, 2},
    {"BIRD_SPECIAL", 4, 4, "xc:white", 2, 2},
    {"spark_1", 6, 6, "xc:red", 3, 3},
    {"spark_2", 6, 6, "xc:lime", 3, 3},
    {"spark_3", 6, 6, "xc:blue", 3, 3},
};

// The textures of textured blocks: 32 x 32 cells of four colours (red, blue / lime, yellow),
// tiled over 64 x 64.
const char* const QUADRANTS = "-size 32x32 xc:red -fill blue -draw 'rectangle 16,0 31,15' -fill lime -draw "
                              "'rectangle 0,16 15,31' -fill yellow -draw 'rectangle 16,16 31,31'";

// The colour of the quadrant texture at world pixel (x, y).
inline uint32_t quadrantColour(int x, int y)
{
    const int cx = ((x % 32) + 32) % 32 / 16;
    const int cy = ((y % 32) + 32) % 32 / 16;
    const uint32_t colours[2][2] = {{RED, BLUE}, {GREEN, YELLOW}};
    return colours[cy][cx];
}

const char* const BLOCKS_LUA = R"(
themes = {
  test = {
    color = {r = 0, g = 0, b = 0}, groundColor = {r = 128, g = 64, b = 42},
    bgLayers = {{"far layer", "far", 0.5}, {"near layer", "near", 1}},
    fgLayers = {{"grass layer", "grass"}},
  },
  strip = {color = {r = 0, g = 0, b = 0}, groundColor = {r = 0, g = 0, b = 0},
           bgLayers = {{"sky strip", "strip", 1, 0.0625}}, fgLayers = {}},
  bare = {color = {r = 1, g = 2, b = 3}, groundColor = {r = 4, g = 5, b = 6}, bgLayers = {}, fgLayers = {}},
  lost = {color = {r = 0, g = 0, b = 0}, groundColor = {r = 0, g = 0, b = 0},
          bgLayers = {{"gone", "no such sprite"}}, fgLayers = {{"gone too", "nor this"}}},
  noColor = {groundColor = {r = 0, g = 0, b = 0}, bgLayers = {}, fgLayers = {}},
  wordColor = {color = {r = 0, g = "green", b = 0}, groundColor = {r = 0, g = 0, b = 0}, bgLayers = {}, fgLayers = {}},
  badLayer = {color = {r = 0, g = 0, b = 0}, groundColor = {r = 0, g = 0, b = 0}, bgLayers = {{"name only"}},
              fgLayers = {}},
  noLayers = {color = {r = 0, g = 0, b = 0}, groundColor = {r = 0, g = 0, b = 0}},
}
)";

const char* const PARTICLES_LUA = R"(
particles = {
  -- Fixed values: one path, one scale, the three sprites over the life.
  spark = {
    gravityX = 30, gravityY = 400, minVelX = 60, maxVelX = 60, minVelY = -200, maxVelY = -200,
    minAngleVel = 0, maxAngleVel = 0, minScaleBegin = 1, maxScaleBegin = 1, minScaleEnd = 1, maxScaleEnd = 1,
    lifeTime = 0.9, sheet = "world", sprites = {"spark_1", "spark_2", "spark_3"}, animation = "lifeTime",
    randomizeBirthPosition = false, angleMinEmitter = 0, angleMaxEmitter = 0,
  },
  still = {
    gravityX = 0, gravityY = 0, minVelX = 0, maxVelX = 0, minVelY = 0, maxVelY = 0,
    minAngleVel = 0, maxAngleVel = 0, minScaleBegin = 2, maxScaleBegin = 2, minScaleEnd = 2, maxScaleEnd = 2,
    lifeTime = 10, sheet = "world", sprites = {"spark_1"}, randomizeBirthPosition = false,
    angleMinEmitter = 0, angleMaxEmitter = 0,
  },
  vanishing = {
    gravityX = 0, gravityY = 0, minVelX = 0, maxVelX = 0, minVelY = 0, maxVelY = 0,
    minAngleVel = 0, maxAngleVel = 0, minScaleBegin = 0, maxScaleBegin = 0, minScaleEnd = 0, maxScaleEnd = 0,
    lifeTime = 0, sheet = "world", sprites = {"spark_1"}, randomizeBirthPosition = false,
  },
  nowhere = {
    gravityX = 0, gravityY = 0, minVelX = 0, maxVelX = 0, minVelY = 0, maxVelY = 0,
    minAngleVel = 0, maxAngleVel = 0, minScaleBegin = 1, maxScaleBegin = 1, minScaleEnd = 1, maxScaleEnd = 1,
    lifeTime = 1, sheet = "no sheet", sprites = {"spark_1"},
  },
  noLife = {gravityX = 0, gravityY = 0, minVelX = 0, maxVelX = 0, minVelY = 0, maxVelY = 0,
    minAngleVel = 0, maxAngleVel = 0, minScaleBegin = 1, maxScaleBegin = 1, minScaleEnd = 1, maxScaleEnd = 1,
    sheet = "world", sprites = {"spark_1"}},
}
)";

const char* const GAMELOGIC_LUA = R"(
objects.world = {}
objects.joints = {}
function updateValues() end
function createStartUpAssets()
  res.createSpriteSheet("images/world.sheet", false)
  res.createSpriteSheet("images/quadrants.sheet", false)
  res.createSpriteSheet("images/greys.sheet", false)
end
function update(dt) end
function removeBlocks() end
function gamePaused() end
function gameResumed() end
function calculatePlaytime() end
)";

class WorldTest : public drawtest::DrawTest
{
protected:
    std::string root;
    WorldOS os;
    std::unique_ptr<GameApp> app;

    void SetUp() override
    {
        DrawTest::SetUp();
        if (HasFatalFailure())
            return;
        root = dataFolder();
        os.dataDir = root + "/data";
        io::AppDataInputStream::setRootPath((root + "/appdata").c_str());
        io::AppDataOutputStream::setRootPath((root + "/appdata").c_str());
        framework::AppConfig config;
        GameApp::configure(config);
        app.reset(new GameApp(context, &os));
    }

    void TearDown() override
    {
        app.reset();
        io::AppDataInputStream::setRootPath("");
        io::AppDataOutputStream::setRootPath("");
        DrawTest::TearDown();
    }

    // The data folder is made once per test program: ImageMagick and the sprite tool are slow.
    static std::string dataFolder()
    {
        static std::string made;
        if (!made.empty())
            return made;
        char pattern[] = "/tmp/world-test-XXXXXX";
        const std::string dir = mkdtemp(pattern);
        namespace fs = std::filesystem;
        fs::create_directories(dir + "/data/scripts");
        fs::create_directories(dir + "/data/images");
        fs::create_directories(dir + "/appdata");
        fs::copy(ZELQ_SOURCE_DIR "/data/shaders", dir + "/data/shaders");
        write(dir + "/data/scripts/starLimits.lua", "");
        write(dir + "/data/scripts/loadlist.lua", "_G.setmetatable(this, {__index = _G})\n");
        write(dir + "/data/scripts/gamelogic.lua", GAMELOGIC_LUA);
        write(dir + "/data/scripts/blocks.lua", BLOCKS_LUA);
        write(dir + "/data/scripts/particles.lua", PARTICLES_LUA);

        const std::string pics = dir + "/pictures";
        fs::create_directories(pics + "/world");
        std::ofstream pivots(pics + "/world/pivots.txt");
        for (const Picture& p : WORLD_PICTURES)
        {
            shell("convert -size " + std::to_string(p.width) + "x" + std::to_string(p.height) + " " + p.magick +
                  " PNG32:" + pics + "/world/" + p.name + ".png");
            pivots << p.name << " " << p.pivotX << " " << p.pivotY << "\n";
        }
        pivots.close();
        fs::create_directories(pics + "/quadrants");
        shell(std::string("convert ") + QUADRANTS + " PNG32:" + pics + "/q.png");
        shell("convert -size 64x64 tile:" + pics + "/q.png PNG32:" + pics + "/quadrants/quadrants.png");
        fs::create_directories(pics + "/greys");
        shell("convert -size 64x64 xc:gray50 PNG32:" + pics + "/greys/greys.png");
        const std::string tool = ZELQ_BINARY_DIR "/zelq-sprites ";
        shell(tool + pics + "/world " + dir + "/data/images/world.sheet");
        // One picture without padding on a power-of-two sheet: the whole image is the texture.
        shell(tool + "-p 0 --pot " + pics + "/quadrants " + dir + "/data/images/quadrants.sheet");
        shell(tool + "-p 0 --pot " + pics + "/greys " + dir + "/data/images/greys.sheet");
        made = dir;
        std::atexit([] { std::filesystem::remove_all(made); });
        return made;
    }

    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    static void shell(const std::string& command)
    {
        if (std::system((command + " >/dev/null").c_str()) != 0)
            ADD_FAILURE() << "failed: " << command;
    }

    GameLua& game() { return *app->gameLua(); }

    void run(const std::string& text)
    {
        app->luaState()->doBuffer(text.c_str(), int(text.size()), "test", app->gameLua());
    }

    /** The message of the Lua error text raises ("" for none). */
    std::string luaError(const std::string& text)
    {
        try
        {
            run(text);
        }
        catch (const lang::Throwable& e)
        {
            return e.getMessage().c_str();
        }
        return "";
    }

    void clearScreen() { context->clear(0xFF000000, true, false, false); }
};

} // namespace worldtest

#endif
