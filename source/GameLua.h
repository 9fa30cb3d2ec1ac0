#ifndef GAMELUA_H
#define GAMELUA_H

#include <box2d/box2d.h>
#include <game/SpriteSheet>
#include <io/ByteArrayInputStream>
#include <lang/Array>
#include <lang/HashTable>
#include <lang/Mutex>
#include <lang/Ptr>
#include <lang/String>
#include <lua/LuaObject>
#include <math/float2>
#include <pf/VideoPlayer>

#include "LevelDownloader.h"

#include <cstdint>
#include <exception>
#include <memory>

class GameApp;
class MaskedImage;
class Particles;

namespace game
{
class Resources;
class Sprite;
} // namespace game

namespace gr
{
class Context;
class Image;
} // namespace gr

/**
 * The native game API: one Lua object whose table is the game scripts' global environment.
 * It carries every native method the scripts call and every value the native side publishes
 * to them ("objects", "keyPressed", "settings", ...), owns the physics world with one record
 * per physics object, and runs the per-frame update: fixed 1/30 s physics steps, interpolation
 * of the drawn state between the last two steps, publishing into "objects", rolling sounds and
 * the scripts' "update".
 *
 *   lang::Ptr<GameLua> game = new GameLua(app, resources, state, context);
 *   game->runLuaFile("scripts/gamelogic.lua");
 *   game->update(dt);   // once per frame, between clear and present
 *
 * The methods are grouped by subject over several files: GameLua.cpp (construction, the
 * method table, script calls, start-up scripts, settings), GameLuaFrame.cpp (the per-frame
 * update), GameLuaPhysics.cpp (bodies and the contact filter), GameLuaCollisions.cpp
 * (collision damage), GameLuaJoints.cpp (joints), GameLuaLevels.cpp (level files),
 * GameLuaDrawing.cpp (themes and drawing), GameLuaServices.cpp (audio, NFC, platform).
 * The object must be destroyed before its Lua state.
 */
class GameLua : public lua::LuaObject, public b2ContactListener, public b2ContactFilter, public pf::VideoPlayerObserver
{
public:
    /** One fixed-step state of a body. */
    struct Snapshot
    {
        float x = 0;
        float y = 0;
        float angle = 0;
    };

    /** Rolling classes of objects (setMaterial): which rolling sound a circle drives. */
    enum RollingClass
    {
        ROLL_NONE = 0,
        ROLL_WOOD = 1,
        ROLL_ROCK = 2,
        ROLL_LIGHT = 3,
        ROLL_SNOWBALL = 7
    };

    /** One physics object: its body, its Lua table objects.world[name] and its drawn state. */
    struct RenderObjectData
    {
        /** The last two fixed-step states; m_stateIndex names the newer. */
        Snapshot snapshots[2];
        int rollingClass = ROLL_NONE;
        /** objects.world[name]. */
        lua::LuaTable table;
        /** Velocity to give the body after the next step (velocityPending). */
        math::float2 pendingVelocity;
        lang::String name;
        lang::String spriteName;
        b2Body* body = nullptr;
        game::Sprite* sprite = nullptr;
        gr::Image* texture = nullptr;
        /** The sheets of sprite and texture, held so that releasing them under the object leaves
            neither dangling. */
        lang::Ptr<game::SpriteSheet> spriteSheet;
        lang::Ptr<game::SpriteSheet> textureSheet;
        /** Circles: the radius; boxes and polygons: -1. */
        float radius = -1.f;
        /** Drawn position and angle (interpolated between the snapshots). */
        float x = 0;
        float y = 0;
        float angle = 0;
        float zOrder = 0;
        bool velocityPending = false;
        /** The body was awake in the previous published frame. */
        bool wasAwake = false;
        bool collidable = true;
        /** Projectile: continuous collision; publishes velocity and angle every frame. */
        bool bullet = false;
        /** Circles: drive the rolling sounds. */
        bool rolls = false;
        bool onTop = false;
        bool special = false;
    };

    /** One joint between two objects, mirrored as objects.joints[name]. */
    struct jointData
    {
        lang::String name;
        lang::String end1;
        lang::String end2;
        /** Owned by the world; null when no Box2D joint was made. */
        b2Joint* joint = nullptr;
        /** 2: the table keeps the local anchor coordinates it was given. */
        int coordType = 0;
        /** Distance joints: the spring (Hz, ratio) the joint's stiffness and damping come from. */
        float frequency = 4.0f;
        float dampingRatio = 0.5f;
    };

    /** A decoration sprite placed on a theme layer. */
    struct ThemeSpriteData
    {
        game::Sprite* sprite = nullptr;
        /** Held so that releasing the sheet under the theme leaves sprite valid. */
        lang::Ptr<game::SpriteSheet> sheet;
        float x = 0;
        float y = 0;
        float scaleX = 1;
        float scaleY = 1;
        float angle = 0;
        lang::String name;
    };

    /** One parallax layer of a theme. */
    struct ThemeLayerData
    {
        lang::String layerName;
        lang::String spriteName;
        int spriteHeight = 0;
        int spriteWidth = 0;
        int spritePivotX = 0;
        int spritePivotY = 0;
        float parallax = 1;
        float scale = 1;
        float scrollOffset = 0;
        bool tiled = true;
        float position = 4;
        lang::Array<ThemeSpriteData> themeSprites;
    };

    /** The loudest rolling speed of one frame, by sound (0 ... 1). */
    struct RollingVolumes
    {
        float wood = 0;
        float rock = 0;
        float light = 0;
        float snowball = 0;
    };

    /** Length of one physics step in seconds. */
    static const float PHYSICS_STEP;
    /** The main script, relative to the data folder. */
    static const char* const MAIN_SCRIPT;

    /**
     * Creates the API on state for app: registers the method table, publishes the initial
     * values, creates the physics world, reads "highscores.lua" and "settings.lua" from the
     * application data directory, creates the particle system and the video player.
     * resources and context may be null (no resources loaded, nothing drawn).
     */
    GameLua(GameApp* app, game::Resources* resources, lua::LuaState* state, gr::Context* context);
    /** Calls the scripts' "calculatePlaytime", saves "settings.lua" and frees everything.
        Errors on the way are printed, never thrown: the settings are saved whatever the
        scripts did. */
    ~GameLua() override;

    GameLua(const GameLua&) = delete;
    GameLua& operator=(const GameLua&) = delete;

    // The reference count of lang::Ptr, not the table reference of the Lua table base.
    using lang::Object::addReference;
    using lang::Object::release;

    // ---- operations of the application ----

    /**
     * Runs the data file path (relative to the data folder, and the chunk's name) with a new
     * table as environment stored under tableName, or, with an empty tableName, with this
     * table as environment. The file is optional: without it the table is empty and one
     * warning says so (unless the caller tells it). A script error comes out as
     * lua::LuaException.
     */
    void loadLuaFile(const lang::String& path, const lang::String& tableName, bool warnIfMissing = true);
    /** Runs the main script (path relative to the data folder) with this table as
        environment, then its "updateValues"; marks the scripts loaded. Throws when the file
        is missing or a script fails. */
    void runLuaFile(const lang::String& path);
    /** Whether the data file path (relative to the data folder) exists, packed or loose. */
    bool dataFileExists(const lang::String& path) const;
    /** The scripts' "createStartUpAssets", then the audio tracks' voice limits. */
    void createStartUpAssets();
    /** "gameResumed" (focused) or "gamePaused", once the scripts are loaded. */
    void notifyFocus(bool focused);
    /** One frame: physics, publishing, rolling sounds, the scripts' "update", particles. */
    void update(float dt);
    /** An identifier read over NFC: records it once in settings.NFC and tells the scripts
        ("checkNFCStatus", "unlockNFCLevels"). */
    void nfcIdentifierReceived(const lang::String& id);

    bool scriptsLoaded() const { return m_scriptsLoaded; }
    /** Whether the scripts define the function name. */
    bool hasScriptFunction(const char* name);
    /** The game did not start: at the end neither "calculatePlaytime" runs nor are the
        settings saved, so a half-started script cannot overwrite the player's files. */
    void keepSavedFiles() { m_keepSavedFiles = true; }
    /** The background clear colour (setBGColor). */
    int32_t backgroundColor() const { return m_bgColor; }
    bool physicsEnabled() const { return m_physicsEnabled; }
    /** The view: its top-left offset (setTopLeft) and the world scale (setWorldScale). */
    float topLeftX() const { return m_topLeftX; }
    float topLeftY() const { return m_topLeftY; }
    float worldScale() const { return m_worldScale; }
    Particles* particles() const { return m_particles.get(); }
    MaskedImage* maskedImage() const { return m_maskedImage; }
    const lang::Array<ThemeLayerData>& backgroundLayers() const { return m_backgroundLayers; }
    const lang::Array<ThemeLayerData>& foregroundLayers() const { return m_foregroundLayers; }
    /** The key tables (by key name) and the cursor table of the scripts. */
    lua::LuaTable& keyPressedTable() { return m_keyPressed; }
    lua::LuaTable& keyReleasedTable() { return m_keyReleased; }
    lua::LuaTable& keyHoldTable() { return m_keyHold; }
    lua::LuaTable& cursorTable() { return m_cursor; }

    /** Calls the script function name (a field of this table) with no arguments. */
    void callScript(const char* name);

    // ---- physics objects (shared with the physics code and tests) ----

    b2World* world() const { return m_world.get(); }
    /**
     * Files a record for a body the caller created in world(): the record takes name, sprite
     * name and body, both snapshots and the drawn state start at the body's position with
     * angle 0, and its table is the existing table objects.world[name] (which must be a
     * table). A record of the same name is replaced (its body stays in the world). Returns
     * the record, owned by this object.
     */
    RenderObjectData* addRenderObject(const lang::String& name, const lang::String& spriteName, b2Body* body);
    /** The record of name, or null. */
    RenderObjectData* getRenderObject(const lang::String& name) const;
    /** The body of name; a missing name throws lua::LuaException "Body not found!". */
    b2Body* getBody(const lang::String& name) const;
    /** The name of the object of body (empty when no record holds it). */
    lang::String getBodyName(const b2Body* body) const;
    /** The joint records, in creation order. */
    lang::Array<jointData>& joints() { return m_joints; }
    int renderObjectCount() const { return m_renderObjects.size(); }
    /** The rolling volumes of the last frame (what the rolling sounds were given). */
    const RollingVolumes& rollingVolumes() const { return m_rollingVolumes; }

    // ---- script methods, in the order of the method table ----

    void requestExit();
    int print(lua::LuaState* state);
    void setBGColor(float r, float g, float b);
    void createBox(lang::String name, lang::String sprite, float x, float y, float width, float height, float density,
                   float friction, float restitution, bool collidable, bool bullet, float zOrder);
    void createCircle(lang::String name, lang::String sprite, float x, float y, float radius, float density,
                      float friction, float restitution, bool bullet, float zOrder);
    void createPolygon(lang::String name, lang::String sprite, float x, float y, float width, float height,
                       float density, float friction, float restitution, bool collidable, bool bullet, float zOrder);
    int createJoint(lua::LuaState* state);
    int setJointParameters(lua::LuaState* state);
    void checkJointLimits(lang::String name);
    void destroyJoint(lang::String name);
    void createThemeSprite(lang::String name, lang::String sprite, float x, float y, float scaleX, float scaleY,
                           float angle, float layer);
    void removeThemeSprite(lang::String name, float layer);
    void modifyThemeSprite(lang::String name, float x, float y, float scaleX, float scaleY, float angle, float layer);
    void clearVertices();
    void addVertex(float x, float y);
    void applyImpulse(lang::String name, float impulseX, float impulseY, float pointX, float pointY);
    void applyForce(lang::String name, float forceX, float forceY, float pointX, float pointY);
    void setPosition(lang::String name, float x, float y);
    void setRotation(lang::String name, float angle);
    void setVelocity(lang::String name, float vx, float vy);
    void setAngularVelocity(lang::String name, float velocity);
    void setPhysicsSimulationScale(float scale);
    void setPhysicsEnabled(bool enabled);
    bool isPhysicsEnabled();
    void setTopLeft(float x, float y);
    void removeObject(lang::String name);
    void setEditing(bool editing);
    void setWorldScale(float scale);
    void drawRect(float r, float g, float b, float a, float x0, float y0, float x1, float y1, bool keepState);
    void drawTexturedRect(lang::String sprite, float x0, float y0, float x1, float y1, bool flag);
    int setRenderState(lua::LuaState* state);
    void loadLevel(lang::String unused);
    void loadLevelFile(lang::String levelName, lang::String date);
    int getLoadStatus(lua::LuaState* state);
    void saveLevel(lang::String levelName);
    void saveLuaFile(lang::String fileName, lang::String globalName, bool toAppData);
    void createDirectory(lang::String path);
    bool checkDirectory(lang::String path);
    void drawGameNative();
    void drawBackgroundNative();
    void drawLayer(float index);
    void drawParticlesNative();
    void clearParticlesNative();
    void setSprite(lang::String name, lang::String sprite);
    void setMaterial(lang::String name, lang::String material);
    void setTexture(lang::String name, lang::String sheet);
    void setTheme(lang::String theme);
    void setSleeping(lang::String name, bool sleeping);
    void drawLine2D(float x0, float y0, float x1, float y1, float width, float r, float g, float b, float a);
    void drawForegroundNative();
    void setObjectParameter(lang::String name, float parameter, float value);
    void clipText(lang::String setKey, lang::String textId, float maxWidth);
    void startNewTrajectory();
    void addToTrajectory(float list, float x, float y);
    void addPuffToTrajectory(float list, float x, float y);
    void setLevelLimits(float left, float ignored, float right);
    void setGameOn(bool on);
    bool checkForLuaFile(lang::String fileName);
    void postHighscore(lang::String board, float score, bool flag);
    void unlockAchievement(lang::String id, lang::String text);
    void showAlertBox(lang::String title, lang::String text);
    void getLeaderboardScoresForRange(lang::String board, float first, float count);
    void drawSome(lang::String what);
    void toggleNFC(bool on);
    void logFlurryEvent(lang::String event);
    void logFlurryEventWithParam(lang::String event, lang::String key, lang::String value);
    void logFlurryEventWithParams(lang::String event, lang::String params);
    float getAngle(lang::String name);
    int getWorldPoint(lua::LuaState* state);
    int getLocalPoint(lua::LuaState* state);
    void printGlobals();
    void playVideo(lang::String file);
    void setMaxTranslation(float distance);
    /**
     * The address loadLevelFile asks for a level of date when neither the data directory nor
     * the download cache has it: "levelURLbase" + "date=" + date + "&version=1.1.1", and
     * "&uid=" + settings.uid when that is a non-empty string; date and uid are escaped for
     * a URL query. Throws lang::Exception when "levelURLbase" is not a string without
     * spaces or control characters.
     */
    lang::String levelRequestUrl(const lang::String& date);
    /** For tests only: shorter network limits for the downloads started from now on. */
    void setDownloadLimitsForTest(const net::HttpFileInputStream::Limits& limits)
    {
        m_downloader.setLimitsForTest(limits);
    }
    /** The methods that do nothing on this platform (game centre, adverts, task switcher). */
    void doNothing();

    // ---- physics callbacks ----

    void videoPlaybackFinished(int reason, int value) override;
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override;
    /** No ray casts are made: never collides. */
    bool RayCollide(void* userData, b2Fixture* fixture);

private:
    friend class LevelDownloadWork; // writes the level data and the download status

    typedef lang::Hashtable<lang::String, RenderObjectData*, lang::Hash<lang::String>> RenderObjectTable;
    typedef lang::HashtableIterator<lang::String, RenderObjectData*, lang::Hash<lang::String>> RenderObjectIterator;

    io::ByteArrayInputStream m_levelData;
    lang::String m_downloadUrl;
    lang::String m_downloadToday;
    lang::String m_downloadErrorMsg;
    lang::String m_downloadUid;
    int m_downloadStatus = 0;
    int m_downloadError = 0;
    int m_downloadTimeToNext = -1;
    gr::Context* m_context;
    GameApp* m_app;
    game::Resources* m_resources;
    io::ByteArrayInputStream m_downloadData;
    std::unique_ptr<Particles> m_particles;
    lua::LuaTable m_keyPressed;
    lua::LuaTable m_keyReleased;
    lua::LuaTable m_keyHold;
    lua::LuaTable m_cursor;
    int32_t m_bgColor = -1;
    int m_stateIndex = 0;
    float m_skyColor[3] = {0, 0, 0};
    float m_groundColor[3] = {0, 0, 0};
    lang::Array<ThemeLayerData> m_backgroundLayers;
    lang::Array<ThemeLayerData> m_foregroundLayers;
    lang::Array<math::float2> m_vertices;
    int m_rockRollChannel = -1;
    int m_woodRollChannel = -1;
    int m_lightRollChannel = -1;
    int m_snowballRollChannel = -1;
    // Seconds until the audio output may be opened again after the server failed to open.
    float m_audioRetryWait = 0;
    /** The output's failed openings in a row when keepAudioAlive last looked. */
    int m_audioFailuresSeen = 0;
    std::unique_ptr<b2World> m_world;
    RenderObjectTable m_renderObjects;
    lang::Array<jointData> m_joints;
    lua::LuaTable m_objectsTable;
    lua::LuaTable m_clippedText;
    float m_simulationScale = 1;
    bool m_physicsEnabled = false;
    bool m_loading = false;
    bool m_editing = false;
    bool m_scriptsLoaded = false;
    bool m_keepSavedFiles = false;
    float m_topLeftX = 0;
    float m_topLeftY = 0;
    float m_physicsTime = 0;
    /** applyForce was called since the forces were last cleared (a step clears them too). */
    bool m_forcesApplied = false;
    float m_worldScale = 1;
    lang::Array<math::float2> m_trajectories[6];
    lang::Array<math::float2> m_trajectoryPuffs[6];
    int m_currentTrajectory = 0;
    lang::Ptr<MaskedImage> m_maskedImage;
    // No limits until the scripts set them: nothing counts as off the level before that.
    int m_levelLeft;
    int m_levelRight;
    lang::Array<uint8_t> m_keyMaterialA;
    lang::Array<uint8_t> m_keyMaterialB;
    lang::Ptr<pf::VideoPlayer> m_videoPlayer;
    /** Guards the level data, its name and the download status fields: a download worker
        writes them while the scripts poll. */
    lang::Mutex m_levelMutex;
    /** The level the level data belongs to, for messages. */
    lang::String m_levelName;
    RollingVolumes m_rollingVolumes;
    /** Sprite names already reported missing (reported once each). */
    /** An error of the collision handling, held until the step is over: an exception must not
        unwind through the physics library, which would stay locked. */
    std::exception_ptr m_contactError;
    /** Last member: it goes first, cutting running downloads off before anything they
        write to is freed. */
    LevelDownloader m_downloader{this};

    void registerMethods();
    void fillKeyMaterial();
    void loadSavedTables();
    void reachStandardLibrary();
    /** The package loader of require(name): scripts/name.lua of the game's data. */
    int findScriptModule(lua::LuaState* state);
    void saveSettings();
    void deleteRenderObjects();

    // levels (GameLuaLevels.cpp)
    void setLevelData(const lang::String& levelName, const void* text, int size, int status);
    bool readLevelSource(const lang::String& levelName, const lang::String& path, bool cached);
    static lang::String levelChunkName(const lang::String& levelName, bool cached);
    void startLevelDownload(const lang::String& url, const lang::String& date);
    void clearWorld();

    /** Calls the script function name with the arguments that push pushes (it returns
        their number). A function the scripts do not define is left out, but "update". */
    template <class Push>
    void callScriptWith(const char* name, Push push)
    {
        lua::LuaState* state = getLuaState();
        lua::LuaStackRestore restore(state->lua());
        this->push(name);
        if (state->isNil(-1))
        {
            missingScriptFunction(name);
            return;
        }
        const int count = push(state);
        state->call(count, 0);
    }
    /** Throws for a missing function the host cannot do without ("update"). */
    void missingScriptFunction(const char* name);
    /** Runs the data file path with the environment, named after the file. */
    void runScriptFile(const lang::String& path, lua::LuaTable* environment);

    // bodies, collisions and joints (GameLuaPhysics.cpp, GameLuaCollisions.cpp, GameLuaJoints.cpp)
    struct BodySpec;
    RenderObjectData* createObject(const lang::String& name, const lang::String& spriteName, const BodySpec& wanted,
                                   const b2Shape& shape);
    /** The record of name; a missing name raises a Lua error naming method and name. */
    RenderObjectData& objectNamed(const char* method, const lang::String& name) const;
    /** Raises a Lua error naming method while the world steps (bodies cannot change then). */
    void checkUnlocked(const char* method) const;
    /** One physics step; an error of the collision handling comes out after it. */
    void stepWorld();
    void handleContact(b2Contact* contact);
    void blockCollision(RenderObjectData& a, RenderObjectData& b, lua::LuaTable& tableA, lua::LuaTable& tableB);
    void projectileHit(b2Contact* contact, RenderObjectData& projectile, RenderObjectData& other,
                       lua::LuaTable& projectileTable, lua::LuaTable& otherTable, const lua::LuaTable& blockTable);
    void projectileCollision(RenderObjectData& a, RenderObjectData& b);
    /** Drops the joint records (and tables) whose first or second end is name. */
    void dropJointsOf(const lang::String& name);

    // per-frame parts (GameLuaFrame.cpp)
    void publishTouches();
    void stepPhysics(float dt);
    /** After a step: the pending velocities, and the snapshot when snapshot is true. */
    void afterStep(bool snapshot);
    /** Interpolates the drawing state of the awake objects and publishes it. */
    void publishObjects(RollingVolumes& volumes);
    void publishJoints();
    void playRollingSounds(const RollingVolumes& volumes);

    // themes and drawing (GameLuaDrawing.cpp)
    /** Says once, on the debug trace, that a sprite named for what is not loaded. */
    void traceMissingSprite(const char* what, const lang::String& name);
    void readThemeLayers(const lua::LuaTable& theme, const lang::String& themeName, bool foreground,
                         lang::Array<ThemeLayerData>& layers);
    /** The layer of a script's layer index (background layers first); a Lua error for none. */
    ThemeLayerData& themeLayer(const char* method, float index);
    /** The tiles of a layer across the view; fraction: the tiles keep the sub-pixel scroll. */
    void drawLayerTiles(const ThemeLayerData& layer, float parallax, bool foreground, bool fraction);
    void drawThemeSprites(const ThemeLayerData& layer, float parallax);
    /** The ground colour below foreground layer 0's sprite. */
    void drawGround();
    /** An object's sprite, turned about its pivot at the object's position. */
    void drawObject(const RenderObjectData& object);

    // audio and resources (GameLuaServices.cpp)
    void keepAudioAlive(float dt);
    void setTrackLimits();
    void playRollingSound(const lang::String& clip, int* channel, float volume);
};

#endif
