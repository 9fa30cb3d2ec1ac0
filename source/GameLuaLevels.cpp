// Levels of the game API: reading a level's text from the data directory or the download cache,
// publishing it as "loadedObjects", saving the editor's level, and the small Lua file services.
//
// Level text comes from outside the program (cached and downloaded levels from a server), so it
// only ever runs in lua::LuaSandbox: in a table of its own, with limits on instructions and
// memory. A source whose text fails there is a failed source, and its text is never kept.
#include "GameApp.h"
#include "GameLua.h"
#include "LevelDownloader.h"
#include "LevelKey.h"
#include "Particles.h"
#include "ScriptFileName.h"
#include <io/AppDataInputStream>
#include <io/AppDataOutputStream>
#include <io/ByteArrayInputStream>
#include <io/FileInputStream>
#include <lang/Exception>
#include <lua/LuaException>
#include <lua/LuaSandbox>
#include <net/LevelCipher>

#include <cstring>
#include <memory>

namespace
{

const int KEY_MATERIAL_SIZE = 32;

/** Far above any real level (a few hundred kilobytes); a larger file is not read at all. The
    download's own limit, so that a level that downloads also loads from the cache. */
const int MAX_LEVEL_SIZE = LevelDownloader::MAX_LEVEL_BODY;

/** The Lua type of table[key] (LuaTable::isString and isNumber also accept conversions). */
int typeOf(const lua::LuaTable& table, const lua::LuaTable::Key& key)
{
    lua::LuaState* state = table.getLuaState();
    lua::LuaStackRestore restore(state->lua());
    table.push(key);
    return state->type(-1);
}

/** Copies table[from] into to[name] when it has the given Lua type. */
void copyIfType(const lua::LuaTable& from, const char* fromKey, lua::LuaTable& to, const char* toKey, int type)
{
    lua::LuaState* state = from.getLuaState();
    lua::LuaStackRestore restore(state->lua());
    state->pushTable(to);
    state->pushString(toKey);
    from.push(fromKey);
    if (state->type(-1) == type)
        state->rawSet(-3);
}

/** A level file of the game's own data that is no level: not a download's fault, but the
    game maker's to mend. */
class LevelFileError : public lua::LuaException
{
public:
    explicit LevelFileError(const lang::Format& message) : lua::LuaException(message) {}
};

/** Reads a whole level file; refuses one too large to be a level. */
void readLevelFile(io::InputStream& in, lang::Array<char>& text)
{
    const int size = in.available();
    if (size > MAX_LEVEL_SIZE)
        throw lang::Exception(lang::Format("{0} is too large for a level ({1,d} bytes)", in.toString(), size));
    io::ByteArrayInputStream bytes(in);
    text.resize(bytes.size());
    if (bytes.size() > 0)
        std::memcpy(text.begin(), bytes.data(), size_t(bytes.size()));
}

/** Runs the text once in a table of its own: it must be Lua that builds a level. */
void checkLevelText(lua::LuaState* state, const char* text, int size, const lang::String& chunkName,
                    const lang::String& label)
{
    lua::LuaTable scratch(state);
    lua::LuaSandbox::run(state, text, size, chunkName, scratch, label);
}

/** A date to ask the server for and to cache under: it can come from the server ("today") by
    way of the scripts, and names a file beside the saved tables. Empty asks for today. */
void checkLevelDate(const lang::String& date)
{
    if (!date.empty() && !LevelDownloader::isLevelDate(date))
        throw lang::Exception(lang::Format("loadLevelFile: the level date \"{0}\" is not a date (YYYY-MM-DD)", date));
}

/** Query text: unreserved characters as they are, every other byte as %XX. */
lang::String queryEscape(const lang::String& text)
{
    static const char HEX[] = "0123456789ABCDEF";
    lang::String escaped;
    for (int i = 0; i < text.length(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text.c_str()[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
        {
            escaped += char(c);
        }
        else
        {
            escaped += '%';
            escaped += HEX[c >> 4];
            escaped += HEX[c & 15];
        }
    }
    return escaped;
}

} // namespace

void GameLua::fillKeyMaterial()
{
    // The second array is the level key; the first has no use on this platform.
    m_keyMaterialA.resize(KEY_MATERIAL_SIZE, 0);
    buildLevelKey(m_keyMaterialB);
}

// ---- loading ----

lang::String GameLua::levelChunkName(const lang::String& levelName, bool cached)
{
    // A level of the data folder is named after its file, as the scripts are.
    return cached ? lang::String("level download") : "@" + levelName + ".lua";
}

void GameLua::setLevelData(const lang::String& levelName, const void* text, int size, int status)
{
    lang::MutexLock lock(m_levelMutex);
    m_levelData.reset(text, size);
    m_levelName = levelName;
    m_downloadStatus = status;
}

bool GameLua::readLevelSource(const lang::String& levelName, const lang::String& path, bool cached)
{
    std::unique_ptr<io::InputStream> in;
    try
    {
        if (cached)
            in.reset(new io::AppDataInputStream(path));
        else
            in.reset(new io::FileInputStream(path));
    }
    catch (const lang::Throwable&)
    {
        return false; // not here: the usual case for downloaded levels
    }
    try
    {
        lang::Array<char> bytes;
        readLevelFile(*in, bytes);
        lang::Array<uint8_t> decrypted;
        const char* text = bytes.begin();
        int size = bytes.size();
        if (cached)
        {
            if (!net::LevelCipher::decrypt(m_keyMaterialB.begin(), text, size, decrypted))
                throw lang::Exception(
                    lang::Format("Level {0}: the cached download {1} is not an encrypted level", levelName, path));
            text = reinterpret_cast<const char*>(decrypted.begin());
            size = decrypted.size();
        }
        checkLevelText(getLuaState(), text, size, levelChunkName(levelName, cached),
                       cached ? lang::Format("Level {0} (cached download {1})", levelName, path)
                              : lang::Format("Level {0}", levelName));
        setLevelData(levelName, text, size, cached ? 2 : 1);
        return true;
    }
    catch (const lang::Throwable& e)
    {
        // A level of the game's own data that fails is the game maker's to mend: it stops the
        // game with its file and line. A cached download is said, then the next source tried.
        if (!cached)
            throw LevelFileError(lang::Format("{0}", e.getMessage()));
        e.printWarning("trying the next source of the level");
        return false;
    }
}

lang::String GameLua::levelRequestUrl(const lang::String& date)
{
    if (typeOf(*this, "levelURLbase") != LUA_TSTRING)
        throw lang::Exception("levelURLbase is not set");
    const lang::String base = getString("levelURLbase");
    // The URL goes into the request line as it is: no spaces or control characters.
    for (int i = 0; i < base.length(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(base.c_str()[i]);
        if (c <= ' ' || c == 0x7F)
            throw lang::Exception(lang::Format("levelURLbase {0} is not a URL", base));
    }
    lang::String url = base + "date=" + queryEscape(date) + "&version=1.1.1";
    if (typeOf(*this, "settings") == LUA_TTABLE)
    {
        const lua::LuaTable settings = getTable("settings");
        if (typeOf(settings, "uid") == LUA_TSTRING && !settings.getString("uid").empty())
            url += "&uid=" + queryEscape(settings.getString("uid"));
    }
    return url;
}

void GameLua::startLevelDownload(const lang::String& url, const lang::String& date)
{
    m_downloader.start(url, date, m_keyMaterialB);
}

void GameLua::loadLevelFile(lang::String levelName, lang::String date)
{
    // Nothing of an earlier level may survive a failed chain of sources.
    setLevelData(levelName, nullptr, 0, 0);
    try
    {
        checkScriptFileName("loadLevelFile", levelName);
        if (readLevelSource(levelName, m_app->dataPath(levelName + ".lua"), false))
            return;
        checkLevelDate(date);
        // Today's level (an empty date) is only known once the server has said which day it is.
        if (!date.empty())
        {
            if (readLevelSource(levelName, LevelDownloader::cacheFile(date), true))
                return;
            // Where earlier versions cached, beside the saved tables: used only when it decrypts
            // to a level, which "settings.lua" or "highscores.lua" never do.
            if (readLevelSource(levelName, date + ".lua", true))
                return;
        }
        // A game without a level server: no daily level, as the scripts expect and show.
        if (typeOf(*this, "levelURLbase") == LUA_TNIL)
        {
            lang::MutexLock lock(m_levelMutex);
            m_downloadStatus = -1;
            return;
        }
        startLevelDownload(levelRequestUrl(date), date);
    }
    catch (const LevelFileError&)
    {
        // A level file of the game that does not run: the game stops on it.
        throw;
    }
    catch (const lang::Throwable& e)
    {
        e.printWarning("the level is not loaded (status -1)");
        lang::MutexLock lock(m_levelMutex);
        m_downloadStatus = -1;
    }
}

int GameLua::getLoadStatus(lua::LuaState* state)
{
    lua::LuaTable status(state);
    {
        lang::MutexLock lock(m_levelMutex);
        status.setNumber("status", float(m_downloadStatus));
        status.setString("url", m_downloadUrl);
        status.setString("today", m_downloadToday);
        status.setNumber("timeToNext", float(m_downloadTimeToNext));
        status.setNumber("error", float(m_downloadError));
        status.setString("errorMsg", m_downloadErrorMsg);
        status.setString("uid", m_downloadUid);
    }
    state->pushTable(status);
    return 1;
}

void GameLua::clearWorld()
{
    // Every body goes, also one left without a record when its name was reused: it would
    // stand invisibly in the next level. Box2D destroys the joints with their bodies, and
    // ends touching contacts through EndContact, which still finds the records.
    while (b2Body* body = m_world->GetBodyList())
        m_world->DestroyBody(body);
    deleteRenderObjects();
    m_joints.clear();
}

void GameLua::loadLevel(lang::String)
{
    // Bodies cannot go while the world steps (a collision handler calling this).
    if (m_world->IsLocked())
        throw lua::LuaException("loadLevel called during a physics step");

    m_physicsTime = 0;
    m_loading = true;
    struct LoadingScope
    {
        bool& loading;
        ~LoadingScope() { loading = false; }
    } loadingScope{m_loading};
    m_woodRollChannel = -1;
    m_rockRollChannel = -1;
    m_lightRollChannel = -1;

    loadLuaFile(getString("scriptPath") + "/blocks.lua", "blockTable");
    setMaxTranslation(2);
    clearWorld();
    m_particles->clear();
    m_particles->setSoftLimit(40, 0.5f);
    m_particles->setHardLimit(125);
    for (int i = 0; i < 6; ++i)
    {
        m_trajectories[i].clear();
        m_trajectoryPuffs[i].clear();
    }

    // Taken (and emptied) under the lock: a download may be writing the next level.
    lang::Array<char> text;
    lang::String levelName;
    {
        lang::MutexLock lock(m_levelMutex);
        text.resize(m_levelData.size());
        if (text.size() > 0)
            std::memcpy(text.begin(), m_levelData.data(), size_t(text.size()));
        levelName = m_levelName;
        m_levelData.reset(nullptr, 0);
    }
    if (text.size() == 0)
        return; // "loadedObjects" stays as it is
    try
    {
        lua::LuaTable level(getLuaState());
        lua::LuaSandbox::run(getLuaState(), text.begin(), text.size(), levelChunkName(levelName, false), level,
                             lang::Format("Level {0}", levelName));
        setTable("loadedObjects", level);
    }
    catch (const lang::Throwable& e)
    {
        e.printWarning("\"loadedObjects\" stays as it was");
    }
}

// ---- saving ----

void GameLua::saveLevel(lang::String levelName)
{
    checkScriptFileName("saveLevel", levelName);
    struct Entry
    {
        const char* from;
        const char* to;
        int type;
    };
    static const Entry LEVEL_KEYS[] = {
        {"theme", "theme", LUA_TSTRING},
        {"birdCameraData", "birdCameraData", LUA_TTABLE},
        {"levelWeather", "weather", LUA_TTABLE},
        {"castleCameraData", "castleCameraData", LUA_TTABLE},
        {"physicsToWorld", "physicsToWorld", LUA_TNUMBER},
        {"joints", "joints", LUA_TTABLE},
        {"counts", "counts", LUA_TTABLE},
        {"doNotWaitForMovingObjects", "doNotWaitForMovingObjects", LUA_TBOOLEAN},
        {"themeSprites", "themeSprites", LUA_TTABLE},
    };
    // An object entry always has these, read with the table getters (0 or "" when missing,
    // numeric strings as numbers), so that a loaded level finds every field it builds from.
    static const char* const NUMBER_FIELDS[] = {"angle", "x", "y"};
    static const char* const STRING_FIELDS[] = {"name", "definition"};
    // ... and these only when the object has them.
    static const char* const OPTIONAL_NUMBER_FIELDS[] = {"strength", "owner", "startNumber"};

    lua::LuaState* state = getLuaState();
    lua::LuaTable level(state);
    for (const Entry& key : LEVEL_KEYS)
        copyIfType(m_objectsTable, key.from, level, key.to, key.type);

    lua::LuaTable world(state);
    if (typeOf(m_objectsTable, "world") == LUA_TTABLE)
    {
        const lua::LuaTable liveWorld = m_objectsTable.getTable("world");
        lua::LuaStackRestore restore(state->lua());
        state->pushTable(liveWorld);
        const int live = state->getTop();
        state->pushNil();
        while (state->next(live))
        {
            // key at -2, object table at -1
            if (state->isTable(-1))
            {
                const lua::LuaTable object(state, -1);
                lua::LuaTable entry(state);
                for (const char* field : NUMBER_FIELDS)
                    entry.setNumber(field, object.getNumber(field));
                for (const char* field : STRING_FIELDS)
                    entry.setString(field, object.getString(field));
                for (const char* field : OPTIONAL_NUMBER_FIELDS)
                {
                    if (object.isNumber(field))
                        entry.setNumber(field, object.getNumber(field));
                }
                state->pushTable(world);
                state->pushValue(-3);
                state->pushTable(entry);
                state->rawSet(-3);
                state->pop(1);
            }
            state->pop(1);
        }
    }
    level.setTable("world", world);

    // The file is replaced only once the whole text is on disk.
    const lang::String text = level.toLuaText(0, false);
    io::AtomicFileOutputStream out(m_app->dataPath(levelName + ".lua"));
    out.write(text.c_str(), text.length());
    out.commit();
}

// ---- Lua file services ----

void GameLua::saveLuaFile(lang::String fileName, lang::String globalName, bool toAppData)
{
    checkScriptFileName("saveLuaFile", fileName);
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
    checkScriptFileName("checkForLuaFile", fileName);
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
