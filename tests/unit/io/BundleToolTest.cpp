// zelq-bundle packs a directory; the game's streams read every member back unchanged.
#include "IoTestSupport.h"
#include <io/FileBundle>
#include <io/FileInputStream>
#include <io/PathName>

namespace
{
// The tool's location is fixed at build time from ZELQ_BINARY_DIR.
const std::string kTool = std::string(ZELQ_BINARY_DIR) + "/zelq-bundle";

std::string readMember(const std::string& path)
{
    io::FileInputStream in(path.c_str());
    // Reads as many bytes as available() reports in one call. The extra read below must then
    // return 0, so the stream has to end exactly at the member's last byte. An empty member skips
    // the first read.
    std::string out(size_t(in.available()), '\0');
    if (!out.empty())
    {
        EXPECT_EQ(int(out.size()), in.read(&out[0], int(out.size())));
    }
    char extra;
    EXPECT_EQ(0, in.read(&extra, 1));
    return out;
}
} // namespace

TEST(BundleTool, PacksADirectoryThatReadsBackByteForByte)
{
    TempDir dir;
    const std::string src = dir / "data";
    const std::string out = dir / "packed";
    // Eight files are written, but bundleIndex.idx is only a stale index in the source, so seven
    // members are expected.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"scripts/main.lua", "print('hello')\n"},
        {"images/sheet.png", randomBytes(70000, 1)},
        {"images/empty.bin", ""},
        {"audio/sfx/pop.wav", randomBytes(9000, 2)},
        {"levels/level 1.lua", randomBytes(3000, 3)},
        // folder names are names, not patterns
        {"levels/lv[1]/a.lua", "a = 1\n"},
        {"levels/q?*/b.lua", "b = 2\n"},
        {"bundleIndex.idx", "stale index, not a member\n"},
    };
    for (const auto& f : files)
        writeFile(src + "/" + f.first, f.second);

    std::string output;
    // Packing must succeed even though sheet.png alone is larger than the --max-size value.
    ASSERT_EQ(0, run(kTool + " pack --max-size 10000 -o '" + out + "' '" + src + "'", &output)) << output;
    EXPECT_EQ(0, run(kTool + " verify '" + out + "' '" + src + "'", &output)) << output;
    EXPECT_NE(std::string::npos, output.find("verified 7 members")) << output;
    ASSERT_EQ(0, run(kTool + " list '" + out + "'", &output));
    EXPECT_NE(std::string::npos, output.find("images/sheet.png\tbundle")) << output;

    io::FileBundle bundle;
    bundle.load(io::PathName(out.c_str(), "bundleIndex.idx").toString(), out.c_str());
    EXPECT_EQ(7, bundle.files().size());
    // While this is set, FileInputStream resolves paths through the bundle. It is cleared after
    // the loop so later code opens plain files.
    io::FileInputStream::sm_fileBundle = &bundle;
    for (const auto& f : files)
    {
        if (f.first == "bundleIndex.idx")
            continue;
        SCOPED_TRACE(f.first);
        // Only the bundle holds the file: the packed directory has no plain copy.
        const lang::String path = io::PathName(out.c_str(), f.first.c_str()).toString();
        EXPECT_FALSE(fileExists(path.c_str()));
        EXPECT_EQ(f.second, readMember(path.c_str()));
    }
    io::FileInputStream::sm_fileBundle = nullptr;

    // A changed byte in a data file is found.
    const std::string dat = out + "/" + bundle.getFileName(io::PathName(out.c_str(), "images/sheet.png").toString())
                                            .substring(int(out.size()) + 1)
                                            .c_str();
    // getFileName gives the full data-file path; cutting the output directory and its slash leaves
    // a name relative to out. One bit of byte 1234 is flipped, and verify must then exit with 1
    // and point at that byte.
    std::string bytes = readFile(dat);
    bytes[1234] ^= 1;
    writeFile(dat, bytes);
    EXPECT_EQ(1, run(kTool + " verify '" + out + "' '" + src + "'", &output));
    EXPECT_NE(std::string::npos, output.find("DIFFERS images/sheet.png: content differs from the original at byte 1234"))
        << output;
}

TEST(BundleTool, PacksListedFilesIntoTheDataDirectoryItself)
{
    TempDir dir;
    const std::string src = dir / "data";
    writeFile(src + "/a.txt", "A");
    writeFile(src + "/b/c.txt", "C");
    writeFile(src + "/skip.txt", "S");
    std::string output;
    ASSERT_EQ(0, run(kTool + " pack --prefix game '" + src + "' a.txt b/c.txt 2>&1", &output)) << output;
    // Each index line holds the data file, the member, the offset and the size. b/c.txt starts at
    // offset 1, right after the single byte of a.txt in game0.dat.
    EXPECT_EQ("game0.dat,a.txt,0,1\ngame0.dat,b/c.txt,1,1\n", readFile(src + "/bundleIndex.idx"));
    EXPECT_EQ(0, run(kTool + " verify '" + src + "'", &output)) << output;

    // Repacking the same directory leaves the bundle's own files out.
    ASSERT_EQ(0, run(kTool + " pack --prefix game '" + src + "' 2>&1", &output)) << output;
    // skip.txt, left out of the first pack, follows at offset 2. game0.dat and bundleIndex.idx,
    // though in the same directory, do not become members.
    EXPECT_EQ("game0.dat,a.txt,0,1\ngame0.dat,b/c.txt,1,1\ngame0.dat,skip.txt,2,1\n",
              readFile(src + "/bundleIndex.idx"));
}

TEST(BundleTool, RefusesWhatTheIndexCannotHold)
{
    // A comma ends an index field; a backslash would be read as '/' by the game.
    std::string output;
    // Each bad name gets a fresh directory, so no index can be left over from the previous case.
    for (const char* name : {"a,b.txt", "a\\b.txt"})
    {
        TempDir dir;
        writeFile(dir / ("data/" + std::string(name)), "x");
        // A refused pack exits with 1, names the file and writes no index.
        EXPECT_EQ(1, run(kTool + " pack '" + (dir / "data") + "' 2>&1", &output)) << name;
        EXPECT_NE(std::string::npos, output.find(name)) << output;
        EXPECT_FALSE(fileExists(dir / "data/bundleIndex.idx"));
    }
    // A pack with no directory is a usage error with exit code 2. --help succeeds and mentions the
    // index file's name.
    EXPECT_EQ(2, run(kTool + " pack 2>&1", &output));
    EXPECT_EQ(0, run(kTool + " --help", &output));
    EXPECT_NE(std::string::npos, output.find("bundleIndex.idx"));
}
