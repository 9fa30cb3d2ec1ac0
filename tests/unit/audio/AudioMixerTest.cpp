/*
 * Tests of the audio mixer, its composite clip and format checks, all on in-memory clips from the
 * support header. Each test starts a mixer, queues voices with play on a track at a volume, then
 * asks for a number of mixed samples and compares them with sums traced by hand. Voices keep a
 * reference to their clip, and a voice that has ended only drops it after collectRetired runs on
 * the controlling thread. Pausing, stopping, clip-wide calls and track voice limits all act on
 * voices by id or by clip.
 */
#include "AudioTestSupport.h"
#include <audio/AudioMixer>
#include <audio/CompositeAudioClip>
#include <io/ByteArrayInputStream>
#include <io/IOException>
#include <lang/Exception>
#include <atomic>
#include <thread>

using namespace audiotest;

namespace
{

// A running mixer on 16-bit stereo (or the given format), and its mix as samples.
struct Mixer
{
    // Defaults to 16-bit stereo at 44100 Hz. The mixer is started here because a mixer that is not
    // running rejects every play, as the limits test shows.
    explicit Mixer(const audio::AudioFormat& format = audio::AudioFormat(2, 16, 44100)) : mixer(format)
    {
        mixer.start();
    }
    std::vector<int16_t> mix16(int samples)
    {
        // The buffer is prefilled with 0xAB so that any byte the mix leaves unwritten shows up as
        // a wrong sample. mix16 takes a byte count, which is two bytes per 16-bit sample.
        std::vector<unsigned char> out(size_t(samples) * 2, 0xAB);
        mixer.mix16(out.data(), int(out.size()));
        return samples16(out.data(), out.size());
    }
    audio::AudioMixer mixer;
};

std::vector<int16_t> constant(size_t n, int16_t v)
{
    return std::vector<int16_t>(n, v);
}

// A clip whose reader fails on every read after the header, like a damaged streamed file.
class FailingClip : public audio::AudioClip
{
public:
    // A clip with no data and a 16-bit stereo format, so the mixer reads it through the overridden
    // read.
    FailingClip() : audio::AudioClip(nullptr, 0, audio::AudioFormat(2, 16, 44100)) {}
    // Every read throws, so the voice never yields a single sample.
    int read(void*, int, audio::AudioClipCursor&) override { throw io::IOException("Failed to read 4 bytes from x"); }
};

} // namespace

TEST(AudioMixer, MonoSpreadsToStereoAndVolumesScale)
{
    struct Case
    {
        int clipChannels;
        float volume;
        float track;
        float master;
        std::vector<int16_t> in;
        std::vector<int16_t> out;
    } cases[] = {
        {1, 1, 1, 1, {100, -200}, {100, 100, -200, -200, 0, 0}},
        {2, 1, 1, 1, {100, -200}, {100, -200, 0, 0, 0, 0}},
        {2, 0.5f, 1, 1, {1000, -1000}, {500, -500, 0, 0, 0, 0}},
        {2, 1, 0.5f, 0.5f, {1000, -1000}, {250, -250, 0, 0, 0, 0}},
        // gain 0 after truncation: silent
        {2, 0.0001f, 1, 1, {1000, -1000}, {0, 0, 0, 0, 0, 0}},
        // volumes beyond sense are capped, and negative ones are silent
        {2, 1e30f, 1, 1, {1, -1}, {8, -8, 0, 0, 0, 0}},
        {2, -1, 1, 1, {1000, 1000}, {0, 0, 0, 0, 0, 0}},
    };
    // Worked values: a mono 100 is written to both channels, giving 100 and 100. With track 0.5
    // and master 0.5, 1000 becomes 250. With a huge volume, 1 becomes only 8, so the gain is
    // capped. After the clip's samples, the remaining frames are silence, not the prefill.
    for (const Case& c : cases)
    {
        Mixer m;
        m.mixer.setTrackVolume(3, c.track);
        m.mixer.setMasterVolume(c.master);
        // On a fresh mixer the first voice gets id 0.
        ASSERT_EQ(0, m.mixer.play(memoryClip(c.in, c.clipChannels), false, 3, c.volume));
        EXPECT_EQ(c.out, m.mix16(6)) << c.clipChannels << " " << c.volume << " " << c.track << " " << c.master;
    }
}

TEST(AudioMixer, TwoFullScaleVoicesSaturate)
{
    Mixer m;
    m.mixer.play(memoryClip({32767, -32768, 20000, 0}, 2), false, 0, 1);
    m.mixer.play(memoryClip({32767, -32768, 20000, 5}, 2), false, 1, 1);
    // Sums are clamped to the 16-bit range. For example, 20000 + 20000 gives 32767, and 0 + 5
    // stays 5.
    EXPECT_EQ((std::vector<int16_t>{32767, -32768, 32767, 5}), m.mix16(4));
}

TEST(AudioMixer, EightBitMixIsCentredAndClamped)
{
    Mixer m(audio::AudioFormat(1, 8, 22050));
    const unsigned char a[] = {128, 255, 0, 200};
    const unsigned char b[] = {128, 255, 0, 100};
    m.mixer.play(new audio::AudioClip(a, 4, audio::AudioFormat(1, 8, 22050)), false, 0, 1);
    m.mixer.play(new audio::AudioClip(b, 4, audio::AudioFormat(1, 8, 22050)), false, 0, 1);
    unsigned char out[5];
    m.mixer.mix8(out, 5);
    // 8-bit samples are centred on 128. 200 and 100 are +72 and -28, which sum to +44, giving 172.
    // 255 + 255 clamps to 255, and the fifth byte, past both clips, is the silent 128.
    EXPECT_EQ((std::vector<unsigned char>{128, 255, 0, 172, 128}), std::vector<unsigned char>(out, out + 5));
}

TEST(AudioMixer, LoopsRepeatWithinOneBufferAndEndsStopVoices)
{
    Mixer m;
    const int looping = m.mixer.play(memoryClip({1, 2, 3, 4}, 2), true, 0, 1);
    const int once = m.mixer.play(memoryClip({10, 20}, 2), false, 1, 1);
    // The one-shot clip adds 10 and 20 only to the first frame. The looping clip wraps twice
    // inside this single 5-frame mix.
    EXPECT_EQ((std::vector<int16_t>{11, 22, 3, 4, 1, 2, 3, 4, 1, 2}), m.mix16(10));
    EXPECT_TRUE(m.mixer.isVoicePlaying(looping));
    EXPECT_TRUE(m.mixer.isVoicePlaying(once)); // ends when it next reads nothing
    // The looping voice resumes at its third sample, where the previous mix stopped.
    EXPECT_EQ((std::vector<int16_t>{3, 4, 1, 2}), m.mix16(4));
    EXPECT_FALSE(m.mixer.isVoicePlaying(once));
    EXPECT_EQ(0, m.mixer.trackVoiceCount(1));
}

TEST(AudioMixer, EmptyLoopingClipEndsInsteadOfSpinning)
{
    Mixer m;
    lang::Ptr<audio::AudioClip> empty = memoryClip({}, 2);
    const int id = m.mixer.play(empty, true, 0, 1);
    EXPECT_EQ(constant(8, 0), m.mix16(8));
    EXPECT_FALSE(m.mixer.isVoicePlaying(id));
}

TEST(AudioMixer, PauseResumeAndStopByVoiceAndClip)
{
    Mixer m;
    std::vector<int16_t> frames;
    for (int16_t i = 1; i <= 8; ++i)
        frames.insert(frames.end(), {i, i});
    lang::Ptr<audio::AudioClip> clip = memoryClip(frames, 2);
    const int a = m.mixer.play(clip, false, 0, 1);
    const int b = m.mixer.play(clip, false, 0, 2);
    // Voice a plays at volume 1 and voice b at volume 2 on the same first frame: 1 + 2 = 3.
    EXPECT_EQ((std::vector<int16_t>{3, 3}), m.mix16(2));
    m.mixer.pauseVoice(a);
    // With a paused, only b sounds: frame 2 at volume 2 gives 4.
    EXPECT_EQ((std::vector<int16_t>{4, 4}), m.mix16(2));
    m.mixer.resumeAll();
    // Voice a is at frame 2 and voice b at frame 3: 2 + 3 * 2 = 8. Next, 3 + 4 * 2 = 11.
    EXPECT_EQ((std::vector<int16_t>{8, 8, 11, 11}), m.mix16(4)); // a goes on where it was paused
    m.mixer.pauseClip(clip);
    EXPECT_EQ(constant(2, 0), m.mix16(2));
    EXPECT_TRUE(m.mixer.isClipPlaying(clip)); // paused is still playing
    m.mixer.resumeVoice(b);
    m.mixer.setClipVolume(clip, 3);
    // Only b was resumed, and setClipVolume replaced its volume of 2: frame 5 * 3 = 15.
    EXPECT_EQ((std::vector<int16_t>{15, 15}), m.mix16(2));
    m.mixer.stopClip(clip);
    EXPECT_FALSE(m.mixer.isVoicePlaying(a));
    EXPECT_FALSE(m.mixer.isClipPlaying(clip));
}

TEST(AudioMixer, TrackLimitsAndErrors)
{
    audio::AudioMixer idle{audio::AudioFormat()};
    lang::Ptr<audio::AudioClip> clip = memoryClip(constant(100, 1), 2);
    // Ids are counted per mixer, and a rejected play returns -1.
    EXPECT_EQ(-1, idle.play(clip, false, 0, 1)); // not running: nothing queued
    EXPECT_EQ(0, idle.trackVoiceCount(0));

    Mixer m;
    m.mixer.setTrackVoiceLimit(2, 3);
    int ids[3];
    for (int& id : ids)
        id = m.mixer.play(clip, false, 2, 1);
    m.mixer.pauseVoice(ids[1]);
    // The paused voice still counts toward the track's limit of three.
    EXPECT_EQ(-1, m.mixer.play(clip, false, 2, 1));
    EXPECT_EQ(3, m.mixer.trackVoiceCount(2));
    m.mixer.stopVoice(ids[0]);
    // The rejected play used no id, so after ids 0 to 2 the next one is 3.
    EXPECT_EQ(3, m.mixer.play(clip, false, 2, 1));

    m.mixer.setTrackVolume(0, 1.5f);
    // Track volumes are clamped to the range 0 to 1, and so is the master volume.
    EXPECT_EQ(1.f, m.mixer.trackVolume(0));
    m.mixer.setTrackVolume(0, -0.2f);
    EXPECT_EQ(0.f, m.mixer.trackVolume(0));
    m.mixer.setMasterVolume(2);
    EXPECT_EQ(1.f, m.mixer.masterVolume());
    for (int track : {8, -1})
    {
        try
        {
            m.mixer.trackVolume(track);
            ADD_FAILURE();
        }
        catch (const lang::Exception& e)
        {
            EXPECT_EQ("Track " + std::to_string(track) + " out of bounds! Range [0-7]", e.getMessage().c_str());
        }
    }
    // Track 8 is past the last track, so play throws instead of returning -1.
    EXPECT_THROW(m.mixer.play(clip, false, 8, 1), lang::Exception);
}

// Voices that ended keep their clip until a call on the controlling thread lets them go.
TEST(AudioMixer, EndedVoicesReleaseTheirClipOnTheControllingThread)
{
    Mixer m;
    lang::Ptr<audio::AudioClip> clip = memoryClip({5, 5}, 2);
    const int held = clip->references();
    m.mixer.play(clip, false, 0, 1);
    // The playing voice holds one reference of its own.
    EXPECT_EQ(held + 1, clip->references());
    for (int i = 0; i < 3; ++i) // reads its frame, reads nothing and ends, leaves the active list
        m.mix16(4);
    EXPECT_EQ(held + 1, clip->references());
    m.mixer.collectRetired();
    EXPECT_EQ(held, clip->references());

    // The ended voice is used again: the next sound starts at its own beginning, with an id of its own.
    const int first = m.mixer.play(memoryClip({1, 2, 3, 4}, 2), false, 0, 1);
    // One mix for the first frame, then three more mixes to end the voice and retire it, as above.
    m.mix16(2);
    for (int i = 0; i < 3; ++i)
        m.mix16(4);
    const int second = m.mixer.play(memoryClip({9, 8, 7, 6}, 2), false, 0, 1);
    EXPECT_NE(first, second);
    EXPECT_FALSE(m.mixer.isVoicePlaying(first));
    // The new sound starts from its own first sample, not from where the reused voice stopped.
    EXPECT_EQ((std::vector<int16_t>{9, 8, 7, 6}), m.mix16(4));
}

TEST(AudioMixer, AFailingClipStopsOnlyItsVoice)
{
    Mixer m;
    // Even though this voice loops, the exception ends it instead of retrying it.
    const int bad = m.mixer.play(new FailingClip, true, 0, 1);
    m.mixer.play(memoryClip({7, 8}, 2), false, 1, 1);
    // The failing voice adds nothing, so only 7 and 8 from the good voice are heard.
    EXPECT_EQ((std::vector<int16_t>{7, 8}), m.mix16(2));
    EXPECT_FALSE(m.mixer.isVoicePlaying(bad));
}

TEST(AudioClip, CompositeReadsOnAcrossItsParts)
{
    lang::Array<lang::Ptr<audio::AudioClip>> parts;
    parts.add(memoryClip({1, 2, 3}, 1));
    parts.add(memoryClip({}, 1));
    parts.add(memoryClip({4, 5}, 1));
    lang::Ptr<audio::CompositeAudioClip> clip = new audio::CompositeAudioClip(parts);
    // The length is in bytes: (3 + 0 + 2) samples * 2 bytes = 10.
    EXPECT_EQ(10, clip->dataLength());
    EXPECT_EQ(1, clip->channels());
    audio::AudioClipCursor cursor;
    char buf[8];
    // The cursor moves from the first part, across the empty part, into the third part within one
    // read.
    EXPECT_EQ(8, clip->read(buf, 8, cursor));
    EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4}), samples16(buf, 8));
    EXPECT_EQ(2, clip->read(buf, 8, cursor));
    EXPECT_EQ(0, clip->read(buf, 8, cursor));

    Mixer m(audio::AudioFormat(1, 16, 44100));
    m.mixer.play(clip, true, 0, 1);
    // When looping, the composite wraps back to its first part after sample 5.
    EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4, 5, 1, 2}), m.mix16(7));
}

TEST(AudioFormat, UnsupportedFormatsAreNamedInOrder)
{
    struct Case
    {
        audio::AudioFormat format;
        const char* message;
    } cases[] = {
        {{3, 24, 44000}, "Unsupported count of channels while creating AudioOutput"},
        {{2, 24, 44000}, "Unsupported bits per sample while creating AudioOutput"},
        {{2, 16, 44000}, "Unsupported samples per second while creating AudioOutput"},
        {{1, 8, 8000}, nullptr},
        {{2, 16, 96000}, nullptr},
    };
    // validate checks the channel count, then the bits per sample, then the rate. The first check
    // that fails names the problem, which is why a format with all three wrong reports only the
    // channels.
    for (const Case& c : cases)
    {
        try
        {
            c.format.validate("AudioOutput");
            EXPECT_EQ(nullptr, c.message);
        }
        catch (const lang::Exception& e)
        {
            EXPECT_STREQ(c.message, e.getMessage().c_str());
        }
    }
}

// Voices come and go on this thread while another thread mixes, as the sound server's does; at
// the end every voice has let go of its clip (the sanitizer build catches a voice freed while
// it is mixed).
TEST(AudioMixer, ControlCallsWhileAnotherThreadMixes)
{
    Mixer m;
    lang::Ptr<audio::AudioClip> clips[] = {memoryClip(constant(3000, 100), 2), memoryClip(constant(50, -7), 1)};
    std::atomic<bool> done{false};
    std::thread server([&] {
        std::vector<unsigned char> out(4412);
        while (!done.load())
            m.mixer.mix16(out.data(), int(out.size()));
    });
    for (int i = 0; i < 3000; ++i)
    {
        // This mixes one-shot and looping voices, mono and stereo clips, and all eight tracks, at
        // half volume.
        const int id = m.mixer.play(clips[i % 2], i % 3 == 0, i % 8, 0.5f);
        if (i % 4 == 1)
            m.mixer.stopVoice(id - 1);
        if (i % 50 == 0)
            m.mixer.pauseAll();
        if (i % 50 == 25)
            m.mixer.resumeAll();
        m.mixer.setClipVolume(clips[0], float(i % 10) / 10);
        m.mixer.isClipPlaying(clips[1]);
    }
    m.mixer.stopAll();
    done.store(true);
    server.join();
    // Stopped voices leave the active list only during a mix, and only after that can
    // collectRetired release them.
    m.mix16(16); // the stopped voices leave the active list
    m.mixer.collectRetired();
    // A count of one means only the test's array still holds each clip.
    EXPECT_EQ(1, clips[0]->references());
    EXPECT_EQ(1, clips[1]->references());
}

// A click a frame while the server asks for nothing (frozen): the voices waiting for a mix are
// bounded, and plays are taken again once a mix has run.
TEST(AudioMixer, PlaysDoNotPileUpWhileNothingMixes)
{
    Mixer m;
    lang::Ptr<audio::AudioClip> click = memoryClip({1000, 1000}, 2);
    int accepted = 0;
    for (int frame = 0; frame < 2000; ++frame)
    {
        // With no mix in between, even stopped voices stay queued, so play starts returning -1
        // once MAX_PENDING_VOICES are waiting.
        const int id = m.mixer.play(click, false, 5, 1);
        accepted += id >= 0;
        m.mixer.stopVoice(id); // as a script stopping its sound
    }
    EXPECT_EQ(int(audio::AudioMixer::MAX_PENDING_VOICES), accepted);
    m.mix16(4);
    // A single mix clears the queue, so play accepts voices again.
    EXPECT_LE(0, m.mixer.play(click, false, 5, 1));
}
