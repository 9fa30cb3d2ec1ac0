/*
 * Checks FindFile, which walks the entries matching a pattern whose last part may hold wildcards.
 * The walk is stepped with more() and next(), and can descend into subfolders. The list helper
 * gathers each path into a set, marking folders with " (dir)", so results compare equal whatever
 * the walk order.
 */
#include "IoTestSupport.h"
#include <io/FindFile>
#include <set>

namespace
{
std::set<std::string> list(const std::string& pattern, int flags)
{
    std::set<std::string> found;
    for (io::FindFile ff(pattern.c_str(), flags); ff.more(); ff.next())
        found.insert(ff.path().c_str() + std::string(ff.isDirectory() ? " (dir)" : ""));
    return found;
}
} // namespace

TEST(FindFile, ListsMatchesAndDescendsOnRequest)
{
    TempDir dir;
    for (const char* f : {"a.png", "b.txt", "sub/c.png", "sub/deep/e.png", "other/f.png", "other/g.txt"})
        writeFile(dir / f, f);
    const std::string d = dir.path();

    EXPECT_EQ(std::set<std::string>{d + "/a.png"}, list(d + "/*.png", 0));
    EXPECT_EQ((std::set<std::string>{d + "/a.png", d + "/sub/c.png", d + "/sub/deep/e.png", d + "/other/f.png"}),
              list(d + "/*.png", io::FindFile::RECURSIVE));
    // Folders come back with a trailing slash, and without RECURSIVE only the top level is listed.
    EXPECT_EQ((std::set<std::string>{d + "/a.png", d + "/b.txt", d + "/other/ (dir)", d + "/sub/ (dir)"}),
              list(d + "/*", 0));

    io::FindFile one((d + "/b.txt").c_str());
    ASSERT_TRUE(one.more());
    EXPECT_TRUE(one.isFile());
    // Each file's content is its own name, so b.txt holds 5 bytes.
    EXPECT_EQ(5, one.size());
    one.next();
    EXPECT_FALSE(one.more());
    // Past the last entry, path() is empty.
    EXPECT_EQ(lang::String(""), one.path());

    EXPECT_TRUE(io::FindFile::exists((d + "/other/*.txt").c_str()));
    EXPECT_FALSE(io::FindFile::exists((d + "/*.zip").c_str()));
    EXPECT_FALSE(io::FindFile::exists((d + "/missing/*").c_str()));
}

// Only the file-name part is a pattern: folders, the given one and those found on the way,
// are taken as they are named, also when the name holds glob characters.
TEST(FindFile, FolderNamesWithGlobCharactersAreNamesNotPatterns)
{
    TempDir dir;
    const std::string d = dir / "data[1]";
    for (const char* f : {"a.lua", "lv[1]/b.lua", "lv1/decoy.lua", "q?*/c.lua", "q?*/deep\\[x]/d.lua"})
        writeFile(d + "/" + f, f);
    // If data[1] were read as a pattern, its [1] would match data1, and this file would show up in
    // the recursive listing.
    writeFile(dir / "data1/outside.lua", "");

    EXPECT_EQ((std::set<std::string>{d + "/a.lua", d + "/lv[1]/b.lua", d + "/lv1/decoy.lua", d + "/q?*/c.lua",
                                     d + "/q?*/deep\\[x]/d.lua"}),
              list(d + "/*.lua", io::FindFile::RECURSIVE));
    // lv[1] is taken literally, so lv1/decoy.lua is not listed.
    EXPECT_EQ(std::set<std::string>{d + "/lv[1]/b.lua"}, list(d + "/lv[1]/*", 0));
}
