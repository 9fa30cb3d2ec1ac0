// Audio, NFC and platform services of the game API.
//
// The audio calls are placeholders until the resource registry exists: with no audio output
// there is nothing to keep alive, no track to limit and no rolling sound to play.
#include "GameApp.h"
#include "GameLua.h"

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

} // namespace

void GameLua::keepAudioAlive()
{
}

void GameLua::setTrackLimits()
{
}

void GameLua::playRollingSound(const char*, int*, float)
{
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
