// Audio, NFC and platform services of the game API.
//
// Without an audio output the game runs silently: nothing to keep alive, no track to limit and no
// rolling sound to play.
#include "GameApp.h"
#include "GameLua.h"
#include <audio/AudioOutput>
#include <game/Resources>

namespace
{

// Longer texts are neither a tag UID (ten bytes at most: 29 characters) nor a device identifier.
const int MAX_NFC_IDENTIFIER_LENGTH = 64;

/** Whatever a tag or another device sends: only a short text without control bytes is an
    identifier the settings keep. */
bool isNfcIdentifier(const lang::String& id)
{
    if (id.empty() || id.length() > MAX_NFC_IDENTIFIER_LENGTH)
        return false;
    for (int i = 0; i < id.length(); ++i)
    {
        const unsigned char c = (unsigned char)id[i];
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// A sound server that failed to open, or went away, is tried again at once, then after 0.5 s,
// 1 s, 2 s ... up to 10 s: a server being restarted is back soon, one that is gone for good is
// not asked every frame.
const float AUDIO_RETRY_FIRST_SECONDS = 0.5f;
const float AUDIO_RETRY_MAX_SECONDS = 10;

} // namespace

void GameLua::keepAudioAlive(float dt)
{
    if (m_audioRetryWait > 0)
        m_audioRetryWait -= dt;
    if (!m_resources || !m_app || !m_app->isActive() || !isTable("settings"))
        return;
    const lua::LuaTable settings = getTable("settings");
    if (!settings.isBoolean("audioEnabled") || !settings.getBoolean("audioEnabled"))
        return;
    audio::AudioOutput* output = m_resources->getAudioOutput();
    if (!output)
        return;
    // Opening never blocks a frame: it goes on between frames until it is open or fails.
    if (output->isStarted() || output->isOpening())
        return;
    // Closed: never opened, closed after being open (the server went away, was restarted), or
    // its last opening failed. Each failed opening in a row waits longer before the next.
    const int failures = output->failedOpenings();
    if (failures != m_audioFailuresSeen)
    {
        m_audioFailuresSeen = failures;
        float wait = failures > 0 ? AUDIO_RETRY_FIRST_SECONDS : 0;
        for (int i = 1; i < failures && wait < AUDIO_RETRY_MAX_SECONDS; ++i)
            wait *= 2;
        m_audioRetryWait = wait < AUDIO_RETRY_MAX_SECONDS ? wait : AUDIO_RETRY_MAX_SECONDS;
    }
    if (m_audioRetryWait <= 0)
        m_resources->startAudioOutput();
}

void GameLua::setTrackLimits()
{
    audio::AudioOutput* output = m_resources ? m_resources->getAudioOutput() : nullptr;
    if (!output)
        return;
    static const unsigned limits[] = {16, 4, 6, 3, 3};
    for (int track = 0; track < 5; ++track)
        output->setTrackVoiceLimit(track, limits[track]);
}

void GameLua::playRollingSound(const lang::String& clip, int* channel, float volume)
{
    audio::AudioOutput* output = m_resources ? m_resources->getAudioOutput() : nullptr;
    if (!output)
        return;
    if (volume > 0)
    {
        if (m_resources->isAudioPlaying(clip))
            output->setVoiceVolume(*channel, volume);
        else
            *channel = m_resources->playAudio(clip, true, 2, volume);
    }
    else
        m_resources->stopAudio(clip);
}

void GameLua::toggleNFC(bool on)
{
    if (on)
        m_app->startNFC();
    setBoolean("nfcEnabled", on);
}

void GameLua::nfcIdentifierReceived(const lang::String& id)
{
    if (!isNfcIdentifier(id))
        return;
    callScript("checkNFCStatus");
    if (!isBoolean("allowNFCUnlock") || !getBoolean("allowNFCUnlock"))
        return;
    // A previous unlock or failure is still being shown.
    if ((isNumber("NFCBlinkTimer") && getNumber("NFCBlinkTimer") > 0) ||
        (isNumber("NFCFailBlinkTimer") && getNumber("NFCFailBlinkTimer") > 0))
        return;
    if (!isTable("settings"))
        return;
    lua::LuaTable settings = getTable("settings");
    if (!settings.isTable("NFC"))
        settings.setTable("NFC", lua::LuaTable(getLuaState()));
    lua::LuaTable used = settings.getTable("NFC");

    bool seen = false;
    {
        lua_State* lua = getLuaState()->lua();
        lua::LuaStackRestore restore(lua);
        getLuaState()->pushTable(used);
        const int table = lua_gettop(lua);
        lua_pushnil(lua);
        while (!seen && lua_next(lua, table))
        {
            if (lua_type(lua, -2) == LUA_TNUMBER && lua_type(lua, -1) == LUA_TSTRING)
            {
                size_t length = 0;
                const char* text = lua_tolstring(lua, -1, &length);
                seen = lang::String(text, int(length)) == id;
            }
            lua_pop(lua, 1);
        }
    }
    if (!seen)
    {
        used.setString(used.size() + 1, id);
        saveLuaFile("settings.lua", "settings", true);
    }
    callScriptWith("unlockNFCLevels", [seen](lua::LuaState* state) {
        state->pushBoolean(!seen);
        return 1;
    });
}
