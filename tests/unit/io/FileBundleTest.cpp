/*
 * Checks FileBundle, which loads a text index of records, each naming a data file, a member path,
 * an offset and a size, and maps member paths under a root to byte ranges of those data files. The
 * fixture writes 300 random bytes as bundle.dat. Its load helper writes the index text and returns
 * the corruption message, or an empty string on success. Installing the bundle in
 * FileInputStream::sm_fileBundle makes a stream opened on a member path read only that member's
 * range; TearDown clears it again.
 */
#include "IoTestSupport.h"
#include <io/DataCorruptedException>
#include <io/FileBundle>
#include <io/FileInputStream>
#include <io/PathName>

namespace
{
class FileBundleTest : public ::testing::Test
{
protected:
    TempDir dir;
    std::string root;
    std::string data;

    void SetUp() override
    {
        root = dir / "data";
        data = randomBytes(300, 5);
        writeFile(root + "/bundle.dat", data);
    }
    void TearDown() override { io::FileInputStream::sm_fileBundle = nullptr; }

    // Loads an index with the given text; returns the error message, or empty on success.
    std::string load(io::FileBundle& bundle, const std::string& index)
    {
        writeFile(root + "/bundleIndex.idx", index);
        try
        {
            bundle.load((root + "/bundleIndex.idx").c_str(), root.c_str());
        }
        catch (const io::DataCorruptedException& e)
        {
            return e.getMessage().c_str();
        }
        return std::string();
    }

    // Member keys are full paths joined to root, so each test builds them through this same join.
    lang::String path(const char* member) const { return io::PathName(root.c_str(), member).toString(); }
};
} // namespace

TEST_F(FileBundleTest, StreamsReadOnlyTheirMembersBytes)
{
    io::FileBundle bundle;
    // Member a.png is bytes 100 to 119 of bundle.dat.
    ASSERT_EQ("", load(bundle, "bundle.dat,images/a.png,100,20\n"));
    writeFile(root + "/images/plain.png", "plain file");
    io::FileInputStream::sm_fileBundle = &bundle;

    io::FileInputStream in(path("images/a.png"));
    EXPECT_EQ(20, in.available());
    char buf[300];
    EXPECT_EQ(20, in.read(buf, 300)); // never beyond the member, though the data file goes on
    EXPECT_EQ(data.substr(100, 20), std::string(buf, 20));
    EXPECT_EQ(0, in.read(buf, 300));

    EXPECT_TRUE(in.seek(0, io::InputStream::FROM_END));
    EXPECT_EQ(0, in.available());
    EXPECT_TRUE(in.seek(5, io::InputStream::FROM_START));
    EXPECT_EQ(15, in.available());
    // From position 5, skip 3 reaches 8 and seeking back 2 reaches 6, so the byte read below is
    // data[106]. The position is then 7 of 20.
    EXPECT_EQ(3, in.skip(3));
    EXPECT_TRUE(in.seek(-2, io::InputStream::FROM_CURRENT));
    EXPECT_EQ(1, in.read(buf, 1));
    EXPECT_EQ(data[106], buf[0]);
    // Outside the member: refused, the position stays.
    EXPECT_FALSE(in.seek(21, io::InputStream::FROM_START));
    EXPECT_FALSE(in.seek(-1, io::InputStream::FROM_START));
    EXPECT_FALSE(in.seek(1, io::InputStream::FROM_END));
    EXPECT_FALSE(in.seek(-100, io::InputStream::FROM_CURRENT));
    // The position is still 7 after the refused seeks, so 13 bytes remain, and skip is clamped to
    // them.
    EXPECT_EQ(13, in.available());
    EXPECT_EQ(13, in.skip(100));
    EXPECT_EQ(lang::String(path("images/a.png")), in.toString());

    // Other spellings and other paths are plain files.
    EXPECT_THROW(io::FileInputStream(path("Images/a.png")), io::IOException);
    io::FileInputStream plain(path("images/plain.png"));
    EXPECT_EQ(10, plain.available());
}

TEST_F(FileBundleTest, IndexFormat)
{
    const std::string corrupted = "FileBundle corrupted";
    struct Case
    {
        const char* index;
        std::string error;
        int members;
    } cases[] = {
        {"bundle.dat,a,0,1\n", "", 1},
        {"bundle.dat,a,0,1", "", 1},                                  // no final line feed
        {"bundle.dat,a,0,1\n\n", "", 1},                              // an empty last line
        {"bundle.dat\na\n0\n1\n", "", 1},                             // line feeds separate fields too
        {"bundle.dat,a,0,1\r\nbundle.dat,b,1,2\r\n", "", 2},          // CR stays after the size
        {"bundle.dat,a,0,1\nbundle.dat,b,1,1\nbundle.dat,c,2\n", corrupted, 2}, // 3 fields
        {"bundle.dat\n", corrupted, 0},
        {"", corrupted, 0},
        {",\n,\n", corrupted, 0},
        {"bundle.dat,a,-1,5\n", corrupted, 0},                        // negative offset
        {"bundle.dat,a,0,-5\n", corrupted, 0},                        // negative size
        {"bundle.dat,a,0,4294967296\n", corrupted, 0},                // beyond 32 bits
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        io::FileBundle bundle;
        EXPECT_EQ(c.error, load(bundle, c.index));
        // Records before a bad one stay loaded: the case whose third line has only 3 fields still
        // holds 2 members.
        EXPECT_EQ(c.members, bundle.files().size());
    }

    io::FileBundle bundle;
    // Backslashes become '/' in both data-file and member names, and the ./ step is dropped, so
    // sub\b.dat and dir\./b resolve to sub/b.dat and dir/b.
    ASSERT_EQ("", load(bundle, "bundle.dat,a,0,1\r\nsub\\b.dat,dir\\./b,1,2\r\nbundle.dat,a,5,7\n"));
    EXPECT_EQ(2, bundle.getSize(path("dir/b")));
    EXPECT_EQ(lang::String(path("sub/b.dat")), bundle.getFileName(path("dir/b")));
    EXPECT_EQ(5, bundle.getOffset(path("a"))); // a member listed twice keeps the later record
    EXPECT_EQ(7, bundle.getSize(path("a")));
    EXPECT_FALSE(bundle.contains(path("A")));
    // Unknown paths, the empty one included, throw lang::Exception with this message.
    EXPECT_THROW_MESSAGE(bundle.getOffset(path("missing")), lang::Exception, "File not found in bundle");
    EXPECT_THROW_MESSAGE(bundle.getFileName(""), lang::Exception, "File not found in bundle");
}

TEST_F(FileBundleTest, MissingIndexThrowsTheStreamError)
{
    io::FileBundle bundle;
    const std::string index = root + "/none.idx";
    // The stream's IOException passes through as it is, not as DataCorruptedException; errno 2 is
    // ENOENT.
    EXPECT_THROW_MESSAGE(bundle.load(index.c_str(), root.c_str()), io::IOException,
                         "Failed to open " + index + " with errno 2");
    // The failed load leaves the bundle empty.
    EXPECT_FALSE(bundle.contains(""));
}
