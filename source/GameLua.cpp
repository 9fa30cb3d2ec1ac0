/*
 * Native game API for the scripts. The object is a Lua table used as the scripts' global
 * environment: its methods are registered in it as functions, and a metatable makes the real
 * global table its fallback. The constructor fills it with the screen size, the device id, and the
 * key, cursor, clipped-text and objects tables that GameApp updates each frame; builds a physics
 * world that reports contacts back to this object; and loads saved highscores and settings.
 * Start-up scripts are found in the file bundle or the data folder and run either in these globals
 * or in a table of their own.
 */
#include "GameLua.h"
#include "GameApp.h"
#include "MaskedImage.h"
#include "Particles.h"
#include <framework/OSInterface>
#include <gr/Context>
#include <io/AppDataInputStream>
#include <io/ByteArrayInputStream>
#include <io/FileInputStream>
#include <lua/LuaMethodBinding>
#include <lua/LuaSandbox>
#include <lua/LuaStateMethodDispatcher>
#include <pf/AlertBox>
#include <pf/DeviceID>

#include <io/FileBundle>
#include <io/FileNotFoundException>
#include <lang/Warning>

#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

const float GameLua::PHYSICS_STEP = 1.0f / 30.0f;
// Named in the error thrown when update is missing.
const char* const GameLua::MAIN_SCRIPT = "scripts/gamelogic.lua";

// Level limits start at the widest int range. The device id object is released as soon as its id
// has been read.
GameLua::GameLua(GameApp* app, game::Resources* resources, lua::LuaState* state, gr::Context* context)
    : lua::LuaObject(state), m_context(context), m_app(app), m_resources(resources), m_keyPressed(state),
      m_keyReleased(state), m_keyHold(state), m_cursor(state), m_objectsTable(state), m_clippedText(state),
      m_levelLeft(INT_MIN), m_levelRight(INT_MAX)
{
    m_maskedImage = new MaskedImage(context);
    fillKeyMaterial();
    registerMethods();
    reachStandardLibrary();

    lang::Ptr<pf::DeviceID> deviceId = new pf::DeviceID;
    setString("uniqueDeviceId", deviceId->id());
    deviceId = nullptr;

    // Both screen sizes are 0 when no context is given.
    setNumber("screenWidth", context ? float(context->width()) : 0.f);
    setNumber("screenHeight", context ? float(context->height()) : 0.f);
    setTable("keyPressed", m_keyPressed);
    setTable("keyReleased", m_keyReleased);
    setTable("keyHold", m_keyHold);
    setTable("cursor", m_cursor);
    setTable("clippedText", m_clippedText);
    setTable("objects", m_objectsTable);
    // The world's picture starts empty, ready for the first body (a game may replace it).
    m_objectsTable.setTable("world", lua::LuaTable(state));
    m_objectsTable.setTable("joints", lua::LuaTable(state));

    // Gravity is 20 along positive y, and sleeping bodies are allowed. This object receives the
    // contacts and filters them.
    m_world.reset(new b2World(b2Vec2(0, 20)));
    m_world->SetAllowSleeping(true);
    m_world->SetContactListener(this);
    m_world->SetContactFilter(this);

    loadSavedTables();

    m_particles.reset(new Particles(state, this, resources));
    m_particles->setSoftLimit(40, 0.5f);
    m_particles->setHardLimit(125);

    m_videoPlayer = new pf::VideoPlayer;
}

GameLua::~GameLua()
{
    if (!m_keepSavedFiles)
    {
        // A broken script must not cost the player's settings: save anyway. A game that
        // already stopped on an error has said what is wrong: its last call stays quiet.
        const bool failed = m_app && m_app->failed();
        try
        {
            // calculatePlaytime runs before saveSettings, so whatever it writes into the settings
            // table is saved with them. Its errors are printed only when the game had not already
            // failed.
            callScript("calculatePlaytime");
        }
        catch (const lang::Throwable& e)
        {
            if (!failed)
                e.print();
        }
        try
        {
            // Save errors are always printed, and the teardown below still runs.
            saveSettings();
        }
        catch (const lang::Throwable& e)
        {
            e.print();
        }
    }
    // Render objects go first, and the joints are cleared before the world that holds their bodies
    // is reset.
    deleteRenderObjects();
    m_joints.clear();
    m_world.reset();
    m_particles.reset();
    m_videoPlayer = nullptr;
    m_maskedImage = nullptr;
}

// Each name becomes a function in this table, which serves as the scripts' globals. Many names are
// bound to doNothing, so scripts that call them run without error.
void GameLua::registerMethods()
{
    registerLuaMethod("requestExit", this, &GameLua::requestExit);
    registerLuaMethod("print", this, &GameLua::print);
    registerLuaMethod("setBGColor", this, &GameLua::setBGColor);
    registerLuaMethod("createBox", this, &GameLua::createBox);
    registerLuaMethod("createCircle", this, &GameLua::createCircle);
    registerLuaMethod("createPolygon", this, &GameLua::createPolygon);
    registerLuaMethod("createJoint", this, &GameLua::createJoint);
    registerLuaMethod("setJointParameters", this, &GameLua::setJointParameters);
    registerLuaMethod("checkJointLimits", this, &GameLua::checkJointLimits);
    registerLuaMethod("destroyJoint", this, &GameLua::destroyJoint);
    registerLuaMethod("createThemeSprite", this, &GameLua::createThemeSprite);
    registerLuaMethod("removeThemeSprite", this, &GameLua::removeThemeSprite);
    registerLuaMethod("modifyThemeSprite", this, &GameLua::modifyThemeSprite);
    registerLuaMethod("clearVertices", this, &GameLua::clearVertices);
    registerLuaMethod("addVertex", this, &GameLua::addVertex);
    registerLuaMethod("applyImpulse", this, &GameLua::applyImpulse);
    registerLuaMethod("applyForce", this, &GameLua::applyForce);
    registerLuaMethod("setPosition", this, &GameLua::setPosition);
    registerLuaMethod("setRotation", this, &GameLua::setRotation);
    registerLuaMethod("setVelocity", this, &GameLua::setVelocity);
    registerLuaMethod("setAngularVelocity", this, &GameLua::setAngularVelocity);
    registerLuaMethod("setPhysicsSimulationScale", this, &GameLua::setPhysicsSimulationScale);
    registerLuaMethod("setPhysicsEnabled", this, &GameLua::setPhysicsEnabled);
    registerLuaMethod("isPhysicsEnabled", this, &GameLua::isPhysicsEnabled);
    registerLuaMethod("setTopLeft", this, &GameLua::setTopLeft);
    registerLuaMethod("removeObject", this, &GameLua::removeObject);
    registerLuaMethod("setEditing", this, &GameLua::setEditing);
    registerLuaMethod("setWorldScale", this, &GameLua::setWorldScale);
    registerLuaMethod("drawRect", this, &GameLua::drawRect);
    registerLuaMethod("drawTexturedRect", this, &GameLua::drawTexturedRect);
    registerLuaMethod("setRenderState", this, &GameLua::setRenderState);
    registerLuaMethod("loadLevel", this, &GameLua::loadLevel);
    registerLuaMethod("loadLevelFile", this, &GameLua::loadLevelFile);
    registerLuaMethod("getLoadStatus", this, &GameLua::getLoadStatus);
    registerLuaMethod("saveLevel", this, &GameLua::saveLevel);
    registerLuaMethod("saveLuaFile", this, &GameLua::saveLuaFile);
    registerLuaMethod("createDirectory", this, &GameLua::createDirectory);
    registerLuaMethod("checkDirectory", this, &GameLua::checkDirectory);
    registerLuaMethod("drawGameNative", this, &GameLua::drawGameNative);
    registerLuaMethod("drawBackgroundNative", this, &GameLua::drawBackgroundNative);
    registerLuaMethod("drawLayer", this, &GameLua::drawLayer);
    registerLuaMethod("drawParticlesNative", this, &GameLua::drawParticlesNative);
    registerLuaMethod("clearParticlesNative", this, &GameLua::clearParticlesNative);
    registerLuaMethod("setSprite", this, &GameLua::setSprite);
    registerLuaMethod("setMaterial", this, &GameLua::setMaterial);
    registerLuaMethod("setTexture", this, &GameLua::setTexture);
    registerLuaMethod("setTheme", this, &GameLua::setTheme);
    registerLuaMethod("setSleeping", this, &GameLua::setSleeping);
    registerLuaMethod("drawLine2D", this, &GameLua::drawLine2D);
    registerLuaMethod("drawForegroundNative", this, &GameLua::drawForegroundNative);
    registerLuaMethod("setObjectParameter", this, &GameLua::setObjectParameter);
    registerLuaMethod("clipText", this, &GameLua::clipText);
    registerLuaMethod("startNewTrajectory", this, &GameLua::startNewTrajectory);
    registerLuaMethod("addToTrajectory", this, &GameLua::addToTrajectory);
    registerLuaMethod("addPuffToTrajectory", this, &GameLua::addPuffToTrajectory);
    registerLuaMethod("setLevelLimits", this, &GameLua::setLevelLimits);
    registerLuaMethod("goToTaskSwitcherLua", this, &GameLua::doNothing);
    registerLuaMethod("setGameOn", this, &GameLua::setGameOn);
    registerLuaMethod("checkForLuaFile", this, &GameLua::checkForLuaFile);
    registerLuaMethod("postHighscore", this, &GameLua::postHighscore);
    registerLuaMethod("unlockAchievement", this, &GameLua::unlockAchievement);
    registerLuaMethod("showAlertBox", this, &GameLua::showAlertBox);
    registerLuaMethod("initGameCenter", this, &GameLua::doNothing);
    registerLuaMethod("getLeaderboardScoresForPlayers", this, &GameLua::doNothing);
    registerLuaMethod("getLeaderboardScoresForRange", this, &GameLua::getLeaderboardScoresForRange);
    registerLuaMethod("showLeaderboards", this, &GameLua::doNothing);
    registerLuaMethod("showAchievements", this, &GameLua::doNothing);
    registerLuaMethod("drawSome", this, &GameLua::drawSome);
    registerLuaMethod("showAdvertisement", this, &GameLua::doNothing);
    registerLuaMethod("hideAdvertisement", this, &GameLua::doNothing);
    registerLuaMethod("showVideoAdvertisement", this, &GameLua::doNothing);
    registerLuaMethod("requestVideoAd", this, &GameLua::doNothing);
    registerLuaMethod("requestAndShowVideo", this, &GameLua::doNothing);
    registerLuaMethod("requestAd", this, &GameLua::doNothing);
    registerLuaMethod("enableiAds", this, &GameLua::doNothing);
    registerLuaMethod("disableiAds", this, &GameLua::doNothing);
    registerLuaMethod("toggleNFC", this, &GameLua::toggleNFC);
    registerLuaMethod("logFlurryEvent", this, &GameLua::logFlurryEvent);
    registerLuaMethod("logFlurryEventWithParam", this, &GameLua::logFlurryEventWithParam);
    registerLuaMethod("logFlurryEventWithParams", this, &GameLua::logFlurryEventWithParams);
    registerLuaMethod("getAngle", this, &GameLua::getAngle);
    registerLuaMethod("getWorldPoint", this, &GameLua::getWorldPoint);
    registerLuaMethod("getLocalPoint", this, &GameLua::getLocalPoint);
    registerLuaMethod("printGlobals", this, &GameLua::printGlobals);
    registerLuaMethod("playVideo", this, &GameLua::playVideo);
    registerLuaMethod("setMaxTranslation", this, &GameLua::setMaxTranslation);
}

void GameLua::reachStandardLibrary()
{
    // The scripts' globals are this table; what it lacks (math, string, pairs...) is looked
    // up in the real global table, as Lua programmers expect. A game's own script may still
    // set another metatable.
    lua_State* lua = getLuaState()->lua();
    // LuaStackRestore restores the stack on every return, including the early ones below.
    lua::LuaStackRestore restore(lua);
    getLuaState()->pushTable(*this);
    // Stack: this table, then a new table that gets __index set to the real globals and becomes
    // this table's metatable. A name missing here, such as math, is then read from the globals.
    lua_newtable(lua);
    lua_pushvalue(lua, LUA_GLOBALSINDEX);
    lua_setfield(lua, -2, "__index");
    lua_setmetatable(lua, -2);

    // require("title") finds scripts/title.lua in the game's data (packed or loose), runs it
    // with the game's globals and names it after its file, right after Lua's preloaded modules.
    lua_getfield(lua, LUA_GLOBALSINDEX, "package");
    if (!lua_istable(lua, -1))
        return;
    lua_getfield(lua, -1, "loaders");
    if (!lua_istable(lua, -1))
        return;
    const int loaders = lua_gettop(lua);
    // Shifts entries 2..n up by one, starting from the end so none is overwritten: {preload, lua,
    // c, all} becomes {preload, lua, lua, c, all}, and slot 2 then gets the game's loader.
    for (int i = int(lua_objlen(lua, loaders)); i >= 2; --i)
    {
        lua_rawgeti(lua, loaders, i);
        lua_rawseti(lua, loaders, i + 1);
    }
    // The method binding is the closure's only upvalue; the dispatcher uses it to call
    // findScriptModule on this object.
    lua::LuaMethodBinding<GameLua, int (GameLua::*)(lua::LuaState*)>::push(lua, this, &GameLua::findScriptModule);
    lua_pushcclosure(lua, &lua::LuaStateMethodDispatcher<GameLua>::dispatch, 1);
    lua_rawseti(lua, loaders, 2);
}

// Example: require("ui.menu") looks for scripts/ui/menu.lua. When that file is absent, the method
// returns a message string that require adds to its list of places tried. When it exists, the
// method returns the loaded chunk, not yet run, with this table as its environment, so the module
// reads and writes the game's globals.
int GameLua::findScriptModule(lua::LuaState* state)
{
    lang::String name = state->toString(1);
    lang::String path = "scripts/";
    for (int i = 0; i < name.length(); ++i)
        path += name.c_str()[i] == '.' ? '/' : name.c_str()[i];
    path += ".lua";
    if (!dataFileExists(path))
    {
        state->pushString("\n\tno file '" + path + "' in the game's data folder");
        return 1;
    }
    io::FileInputStream in(m_app->dataPath(path));
    state->loadChunk(in, in.available(), "@" + path);
    state->pushTable(*this);
    lua_setfenv(state->lua(), -2);
    return 1;
}

// Each file fills its own table, which is set as the global highscores or settings even when the
// file is missing or broken, so scripts can always index it.
void GameLua::loadSavedTables()
{
    static const char* const FILES[][2] = {{"highscores.lua", "highscores"}, {"settings.lua", "settings"}};
    for (const auto& file : FILES)
    {
        lua::LuaTable table(getLuaState());
        try
        {
            // Data, not code: a damaged or planted file runs like a level, as text only and
            // within limits, so that it cannot hang or take over the start-up.
            io::AppDataInputStream in(file[0]);
            const io::ByteArrayInputStream text(in);
            lua::LuaSandbox::run(getLuaState(), text.data(), text.size(), in.toString(), table, file[0]);
        }
        catch (const lang::Throwable&)
        {
            // A missing or broken file leaves the table as far as it got, usually empty.
        }
        setTable(file[1], table);
    }
}

void GameLua::saveSettings()
{
    // Without a settings table there is nothing to save; the saved file stays as it is.
    if (isTable("settings"))
        saveLuaFile("settings.lua", "settings", true);
}

// The map owns its render objects: each one is deleted before the map is emptied.
void GameLua::deleteRenderObjects()
{
    for (RenderObjectIterator it(m_renderObjects); it; it.next())
        delete it.value();
    m_renderObjects.clear();
}

// ---- script calls ----

void GameLua::callScript(const char* name)
{
    // No arguments: the lambda pushes nothing and reports 0.
    callScriptWith(name, [](lua::LuaState*) { return 0; });
}

// The stack is restored after the check, so this can be called anywhere. It returns true only for
// a function value, not for a table or any other value under that name.
bool GameLua::hasScriptFunction(const char* name)
{
    lua::LuaStackRestore restore(getLuaState()->lua());
    push(name);
    return getLuaState()->isFunction(-1);
}

// For update this throws a LuaException naming MAIN_SCRIPT; any other name returns quietly.
void GameLua::missingScriptFunction(const char* name)
{
    // Every entry point but the frame's own has a default: doing nothing.
    if (std::strcmp(name, "update") == 0)
        throw lua::LuaException(lang::Format("{0} defines no function update", lang::String(MAIN_SCRIPT)));
}

// ---- start-up scripts ----

bool GameLua::dataFileExists(const lang::String& path) const
{
    // The bundle is checked first, using the full data path. Otherwise the file must exist on disk
    // and not be a directory.
    const lang::String file = m_app->dataPath(path);
    if (io::FileInputStream::sm_fileBundle && io::FileInputStream::sm_fileBundle->contains(file))
        return true;
    struct stat st;
    return stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void GameLua::runScriptFile(const lang::String& path, lua::LuaTable* environment)
{
    io::FileInputStream in(m_app->dataPath(path));
    // Named after the file, relative to the data folder: messages and call stacks read
    // "scripts/gamelogic.lua:65:" in full.
    getLuaState()->doStream(in, in.available(), "@" + path, environment);
}

// Example: loadLuaFile("scripts/particles.lua", "particleTable", false) runs the file with a fresh
// table as its globals and stores that table as particleTable. With an empty name the file runs in
// the game's globals. A missing file still sets an empty table when a name is given.
void GameLua::loadLuaFile(const lang::String& path, const lang::String& tableName, bool warnIfMissing)
{
    lua::LuaTable table(getLuaState());
    if (!dataFileExists(path))
    {
        // A game needs none of these files: without one its table is empty.
        if (warnIfMissing)
            lang::Warning::once("optional script", path,
                            tableName.empty() ? lang::Format("{0} not found: not run", path)
                                              : lang::Format("{0} not found: {1} is an empty table", path, tableName));
        if (!tableName.empty())
            setTable(tableName, table);
        return;
    }
    if (tableName.empty())
    {
        runScriptFile(path, this);
    }
    else
    {
        runScriptFile(path, &table);
        setTable(tableName, table);
    }
}

// Unlike loadLuaFile, a missing file throws FileNotFoundException naming the data folder. After
// the file runs, updateValues is called and m_scriptsLoaded is set, from which point notifyFocus
// calls the scripts; a throw leaves the flag false.
void GameLua::runLuaFile(const lang::String& path)
{
    if (!dataFileExists(path))
        throw io::FileNotFoundException(
            lang::Format("{0} not found in the game's data folder {1}", path, m_app->dataPath("")));
    runScriptFile(path, this);
    callScript("updateValues");
    m_scriptsLoaded = true;
}

void GameLua::createStartUpAssets()
{
    // setTrackLimits runs after the assets the scripts created.
    callScript("createStartUpAssets");
    setTrackLimits();
}

void GameLua::notifyFocus(bool focused)
{
    // Focus changes that come before the main script ran are not reported.
    if (m_scriptsLoaded)
        callScript(focused ? "gameResumed" : "gamePaused");
}

// ---- script methods of this file ----

void GameLua::requestExit()
{
    // Asks the application to exit with code 0.
    m_app->exit(0);
}

// Example: print(1, nil, "a") writes "1\tnil\ta" and a newline. tostring is read from the real
// globals and called once per argument; a result that is not a string throws.
int GameLua::print(lua::LuaState* state)
{
    // As Lua's own print: tostring of each argument, tab-separated, then a newline.
    lua_State* lua = state->lua();
    const int count = lua_gettop(lua);
    lua_getfield(lua, LUA_GLOBALSINDEX, "tostring");
    for (int i = 1; i <= count; ++i)
    {
        lua_pushvalue(lua, -1);
        lua_pushvalue(lua, i);
        state->call(1, 1);
        size_t length = 0;
        const char* text = lua_tolstring(lua, -1, &length);
        if (!text)
            throw lua::LuaException("'tostring' must return a string to 'print'");
        if (i > 1)
            std::fputc('\t', stdout);
        std::fwrite(text, 1, length, stdout);
        lua_pop(lua, 1);
    }
    std::fputc('\n', stdout);
    // Seen at once, also through a pipe.
    std::fflush(stdout);
    // Drops the tostring function left on the stack, back to just the arguments.
    lua_settop(lua, count);
    return 0;
}

void GameLua::setPhysicsEnabled(bool enabled)
{
    m_physicsEnabled = enabled;
}

bool GameLua::isPhysicsEnabled()
{
    return m_physicsEnabled;
}

// Scripts switching the game off mark it inactive with the OS. Without an OS interface nothing
// happens.
void GameLua::setGameOn(bool on)
{
    if (m_app->osInterface())
        m_app->osInterface()->setGameInactive(!on);
}

void GameLua::postHighscore(lang::String, float, bool)
{
}

void GameLua::unlockAchievement(lang::String, lang::String)
{
}

// If show returns -1, the title and text go to the scripts' showSystemPopup instead; any other
// result ends here.
void GameLua::showAlertBox(lang::String title, lang::String text)
{
    lang::Ptr<pf::AlertBox> box = new pf::AlertBox;
    if (box->show(title, text, 0, nullptr) != -1)
        return;
    callScriptWith("showSystemPopup", [&](lua::LuaState* state) {
        state->pushString(title);
        state->pushString(text);
        return 2;
    });
}

void GameLua::getLeaderboardScoresForRange(lang::String, float, float)
{
}

void GameLua::logFlurryEvent(lang::String)
{
}

void GameLua::logFlurryEventWithParam(lang::String, lang::String, lang::String)
{
}

void GameLua::logFlurryEventWithParams(lang::String, lang::String)
{
}

void GameLua::printGlobals()
{
    // Lists the globals on the debug trace, which is disabled.
}

void GameLua::playVideo(lang::String file)
{
    // The platform plays no videos; a refusal needs no further action.
    m_videoPlayer->play(m_app->dataPath(file), this);
}

void GameLua::videoPlaybackFinished(int, int)
{
}

// Bound to many names in registerMethods, so those script calls return without effect.
void GameLua::doNothing()
{
}
