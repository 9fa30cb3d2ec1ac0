/*
 * Downloads a daily level on a thread of its own and hands the result to a GameLua. Each start
 * copies a LevelDownloadWork onto a new thread. The work fetches a comma-separated answer from the
 * level server and publishes its fields to the game. It then fetches the encrypted level, decrypts
 * it and runs it once in a sandbox; on success it caches the encrypted body and stores the text
 * with status 3, and any failure gives status -1. The game is reached only through a shared Link,
 * cleared by the downloader's destructor, and the link's mutex is taken before the game's level
 * mutex.
 */
#include "LevelDownloader.h"

#include "GameLua.h"

#include <io/AppDataOutputStream>
#include <io/IOException>
#include <lang/Exception>
#include <lang/FuncBase>
#include <lang/Thread>
#include <lua/LuaSandbox>
#include <lua/LuaState>
#include <net/LevelCipher>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

// Shared by the downloader and every work item. The shared_ptr keeps the Link alive past the
// downloader while threads still hold it.
struct LevelDownloader::Link
{
    std::mutex mutex;
    /** Null once the game is gone. Read and cleared only under the mutex. */
    GameLua* game;

    explicit Link(GameLua* game) : game(game) {}
};

namespace
{

/** The pairs of the level server's first answer; a field the answer lacks keeps the
    game's earlier value. */
struct Response
{
    bool hasUrl = false, hasToday = false, hasErrorMsg = false, hasUid = false;
    lang::String url, today, errorMsg, uid;
    int error = 0;
    int timeToNext = -1;
};

/** A number of the response, truncated to int ("3600", "1", "2.5"; anything else is 0). */
int toInt(const lang::String& text)
{
    // strtod reads the leading number and ignores the rest, so "12abc" is 12 and "abc" is 0. NaN
    // fails value == value, and out-of-range values are clamped because converting them to int
    // would be undefined.
    const double value = std::strtod(text.c_str(), nullptr);
    if (!(value == value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

Response parseResponse(const lang::Array<char>& text)
{
    const char* const chars = text.size() > 0 ? text.begin() : "";
    lang::Array<lang::String> pieces;
    int start = 0;
    // i runs up to text.size() inclusive, so the piece after the last comma is added too:
    // "error,0,seconds-to-next,3600" gives four pieces. An empty answer gives one empty piece,
    // which the odd-count check rejects.
    for (int i = 0; i <= text.size(); ++i)
    {
        if (i == text.size() || chars[i] == ',')
        {
            pieces.add(lang::String(chars + start, i - start));
            start = i + 1;
        }
    }
    if (pieces.size() % 2 != 0)
        throw lang::Exception("Malformed response");
    Response response;
    // Pieces alternate key and value. Unknown keys are skipped, and a repeated key keeps its last
    // value.
    for (int i = 0; i < pieces.size(); i += 2)
    {
        const lang::String& key = pieces[i];
        const lang::String& value = pieces[i + 1];
        if (key == "url")
        {
            response.url = value;
            response.hasUrl = true;
        }
        else if (key == "today")
        {
            response.today = value;
            response.hasToday = true;
        }
        else if (key == "seconds-to-next")
        {
            response.timeToNext = toInt(value);
        }
        else if (key == "error")
        {
            response.error = toInt(value);
        }
        else if (key == "error-message")
        {
            response.errorMsg = value;
            response.hasErrorMsg = true;
        }
        else if (key == "uid")
        {
            response.uid = value;
            response.hasUid = true;
        }
    }
    return response;
}

} // namespace

/** The work item of one download; copied onto its thread, where it runs and is destroyed. */
class LevelDownloadWork : public lang::FuncBase
{
public:
    LevelDownloadWork(const std::shared_ptr<LevelDownloader::Link>& link, const lang::String& url,
                      const lang::String& date, const lang::Array<uint8_t>& key,
                      const net::HttpFileInputStream::Limits& limits) :
        m_link(link), m_url(url), m_date(date), m_key(key), m_limits(limits)
    {
    }

    // The copy shares the link through the shared_ptr, so the item on the thread keeps the Link
    // alive.
    lang::FuncBase* clone() const override { return new LevelDownloadWork(*this); }

    // Every failure, including exceptions that are not Throwables, ends in finish without a level.
    // While the game is linked, that sets status -1; only a Throwable gets its warning printed.
    void call() override
    {
        try
        {
            download();
        }
        catch (const lang::Throwable& e)
        {
            finish(&e, nullptr);
        }
        catch (...)
        {
            finish(nullptr, nullptr);
        }
    }

private:
    std::shared_ptr<LevelDownloader::Link> m_link;
    lang::String m_url;
    /** The date asked for; when empty, the server's "today" once it has answered. */
    lang::String m_date;
    lang::Array<uint8_t> m_key;
    net::HttpFileInputStream::Limits m_limits;

    void get(const lang::String& url, lang::Array<char>& body, int maxBody) const
    {
        net::HttpFileInputStream::Limits limits = m_limits;
        // The smaller of the configured limit and the caller's limit wins, so MAX_LEVEL_BODY can
        // only tighten the level request.
        limits.maxBody = maxBody < limits.maxBody ? maxBody : limits.maxBody;
        net::HttpFileInputStream in(url, lang::String(), limits);
        in.readAll(body);
    }

    void download()
    {
        lang::Array<char> answer;
        get(m_url, answer, m_limits.maxBody);
        // The answer is parsed before any lock is taken, so a malformed answer throws without
        // touching the game.
        const Response response = parseResponse(answer);
        {
            // Under both locks the previous level is dropped and the status is set to 0. The
            // answer's fields are stored even when it reports an error, so error and
            // seconds-to-next reach the game before the exception below.
            std::lock_guard<std::mutex> link(m_link->mutex);
            if (!m_link->game)
                return;
            GameLua& game = *m_link->game;
            lang::MutexLock lock(game.m_levelMutex);
            game.m_levelData.reset(nullptr, 0);
            game.m_downloadStatus = 0;
            game.m_downloadError = response.error;
            game.m_downloadTimeToNext = response.timeToNext;
            if (response.hasUrl)
                game.m_downloadUrl = response.url;
            if (response.hasToday)
                game.m_downloadToday = response.today;
            if (response.hasErrorMsg)
                game.m_downloadErrorMsg = response.errorMsg;
            if (response.hasUid)
                game.m_downloadUid = response.uid;
        }
        if (response.error != 0)
            throw lang::Exception("Loading level failed");
        if (m_date.empty())
            m_date = response.today; // the level of the server's today, cached under that date

        lang::Array<char> body;
        get(response.url, body, LevelDownloader::MAX_LEVEL_BODY);
        lang::Array<uint8_t> text;
        // The level is decrypted with the key given to start. The encrypted body, not the
        // decrypted text, is what gets cached.
        if (!net::LevelCipher::decrypt(m_key.begin(), body.begin(), body.size(), text))
            throw lang::Exception(lang::Format("The level from {0} is not an encrypted level", response.url));
        // A private interpreter: the game's own belongs to the main thread.
        {
            // A level that fails to run here throws, and ends in status -1 instead of reaching the
            // game. The interpreter and scratch table are discarded afterwards.
            lua::LuaState lua;
            lua::LuaTable scratch(&lua);
            lua::LuaSandbox::run(&lua, reinterpret_cast<const char*>(text.begin()), text.size(), "dummy", scratch,
                                 lang::Format("Level from {0}", response.url));
        }
        finish(nullptr, &body, &text);
    }

    /** Hands the end of the download to the game: status 3 with the level, or -1 with
        the error printed. The cache is written only while the game is there. */
    void finish(const lang::Throwable* error, const lang::Array<char>* body, const lang::Array<uint8_t>* text = nullptr)
    {
        // When the game is gone, nothing is printed, cached or stored. The cache is written while
        // the link mutex is held, so the downloader's destructor waits until the write is done.
        std::lock_guard<std::mutex> link(m_link->mutex);
        if (!m_link->game)
            return;
        if (error)
            error->printWarning("no level downloaded");
        if (body)
            writeCache(*body);
        GameLua& game = *m_link->game;
        lang::MutexLock lock(game.m_levelMutex);
        if (text)
            game.m_levelData.reset(text->begin(), text->size());
        game.m_downloadStatus = text ? 3 : -1;
    }

    /** Caches the body as received; the level is still usable from memory when this fails. */
    void writeCache(const lang::Array<char>& body) const
    {
        try
        {
            // m_date may be the server's today, so it is checked before it becomes part of a file
            // name.
            if (!LevelDownloader::isLevelDate(m_date))
                throw lang::Exception(lang::Format("The server's today \"{0}\" is not a date (YYYY-MM-DD)", m_date));
            const lang::String folder = io::AppDataOutputStream::rootPath() + "/" + LevelDownloader::CACHE_FOLDER;
            // EEXIST means the folder is already there. mkdir creates only the last folder, not
            // its parents.
            if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                throw io::IOException(lang::Format("Cannot create the download cache {0}, with errno {1}", folder,
                                                   errno));
            // The body is written through a stream opened with REPLACE_ON_COMMIT and committed
            // only after the whole body has been written.
            io::AppDataOutputStream out(LevelDownloader::cacheFile(m_date), io::AppDataOutputStream::REPLACE_ON_COMMIT);
            out.write(body.begin(), body.size());
            out.commit();
        }
        catch (const lang::Throwable& e)
        {
            e.printWarning("the level is not cached");
        }
    }
};

const char* const LevelDownloader::CACHE_FOLDER = "downloads";

bool LevelDownloader::isLevelDate(const lang::String& date)
{
    // YYYY-MM-DD
    const char* s = date.c_str();
    // Checks the shape and the ranges month 1 to 12 and day 1 to 31. A month of 13, or a letter in
    // a digit position, fails.
    if (date.length() != 10 || s[4] != '-' || s[7] != '-')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    {
        if (s[i] < '0' || s[i] > '9')
            return false;
    }
    const int month = (s[5] - '0') * 10 + (s[6] - '0');
    const int day = (s[8] - '0') * 10 + (s[9] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

lang::String LevelDownloader::cacheFile(const lang::String& date)
{
    // Gives "downloads/<date>.lua", the name writeCache hands to AppDataOutputStream.
    return lang::String(CACHE_FOLDER) + "/" + date + ".lua";
}

LevelDownloader::LevelDownloader(GameLua* game) : m_link(std::make_shared<Link>(game))
{
}

LevelDownloader::~LevelDownloader()
{
    // After this, work items still running find game null at their next lock and return without
    // touching it.
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->game = nullptr;
}

// Each call starts an independent download with the limits as they are now. Nothing here waits for
// or cancels an earlier download.
void LevelDownloader::start(const lang::String& url, const lang::String& date, const lang::Array<uint8_t>& key)
{
    // The thread runs on detached; its copy of the work holds the link.
    lang::Thread thread(LevelDownloadWork(m_link, url, date, key, m_limits), false);
}
