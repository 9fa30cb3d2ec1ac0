/*
 * Application object that the shell creates, configures and drives each frame. configure fills
 * file-scope paths, the constructor builds the Lua state, resource registry, file bundle and
 * GameLua, and startGame runs the start-up scripts, turning the first error into the application's
 * failure. Each update copies pinch zoom and key flags into the scripts' tables, handles volume
 * keys and resolution requests, then renders a frame around GameLua::update. Key flags live in
 * members while pinch state is file-scope, and NFC events come in through the listener methods and
 * reach the scripts guarded against exceptions.
 */
#include "GameApp.h"
#include "GameLua.h"
#include <framework/AppConfig>
#include <framework/OSInterface>
#include <game/TextGroupSet>
#include <gr/Context>
#include <io/FileInputStream>
#include <io/PathName>
#include <lang/Throwable>
#include <lang/UTFConverter>
#include <lang/Warning>
#include <pf/Locale>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

// Also forms the NFC service name in startNFC, after the prefix "urn:nfc:sn:".
const char* const GameApp::SERVICE_NAME = "com.velmora.skyfowl";
const char* const GameApp::SCRIPT_ERROR_TITLE = "The game stopped on an error";
const char* const GameApp::START_UP_FAILED_TITLE = "Start-up failed";

namespace
{

// Set by configureApp, consumed by the constructor.
lang::String s_dataPath;
lang::String s_imagePath;
lang::String s_fontPath;
lang::String s_audioPath;
lang::String s_localizationPath;
lang::String s_levelPath;
lang::String s_scriptPath;
lang::String s_deviceModel;
bool s_isLiteVersion = true;

// Pinch state is file-scope rather than per object, so the constructor resets s_pinchActive and a
// new game never continues an old pinch. The start distance and start zoom are captured when two
// touches first appear.
bool s_pinchActive = false;
float s_pinchStartDistance = 0;
float s_pinchStartZoom = 1;

// Keys the scripts hear about after start-up.
const int REPORTED_KEYS[] = {framework::KEY_LBUTTON, framework::KEY_BACK, framework::KEY_MENU,
                             framework::KEY_VOLUME_UP, framework::KEY_VOLUME_DOWN};

// 2D shaders compiled at start-up so that the first frames do not stall on them.
const char* const PRELOADED_SHADERS[] = {"shaders/2d-sprite-alpha-masked", "shaders/2d-sprite",
                                         "shaders/2d-sprite-alpha", "shaders/2d-vertexcolor-alpha",
                                         "shaders/2d-vertexcolor"};

// Straight-line distance between two touches in pixels: touches at (0,0) and (30,40) give 50.
float touchDistance(const framework::TouchEvent& a, const framework::TouchEvent& b)
{
    const float dx = float(b.x) - float(a.x);
    const float dy = float(b.y) - float(a.y);
    return std::sqrt(dx * dx + dy * dy);
}

/** beginFrame() .. endFrame() of a context, also when the frame throws. */
class FrameScope
{
public:
    // The frame opens here and stays open for the whole scope. The destructor ends it even when
    // GameLua::update throws, so a throwing frame never leaves the context inside a frame.
    explicit FrameScope(gr::Context* context) : m_context(context) { m_context->beginFrame(); }
    ~FrameScope() { m_context->endFrame(); }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    lang::Ptr<gr::Context> m_context;
};

// Keys outside 0..KEY_COUNT-1 are dropped, so they never index the flag arrays out of range.
bool validKey(int key)
{
    return key >= 0 && key < framework::KEY_COUNT;
}

} // namespace

// Runs in the configureApp hook before each construction. The paths it sets last until startGame
// clears them.
void GameApp::configure(framework::AppConfig& config)
{
    config.fullscreen = true;
    config.orientation = 0;
    config.serviceName = SERVICE_NAME;
    s_dataPath = "/opt/velmora/skyfowl/data";
    s_imagePath = "images";
    s_fontPath = "fonts";
    s_audioPath = "audio";
    s_localizationPath = "localization";
    s_levelPath = "levels";
    s_scriptPath = "scripts";
    s_deviceModel = "meego";
    s_isLiteVersion = true;
}

void framework::configureApp(AppConfig& config, OSInterface&)
{
    GameApp::configure(config);
}

framework::App* framework::createApp(OSInterface& os, gr::Context* context)
{
    return new GameApp(context, &os);
}

// Order matters. The registry must exist before GameLua, which is handed its resources. The data
// path is set before the shader, resource and bundle paths are derived from it. The bundle is
// opened before any script runs, so script and data reads go through it.
GameApp::GameApp(gr::Context* context, framework::OSInterface* os)
    : App(os), m_zoom(1), m_prevZoom(1), m_active(false)
{
    std::memset(m_keyPressed, 0, sizeof(m_keyPressed));
    std::memset(m_keyReleased, 0, sizeof(m_keyReleased));
    s_pinchActive = false;
    // A game started anew says its warnings anew.
    lang::Warning::reset();

    m_luaState = new lua::LuaState();
    createResources(context);
    setDataPath(s_dataPath);
    if (context)
    {
        context->setShaderPath(dataPath("shaders/"));
        // A game need not bring the host's shaders: what its folder lacks comes from the host.
        const lang::String host = os ? os->hostDataDirectory(s_dataPath) : lang::String();
        if (!host.empty())
            context->setFallbackShaderPath(io::PathName(host, lang::String("shaders/")).toString());
    }
    m_luaResources->setPath(dataPath(""));
    openBundle();
    try
    {
        // Errors from GameLua's construction, and any error of startGame that is not a
        // lang::Throwable, reach the catch below; startGame handles Throwables itself.
        m_gameLua = new GameLua(this, &m_luaResources->resources(), m_luaState, context);
        startGame(context);
    }
    catch (...)
    {
        // No destructor runs: leave no reader pointing at the bundle freed with this object.
        if (io::FileInputStream::sm_fileBundle == m_bundle)
            io::FileInputStream::sm_fileBundle = nullptr;
        // Rethrown unchanged, so the shell sees the construction fail.
        throw;
    }
}

void GameApp::startGame(gr::Context* context)
{
    // The first error ends the start: the game is not played half made, and the shell shows
    // the error instead. The player's saved settings stay as they were.
    try
    {
        // Order: the path globals must exist before the scripts that read them. The scripts run
        // before shaders and assets. The key tables are cleared before createStartUpAssets, so any
        // key name reads false.
        setScriptPaths();
        runStartUpScripts();
        preloadShaders(context);
        clearKeyTables();
        m_gameLua->createStartUpAssets();
        if (!m_gameLua->hasScriptFunction("update"))
            m_gameLua->callScript("update"); // says which file lacks it
        chooseLanguage();
        applySavedVolume();
        if (osInterface() && osInterface()->isSoundDisabled() && m_gameLua->isTable("settings"))
            m_gameLua->getTable("settings").setBoolean("audioEnabled", false);
    }
    catch (const lang::Throwable& e)
    {
        // keepSavedFiles makes GameLua's destructor skip calculatePlaytime and saveSettings. fail
        // makes every later update and NFC event return at once.
        m_gameLua->keepSavedFiles();
        fail(START_UP_FAILED_TITLE, e.getMessage());
    }
    // The paths were for start-up only.
    s_dataPath = s_imagePath = s_fontPath = s_audioPath = "";
    s_localizationPath = s_levelPath = s_scriptPath = s_deviceModel = "";
}

// After a construction's startGame this returns an empty string until configure runs again.
lang::String GameApp::configuredDataPath()
{
    return s_dataPath;
}

// Release order: NFC first, then GameLua, whose destructor runs calculatePlaytime and saves
// settings while the registry and Lua state still exist, then the registry and the state. The
// global bundle pointer is cleared only while it still points at this object's bundle.
GameApp::~GameApp()
{
    s_dataPath = "";
    // No NFC event may reach the game once it is going.
    m_nfc = nullptr;
    // The game API first: its last script calls may still use "res".
    m_gameLua = nullptr;
    m_luaResources = nullptr;
    m_luaState = nullptr;
    // Readers must not use the bundle once it is gone.
    if (m_bundle && io::FileInputStream::sm_fileBundle == m_bundle)
        io::FileInputStream::sm_fileBundle = nullptr;
    m_bundle = nullptr;
}

// If load throws, m_bundle keeps the unloaded bundle but the global pointer is not set.
// FileInputStream and dataFileExists then read plain files.
void GameApp::openBundle()
{
    try
    {
        m_bundle = new io::FileBundle;
        m_bundle->load(dataPath("bundleIndex.idx"), dataPath(""));
        io::FileInputStream::sm_fileBundle = m_bundle;
    }
    catch (const lang::Throwable&)
    {
        // No bundle: the data files are read directly.
    }
}

void GameApp::setScriptPaths()
{
    GameLua& game = *m_gameLua;
    game.setString("imagePath", s_imagePath);
    game.setString("fontPath", s_fontPath);
    game.setString("audioPath", s_audioPath);
    game.setString("localizationPath", s_localizationPath);
    game.setString("levelPath", s_levelPath);
    game.setString("scriptPath", s_scriptPath);
    game.setString("deviceModel", s_deviceModel);
    game.setBoolean("isLiteVersion", s_isLiteVersion);
    game.setBoolean("isBetaVersion", false);
}

// With s_scriptPath "scripts" and both starLimits and loadlist absent, one warning lists
// "scripts/starLimits.lua, scripts/loadlist.lua".
void GameApp::runStartUpScripts()
{
    // The optional ones a game lacks are told in one line.
    static const char* const OPTIONAL[][2] = {
        {"/starLimits.lua", "starTable"}, {"/particles.lua", "particleTable"}, {"/loadlist.lua", ""}};
    lang::String missing;
    for (const auto& script : OPTIONAL)
    {
        if (m_gameLua->dataFileExists(s_scriptPath + script[0]))
            continue;
        missing += (missing.empty() ? "" : ", ") + s_scriptPath + script[0];
    }
    if (!missing.empty())
        lang::Warning::once("optional scripts", missing,
                            lang::Format("not found, the game runs without: {0}", missing));
    // Passing false stops loadLuaFile from warning again for each file. The empty table name of
    // loadlist runs that file in the game's globals; the other two fill starTable and
    // particleTable.
    for (const auto& script : OPTIONAL)
        m_gameLua->loadLuaFile(s_scriptPath + script[0], script[1], false);
    // Unlike the optional files, a missing gamelogic.lua makes runLuaFile throw, which ends the
    // start.
    m_gameLua->runLuaFile(s_scriptPath + "/gamelogic.lua");
}

void GameApp::preloadShaders(gr::Context* context)
{
    // Only the GLES2 renderer gets shaders compiled early. A null context or any other renderer
    // skips the step.
    if (!context || context->rendererType() != gr::Context::RENDERER_GLES2)
        return;
    for (const char* shader : PRELOADED_SHADERS)
        context->createShader(dataPath(shader), 0);
}

// Every key from 0 to KEY_COUNT-1 is set false in all three tables, so scripts can test any key
// name, not just the five reported each frame.
void GameApp::clearKeyTables()
{
    std::memset(m_keyPressed, 0, sizeof(m_keyPressed));
    std::memset(m_keyReleased, 0, sizeof(m_keyReleased));
    for (int key = 0; key < framework::KEY_COUNT; ++key)
    {
        const char* name = keyName(key);
        m_gameLua->keyPressedTable().setBoolean(name, false);
        m_gameLua->keyReleasedTable().setBoolean(name, false);
        m_gameLua->keyHoldTable().setBoolean(name, false);
    }
}

// A numeric settings.volume wins; otherwise the volume is 1.0.
void GameApp::applySavedVolume()
{
    float volume = 1.0f;
    if (m_gameLua->isTable("settings"))
    {
        const lua::LuaTable settings = m_gameLua->getTable("settings");
        if (settings.isNumber("volume"))
            volume = settings.getNumber("volume");
    }
    setMasterVolume(volume);
}

// Once failed, no input is reported and no frame is drawn. Zoom and key tables are updated before
// renderFrame, so the scripts' update sees this frame's input.
void GameApp::update(gr::Context* context, float dt)
{
    if (failed())
        return; // the shell shows the error instead
    updatePinchZoom();
    reportKeys();
    handleVolumeKeys();
    handleResolutionRequest(context);
    renderFrame(context, dt);
}

// Example: a pinch that starts 100 px apart at zoom 1.0 and widens to 150 px sets zoom 1.5. Any
// touch count other than two ends the pinch, and the next two-finger touch starts again from the
// current zoom.
void GameApp::updatePinchZoom()
{
    const lang::Array<framework::TouchEvent>& points = touches();
    if (points.size() != 2)
    {
        s_pinchActive = false;
        return;
    }
    if (!s_pinchActive)
    {
        s_pinchActive = true;
        s_pinchStartDistance = touchDistance(points[0], points[1]);
        s_pinchStartZoom = m_zoom;
    }
    // Fingers that started on one pixel give no scale: the zoom stays for that pinch.
    if (s_pinchStartDistance > FLT_MIN && s_pinchStartDistance < FLT_MAX)
        m_zoom = touchDistance(points[0], points[1]) / s_pinchStartDistance * s_pinchStartZoom;
}

// Only the five REPORTED_KEYS are copied into the tables and have their flags cleared, so a press
// reads true for one frame. Flags of the other keys stay set.
void GameApp::reportKeys()
{
    for (int key : REPORTED_KEYS)
    {
        const char* name = keyName(key);
        m_gameLua->keyPressedTable().setBoolean(name, m_keyPressed[key] != 0);
        m_gameLua->keyReleasedTable().setBoolean(name, m_keyReleased[key] != 0);
        m_gameLua->keyHoldTable().setBoolean(name, isKeyDown(key));
        m_keyPressed[key] = 0;
        m_keyReleased[key] = 0;
    }
}

// Reads the pressed table that reportKeys filled this frame. Each frame with a key pressed moves
// the volume by one 0.1 step.
void GameApp::handleVolumeKeys()
{
    const lua::LuaTable& pressed = m_gameLua->keyPressedTable();
    if (pressed.getBoolean("VOLUME_UP") || pressed.getBoolean("ADD"))
        adjustVolume(0.1f);
    if (pressed.getBoolean("VOLUME_DOWN") || pressed.getBoolean("SUBTRACT"))
        adjustVolume(-0.1f);
}

// Clamped to 0..1: at 0.95 a step up gives 1.05, which is stored as 1.0. The value is also written
// to settings.volume, so it is saved with the settings.
void GameApp::adjustVolume(float step)
{
    float volume = masterVolume() + step;
    if (volume < 0)
        volume = 0;
    if (volume > 1)
        volume = 1;
    setMasterVolume(volume);
    m_gameLua->getTable("settings").setNumber("volume", volume);
}

// Acts only for the one device-model string it tests, and only while the scripts hold
// changeResolution true. "FULL" asks for the display size; any other value asks for half, e.g.
// 960x640 gives 480x320. The flag is reset even without a context, so each request runs once.
void GameApp::handleResolutionRequest(gr::Context* context)
{
    GameLua& game = *m_gameLua;
    if (!game.isString("deviceModel") || game.getString("deviceModel") != "iphone4")
        return;
    if (!game.isBoolean("changeResolution") || !game.getBoolean("changeResolution"))
        return;
    if (context)
    {
        if (game.isString("wantedResolution") && game.getString("wantedResolution") == "FULL")
            osInterface()->setResolution(context->displayWidth(), context->displayHeight());
        else
            osInterface()->setResolution(context->displayWidth() / 2, context->displayHeight() / 2);
    }
    game.setBoolean("changeResolution", false);
}

// Without a context the scripts still update, but nothing is drawn. present and resetStatistics
// run only when update returned normally; a throw leaves after FrameScope has ended the frame.
void GameApp::renderFrame(gr::Context* context, float dt)
{
    if (!context)
    {
        m_gameLua->update(dt);
        return;
    }
    {
        FrameScope frame(context);
        context->clear(uint32_t(m_gameLua->backgroundColor()), true, true, true);
        m_gameLua->update(dt);
    }
    context->present();
    context->resetStatistics();
}

// Flags are latched here and cleared in reportKeys, so a press and a release within one frame both
// reach the scripts.
void GameApp::keyDown(int key)
{
    if (validKey(key))
        m_keyPressed[key] = 1;
}

void GameApp::keyUp(int key)
{
    if (validKey(key))
        m_keyReleased[key] = 1;
}

// Pointer moves that come before GameLua exists are dropped.
void GameApp::pointerMoved(int x, int y)
{
    if (!m_gameLua)
        return;
    m_gameLua->cursorTable().setNumber("x", float(x));
    m_gameLua->cursorTable().setNumber("y", float(y));
}

void GameApp::focusChanged(bool focused)
{
    App::focusChanged(focused);
    if (m_gameLua)
        m_gameLua->notifyFocus(focused);
}

// audioEnabled counts as true when the settings table or the field is missing. Activating returns
// startAudio's result; deactivating always returns true.
bool GameApp::setActive(bool active)
{
    m_active = active;
    bool audioOn = true;
    if (m_gameLua && m_gameLua->isTable("settings"))
    {
        const lua::LuaTable settings = m_gameLua->getTable("settings");
        if (settings.isBoolean("audioEnabled"))
            audioOn = settings.getBoolean("audioEnabled");
    }
    if (active)
        return startAudio(audioOn);
    stopAudio();
    return true;
}

void GameApp::setZoom(float zoom)
{
    m_zoom = zoom;
    m_prevZoom = zoom;
}

// ---- NFC link events ----

void GameApp::remoteFound()
{
}

void GameApp::remoteLost()
{
}

// The UID takes the same path as data that receiveData decodes.
void GameApp::tagDetected(const lang::String& uid)
{
    nfcIdentifierReceived(lang::String(uid));
}

void GameApp::tagLost()
{
}

void GameApp::transferResult(bool)
{
}

// The bytes are decoded as UTF-8 into a String.
void GameApp::receiveData(const lang::Array<char>& data)
{
    lang::UTFConverter utf8(lang::UTFConverter::UTF8);
    nfcIdentifierReceived(lang::String(data.begin(), data.size(), utf8));
}

// Events are dropped before GameLua exists, after a quit request and after a failure, so a stopped
// game's scripts get no more calls.
void GameApp::nfcIdentifierReceived(const lang::String& id)
{
    if (!m_gameLua || quitRequested())
        return;
    if (failed())
        return;
    // NFC events come straight from the event loop, which an exception must not unwind: an
    // error of the scripts ends the game as one in a frame does.
    try
    {
        m_gameLua->nfcIdentifierReceived(id);
    }
    catch (const lang::Throwable& e)
    {
        fail(SCRIPT_ERROR_TITLE, e.getMessage());
    }
    catch (const std::exception& e)
    {
        fail(SCRIPT_ERROR_TITLE, lang::String(e.what()));
    }
}

// Returns at once while detection runs. The NFC object and its listener are made on the first call
// and reused afterwards.
void GameApp::startNFC()
{
    if (m_nfcDetecting)
        return;
    if (!m_nfc)
    {
        m_nfc = new net::NFC();
        m_nfc->setListener(this);
        m_nfc->setServiceName(lang::String("urn:nfc:sn:") + SERVICE_NAME);
    }
    // A start that failed (the folder was not usable, the address was taken) is tried again
    // when the scripts switch NFC on again.
    m_nfcDetecting = m_nfc->startTargetDetection();
}

// ---- resource registry and audio ----

void GameApp::createResources(gr::Context* context)
{
    m_luaResources = new game::LuaResources(m_luaState, context);
}

// The first preferred language found among the available ones wins: with preferences fi_FI then
// en_EN and texts in en_EN and fi_FI, the result is fi_FI. If none matches, en_EN is used when it
// is available or the list is empty; otherwise the first available language, e.g. de_DE from
// de_DE, fr_FR.
void GameApp::chooseLanguage()
{
    game::Resources& res = resources();
    lang::Array<lang::String> available;
    if (game::TextGroupSet* texts = res.getTextGroupSet("TEXTS_BASIC"))
        available = texts->getLanguages();
    else if (res.textGroupSetCount() > 0) // texts, but none the host can choose the language from
        lang::Warning::once("text set", "TEXTS_BASIC",
                            "no text set TEXTS_BASIC (a file TEXTS_BASIC.texts that createStartUpAssets loads with "
                            "res.createTextGroupSet): the language is en_EN");
    lang::String chosen;
    for (const lang::String& preferred : pf::Locale().preferredLanguages())
    {
        for (const lang::String& language : available)
        {
            if (chosen.empty() && language == preferred)
                chosen = preferred;
        }
    }
    if (chosen.empty())
    {
        chosen = "en_EN";
        // Texts without English would fail the start: their first language stands in.
        bool hasEnglish = available.size() == 0;
        for (const lang::String& language : available)
            hasEnglish = hasEnglish || language == chosen;
        if (!hasEnglish)
            chosen = available[0];
    }
    res.loadLocale("TEXTS_BASIC", chosen);
    res.useLocale(chosen);
}

float GameApp::masterVolume() const
{
    return resources().getMasterVolume();
}

void GameApp::setMasterVolume(float volume)
{
    resources().setMasterVolume(volume);
}

// Output starts only when audio is on and an output exists; input starts whenever one exists.
// Returns the output's result, or true when output was not started.
bool GameApp::startAudio(bool audioOn)
{
    game::Resources& res = resources();
    bool started = true;
    if (audioOn && res.getAudioOutput())
        started = res.startAudioOutput();
    if (res.getAudioInput())
        res.startAudioInput();
    return started;
}

void GameApp::stopAudio()
{
    resources().stopAudioInput();
    resources().stopAudioOutput();
}
