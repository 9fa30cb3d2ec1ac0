/*
 * Tests io::PathName, which joins an optional base and a name into one normalised path and splits
 * it into drive, directory, basename and extension. The cases cover backslash conversion and the
 * folding of "." and "..", the 249-byte limit on each argument, overflow of the internal buffer
 * that holds the path and its parts, and whether copies keep their parts pointing into their own
 * storage.
 */
#include "IoTestSupport.h"
#include <io/IOException>
#include <io/PathName>

using io::PathName;

TEST(PathName, NormalisesAndSplitsIntoParts)
{
    // One row holds the two constructor arguments, then the expected full path and the expected
    // parts, where an empty string means an empty part.
    struct Case
    {
        const char* base;
        const char* name;
        const char* path;
        const char* drive;
        const char* dir;
        const char* basename;
        const char* ext;
    } cases[] = {
        {"data", "/levels/../sprites/./a.png", "data/sprites/a.png", "", "data/sprites/", "a", ".png"},
        {"data\\", "images\\x.y.png", "data/images/x.y.png", "", "data/images/", "x.y", ".png"},
        {"", "/abs/file", "/abs/file", "", "/abs/", "file", ""},
        {"a/b", "../../../c", "../c", "", "../", "c", ""},   // folds until a leading ".."
        {"a", "b/c/../../d", "a/d", "", "a/", "d", ""},
        {"/", "../x", "/../x", "", "/../", "x", ""},         // an absolute path stays absolute
        {"", "./a/./b", "a/b", "", "a/", "b", ""},
        {"x", ".", "x/.", "", "x/", "", "."},                // a final "." stays
        {"a", "b/..", "a/b/..", "", "a/b/", ".", "."},       // a final ".." stays
        {"c:", "dir/file.txt", "c:/dir/file.txt", "c:", "/dir/", "file", ".txt"},
        {"dir.d", "noext", "dir.d/noext", "", "dir.d/", "noext", ""},
        {"", "", "", "", "", "", ""},
    };
    for (const Case& c : cases)
    {
        // Each row's base and name are attached to any failure message, so a failing row can be
        // identified.
        SCOPED_TRACE(std::string(c.base) + " + " + c.name);
        const PathName p(lang::String(c.base), lang::String(c.name));
        EXPECT_STREQ(c.path, p.toString());
        EXPECT_STREQ(c.drive, p.drive());
        EXPECT_STREQ(c.dir, p.directory());
        EXPECT_STREQ(c.basename, p.basename());
        EXPECT_STREQ(c.ext, p.extension());
    }
    // The one-argument constructor also folds: "b/.." disappears and leaves "a/c.txt".
    EXPECT_STREQ("a/c.txt", PathName("a/b/../c.txt").toString());
}

TEST(PathName, ArgumentsAbove249BytesAreRejected)
{
    // 249 bytes is the longest accepted argument. Two such arguments join to 249 + 1 slash + 249 =
    // 499 bytes.
    const lang::String ok(std::string(249, 'a').c_str());
    const lang::String tooLong(std::string(250, 'a').c_str());
    EXPECT_EQ(249, int(std::strlen(PathName(ok).toString())));
    EXPECT_EQ(499, int(std::strlen(PathName(ok, ok).toString())));
    // The braces make this a temporary object. Written as PathName(tooLong), the statement would
    // declare a variable named tooLong instead.
    EXPECT_THROW_MESSAGE(PathName{tooLong}, io::IOException,
                         "Too long path name: \"" + std::string(250, 'a') + "\"");
    // With two arguments, the message quotes both, joined by "and".
    EXPECT_THROW_MESSAGE(PathName(lang::String("base"), tooLong), io::IOException,
                         "Too long path name: \"base\" and \"" + std::string(250, 'a') + "\"");
}

TEST(PathName, PartsBeyondTheBufferThrow)
{
    // The whole path and its parts both live in the buffer: 600 bytes cannot fit twice.
    const std::string longPath = std::string(300, 'd') + "/" + std::string(299, 'f');
    try
    {
        PathName p(longPath.c_str());
        FAIL() << "no exception";
    }
    catch (const io::IOException& e)
    {
        const std::string msg = e.getMessage().c_str();
        // Only the start and the end of the message are fixed; the byte count between them is left
        // unchecked.
        EXPECT_EQ(0u, msg.find("Path name buffer overflow, ")) << msg;
        EXPECT_NE(std::string::npos, msg.find(" bytes. Initial path name was \"" + longPath + "\".")) << msg;
    }
}

TEST(PathName, ParentFileNameAndCopies)
{
    EXPECT_STREQ("data/sprites", PathName("data/sprites/a.png").parent().toString());
    // A trailing slash ends the directory, so the parent of "data/sprites/" is "data", not
    // "data/sprites".
    EXPECT_STREQ("data", PathName("data/sprites/").parent().toString());
    // A bare file name has an empty parent, not ".".
    EXPECT_STREQ("", PathName("a.png").parent().toString());
    EXPECT_EQ(lang::String("a.png"), PathName("data/a.png").fileName());

    // A default-constructed object is assigned from an original that then goes out of scope, so
    // stale pointers into the original's buffer would show up in the checks below.
    PathName copy;
    {
        PathName original("x/y/z.tar.gz");
        copy = original;
        PathName other(original);
        // Only the last dot starts the extension, so "z.tar.gz" gives ".gz" and the basename
        // "z.tar".
        EXPECT_STREQ(".gz", other.extension());
    }
    // The copy's parts point into its own buffer, not the destroyed original's.
    EXPECT_STREQ("x/y/z.tar.gz", copy.toString());
    EXPECT_STREQ("x/y/", copy.directory());
    EXPECT_STREQ("z.tar", copy.basename());
}
