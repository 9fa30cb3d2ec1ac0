#ifndef GAMEAPP_H
#define GAMEAPP_H

#include <framework/App>
#include <game/LuaResources>
#include <io/FileBundle>
#include <lang/Array>
#include <lang/Ptr>
#include <lang/String>
#include <lua/LuaState>
#include <net/NFC>
#include <net/NFCListener>

class GameLua;

namespace framework
{
struct AppConfig;
}

namespace gr
{
class Context;
}

/**
 * The game's application object, created by the shell through createApp() and driven once per
 * frame. It owns the Lua interpreter, the file bundle and the native game API (GameLua), runs
 * the start-up scripts, turns two-finger pinches into zoom and key flags into the scripts' key
 * tables, and renders each frame around GameLua::update().
 *
 *   GameApp::configure(config);                    // the configureApp hook: paths, service name
 *   framework::App* app = new GameApp(context, &os); // the createApp hook
 *   app->update(context, dt);                      // every frame
 *
 * configure() must run before each construction: construction consumes the data paths it
 * set. A null context runs the game without drawing (tests, tools).
 */
class GameApp : public framework::App, public net::NFCListener
{
public:
    /** The application's service name; its last component names the writable directory. */
    static const char* const SERVICE_NAME;
    /** The error screen's title for an error after start-up. */
    static const char* const SCRIPT_ERROR_TITLE;
    /** The error screen's title for an error at start-up. */
    static const char* const START_UP_FAILED_TITLE;

    /** The work of the configureApp hook: full screen, orientation 0, the service name, and
        the data paths the next construction uses. */
    static void configure(framework::AppConfig& config);
    /** The data folder configure() chose for the next construction (before the OS interface
        maps it: --data, the demo's data). */
    static lang::String configuredDataPath();

    GameApp(gr::Context* context, framework::OSInterface* os);
    /** Saves the settings (through GameLua) and frees everything in reverse order. */
    ~GameApp() override;

    void update(gr::Context* context, float dt) override;
    void keyDown(int key) override;
    void keyUp(int key) override;
    void pointerMoved(int x, int y) override;
    void focusChanged(bool focused) override;
    /** Starts audio when active (unless the settings switch it off), stops it otherwise. */
    bool setActive(bool active) override;

    // ---- NFC link events ----

    void remoteFound() override;
    void remoteLost() override;
    /** A tag's UID ("04:A2:FF"): handed to the unlocking logic. */
    void tagDetected(const lang::String& uid) override;
    void tagLost() override;
    void transferResult(bool success) override;
    /** An identifier sent by another phone (UTF-8): handed to the unlocking logic. */
    void receiveData(const lang::Array<char>& data) override;
    /** Starts the NFC link (once); its events arrive through the operations above. */
    void startNFC();
    /** The NFC link, once the scripts switched NFC on. */
    net::NFC* nfc() const { return m_nfc; }

    // ---- state shared with the game API ----

    /** The zoom factor: changed by pinching and by the scripts' setWorldScale. */
    float zoom() const { return m_zoom; }
    /** The zoom factor last agreed with the scripts. */
    float previousZoom() const { return m_prevZoom; }
    /** Sets both zoom values (the scripts chose a world scale). */
    void setZoom(float zoom);
    bool isActive() const { return m_active; }

    GameLua* gameLua() const { return m_gameLua; }
    /** The resource registry ("res" of the scripts). */
    game::Resources& resources() const { return m_luaResources->resources(); }
    lua::LuaState* luaState() const { return m_luaState; }

private:
    float m_zoom;
    float m_prevZoom;
    bool m_active;
    lang::Ptr<io::FileBundle> m_bundle;
    lang::Ptr<lua::LuaState> m_luaState;
    // Declared before the game API, which calls into it, so that it is destroyed after it.
    lang::Ptr<game::LuaResources> m_luaResources;
    lang::Ptr<GameLua> m_gameLua;
    lang::Ptr<net::NFC> m_nfc;
    /** Whether m_nfc's detection runs; a start that failed is tried again by the next startNFC. */
    bool m_nfcDetecting = false;
    unsigned char m_keyPressed[framework::KEY_COUNT];
    unsigned char m_keyReleased[framework::KEY_COUNT];

    void openBundle();
    /** The start-up scripts, shaders, assets, language and volume; the first error becomes
        the application's failure. */
    void startGame(gr::Context* context);
    void setScriptPaths();
    void runStartUpScripts();
    void preloadShaders(gr::Context* context);
    void clearKeyTables();
    void applySavedVolume();
    void updatePinchZoom();
    void reportKeys();
    void handleVolumeKeys();
    void handleResolutionRequest(gr::Context* context);
    void renderFrame(gr::Context* context, float dt);
    void adjustVolume(float step);
    void nfcIdentifierReceived(const lang::String& id);

    // resource registry and audio (the resource script object)
    void createResources(gr::Context* context);
    void chooseLanguage();
    float masterVolume() const;
    void setMasterVolume(float volume);
    bool startAudio(bool audioOn);
    void stopAudio();
};

#endif
