// Level and Lua file services of the game API.
//
// Placeholders until levels are built: loadLevelFile reports failure (status -1), loadLevel and
// saveLevel do nothing. The level key and the small file services are complete.
#include "GameApp.h"
#include "GameLua.h"
#include "LevelKey.h"
#include <io/AppDataOutputStream>
#include <io/FileInputStream>

namespace
{

const int KEY_MATERIAL_SIZE = 32;

} // namespace

void GameLua::fillKeyMaterial()
{
    m_keyMaterialA.resize(KEY_MATERIAL_SIZE, 0);
    buildLevelKey(m_keyMaterialB);
}

void GameLua::saveLuaFile(lang::String fileName, lang::String globalName, bool toAppData)
{
    // Replaced only once the whole text is on disk: a failed save keeps the previous file.
    const lang::String text = isTable(globalName) ? getTable(globalName).toLuaText(0, false) : lang::String();
    if (toAppData)
    {
        io::AppDataOutputStream out(fileName, io::AppDataOutputStream::REPLACE_ON_COMMIT);
        out.write(text.c_str(), text.length());
        out.commit();
    }
    else
    {
        io::AtomicFileOutputStream out(m_app->dataPath(fileName));
        out.write(text.c_str(), text.length());
        out.commit();
    }
}

bool GameLua::checkForLuaFile(lang::String fileName)
{
    try
    {
        io::FileInputStream in(m_app->dataPath(fileName));
        return true;
    }
    catch (const lang::Throwable&)
    {
        return false;
    }
}

void GameLua::createDirectory(lang::String)
{
}

bool GameLua::checkDirectory(lang::String)
{
    return false;
}

int GameLua::getLoadStatus(lua::LuaState* state)
{
    lua::LuaTable status(state);
    status.setNumber("status", float(m_downloadStatus));
    status.setString("url", m_downloadUrl);
    status.setString("today", m_downloadToday);
    status.setNumber("timeToNext", float(m_downloadTimeToNext));
    status.setNumber("error", float(m_downloadError));
    status.setString("errorMsg", m_downloadErrorMsg);
    status.setString("uid", m_downloadUid);
    state->pushTable(status);
    return 1;
}

// ---- placeholders ----

void GameLua::loadLevelFile(lang::String, lang::String)
{
    // No level source yet: report "every source failed" so that polling scripts move on.
    m_downloadStatus = -1;
}

void GameLua::loadLevel(lang::String)
{
}

void GameLua::saveLevel(lang::String)
{
}
