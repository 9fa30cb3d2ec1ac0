/*
 * Tests the io stream classes: FileInputStream and FileOutputStream on real files inside a
 * TempDir, ByteArrayInputStream built from bytes or filled from another stream, and
 * DataInputStream reading big-endian values and strings from a wrapped source. UnsizedStream and
 * the local Overstating class are sources that report no size or a false one, so the test can
 * observe how many reads the filling constructor makes and how large they are. Error cases check
 * exact message texts, including the errno values for a missing file, a directory and a FIFO.
 */
#include "IoTestSupport.h"
#include <io/AppDataInputStream>
#include <io/ByteArrayInputStream>
#include <io/FileBundle>
#include <io/DataInputStream>
#include <io/FileInputStream>
#include <io/FileNotFoundException>
#include <io/FileOutputStream>
#include <io/IOException>
#include <cerrno>
#include <climits>
#include <cmath>
#include <sys/stat.h>

namespace
{
// A stream that cannot tell its size in advance and counts the reads it served.
class UnsizedStream : public io::InputStream
{
public:
    explicit UnsizedStream(std::string bytes) : m_bytes(std::move(bytes)) {}

    // Copies at most what is left, so once the bytes run out every call returns 0. reads counts
    // every call, including that last empty one.
    int read(void* buffer, int size) override
    {
        ++reads;
        const int n = std::min(size, int(m_bytes.size() - m_pos));
        std::memcpy(buffer, m_bytes.data() + m_pos, size_t(n));
        m_pos += size_t(n);
        return n;
    }
    lang::String toString() const override { return "unsized"; }

    // Public so that a test can check how many reads a consumer made.
    int reads = 0;

private:
    std::string m_bytes;
    size_t m_pos = 0;
};

// Streams built here are named "bytes", a name that ends DataInputStream's error messages such as
// "Unexpected end of file in bytes.".
io::ByteArrayInputStream bytes(const std::string& s)
{
    return io::ByteArrayInputStream(s.data(), int(s.size()), "bytes");
}
} // namespace

TEST(FileInputStream, ReadsSkipsAndSeeksAPlainFile)
{
    TempDir dir;
    const std::string content = randomBytes(1000, 1);
    writeFile(dir / "f.bin", content);
    io::FileInputStream in((dir / "f.bin").c_str());
    // available() starts at the file size.
    EXPECT_EQ(1000, in.available());
    char buf[2000];
    EXPECT_EQ(10, in.read(buf, 10));
    EXPECT_EQ(content.substr(0, 10), std::string(buf, 10));
    EXPECT_EQ(100, in.skip(100));
    // 1000 bytes minus 10 read and 100 skipped leaves 890.
    EXPECT_EQ(890, in.available());
    // A negative skip moves nothing and returns 0.
    EXPECT_EQ(0, in.skip(-5));
    // Seeking -10 from the end leaves 10 bytes available.
    EXPECT_TRUE(in.seek(-10, io::InputStream::FROM_END));
    EXPECT_EQ(10, in.available());
    EXPECT_TRUE(in.seek(5, io::InputStream::FROM_START));
    // Asking for 2000 bytes from offset 5 returns the remaining 995.
    EXPECT_EQ(995, in.read(buf, 2000));
    EXPECT_EQ(content.substr(5), std::string(buf, 995));
    EXPECT_EQ(0, in.read(buf, 10));
    EXPECT_EQ(0, in.skip(10));
    // 3 is not one of the origins, so seek returns false.
    EXPECT_FALSE(in.seek(0, 3));
    EXPECT_EQ(lang::String((dir / "f.bin").c_str()), in.toString());
}

TEST(FileInputStream, MissingFileMessageShortensLongNames)
{
    TempDir dir;
    const std::string shortName = dir / "missing.dat";
    EXPECT_THROW_MESSAGE(io::FileInputStream(shortName.c_str()), io::IOException,
                         "Failed to open " + shortName + " with errno 2");
    // The name is padded so that the whole path is exactly 200 bytes.
    const std::string longName = dir / std::string(200 - dir.path().size() - 1, 'n');
    ASSERT_EQ(200u, longName.size());
    // For a name this long, the message keeps only its last 124 bytes (200 - 76) after "... ".
    EXPECT_THROW_MESSAGE(io::FileInputStream(longName.c_str()), io::IOException,
                         "Failed to open ... " + longName.substr(76) + " with errno 2");
}

TEST(FileOutputStream, WritesAndReportsFailures)
{
    TempDir dir;
    {
        io::FileOutputStream out((dir / "o.bin").c_str());
        out.write("hello", 5);
        // A zero-length write is accepted, and it does not disturb the "hello" already written.
        out.write("", 0);
    }
    EXPECT_EQ("hello", readFile(dir / "o.bin"));
    {
        // A size that went negative (4 GiB - 16 cut to int) is a failure, never a write of nothing.
        io::FileOutputStream out((dir / "o.bin").c_str());
        EXPECT_THROW_MESSAGE(out.write("x", int(uint32_t(0xFFFFFFF0u))), io::IOException,
                             "Failed to write -16 bytes to " + (dir / "o.bin"));
    }
    // Opening a file in a directory that does not exist gives FileNotFoundException, with "for
    // writing" in the text.
    EXPECT_THROW_MESSAGE(io::FileOutputStream((dir / "no/such/dir").c_str()), io::FileNotFoundException,
                         "Failed to open " + (dir / "no/such/dir") + " for writing");
    // /dev/full can be opened but makes every write fail, which gives a real write error. The
    // check is skipped where the device does not exist.
    if (fileExists("/dev/full"))
    {
        io::FileOutputStream full("/dev/full");
        std::string block(1 << 16, 'x');
        EXPECT_THROW_MESSAGE(full.write(block.data(), int(block.size())), io::IOException,
                             "Failed to write 65536 bytes to /dev/full");
    }
}

TEST(ByteArrayInputStream, ReadsAStreamOfUnknownSizeInChunks)
{
    const std::string content = randomBytes(2048, 2);
    UnsizedStream source(content);
    // The source reports no size, so the content is gathered by repeated reads until one returns
    // 0.
    io::ByteArrayInputStream in(source);
    EXPECT_EQ(3, source.reads); // two full chunks and an empty one
    EXPECT_EQ(2048, in.available());
    EXPECT_EQ(content, std::string(in.data(), size_t(in.size())));
    EXPECT_EQ(lang::String("unsized"), in.toString());
}

// Only regular files open for reading: stdio opens a directory, whose size then reads as
// huge, and a FIFO would wait for a writer.
TEST(FileInputStream, RefusesWhatIsNoRegularFile)
{
    TempDir dir;
    // The directory carries the bundle index's name, so the same refusal can also be checked
    // through FileBundle at the end of the test.
    ASSERT_EQ(0, ::mkdir((dir / "bundleIndex.idx").c_str(), 0755));
    ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0644));
    const struct
    {
        std::string name;
        int error;
    } cases[] = {{"bundleIndex.idx", EISDIR}, {"fifo", EINVAL}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_THROW_MESSAGE(io::FileInputStream((dir / c.name).c_str()), io::IOException,
                             "Failed to open " + (dir / c.name) + " with errno " + std::to_string(c.error));
        // The root path is set only for this check and cleared afterwards, so later tests do not
        // resolve names under the deleted directory.
        io::AppDataInputStream::setRootPath(dir.path().c_str());
        EXPECT_THROW_MESSAGE(io::AppDataInputStream(c.name.c_str()), io::IOException,
                             "Failed to open " + (dir / c.name));
        io::AppDataInputStream::setRootPath("");
    }
    // The bundle loader reads its index through the same stream.
    io::FileBundle bundle;
    EXPECT_THROW(bundle.load((dir / "bundleIndex.idx").c_str(), dir.path().c_str()), io::IOException);
}

// A source whose size is wrong (too large) gets a buffer that grows with what it delivers.
TEST(ByteArrayInputStream, GrowsWithTheBytesNotWithTheToldSize)
{
    // Claims INT_MAX bytes available but delivers only 10.
    class Overstating : public io::InputStream
    {
    public:
        int read(void* buffer, int size) override
        {
            // Records the largest request, which shows whether the buffer was sized from the
            // claimed size.
            largestRead = std::max(largestRead, size);
            const int n = std::min(size, 10 - m_pos);
            std::memset(buffer, 'x', size_t(n));
            m_pos += n;
            return n;
        }
        int available() const override { return INT_MAX; }
        lang::String toString() const override { return "overstating"; }
        int largestRead = 0;

    private:
        int m_pos = 0;
    } source;
    io::ByteArrayInputStream in(source);
    EXPECT_EQ("xxxxxxxxxx", std::string(in.data(), size_t(in.size())));
    // No single read asked for more than 1 MiB, even though available() reported INT_MAX.
    EXPECT_LE(source.largestRead, 1 << 20);
}

TEST(ByteArrayInputStream, StaysInsideItsBytes)
{
    io::ByteArrayInputStream in("abcdef", 6);
    // Without a name, the stream reports its class name.
    EXPECT_EQ(lang::String("ByteArrayInputStream"), in.toString());
    char buf[8];
    EXPECT_EQ(2, in.skip(2));
    // From position 2, moving -3 would go before the start, so the seek is refused.
    EXPECT_FALSE(in.seek(-3, io::InputStream::FROM_CURRENT));
    // +1 from the end would go past the last byte.
    EXPECT_FALSE(in.seek(1, io::InputStream::FROM_END));
    // The failed seeks left the position at 2, so 4 of the 6 bytes remain.
    EXPECT_EQ(4, in.available());
    EXPECT_TRUE(in.seek(-1, io::InputStream::FROM_END));
    EXPECT_EQ(1, in.read(buf, 8));
    EXPECT_EQ('f', buf[0]);
    EXPECT_EQ(0, in.read(buf, 8));
    EXPECT_EQ(0, in.skip(3));
    // reset switches to new bytes, and reading starts again at their beginning.
    in.reset("xy", 2);
    EXPECT_EQ(2, in.read(buf, 8));
    EXPECT_EQ("xy", std::string(buf, 2));
}

TEST(DataInputStream, ReadsBigEndianValues)
{
    const std::string data("\xFF\xFE" "\x00\x00\x01\x00" "\x3F\xC0\x00\x00"
                           "\x40\x09\x21\xFB\x54\x44\x2D\x18" "\xF0" "\x02" "\x80\x00\x00\x00",
                           24);
    io::ByteArrayInputStream src = bytes(data);
    io::DataInputStream in(&src);
    EXPECT_EQ(-2, in.readShort());
    // The bytes 00 00 01 00 read as 256, which shows the most significant byte comes first.
    EXPECT_EQ(256, in.readInt());
    EXPECT_EQ(1.5f, in.readFloat());
    EXPECT_DOUBLE_EQ(M_PI, in.readDouble());
    // readByte gives 240 for 0xF0, so the value is not sign-extended.
    EXPECT_EQ(240, in.readByte());
    EXPECT_TRUE(in.readBoolean());
    // A value with only the top bit set reads as INT_MIN.
    EXPECT_EQ(int(0x80000000u), in.readInt());
    // position() counts all 24 bytes consumed.
    EXPECT_EQ(24, in.position());
    EXPECT_THROW_MESSAGE(in.readUnsignedByte(), io::IOException, "Unexpected end of file in bytes.");
}

TEST(DataInputStream, ReadsStrings)
{
    // Fixed-length fields keep the text before the zero bytes of each 249-byte run.
    std::string field = "abc" + std::string(246, '\0') + "def" + std::string(52, '\0');
    // Three length-prefixed strings follow: length 0, length 5 and length 3.
    const std::string data = field + std::string("\x00\x00" "\x00\x05hello" "\x00\x03\xC3\xA9!", 14);
    io::ByteArrayInputStream src = bytes(data);
    io::DataInputStream in(&src);
    EXPECT_EQ(lang::String("abcdef"), in.readString(int(field.size())));
    EXPECT_EQ(lang::String(""), in.readUTF());
    EXPECT_EQ(lang::String("hello"), in.readUTF());
    char buf[4];
    // The 3 bytes and the terminator fill the 4-byte buffer exactly.
    in.readUTF(buf, 4);
    EXPECT_STREQ("\xC3\xA9!", buf);
}

TEST(DataInputStream, StringErrors)
{
    char buf[10];
    struct Case
    {
        std::string data;
        bool intoBuffer;
        const char* message;
    } cases[] = {
        {std::string("\x80\x00", 2), false, "Invalid UTF-8 data in bytes."},
        {std::string("\xFF\xFF", 2), true, "Invalid UTF-8 data in bytes."},
        {std::string("\x00\x0A" "0123456789", 12), true, "Too small buffer (10) for UTF-8 data in bytes."},
        {std::string("\x00\x09" "01234", 7), false, "Unexpected end of file in bytes."},
    };
    for (const Case& c : cases)
    {
        io::ByteArrayInputStream src = bytes(c.data);
        io::DataInputStream in(&src);
        // intoBuffer selects the overload that writes into the 10-byte buffer. A 10-byte string
        // would need 11 bytes with its terminator, hence the too-small message.
        if (c.intoBuffer)
            EXPECT_THROW_MESSAGE(in.readUTF(buf, 10), io::IOException, c.message);
        else
            EXPECT_THROW_MESSAGE(in.readUTF(), io::IOException, c.message);
    }
}

TEST(FilterInputStream, CountsTheBytesMoved)
{
    io::ByteArrayInputStream src = bytes(randomBytes(100, 3));
    io::DataInputStream in(&src);
    char buf[3];
    in.readFully(buf, 3);
    EXPECT_EQ(2, in.skip(2));
    // 3 bytes read plus 2 skipped gives position 5.
    EXPECT_EQ(5, in.position());
    EXPECT_TRUE(in.seek(10, io::InputStream::FROM_START));
    EXPECT_TRUE(in.seek(-1, io::InputStream::FROM_CURRENT));
    // Seeking to 10 and then -1 from there gives 9.
    EXPECT_EQ(9, in.position());
    // 100 bytes minus position 9 leaves 91.
    EXPECT_EQ(91, in.available());
    // A seek before the start fails and leaves the position unchanged.
    EXPECT_FALSE(in.seek(-1, io::InputStream::FROM_START));
    EXPECT_EQ(9, in.position());
}
