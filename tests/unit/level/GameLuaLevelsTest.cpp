// Levels through the game API of a real GameApp: the data directory, the download cache,
// the request URL, loading into "loadedObjects", saving the editor's level, Lua file services.
#include "../game/game_support.h"

#include "HttpTestServer.h"
#include "LevelKey.h"
#include <net/AES256>
#include <lua/LuaException>
#include <net/LevelCipher>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

const char* const LEVEL_TEXT = "theme = \"snow\"\n"
                               "physicsToWorld = 20\n"
                               "world = {box1 = {x = 1.5, y = -2, angle = 0, name = \"box1\", definition = \"wood\"}}\n";

// Compares two Lua values deeply (tables by content).
const char* const DEEP_EQUAL_LUA = R"(
function deepEqual(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then return a == b end
  for k, v in pairs(a) do if not deepEqual(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
function count(t)
  local n = 0
  for _ in pairs(t) do n = n + 1 end
  return n
end
)";

class Levels : public gametest::GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        writeScript("gamelogic.lua", std::string(gametest::GAMELOGIC_LUA) + DEEP_EQUAL_LUA);
        writeScript("blocks.lua", "wood = {strength = 3}\n");
        std::filesystem::create_directories(m_root + "/data/levels");
    }

    std::string dataFile(const std::string& name) const { return m_root + "/data/" + name; }

    static std::string encrypt(const std::string& text)
    {
        lang::Array<uint8_t> key, body;
        buildLevelKey(key);
        net::LevelCipher::encrypt(key.begin(), text.data(), int(text.size()), body);
        return std::string(reinterpret_cast<const char*>(body.begin()), size_t(body.size()));
    }

    /** loadLevelFile, then the status table's fields "status|url|error|today|timeToNext";
        *printed gets the warnings. Nothing here is an error of the program ("EXCEPTION: "). */
    std::string loadLevelFile(const std::string& name, const std::string& date, std::string* printed = nullptr)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        std::string error;
        try
        {
            run("loadLevelFile('" + name + "', '" + date + "')");
        }
        catch (const lang::Throwable& e)
        {
            error = std::string("ERROR: ") + e.getMessage().c_str();
        }
        const std::string warnings = ::testing::internal::GetCapturedStderr() + error;
        EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
        if (printed)
            *printed = warnings;
        return status();
    }

    std::string status()
    {
        run("local s = getLoadStatus(); statusText = s.status .. '|' .. s.url .. '|' .. s.error .. '|' .. s.today .. "
            "'|' .. s.timeToNext .. '|' .. s.errorMsg .. '|' .. s.uid");
        return game().getString("statusText").c_str();
    }
};

} // namespace

TEST_F(Levels, NothingLoadedYet)
{
    start();
    EXPECT_EQ("0||0||-1||", status());
}

TEST_F(Levels, DataDirectoryFirstThenTheDecryptedCache)
{
    writeFile(dataFile("levels/castle1.lua"), LEVEL_TEXT);
    writeFile(appDataFile("2024-05-01.lua"), encrypt("theme = \"cached\"\n"));
    start();
    EXPECT_EQ("1||0||-1||", loadLevelFile("levels/castle1", "2024-05-01"));
    run("loadLevel('')");
    EXPECT_EQ("snow 1.5 box1", eval("loadedObjects.theme .. ' ' .. loadedObjects.world.box1.x .. ' ' .. "
                                    "loadedObjects.world.box1.name"));

    EXPECT_EQ("2||0||-1||", loadLevelFile("levels/daily", "2024-05-01"));
    run("loadLevel('')");
    EXPECT_EQ("cached", eval("loadedObjects.theme"));

    // A level read but not loaded does not outlive a later chain that fails.
    EXPECT_EQ("1||0||-1||", loadLevelFile("levels/castle1", "2024-05-01"));
    EXPECT_EQ("-1||0||-1||", loadLevelFile("levels/daily", "2099-12-31"));
    run("loadLevel('')");
    EXPECT_EQ("cached", eval("loadedObjects.theme"));
}

// The tool's bodies are what the game reads: they share the level key.
TEST_F(Levels, CacheWrittenByTheContentTool)
{
    writeFile(m_root + "/plain.lua", LEVEL_TEXT);
    const std::string command = std::string(ZELQ_BINARY_DIR) + "/zelq-level encrypt '" + m_root + "/plain.lua' '" +
                                appDataFile("2024-06-30.lua") + "'";
    ASSERT_EQ(0, std::system(command.c_str()));
    start();
    EXPECT_EQ("2||0||-1||", loadLevelFile("levels/none", "2024-06-30"));
    run("loadLevel('')");
    EXPECT_EQ("snow", eval("loadedObjects.theme"));
}

// A source whose text is broken, hostile or not a level is a failed source: the next is
// tried, its text is never kept, and a message names the level.
TEST_F(Levels, BadSourcesFallThroughWithAMessage)
{
    struct Case
    {
        const char* dataText;    // null: no file
        std::string cacheBody;   // empty: no file
        const char* status;
        const char* message;     // printed, "" for nothing
    };
    std::string zeroPad = "theme = \"padless\" -- ";
    zeroPad.resize(32, ' ');
    zeroPad.back() = '\0';
    {
        lang::Array<uint8_t> key;
        buildLevelKey(key);
        net::AES256(key.begin()).encryptCBC(reinterpret_cast<uint8_t*>(&zeroPad[0]), zeroPad.size());
    }
    const Case cases[] = {
        // A level of the game's data that does not run stops the game, named by file and line.
        {"world = {", encrypt(LEVEL_TEXT), "0", "ERROR: Level levels/x: Error while compiling Lua: levels/x.lua:1:"},
        {"while true do end", encrypt(LEVEL_TEXT), "0", "ERROR: Level levels/x: ran over 10000000 instructions"},
        {"local s = 'x' while true do s = s .. s end", "", "0", "ERROR: Level levels/x: ran over 33554432 bytes"},
        {"settings.uid = 'stolen'", "", "0", "ERROR: Level levels/x: levels/x.lua:1: "},
        {"", encrypt(LEVEL_TEXT), "1", ""}, // valid Lua: a level with nothing in it
        {nullptr, LEVEL_TEXT, "-1", "warning: Level levels/x: the cached download 2024-01-02.lua is not"},
        {nullptr, zeroPad, "-1", "warning: Level levels/x: the cached download 2024-01-02.lua is not"},
        {nullptr, encrypt("world = {"), "-1", "warning: Level levels/x (cached download 2024-01-02.lua): Error"},
        {nullptr, "", "-1", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dataText ? c.dataText : "(no data file)");
        std::filesystem::remove(dataFile("levels/x.lua"));
        std::filesystem::remove(appDataFile("2024-01-02.lua"));
        if (c.dataText)
            writeFile(dataFile("levels/x.lua"), c.dataText);
        if (!c.cacheBody.empty())
            writeFile(appDataFile("2024-01-02.lua"), c.cacheBody);
        start();
        run("settings.uid = 'mine'; loadedObjects = 'before'");
        std::string printed;
        const std::string result = loadLevelFile("levels/x", "2024-01-02", &printed);
        EXPECT_EQ(c.status, result.substr(0, result.find('|')));
        EXPECT_EQ(0u, printed.find(c.message)) << printed;
        EXPECT_EQ("mine", eval("settings.uid"));

        run("loadLevel('')");
        EXPECT_EQ(std::string(c.status) == "2" ? "snow" : "before",
                  eval("type(loadedObjects) == 'table' and loadedObjects.theme or loadedObjects"));
    }
}

TEST_F(Levels, RequestUrlOfTheDownload)
{
    struct Case
    {
        const char* settings;
        const char* date;
        const char* url;
    };
    const Case cases[] = {
        {"settings = {}", "2024-05-01", "http://levels.example/daily?date=2024-05-01&version=1.1.1"},
        {"settings = {uid = ''}", "2024-05-01", "http://levels.example/daily?date=2024-05-01&version=1.1.1"},
        {"settings = {uid = 1234}", "2024-05-01", "http://levels.example/daily?date=2024-05-01&version=1.1.1"},
        {"settings = nil", "2024-05-01", "http://levels.example/daily?date=2024-05-01&version=1.1.1"},
        {"settings = {uid = 'ab12'}", "2024-05-01", "http://levels.example/daily?date=2024-05-01&version=1.1.1&uid=ab12"},
        // Text from the server reaches the request line only escaped.
        {"settings = {uid = 'a b\\r\\nX: 1'}", "1 2&x",
         "http://levels.example/daily?date=1%202%26x&version=1.1.1&uid=a%20b%0D%0AX%3A%201"},
    };
    start();
    run("levelURLbase = 'http://levels.example/daily?'");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings);
        run(c.settings);
        EXPECT_EQ(c.url, std::string(game().levelRequestUrl(c.date).c_str()));
    }

    // Without a data file or a cache the download starts (LevelDownloadTest); without a URL
    // base, or with one that is no URL, the chain ends in -1 at once.
    run("levelURLbase = nil");
    EXPECT_THROW(game().levelRequestUrl("2024-05-01"), lang::Exception);
    EXPECT_EQ("-1||0||-1||", loadLevelFile("levels/none", "2024-05-01"));
    run("levelURLbase = 'http://bad host/?'");
    EXPECT_THROW(game().levelRequestUrl("2024-05-01"), lang::Exception);
}

// The date names a file of the writable directory; one that climbs out of it is not read. The
// cache folder comes first; a level where earlier versions cached it is still found.
TEST_F(Levels, DateCannotLeaveTheCacheDirectory)
{
    writeFile(m_root + "/outside.lua", encrypt(LEVEL_TEXT));
    writeFile(appDataFile("2024-05-03.lua"), encrypt("theme = \"old\"\n"));
    std::filesystem::create_directories(appDataFile("downloads"));
    writeFile(appDataFile("downloads/2024-05-04.lua"), encrypt(LEVEL_TEXT));
    writeFile(appDataFile("2024-05-04.lua"), encrypt("theme = \"old\"\n"));
    start();
    std::string printed;
    EXPECT_EQ("-1||0||-1||", loadLevelFile("levels/none", "../outside", &printed));
    EXPECT_EQ("2||0||-1||", loadLevelFile("levels/none", "2024-05-03"));
    run("loadLevel('')");
    EXPECT_EQ("old", eval("loadedObjects.theme"));
    EXPECT_EQ("2||0||-1||", loadLevelFile("levels/none", "2024-05-04"));
    run("loadLevel('')");
    EXPECT_EQ("snow", eval("loadedObjects.theme"));
}

TEST_F(Levels, LoadLevelClearsTheWorld)
{
    writeFile(dataFile("levels/castle1.lua"), LEVEL_TEXT);
    start();
    GameLua::RenderObjectData* a = addBody("a", b2_dynamicBody, b2Vec2(0, 0), b2Vec2(0, 0));
    GameLua::RenderObjectData* b = addBody("b", b2_staticBody, b2Vec2(3, 4), b2Vec2(0, 0));
    b2DistanceJointDef def;
    def.Initialize(a->body, b->body, a->body->GetPosition(), b->body->GetPosition());
    GameLua::jointData joint;
    joint.name = "j";
    joint.end1 = "a";
    joint.end2 = "b";
    joint.joint = game().world()->CreateJoint(&def);
    game().joints().add(joint);
    b2BodyDef orphan; // a body whose record went when its name was reused
    game().world()->CreateBody(&orphan);
    run("setMaxTranslation(7)");

    EXPECT_EQ("1||0||-1||", loadLevelFile("levels/castle1", "2024-01-01"));
    run("loadLevel('ignored')");
    EXPECT_EQ(0, game().world()->GetBodyCount());
    EXPECT_EQ(0, game().world()->GetJointCount());
    EXPECT_EQ(0, game().renderObjectCount());
    EXPECT_EQ(0, game().joints().size());
    EXPECT_EQ(nullptr, game().getRenderObject("a"));
    EXPECT_FLOAT_EQ(2.0f, b2_maxTranslation);
    EXPECT_FLOAT_EQ(4.0f, b2_maxTranslationSquared);
    EXPECT_EQ("3 snow", eval("blockTable.wood.strength .. ' ' .. loadedObjects.theme"));

    // The level data is used up: a second loadLevel clears again and keeps "loadedObjects".
    run("loadedObjects.marker = 1; loadLevel('')");
    EXPECT_EQ("1", eval("loadedObjects.marker"));
}

// The editor's level goes to the data directory with the level file's keys only, and reads
// back as the same level.
TEST_F(Levels, SavedLevelLoadsBackTheSame)
{
    start();
    run(R"(
objects.theme = "desert"
objects.levelWeather = {rain = true, wind = -0.5}
objects.birdCameraData = {x = 1, y = 2, zoom = 0.75}
objects.castleCameraData = {x = 30, y = 2}
objects.physicsToWorld = 20
objects.counts = {birds = 3, pigs = 2}
objects.doNotWaitForMovingObjects = true
objects.themeSprites = {{sprite = "cloud", x = 3}}
objects.joints = {j1 = {name = "j1", type = 3, end1 = "a", end2 = "b", x1 = 0.5, y1 = 0, motor = false,
                        motorSpeed = 0, maxTorque = 10000}}
objects.world = {
  a = {name = "a", definition = "woodBox", x = 1.25, y = -3, angle = 0.1, strength = 40, owner = 2,
       startNumber = 1, sprite = "WOOD", mass = 3.5, xVel = 1, frozen = true, material = "wood"},
  b = {name = "b", definition = "rock", x = 1 / 3, y = 1e-7, angle = -3.14159},
  ["odd name"] = {name = "odd name", definition = "x", x = 0, y = 0, angle = 0},
}
objects.extra = "not a level key"
objects.weather = {ignored = true}
)");
    run("saveLevel('levels/edited')");
    const std::string saved = readFile(dataFile("levels/edited.lua"));
    EXPECT_NE(std::string::npos, saved.find("\nweather = ")) << saved;
    for (const char* absent : {"levelWeather", "extra", "ignored", "sprite =", "mass", "xVel", "frozen", "material"})
        EXPECT_EQ(std::string::npos, saved.find(absent)) << absent << "\n" << saved;

    EXPECT_EQ("1||0||-1||", loadLevelFile("levels/edited", "2024-01-01"));
    run("loadLevel('')");
    run(R"(
expected = {theme = objects.theme, weather = objects.levelWeather, birdCameraData = objects.birdCameraData,
            castleCameraData = objects.castleCameraData, physicsToWorld = 20, counts = objects.counts,
            doNotWaitForMovingObjects = true, themeSprites = objects.themeSprites, joints = objects.joints,
            world = {}}
for name, o in pairs(objects.world) do
  expected.world[name] = {name = o.name, definition = o.definition, x = o.x, y = o.y, angle = o.angle,
                          strength = o.strength, owner = o.owner, startNumber = o.startNumber}
end
)");
    EXPECT_EQ("true", eval("deepEqual(expected, loadedObjects)"));
}

// A world as the create methods and the physics leave it (published positions, joint tables
// with their defaults and moved anchors) comes back from its level file the same.
TEST_F(Levels, SavedBuiltWorldLoadsBackTheSame)
{
    start();
    run(R"(
objects.world = {}
objects.joints = {}
blockTable = {damageFactors = {}}
scoreTable = {blocks = {score = 0}}
function blockCollision() end
function birdCollision() end
createBox('ground', 'floor', 0, 10, 40, 2, 0, 0.8, 0, true, false, 0)
createBox('crate', 'woodBox', -2, 8.2, 1, 1, 1, 0.6, 0.1, true, false, 1)
createCircle('ball', 'rock', 2, 3, 0.5, 2, 0.6, 0.2, false, 2)
objects.world.crate.strength = 12.5
objects.world.crate.owner = 1
createJoint({type = 1, name = 'rope', end1 = 'crate', end2 = 'ball', coordType = 0, x1 = 0, y1 = -0.5})
createJoint({type = 3, name = 'pin', end1 = 'ball', end2 = 'ground'})
setPhysicsEnabled(true)
)");
    frames(20, 1.0f / 30);
    run("saveLevel('levels/built')");
    EXPECT_EQ("1||0||-1||", loadLevelFile("levels/built", "2024-01-01"));
    run("loadLevel('')");
    run(R"(
expected = {world = {}, joints = objects.joints}
for name, o in pairs(objects.world) do
  -- the create methods give no definition: saved as an empty one
  expected.world[name] = {name = o.name, definition = o.definition or "", x = o.x, y = o.y, angle = o.angle,
                          strength = o.strength, owner = o.owner}
end
)");
    EXPECT_EQ("3 2", eval("count(loadedObjects.world) .. ' ' .. count(loadedObjects.joints)"));
    EXPECT_EQ("true", eval("deepEqual(expected.world, loadedObjects.world)"));
    EXPECT_EQ("true", eval("deepEqual(expected.joints, loadedObjects.joints)"));
    // saved where the physics left it (the rope pulls the crate towards the pinned ball)
    EXPECT_EQ("true", eval("loadedObjects.world.crate.x > -1.99 and loadedObjects.world.crate.y ~= 8.2"));
}

TEST_F(Levels, SavedLevelKeepsOnlyKeysOfTheirType)
{
    start();
    run("objects.world = nil; objects.theme = 5; objects.physicsToWorld = '20'; objects.counts = 'many'; "
        "objects.doNotWaitForMovingObjects = 1; objects.joints = 'none'");
    run("saveLevel('levels/sparse')");
    EXPECT_EQ("world = {\n\n}\n", readFile(dataFile("levels/sparse.lua")));
}

TEST_F(Levels, LuaFileServices)
{
    start();
    run("progress = {level = 3, name = 'a\"b'}; notATable = 5");
    run("saveLuaFile('progress.lua', 'progress', true); saveLuaFile('data.lua', 'progress', false)");
    run("saveLuaFile('empty.lua', 'notATable', true); saveLuaFile('none.lua', 'missing', true)");
    EXPECT_EQ(readFile(appDataFile("progress.lua")), readFile(dataFile("data.lua")));
    EXPECT_NE(std::string::npos, readFile(appDataFile("progress.lua")).find("level = 3"));
    for (const char* empty : {"empty.lua", "none.lua"})
    {
        EXPECT_TRUE(std::filesystem::exists(appDataFile(empty))) << empty;
        EXPECT_EQ("", readFile(appDataFile(empty))) << empty;
    }
    writeFile(dataFile("levels/here.lua"), "x = 1");
    EXPECT_EQ("true false false false 0", eval("tostring(checkForLuaFile('levels/here.lua')) .. ' ' .. "
                                                 "tostring(checkForLuaFile('levels/gone.lua')) .. ' ' .. "
                                                 "tostring(checkDirectory('levels')) .. ' ' .. "
                                                 "tostring(checkDirectory('nowhere')) .. ' ' .. "
                                                 "select('#', createDirectory('new'))"));
    EXPECT_FALSE(std::filesystem::exists(dataFile("new")));
}

// Every file a script names stays inside its folder: a name with a NUL (cut by the file
// system), a '\' (read as '/'), a ".." segment or an absolute path is refused with an error
// naming the method and the name, and nothing is written or read outside.
TEST_F(Levels, ScriptFileNamesStayInsideTheirFolders)
{
    writeFile(appDataFile("settings.lua"), "volume = 0.5\n");
    writeFile(m_root + "/outside.lua", encrypt(LEVEL_TEXT));
    start();
    run("progress = {level = 3}");
    const struct
    {
        const char* call;
        const char* message;
    } refused[] = {
        {"saveLuaFile('settings.lua\\0.x', 'progress', true)", "saveLuaFile: \"settings.lua\\0.x\""},
        {"saveLuaFile('../escaped.lua', 'progress', true)", "saveLuaFile: \"../escaped.lua\""},
        {"saveLuaFile('..\\\\escaped.lua', 'progress', true)", "saveLuaFile: \"..\\escaped.lua\""},
        {"saveLuaFile('levels/../../escaped.lua', 'progress', false)", "saveLuaFile: \"levels/../../escaped.lua\""},
        {"saveLuaFile('/tmp/escaped.lua', 'progress', false)", "saveLuaFile: \"/tmp/escaped.lua\""},
        {"saveLuaFile('', 'progress', true)", "saveLuaFile: \"\""},
        {"saveLevel('../escaped')", "saveLevel: \"../escaped\""},
        {"saveLevel('levels\\\\..\\\\..\\\\escaped')", "saveLevel: \"levels\\..\\..\\escaped\""},
        {"checkForLuaFile('../outside.lua')", "checkForLuaFile: \"../outside.lua\""},
        {"checkForLuaFile('levels/..')", "checkForLuaFile: \"levels/..\""},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.call);
        try
        {
            run(c.call);
            ADD_FAILURE() << "not refused";
        }
        catch (const lua::LuaException& e)
        {
            const std::string message = e.getMessage().c_str();
            EXPECT_EQ(0u, message.find(std::string(c.message) + " is not a file name inside its folder")) << message;
        }
        catch (const lang::Throwable& e)
        {
            ADD_FAILURE() << "not refused: " << e.getMessage().c_str();
        }
    }
    EXPECT_EQ("volume = 0.5\n", readFile(appDataFile("settings.lua")));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/escaped.lua"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/escaped"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/escaped.lua"));
    EXPECT_EQ((std::vector<std::string>{"settings.lua"}), [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_root + "/appdata"))
            names.push_back(entry.path().filename().string());
        return names;
    }());

    // Names of the levels to read: refused like a missing level, without reading outside.
    writeFile(appDataFile("plain.lua"), LEVEL_TEXT);
    EXPECT_EQ("-1||0||-1||", loadLevelFile("levels/none", "..\\\\outside"));
    EXPECT_EQ("-1||0||-1||", loadLevelFile("../appdata/plain", "none"));
    EXPECT_EQ("-1||0||-1||", loadLevelFile("levels/none", "ok\\0../../outside"));

    // Dots inside a name and folders inside the folder are fine.
    std::filesystem::create_directories(appDataFile("saves"));
    run("saveLuaFile('saves/..progress..lua', 'progress', true); saveLevel('levels/a..b')");
    EXPECT_EQ("level = 3\n", readFile(appDataFile("saves/..progress..lua")));
    EXPECT_EQ("true", eval("checkForLuaFile('levels/a..b.lua')"));
}

// Every object entry has angle, x, y as numbers and name, definition as strings, read as the
// table getters read them; strength, owner and startNumber only when the object has them.
TEST_F(Levels, SavedObjectsAlwaysHaveTheirPlaceAndNames)
{
    start();
    run(R"(
objects.world = {
  a = {x = "7", y = 2},
  b = {name = 5, definition = "rock", angle = "0.5", x = {}, strength = "12", owner = "me", startNumber = 3},
  c = "not an object",
}
)");
    run("saveLevel('levels/loose')");
    EXPECT_EQ("1||0||-1||", loadLevelFile("levels/loose", "2024-01-01"));
    run("loadLevel('')");
    run(R"(
expected = {
  a = {x = 7, y = 2, angle = 0, name = "", definition = ""},
  b = {x = 0, y = 0, angle = 0.5, name = "5", definition = "rock", strength = 12, startNumber = 3},
}
)");
    EXPECT_EQ("true", eval("deepEqual(expected, loadedObjects.world)"));
    EXPECT_EQ("number string", eval("type(loadedObjects.world.a.x) .. ' ' .. type(loadedObjects.world.b.name)"));
}

// The date names the cache file beside the saved tables: only a date that looks like one is
// looked up, asked for or cached; anything else fails with a message and no request.
TEST_F(Levels, DatesThatAreNoDatesAreRefused)
{
    nettest::HttpTestServer server([](const std::string&) { return nettest::Reply::ok("error,1"); });
    writeFile(appDataFile("highscores.lua"), "castle1 = 3000\n");
    start();
    run("levelURLbase = '" + server.url("/daily?") + "'");
    for (const char* date : {"highscores", "settings", "2024.05.01", "2024-13-01", "2024-05-00", "2024-05-1",
                             "../2024-05-01", "2024-05-01.lua", "2024-05-01 "})
    {
        SCOPED_TRACE(date);
        std::string printed;
        EXPECT_EQ("-1|", loadLevelFile("levels/daily", date, &printed).substr(0, 3));
        EXPECT_EQ("warning: loadLevelFile: the level date \"" + std::string(date) + "\" is not a date (YYYY-MM-DD)",
                  printed.substr(0, printed.find(';')));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ("castle1 = 3000\n", readFile(appDataFile("highscores.lua")));
}
