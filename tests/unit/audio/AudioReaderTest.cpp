/*
 * Tests the audio reader on WAV bytes built in memory by the support helpers, on raw PCM with a
 * given format, and on MP3 files that sox and lame make once per suite. The WAV tests check the
 * header fields, reads cut to the data chunk, whole reads under a byte limit and the exact
 * messages for malformed files. The MP3 tests compare decoding with a sequential decode, seek by
 * byte position, count live readers, stay silent on damaged frames and fail when no frame header
 * is found. wavReader opens a reader over a byte string, and message turns a constructor's error
 * into its text.
 */
#include "AudioTestSupport.h"
#include <audio/AudioClip>
#include <audio/AudioReader>
#include <io/ByteArrayInputStream>
#include <io/FileInputStream>
#include <io/IOException>
#include <lang/Exception>

using namespace audiotest;

namespace
{

// The name goes to the stream so that error messages name the file, as the bad-file cases expect
// with "bad.wav".
lang::Ptr<audio::AudioReader> wavReader(const std::string& bytes, const char* name = "test.wav")
{
    return new audio::AudioReader(new io::ByteArrayInputStream(bytes.data(), int(bytes.size()), name),
                                  audio::AudioReader::TYPE_WAV);
}

std::string message(const std::string& bytes)
{
    try
    {
        // Constructing the reader parses the header and chunks, so malformed input throws here and
        // the pointer is never used.
        wavReader(bytes, "bad.wav");
    }
    catch (const lang::Throwable& e)
    {
        return e.getMessage().c_str();
    }
    // A case that parses without error then fails the comparison with a readable value.
    return "no error";
}

// PCM tag 1, two channels, 44100 Hz, 16 bits: fmtData derives block align 2*16/8 = 4 and bytes per
// second 44100*4 = 176400, the values the first test checks.
const std::string FMT = chunk("fmt ", fmtData(1, 2, 44100, 16));

} // namespace

TEST(AudioReader, WavChunksBeforeTheDataAreSkipped)
{
    const std::string data = pcm16({1, -2, 300, -32768, 32767, 0});
    // an odd-sized chunk is followed by its pad byte
    const std::string wav = riff(chunk("LIST", "abc") + std::string(1, '\0') + FMT + chunk("data", data));
    lang::Ptr<audio::AudioReader> r = wavReader(wav);
    EXPECT_EQ(1, r->audioFormat());
    EXPECT_EQ(2, r->channels());
    EXPECT_EQ(44100, r->samplesPerSecond());
    EXPECT_EQ(176400, r->bytesPerSecond());
    EXPECT_EQ(4, r->blockAlign());
    EXPECT_EQ(16, r->bitsPerSample());
    EXPECT_EQ(int(data.size()), r->dataLength());
    char buf[64];
    ASSERT_EQ(int(data.size()), r->read(buf, 0, sizeof(buf)));
    EXPECT_EQ(data, std::string(buf, data.size()));
    // Offsets count bytes into the data: offset 8 skips four 2-byte samples and returns the
    // samples 32767 and 0.
    EXPECT_EQ(4, r->read(buf, 8, 4));
    EXPECT_EQ(data.substr(8, 4), std::string(buf, 4));
    // An offset equal to the data length reads nothing rather than failing.
    EXPECT_EQ(0, r->read(buf, int(data.size()), 4));
}

TEST(AudioReader, ReadIsCutAtTheEndOfTheData)
{
    const std::string wav = riff(FMT + chunk("data", std::string(3000, '\x11')) + chunk("junk", "xy"));
    lang::Ptr<audio::AudioReader> r = wavReader(wav);
    std::vector<char> buf(4096);
    // Of 3000 data bytes, 2000 remain from offset 1000, so the 4096 asked for are cut and the
    // trailing junk chunk is never returned.
    EXPECT_EQ(2000, r->read(buf.data(), 1000, 4096));
}

// A sound read whole: every byte, up to a limit that is named when passed.
TEST(AudioReader, ReadAllHoldsTheWholeDataUpToTheLimit)
{
    const std::string data(200000, '\x22');
    lang::Ptr<audio::AudioReader> r = wavReader(riff(FMT + chunk("data", data)), "long.wav");
    lang::Array<char> pcm;
    r->readAll(pcm);
    EXPECT_EQ(data, std::string(pcm.begin(), size_t(pcm.size())));
    // A limit equal to the data size, 200000, passes; one byte less throws.
    r->readAll(pcm, 200000);
    EXPECT_EQ(200000, pcm.size());
    EXPECT_THROW_MESSAGE(r->readAll(pcm, 199999), io::IOException,
                         "long.wav decodes to more than 199999 bytes, the most a sound read whole may hold: "
                         "play it streamed");
}

TEST(AudioReader, WavWithoutDataIsEmpty)
{
    // With no data chunk the length is 0 and reads return 0 instead of throwing.
    lang::Ptr<audio::AudioReader> r = wavReader(riff(FMT + chunk("LIST", "ab")));
    EXPECT_EQ(0, r->dataLength());
    char buf[8];
    EXPECT_EQ(0, r->read(buf, 0, 8));
}

TEST(AudioReader, BadWavFilesThrowTheirMessages)
{
    const std::string data = chunk("data", std::string(8, '\0'));
    // A chunk size near 2^32, far past the end of the file, is reported as a chunk longer than the
    // file.
    std::string huge = riff(FMT + "junk" + le32(0xFFFFFFF8u) + data);
    // The data chunk claims 100 bytes but only 10 follow.
    std::string longData = riff(FMT + "data" + le32(100) + std::string(10, '\0'));
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"not RIFF", "RIFX" + le32(4) + "WAVE", "Only RIFF/WAVE sounds are currently supported"},
        {"not WAVE", "RIFF" + le32(4) + "AVI ", "Only RIFF/WAVE sounds are currently supported"},
        {"float samples", riff(chunk("fmt ", fmtData(3, 2, 44100, 32)) + data),
         "WAV was not PCM! RIFF AudioEncoding TwoCC value: 0x3"},
        {"data before fmt", riff(data + FMT), "Missing fmt chunk before data chunk in wav file"},
        {"short fmt", riff(chunk("fmt ", fmtData(1, 2, 44100, 16).substr(0, 14)) + data),
         "Malformed WAV file bad.wav: the fmt chunk is shorter than 16 bytes"},
        {"data beyond the file", longData, "Malformed WAV file bad.wav: the data chunk is longer than the file"},
        {"huge chunk", huge, "Malformed WAV file bad.wav: a chunk is longer than the file"},
        {"cut header", "RIFF" + le32(4), "Failed to read 12 bytes from bad.wav"},
        {"cut chunk header", riff(FMT + "dat"), "Failed to read 8 bytes from bad.wav"},
    };
    // The cut header gives 8 of the 12 bytes of RIFF, size and WAVE; the cut chunk header leaves 3
    // of a chunk header's 8 bytes after fmt.
    for (const Case& c : cases)
        EXPECT_EQ(c.message, message(c.bytes)) << c.name;
}

TEST(AudioReader, RawPcmTakesTheGivenFormat)
{
    const std::string bytes(1000, '\x7f');
    lang::Ptr<audio::AudioReader> r = new audio::AudioReader(
        new io::ByteArrayInputStream(bytes.data(), 1000), audio::AudioReader::TYPE_RAW, audio::AudioFormat(1, 8, 22050));
    // Raw PCM reports TYPE_WAV; for 1 channel, 8 bits and 22050 Hz the block align is 1*8/8 = 1
    // and bytes per second 22050, and the data length is the whole 1000-byte stream.
    EXPECT_EQ(audio::AudioReader::TYPE_WAV, r->fileType());
    EXPECT_EQ(1, r->blockAlign());
    EXPECT_EQ(22050, r->bytesPerSecond());
    EXPECT_EQ(1000, r->dataLength());
}

TEST(AudioReader, OtherTypesAreUnsupported)
{
    // The catch checks the message for type 6 and rethrows, so that EXPECT_THROW still sees the
    // IOException type.
    EXPECT_THROW(
        try {
            audio::AudioReader r(new io::ByteArrayInputStream("abc", 3, "x.png"), 6);
        } catch (const io::IOException& e) {
            EXPECT_STREQ("Unsupported audio file format while reading x.png", e.getMessage().c_str());
            throw;
        },
        io::IOException);
}

// sox writes the file and its raw samples; the reader gives back the same samples.
TEST(AudioReader, SoxWavMatchesItsRawSamples)
{
    TempDir dir;
    make("sox -n -r 22050 -c 1 -b 16 " + (dir / "t.wav") + " synth 0.3 sine 300 vol 0.7");
    make("sox " + (dir / "t.wav") + " -t raw " + (dir / "t.raw"));
    lang::Ptr<audio::AudioClip> clip = new audio::AudioClip((dir / "t.wav").c_str());
    EXPECT_EQ(1, clip->channels());
    EXPECT_EQ(22050, clip->samplesPerSecond());
    const std::string raw = readFile(dir / "t.raw");
    EXPECT_EQ(int(raw.size()), clip->dataLength());
    // Steps of 1000 bytes must still give exactly sox's raw samples, whatever the step size.
    EXPECT_EQ(raw, readAll(*clip, 1000));
}

class Mp3Reader : public ::testing::Test
{
protected:
    // Builds the fixture once for the whole suite: two seconds of 16-bit stereo at 44100 Hz,
    // encoded at 128 kbps; s_dir owns the temporary directory until the suite's teardown.
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        make("sox -n -r 44100 -c 2 -b 16 " + (*s_dir / "t.wav") + " synth 2 sine 440 sine 660 vol 0.5");
        make("lame --quiet -b 128 " + (*s_dir / "t.wav") + " " + (*s_dir / "t.mp3"));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string path() { return *s_dir / "t.mp3"; }
    static TempDir* s_dir;
};
TempDir* Mp3Reader::s_dir = nullptr;

TEST_F(Mp3Reader, DecodesTheWholeFileAndCountsItsReaders)
{
    // sm_refCount counts live readers: each clip adds one, and the count falls again when a clip
    // is released or goes out of scope.
    const int before = audio::AudioReader::sm_refCount;
    lang::Ptr<audio::AudioClip> clip = new audio::AudioClip(path().c_str());
    EXPECT_EQ(before + 1, audio::AudioReader::sm_refCount);
    {
        lang::Ptr<audio::AudioClip> second = new audio::AudioClip(path().c_str());
        EXPECT_EQ(before + 2, audio::AudioReader::sm_refCount);
    }
    EXPECT_EQ(before + 1, audio::AudioReader::sm_refCount);
    EXPECT_EQ(2, clip->channels());
    EXPECT_EQ(44100, clip->samplesPerSecond());
    EXPECT_EQ(16, clip->bitsPerSample());
    // An MP3 reports -1 because its decoded length is not known from the header.
    EXPECT_EQ(-1, clip->dataLength());
    const std::string pcm = readAll(*clip);
    // two seconds, give or take the encoder's padding
    EXPECT_NEAR(2 * 176400, double(pcm.size()), 8 * 1152 * 4);
    std::vector<int16_t> s = samples16(pcm.data(), pcm.size());
    int peak = 0;
    for (int16_t v : s)
        peak = std::max(peak, std::abs(int(v)));
    // Half scale is about 16384, so the peak must lie between 14000 and 19000.
    EXPECT_GT(peak, 14000); // each channel's sine at half scale
    EXPECT_LT(peak, 19000);
    clip = nullptr;
    EXPECT_EQ(before, audio::AudioReader::sm_refCount);
}

// Reads at positions out of order seek; the bytes are those of a plain sequential decode.
TEST_F(Mp3Reader, SeeksToAnyPositionAndPastTheEnd)
{
    lang::Ptr<audio::AudioClip> seq = new audio::AudioClip(path().c_str());
    const std::string all = readAll(*seq);
    lang::Ptr<audio::AudioReader> r =
        new audio::AudioReader(new io::FileInputStream(path().c_str()), audio::AudioReader::TYPE_MP3);
    std::vector<char> buf(8192);
    // The positions go forward, back, to 0, far ahead and then back again, so backward seeks and
    // forward skips are both compared with the sequential decode.
    for (int pos : {100000, 4000, 0, 300000, 4000 + 8192})
    {
        const int n = r->read(buf.data(), pos, 8192);
        ASSERT_EQ(8192, n) << pos;
        EXPECT_EQ(all.substr(size_t(pos), 8192), std::string(buf.data(), 8192)) << pos;
    }
    // far past the end: nothing, and no endless feeding
    EXPECT_EQ(0, r->read(buf.data(), 50000000, 8192));
    // After the read past the end, a backward seek still decodes the right bytes.
    EXPECT_EQ(8192, r->read(buf.data(), 4000, 8192));
    EXPECT_EQ(all.substr(4000, 8192), std::string(buf.data(), 8192));
}

TEST_F(Mp3Reader, ReadAllDecodesUntilTheDecoderRunsDryOrPastTheLimit)
{
    lang::Ptr<audio::AudioClip> seq = new audio::AudioClip(path().c_str());
    const std::string all = readAll(*seq);
    lang::Ptr<audio::AudioReader> r =
        new audio::AudioReader(new io::FileInputStream(path().c_str()), audio::AudioReader::TYPE_MP3);
    lang::Array<char> pcm;
    r->readAll(pcm);
    EXPECT_EQ(all, std::string(pcm.begin(), size_t(pcm.size())));
    // Two seconds decode to about 350,000 bytes.
    lang::Ptr<audio::AudioReader> limited =
        new audio::AudioReader(new io::FileInputStream(path().c_str()), audio::AudioReader::TYPE_MP3);
    // The limit of 100000 is far below the roughly 352800 bytes of the whole file, so decoding
    // stops with the error.
    EXPECT_THROW_MESSAGE(limited->readAll(pcm, 100000), io::IOException,
                         path() + " decodes to more than 100000 bytes, the most a sound read whole may hold: "
                                  "play it streamed");
}

// The library's own notes about damaged frames never reach standard error: a looped music
// would repeat them every pass.
TEST_F(Mp3Reader, DamagedFramesAreSkippedInSilence)
{
    std::string bytes = readFile(path());
    // Flips every 997th byte from offset 3000 on, so the first frames stay whole.
    for (size_t i = 3000; i < bytes.size(); i += 997)
        bytes[i] = char(bytes[i] ^ 0xff);
    ::testing::internal::CaptureStderr();
    // Two passes stand for a sound played in a loop; standard error is checked once, after both.
    for (int pass = 0; pass < 2; ++pass)
    {
        lang::Ptr<audio::AudioReader> r = new audio::AudioReader(
            new io::ByteArrayInputStream(bytes.data(), int(bytes.size()), "damaged.mp3"), audio::AudioReader::TYPE_MP3);
        lang::Array<char> pcm;
        r->readAll(pcm);
        EXPECT_GT(pcm.size(), 100000) << "what is whole still plays";
    }
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

TEST_F(Mp3Reader, FilesWithoutAFrameThrow)
{
    const std::string noise = randomBytes(10000, 7);
    const std::string full = readFile(path());
    // Empty input, zeros, seeded random noise and the first 200 bytes of a real file are each
    // expected to throw the same header error.
    for (const std::string& bytes : {std::string(), std::string(3000, '\0'), noise, full.substr(0, 200)})
    {
        try
        {
            audio::AudioReader r(new io::ByteArrayInputStream(bytes.data(), int(bytes.size()), "bad.mp3"),
                                 audio::AudioReader::TYPE_MP3);
            // Reached only when construction did not throw.
            ADD_FAILURE() << "no error for " << bytes.size() << " bytes";
        }
        catch (const io::IOException& e)
        {
            EXPECT_STREQ("Failed to read MP3 header while reading bad.mp3", e.getMessage().c_str());
        }
    }
}
