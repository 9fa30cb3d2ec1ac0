// Daily level downloads through a real GameApp: from the level server (tools/level-server,
// run on 127.0.0.1) end to end, and from servers that lie, stall or break, each of which
// ends in status -1 with nothing cached.
#include "../game/game_support.h"

#include "HttpTestServer.h"
#include "LevelKey.h"
#include <net/LevelCipher>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

using nettest::HttpTestServer;
using nettest::Reply;

const char* const LEVEL_TEXT = "theme = \"snow\"\n"
                               "world = {box1 = {x = 1.5, y = -2, angle = 0, name = \"box1\", definition = \"wood\"}}\n";

std::string encrypt(const std::string& text)
{
    lang::Array<uint8_t> key, body;
    buildLevelKey(key);
    net::LevelCipher::encrypt(key.begin(), text.data(), int(text.size()), body);
    return std::string(reinterpret_cast<const char*>(body.begin()), size_t(body.size()));
}

/** tools/level-server on an ephemeral port of 127.0.0.1, serving a folder; stopped when destroyed. */
class LevelServer
{
public:
    LevelServer(const std::string& folder, const std::string& requestLog, const char* today = "2024-05-02")
    {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            const std::string server = std::string(ZELQ_SOURCE_DIR) + "/tools/level-server";
            const std::string tool = std::string(ZELQ_BINARY_DIR) + "/zelq-level";
            execlp("python3", "python3", server.c_str(), "--port", "0", "--tool", tool.c_str(), "--today", today,
                   "--quiet", "--request-log", requestLog.c_str(), folder.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(out[1]);
        // "level-server: serving FOLDER on http://127.0.0.1:PORT/daily?"
        FILE* in = fdopen(out[0], "r");
        char line[1024] = {};
        const bool started = fgets(line, sizeof(line), in) != nullptr;
        fclose(in);
        const char* at = std::strstr(line, "http://127.0.0.1:");
        if (!started || !at)
            throw std::runtime_error("level-server did not start: " + std::string(line));
        m_base = std::string(at, std::strcspn(at, "\n"));
    }

    ~LevelServer() { stop(); }

    void stop()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    /** "http://127.0.0.1:PORT/daily?" */
    const std::string& base() const { return m_base; }
    std::string hostPort() const { return m_base.substr(7, m_base.find("/daily") - 7); }

private:
    pid_t m_pid = -1;
    std::string m_base;
};

class LevelDownload : public gametest::GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        writeScript("blocks.lua", "wood = {strength = 3}\n");
        std::filesystem::create_directories(m_root + "/served");
    }

    std::string status()
    {
        run("local s = getLoadStatus(); statusText = s.status .. '|' .. s.url .. '|' .. s.error .. '|' .. s.today .. "
            "'|' .. s.timeToNext .. '|' .. s.errorMsg .. '|' .. s.uid");
        return game().getString("statusText").c_str();
    }

    /** Polls getLoadStatus, as the scripts do, until the download has ended. */
    std::string awaitStatus()
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string now = status();
        while (now.compare(0, 2, "0|") == 0 && std::chrono::steady_clock::now() < giveUp)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            now = status();
        }
        return now;
    }

    /** Shorter network limits than the product's, so stalling servers fail quickly. */
    void shortLimits()
    {
        net::HttpFileInputStream::Limits limits;
        limits.callMs = 400;
        limits.requestMs = 1500;
        game().setDownloadLimitsForTest(limits);
    }
};

} // namespace

TEST_F(LevelDownload, FromTheLevelServerThenFromTheCache)
{
    writeFile(m_root + "/served/2024-05-01.lua", LEVEL_TEXT);
    const std::string log = m_root + "/requests.log";
    LevelServer server(m_root + "/served", log);
    const std::string host = server.hostPort();
    start();
    run("levelURLbase = '" + server.base() + "'; settings.uid = 'ab12'");

    run("loadLevelFile('levels/daily', '2024-05-01')");
    EXPECT_EQ("0||0||-1||", status()); // running
    const std::string levelUrl = "http://" + host + "/levels/2024-05-01.body";
    const std::string done = awaitStatus();
    EXPECT_EQ("3|" + levelUrl + "|0|2024-05-02|", done.substr(0, done.find("|", done.find("2024-05-02")) + 1));
    EXPECT_LT(0, std::stoi(done.substr(done.find("2024-05-02|") + 11)));
    EXPECT_EQ("ab12", done.substr(done.rfind('|') + 1));

    EXPECT_EQ("GET /daily?date=2024-05-01&version=1.1.1&uid=ab12 HTTP/1.1\r\nHost: " + host +
                  "\r\nAccept: */*\r\nConnection: close\r\n\r\n"
                  "GET /levels/2024-05-01.body HTTP/1.1\r\nHost: " + host +
                  "\r\nAccept: */*\r\nConnection: close\r\n\r\n",
              readFile(log));
    // The body is cached as served: encrypted, in the downloads' own folder.
    EXPECT_EQ(encrypt(LEVEL_TEXT), readFile(appDataFile("downloads/2024-05-01.lua")));
    EXPECT_FALSE(std::filesystem::exists(appDataFile("2024-05-01.lua")));

    run("loadLevel('')");
    EXPECT_EQ("snow 1.5 box1", eval("loadedObjects.theme .. ' ' .. loadedObjects.world.box1.x .. ' ' .. "
                                    "loadedObjects.world.box1.name"));

    // With the server gone, the next call finds the level in the cache.
    server.stop();
    run("loadedObjects = nil; loadLevelFile('levels/daily', '2024-05-01')");
    EXPECT_EQ("2|", status().substr(0, 2));
    run("loadLevel('')");
    EXPECT_EQ("snow", eval("loadedObjects.theme"));
}

// The server's own "no level" answer: its fields reach the scripts, no level is fetched.
TEST_F(LevelDownload, ServerErrorIsReportedWithItsFields)
{
    const std::string log = m_root + "/requests.log";
    LevelServer server(m_root + "/served", log);
    start();
    run("levelURLbase = '" + server.base() + "'");
    ::testing::internal::CaptureStderr();
    run("loadLevelFile('levels/daily', '2024-05-09')");
    const std::string done = awaitStatus();
    EXPECT_EQ("warning: Loading level failed; no level downloaded\n", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ("-1||1|2024-05-02|", done.substr(0, done.find("|", done.find("2024-05-02")) + 1));
    EXPECT_EQ("|No level for 2024-05-09|", done.substr(done.rfind("|No level") , 25));
    EXPECT_EQ(std::string::npos, readFile(log).find("/levels/"));
    EXPECT_FALSE(std::filesystem::exists(appDataFile("downloads/2024-05-09.lua")));
}

// The answer's pairs in any order, with keys the game does not know and empty values; a
// level body without Content-Length is read to the end of the stream.
TEST_F(LevelDownload, AnswerPairsAndABodyToTheEndOfTheStream)
{
    int port = 0;
    HttpTestServer server([&](const std::string& request) {
        if (request.compare(0, 11, "GET /daily?") == 0)
            return Reply::ok("motd,,seconds-to-next,3600,today,2024-05-02,url,http://127.0.0.1:" +
                             std::to_string(port) + "/level.body,error-message,");
        return Reply::raw("HTTP/1.0 200 OK\r\n\r\n" + encrypt(LEVEL_TEXT));
    });
    port = server.port();
    start();
    run("levelURLbase = '" + server.url("/daily?") + "'");
    run("loadLevelFile('levels/daily', '2024-05-01')");
    EXPECT_EQ("3|" + server.url("/level.body") + "|0|2024-05-02|3600||", awaitStatus());
    EXPECT_EQ(2u, server.requests().size());
    EXPECT_EQ(encrypt(LEVEL_TEXT), readFile(appDataFile("downloads/2024-05-01.lua")));
    run("loadLevel('')");
    EXPECT_EQ("snow", eval("loadedObjects.theme"));
}

// Every server that does not deliver a level ends the download in status -1, in time, with
// nothing cached and nothing for loadLevel.
TEST_F(LevelDownload, HostileServersEndInFailure)
{
    struct Case
    {
        const char* name;
        Reply index; // the answer to the first request; empty bytes: a good one
        Reply level;
    };
    Reply trickle = Reply::ok(encrypt(LEVEL_TEXT));
    trickle.trickleMs = 200;
    Reply silent;
    silent.silent = true;
    Reply reset = Reply::ok(encrypt(std::string(LEVEL_TEXT) + std::string(4000, ' ')));
    reset.resetAfter = 1000;
    Reply endless = Reply::raw("HTTP/1.1 200 OK\r\n\r\n");
    endless.filler = encrypt(std::string(64 << 10, ' '));
    const std::string body = encrypt(LEVEL_TEXT);
    const Reply good;
    const Case cases[] = {
        {"index 404", Reply::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), good},
        {"index silent", silent, good},
        {"index of one field", Reply::ok("url"), good},
        {"empty index", Reply::ok(""), good},
        {"404", good, Reply::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 16\r\n\r\n" + body.substr(0, 16))},
        {"500", good, Reply::raw("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n")},
        {"lying length", good,
         Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size() + 16) + "\r\n\r\n" + body)},
        {"huge length", good, Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n")},
        {"no length, no end", good, endless},
        {"oversized header", good, Reply::raw("HTTP/1.1 200 OK\r\nX: " + std::string(17000, 'x') + "\r\n\r\n" + body)},
        {"trickling", good, trickle},
        {"silent", good, silent},
        {"reset mid-body", good, reset},
        {"garbage body", good, Reply::ok(std::string(48, '\x5a'))},
        {"not whole blocks", good, Reply::ok(body.substr(0, body.size() - 1))},
        {"not a level", good, Reply::ok(encrypt("world = {"))},
    };
    start();
    shortLimits();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int port = 0;
        HttpTestServer server([&](const std::string& request) {
            if (request.compare(0, 11, "GET /daily?") != 0)
                return c.level;
            if (!c.index.bytes.empty() || c.index.silent)
                return c.index;
            return Reply::ok("url,http://127.0.0.1:" + std::to_string(port) + "/level.body,today,2024-05-02");
        });
        port = server.port();
        run("levelURLbase = '" + server.url("/daily?") + "'; loadedObjects = 'before'");
        ::testing::internal::CaptureStderr();
        const auto begin = std::chrono::steady_clock::now();
        run("loadLevelFile('levels/daily', '2024-05-01')");
        const std::string done = awaitStatus();
        const auto took = std::chrono::steady_clock::now() - begin;
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ("-1|", done.substr(0, 3)) << done;
        EXPECT_EQ(0u, printed.find("warning: ")) << printed; // why, for the game maker
        EXPECT_NE(std::string::npos, printed.find("; no level downloaded\n")) << printed;
        // Two requests of at most 1.5 s each, with room for a slow machine.
        EXPECT_LT(took, std::chrono::milliseconds(2 * 1500 + 2000));
        EXPECT_FALSE(std::filesystem::exists(appDataFile("downloads/2024-05-01.lua")));
        run("loadLevel('')");
        EXPECT_EQ("before", eval("loadedObjects"));
    }
}

// Quitting while a download waits on a silent server neither waits for it nor lets the
// worker touch the game afterwards; the worker still ends within its limits.
TEST_F(LevelDownload, QuittingDuringADownload)
{
    Reply silent;
    silent.silent = true;
    HttpTestServer server([&](const std::string&) { return silent; });
    start();
    shortLimits();
    run("levelURLbase = '" + server.url("/daily?") + "'");
    run("loadLevelFile('levels/daily', '2024-05-01')");
    while (server.requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_app.reset();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.closedConnections() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(1, server.closedConnections()); // the worker gave up and closed
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(appDataFile("downloads/2024-05-01.lua")));
}

// A download never replaces the saved tables: a date from a script or the server's today that
// is no date is refused or not cached, and "highscores.lua" keeps the player's scores.
TEST_F(LevelDownload, DownloadsNeverReplaceTheSavedTables)
{
    writeFile(m_root + "/served/highscores.lua", LEVEL_TEXT);
    writeFile(appDataFile("highscores.lua"), "castle1 = 3000\n");
    LevelServer server(m_root + "/served", m_root + "/requests.log", "highscores");
    start();
    run("levelURLbase = '" + server.base() + "'");
    // As the scripts would, with the server's today.
    run("loadLevelFile('levels/daily', 'highscores')");
    EXPECT_EQ("-1|", awaitStatus().substr(0, 3));
    // Today's level (an empty date) downloads and plays, but is not cached under that name.
    ::testing::internal::CaptureStderr();
    run("loadLevelFile('levels/daily', '')");
    EXPECT_EQ("3|", awaitStatus().substr(0, 2));
    EXPECT_EQ("warning: The server's today \"highscores\" is not a date (YYYY-MM-DD); the level is not cached\n",
              ::testing::internal::GetCapturedStderr());
    run("loadLevel('')");
    EXPECT_EQ("snow", eval("loadedObjects.theme"));
    m_app.reset();
    EXPECT_EQ("castle1 = 3000\n", readFile(appDataFile("highscores.lua")));
    EXPECT_FALSE(std::filesystem::exists(appDataFile("downloads/highscores.lua")));
}

// An empty date asks for the server's today ("date=") and caches the level under the date of
// the answer, where the next call with that date finds it.
TEST_F(LevelDownload, EmptyDateIsTheServersToday)
{
    writeFile(m_root + "/served/2024-05-02.lua", LEVEL_TEXT);
    const std::string log = m_root + "/requests.log";
    LevelServer server(m_root + "/served", log);
    start();
    run("levelURLbase = '" + server.base() + "'");
    run("loadLevelFile('levels/daily', '')");
    const std::string want = "3|http://" + server.hostPort() + "/levels/2024-05-02.body|0|2024-05-02|";
    EXPECT_EQ(want, awaitStatus().substr(0, want.size()));
    EXPECT_EQ(0u, readFile(log).find("GET /daily?date=&version=1.1.1 HTTP/1.1\r\n"));
    EXPECT_EQ(encrypt(LEVEL_TEXT), readFile(appDataFile("downloads/2024-05-02.lua")));
    server.stop();
    run("loadLevelFile('levels/daily', '2024-05-02')");
    EXPECT_EQ("2|", status().substr(0, 2));
}

// One size limit for the download and the cache: a level of 3 MB that downloads also loads
// from the cache afterwards.
TEST_F(LevelDownload, ALargeLevelLoadsFromTheCacheToo)
{
    std::string large = LEVEL_TEXT;
    while (large.size() < (3u << 20))
        large += "-- " + std::string(1000, 'x') + "\n";
    writeFile(m_root + "/served/2024-05-01.lua", large);
    LevelServer server(m_root + "/served", m_root + "/requests.log");
    start();
    run("levelURLbase = '" + server.base() + "'");
    run("loadLevelFile('levels/daily', '2024-05-01')");
    EXPECT_EQ("3|", awaitStatus().substr(0, 2));
    server.stop();
    ::testing::internal::CaptureStderr();
    run("loadLevelFile('levels/daily', '2024-05-01')");
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ("2|", status().substr(0, 2)) << printed;
    run("loadLevel('')");
    EXPECT_EQ("snow", eval("loadedObjects.theme"));
}
