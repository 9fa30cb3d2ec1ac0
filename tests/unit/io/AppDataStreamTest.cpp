/*
 * Checks the app-data input and output streams, which open names below a root path set by a static
 * call on each class. The fixture points both roots at a fresh temporary directory and resets them
 * to empty afterwards. Plain output writes straight to the named file. With REPLACE_ON_COMMIT the
 * bytes go to a temporary file that takes the target's place only at commit, and that temporary
 * file is removed if the stream is dropped without a commit.
 */
#include "IoTestSupport.h"
#include <io/AppDataInputStream>
#include <io/AppDataOutputStream>
#include <io/IOException>
#include <dirent.h>
#include <csignal>
#include <sys/resource.h>

namespace
{
class AppDataStreams : public ::testing::Test
{
protected:
    TempDir dir;

    void SetUp() override
    {
        io::AppDataInputStream::setRootPath(dir.path().c_str());
        io::AppDataOutputStream::setRootPath(dir.path().c_str());
    }
    void TearDown() override
    {
        io::AppDataInputStream::setRootPath("");
        io::AppDataOutputStream::setRootPath("");
    }

    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        // Names beginning with '.' are skipped, which drops . and ..; sorting lets the result
        // compare equal whatever order the directory returns.
        DIR* d = opendir(dir.path().c_str());
        while (dirent* e = readdir(d))
        {
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }
};
} // namespace

TEST_F(AppDataStreams, WriteAndReadBackBelowTheRoot)
{
    {
        io::AppDataOutputStream out("highscores.lua");
        // toString gives the full path of the file under the root.
        EXPECT_EQ(lang::String((dir / "highscores.lua").c_str()), out.toString());
        out.write("scores = {}\n", 12);
    }
    // A leading slash still means below the root, not the file system's root.
    io::AppDataInputStream in("/highscores.lua");
    EXPECT_EQ(12, in.available());
    char buf[32];
    EXPECT_EQ(12, in.read(buf, 32));
    EXPECT_EQ("scores = {}\n", std::string(buf, 12));
    // Three bytes before the end, skip(10) can only move 3. An origin of 7 is no seek mode, so
    // seek returns false.
    EXPECT_TRUE(in.seek(-3, io::InputStream::FROM_END));
    EXPECT_EQ(3, in.skip(10));
    EXPECT_FALSE(in.seek(0, 7));

    EXPECT_THROW_MESSAGE(io::AppDataInputStream("none.lua"), io::IOException, "Failed to open " + (dir / "none.lua"));
    // errno 2 is ENOENT because the subdirectory does not exist. In both modes the message names
    // the target, not a temporary file.
    EXPECT_THROW_MESSAGE(io::AppDataOutputStream("no/dir.lua"), io::IOException,
                         "Failed to open " + (dir / "no/dir.lua") + " for writing, with errno 2");
    EXPECT_THROW_MESSAGE(io::AppDataOutputStream("no/dir.lua", io::AppDataOutputStream::REPLACE_ON_COMMIT),
                         io::IOException, "Failed to open " + (dir / "no/dir.lua") + " for writing, with errno 2");
}

TEST_F(AppDataStreams, ReplaceOnCommitKeepsTheOldFileUntilCommit)
{
    writeFile(dir / "settings.lua", "old");
    {
        io::AppDataOutputStream out("settings.lua", io::AppDataOutputStream::REPLACE_ON_COMMIT);
        out.write("new settings", 12);
        // Even after flush the bytes sit in the temporary file; the target keeps its old content
        // until commit.
        out.flush();
        EXPECT_EQ("old", readFile(dir / "settings.lua"));
        EXPECT_EQ(2u, files().size()); // the old file and the temporary one
        out.commit();
        EXPECT_EQ("new settings", readFile(dir / "settings.lua"));
        // After commit the stream no longer takes writes.
        EXPECT_THROW(out.write("x", 1), io::IOException);
    }
    EXPECT_EQ(std::vector<std::string>{"settings.lua"}, files());

    // Abandoned (an exception on the way): the old file stays, the temporary file goes.
    try
    {
        // The stream leaves scope during unwinding without a commit.
        io::AppDataOutputStream out("settings.lua", io::AppDataOutputStream::REPLACE_ON_COMMIT);
        out.write("half", 4);
        throw io::IOException(lang::Format("saver failed"));
    }
    catch (const io::IOException&)
    {
    }
    EXPECT_EQ("new settings", readFile(dir / "settings.lua"));
    EXPECT_EQ(std::vector<std::string>{"settings.lua"}, files());

    // A new file appears only at commit.
    {
        // Used directly with a full path rather than a name below the app-data root.
        io::AtomicFileOutputStream out((dir / "fresh.lua").c_str());
        out.write("x = 1", 5);
        EXPECT_FALSE(fileExists(dir / "fresh.lua"));
        out.commit();
    }
    EXPECT_EQ("x = 1", readFile(dir / "fresh.lua"));
}

TEST_F(AppDataStreams, AFullDiskLeavesTheOldFileIntact)
{
    const std::string old = randomBytes(1000, 7);
    writeFile(dir / "levels.lua", old);

    // A file size limit makes writes beyond 4 KiB fail with EFBIG, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    // Unless SIGXFSZ is ignored, going past the limit would end the test process by signal instead
    // of making the write fail.
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    bool failed = false;
    try
    {
        io::AppDataOutputStream out("levels.lua", io::AppDataOutputStream::REPLACE_ON_COMMIT);
        // 64 KiB is far beyond the 4096-byte limit. The failure may surface at write or at commit,
        // and either lands in the catch.
        const std::string block = randomBytes(64 * 1024, 8);
        out.write(block.data(), int(block.size()));
        out.commit();
    }
    catch (const io::IOException& e)
    {
        failed = true;
        EXPECT_NE(std::string::npos, std::string(e.getMessage().c_str()).find(dir / "levels.lua"));
    }
    // The limit and the handler are restored before any check that could stop the test, so no
    // ASSERT may stand between setrlimit and here.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_TRUE(failed);
    EXPECT_EQ(old, readFile(dir / "levels.lua"));
    EXPECT_EQ(std::vector<std::string>{"levels.lua"}, files());
}
