#ifndef LEVELDOWNLOADER_H
#define LEVELDOWNLOADER_H

#include <lang/Array>
#include <lang/String>
#include <net/HttpFileInputStream>

#include <cstdint>
#include <memory>

class GameLua;

/**
 * The daily level downloads of one GameLua, each on a detached worker thread: ask the
 * level server (the request URL) for the level's address, fetch the level, decrypt it,
 * check that it is a level, cache the body as received (cacheFile(date) in the writable
 * directory) and hand the text and the download status to the game under its level mutex.
 * An empty date asks for the server's today and is cached under the "today" of its answer.
 *
 * The response of the first request is comma-separated key/value pairs: url, today,
 * seconds-to-next, error, error-message, uid. Any failure ends the download with status -1
 * and nothing cached.
 *
 * A worker reaches its game only through a link shared with the downloader (a
 * std::shared_ptr, whose count is atomic; no lang::Object crosses threads). The downloader
 * is a member of the game and cuts the link when the game goes, so a worker still waiting
 * on the network never touches freed memory and the exit never waits for the network.
 */
class LevelDownloader
{
public:
    explicit LevelDownloader(GameLua* game);
    /** Cuts every running worker off from the game; waits only while one hands over. */
    ~LevelDownloader();
    LevelDownloader(const LevelDownloader&) = delete;
    LevelDownloader& operator=(const LevelDownloader&) = delete;

    /** Starts a worker for date's level (empty: the server's today); throws lang::Exception
        when no thread can be started. */
    void start(const lang::String& url, const lang::String& date, const lang::Array<uint8_t>& key);

    /** The largest level body, downloaded or read back from the cache: one limit for both, so
        that every level that downloads also loads from the cache. */
    static const int MAX_LEVEL_BODY = 4 << 20;

    /** Downloads are cached in a folder of their own, apart from the saved tables
        ("settings.lua", "highscores.lua") beside it. */
    static const char* const CACHE_FOLDER;

    /** Whether date looks like a date: YYYY-MM-DD, month 01-12, day 01-31. Only such dates are
        asked for and cached, so that no answer of a server can name another file. */
    static bool isLevelDate(const lang::String& date);

    /** The cache file of a level date, relative to the writable directory. */
    static lang::String cacheFile(const lang::String& date);

    /** For tests only: limits shorter than the product's (30 s a request, 10 s a wait), so
        that servers which stall fail within a test's patience. */
    void setLimitsForTest(const net::HttpFileInputStream::Limits& limits) { m_limits = limits; }

    /** The shared part of a downloader and its workers. */
    struct Link;

private:
    std::shared_ptr<Link> m_link;
    net::HttpFileInputStream::Limits m_limits;
};

#endif
