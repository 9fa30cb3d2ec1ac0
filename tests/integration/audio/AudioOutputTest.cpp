// The output against the private PulseAudio daemon: what is played comes back from the null
// sink's monitor sample for sample; the resource policy opens and closes the stream.
#include "audio_support.h"
#include <ResourcePolicy/ResourceSet>
#include <audio/AudioClip>
#include <audio/AudioOutput>
#include <lang/Exception>
#include <algorithm>
#include <fcntl.h>

using namespace audiotest;

namespace
{

// A stereo clip that never crosses zero, so that silence and sound can be told apart.
std::vector<int16_t> ramp(int frames, int16_t base)
{
    std::vector<int16_t> s;
    for (int i = 0; i < frames; ++i)
        s.insert(s.end(), {int16_t(base + i % 997), int16_t(-base - i % 499)});
    return s;
}

std::vector<int16_t> nonZero(const std::vector<int16_t>& s)
{
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        if (s[i] != 0 || s[i + 1] != 0)
            out.insert(out.end(), {s[i], s[i + 1]});
    return out;
}

// Plays clip on out until it ends and returns the recording aligned on its first sound.
std::vector<int16_t> playAndRecord(audio::AudioOutput& out, const std::vector<lang::Ptr<audio::AudioClip>>& clips,
                                   const std::string& file, float volume = 1, int track = 0)
{
    Recorder rec(file);
    std::vector<int> ids;
    for (const lang::Ptr<audio::AudioClip>& clip : clips)
        ids.push_back(out.play(clip, false, track, volume));
    EXPECT_TRUE(waitUntil([&] {
        for (int id : ids)
            if (out.isVoicePlaying(id))
                return false;
        return true;
    }));
    sleepWithEvents(0.3);
    return rec.stop();
}

void expectPrefix(const std::vector<int16_t>& want, const std::vector<int16_t>& got)
{
    ASSERT_GE(got.size(), want.size());
    size_t diff = 0;
    while (diff < want.size() && want[diff] == got[diff])
        ++diff;
    EXPECT_EQ(want.size(), diff) << "first difference at sample " << diff;
}

class AudioOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_PULSE();
        ResourcePolicy::ResourceSet::setGranting(true);
    }
    TempDir dir;
};

} // namespace

TEST_F(AudioOutputTest, SoxWavComesOutSampleExact)
{
    make("sox -n -r 44100 -c 2 -b 16 " + (dir / "t.wav") + " synth 0.4 sine 440 sine 523 vol 0.6");
    lang::Ptr<audio::AudioOutput> out = openOutput();
    lang::Ptr<audio::AudioClip> clip = new audio::AudioClip((dir / "t.wav").c_str());
    const std::string pcm = readAll(*clip);
    std::vector<int16_t> want = samples16(pcm.data(), pcm.size());
    // the recording starts at the first sound, so does the comparison
    want.erase(want.begin(), std::find_if(want.begin(), want.end(), [](int16_t v) { return v != 0; }));
    want.erase(want.begin(), want.begin() + long((want.size() & 1)));
    expectPrefix(want, playAndRecord(*out, {clip}, dir / "rec.raw"));
}

TEST_F(AudioOutputTest, Mp3ComesOutAsItsOwnDecode)
{
    make("sox -n -r 44100 -c 2 -b 16 " + (dir / "t.wav") + " synth 0.5 sine 300 sine 700 vol 0.5");
    make("lame --quiet -b 160 " + (dir / "t.wav") + " " + (dir / "t.mp3"));
    lang::Ptr<audio::AudioClip> decoded = new audio::AudioClip((dir / "t.mp3").c_str());
    const std::string pcm = readAll(*decoded);
    std::vector<int16_t> want = samples16(pcm.data(), pcm.size());
    size_t first = 0;
    while (first < want.size() && want[first] == 0)
        ++first;
    want.erase(want.begin(), want.begin() + long(first & ~size_t(1)));
    lang::Ptr<audio::AudioOutput> out = openOutput();
    // streamed: decoded on the sound server's thread while it plays
    expectPrefix(want, playAndRecord(*out, {new audio::AudioClip((dir / "t.mp3").c_str())}, dir / "rec.raw"));
}

// Two voices add up (clamped at full scale); master and track volumes scale in fixed point.
TEST_F(AudioOutputTest, VoicesSumAndVolumesScale)
{
    const std::vector<int16_t> a = ramp(6000, 20000), b = ramp(6000, 12000);
    lang::Ptr<audio::AudioOutput> out = openOutput();
    std::vector<int16_t> sum(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        sum[i] = int16_t(std::max(-32768, std::min(32767, a[i] + b[i])));
    expectPrefix(sum, playAndRecord(*out, {memoryClip(a, 2), memoryClip(b, 2)}, dir / "sum.raw"));

    out->setMasterVolume(0.5f);
    EXPECT_EQ(0.5f, out->masterVolume());
    out->setTrackVolume(4, 0.5f);
    std::vector<int16_t> quarter(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        quarter[i] = int16_t((1024 * a[i]) >> 12);
    expectPrefix(quarter, playAndRecord(*out, {memoryClip(a, 2)}, dir / "quarter.raw", 1, 4));
    out->setMasterVolume(7);
    EXPECT_EQ(1.f, out->masterVolume());
}

// A paused voice goes silent and goes on where it stopped; a loop repeats for as long as it plays.
TEST_F(AudioOutputTest, PauseResumeAndLoops)
{
    const std::vector<int16_t> clipSamples = ramp(4410, 3000); // 0.1 s
    lang::Ptr<audio::AudioClip> clip = memoryClip(clipSamples, 2);
    lang::Ptr<audio::AudioOutput> out = openOutput();
    Recorder rec(dir / "loop.raw");
    const int id = out->play(clip, true, 1, 1);
    sleepWithEvents(0.5);
    out->pauseVoice(id);
    sleepWithEvents(0.4);
    out->resumeAll();
    sleepWithEvents(0.5);
    out->stopVoice(id);
    EXPECT_TRUE(waitUntil([&] { return !out->isVoicePlaying(id); }));
    sleepWithEvents(0.3);
    const std::vector<int16_t> got = rec.stop();
    // a silent stretch of at least 0.3 s in the middle
    size_t run0 = 0, longest = 0;
    for (size_t i = 0; i + 1 < got.size(); i += 2)
    {
        run0 = (got[i] == 0 && got[i + 1] == 0) ? run0 + 1 : 0;
        longest = std::max(longest, run0);
    }
    EXPECT_GT(longest, size_t(44100 * 3 / 10));
    // the sound around it is the clip over and over, without a gap or a jump
    const std::vector<int16_t> sound = nonZero(got);
    EXPECT_GT(sound.size(), clipSamples.size() * 7); // about 1 s of a 0.1 s loop
    std::vector<int16_t> looped;
    while (looped.size() < sound.size())
        looped.insert(looped.end(), clipSamples.begin(), clipSamples.end());
    looped.resize(sound.size());
    expectPrefix(looped, sound);
}

TEST_F(AudioOutputTest, ServerShowsTheContextAndStreamNames)
{
    lang::Ptr<audio::AudioOutput> out = openOutput();
    EXPECT_NE(std::string::npos, capture("pactl list clients").find("application.name = \"zelq_audio\""));
    EXPECT_NE(std::string::npos, capture("pactl list sink-inputs").find("media.name = \"Sound\""));
    out->stop();
    EXPECT_FALSE(out->isStarted());
    EXPECT_EQ(std::string::npos, capture("pactl list sink-inputs").find("media.name = \"Sound\""));
}

TEST_F(AudioOutputTest, ResourcePolicyGrantsDeniesAndRevokes)
{
    qtApp();
    lang::Ptr<audio::AudioOutput> out = new audio::AudioOutput(audio::AudioFormat(2, 16, 44100));
    const int requests = ResourcePolicy::ResourceSet::acquireRequests();
    EXPECT_TRUE(out->start());
    EXPECT_TRUE(out->start());
    EXPECT_FALSE(out->isStarted()); // the grant comes through the event loop
    EXPECT_EQ(requests + 1, ResourcePolicy::ResourceSet::acquireRequests());
    ASSERT_TRUE(waitUntil([&] { return out->isStarted(); }));

    // taken away while playing: the stream closes, the voices stay
    const int id = out->play(memoryClip(ramp(44100, 100), 2), true, 0, 1);
    EXPECT_EQ(1, ResourcePolicy::ResourceSet::revokeAll());
    ASSERT_TRUE(waitUntil([&] { return !out->isStarted(); }));
    EXPECT_EQ(std::string::npos, capture("pactl list sink-inputs").find("media.name = \"Sound\""));
    EXPECT_TRUE(out->isVoicePlaying(id));
    out->start();
    ASSERT_TRUE(waitUntil([&] { return out->isStarted(); }));
    EXPECT_NE(std::string::npos, capture("pactl list sink-inputs").find("media.name = \"Sound\""));

    // stop forgets a request still on its way
    out->stop();
    out->start();
    out->stop();
    sleepWithEvents(0.2);
    EXPECT_FALSE(out->isStarted());

    ResourcePolicy::ResourceSet::setGranting(false);
    out->start();
    sleepWithEvents(0.2);
    EXPECT_FALSE(out->isStarted());
    ResourcePolicy::ResourceSet::setGranting(true);
    out->start(); // denied is not pending: asks again
    EXPECT_TRUE(waitUntil([&] { return out->isStarted(); }));
}

TEST(AudioOutput, UnsupportedFormatsThrow)
{
    EXPECT_THROW(audio::AudioOutput(audio::AudioFormat(3, 16, 44100)), lang::Exception);
    EXPECT_THROW(audio::AudioOutput(audio::AudioFormat(2, 24, 44100)), lang::Exception);
    EXPECT_THROW(audio::AudioOutput(audio::AudioFormat(2, 16, 44000)), lang::Exception);
}

// A daemon that accepts the connection but never answers (stopped) blocks no caller: the
// opening goes on between calls, completes once the daemon answers, and gives up after its
// deadline when it never does; the real server is there for the same output afterwards.
TEST_F(AudioOutputTest, AFrozenDaemonBlocksNoCaller)
{
    qtApp();
    lang::Ptr<audio::AudioOutput> out = new audio::AudioOutput(audio::AudioFormat(2, 16, 44100));
    {
        PrivateDaemon daemon(dir / "pulse");
        daemon.kill(SIGSTOP);
        out->start();
        sleepWithEvents(0.3); // the grant, and a few looks at the server that does not answer
        EXPECT_TRUE(out->isOpening());
        EXPECT_FALSE(out->isStarted());
        EXPECT_EQ(-1, out->play(memoryClip(ramp(100, 100), 2), false, 0, 1));
        daemon.kill(SIGCONT);
        EXPECT_TRUE(waitUntil([&] { return out->isStarted(); }, 5)); // no second start
        EXPECT_NE(std::string::npos, capture("pactl list sink-inputs").find("media.name = \"Sound\""));

        out->stop();
        daemon.kill(SIGSTOP);
        out->start();
        EXPECT_TRUE(waitUntil([&] { return !out->isOpening(); }, 15)); // the deadline
        EXPECT_FALSE(out->isStarted());
    }
    out->start();
    EXPECT_TRUE(waitUntil([&] { return out->isStarted(); }));
}

// A daemon killed and started again: the output notices that it is closed (voices are refused
// meanwhile, the looping one waits), and opened again the loop sounds on the new daemon.
TEST_F(AudioOutputTest, SoundComesBackAfterTheDaemonRestarts)
{
    PrivateDaemon daemon(dir / "pulse");
    lang::Ptr<audio::AudioOutput> out = openOutput();
    const int loop = out->play(memoryClip(ramp(4410, 1000), 2), true, 0, 1);
    ASSERT_LE(0, loop);
    sleepWithEvents(0.2);

    daemon.kill(SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !out->isStarted(); }, 5)) << "the lost server still counts as open";
    EXPECT_EQ(-1, out->play(memoryClip(ramp(100, 100), 2), false, 1, 1));
    EXPECT_TRUE(out->isVoicePlaying(loop));

    daemon.start();
    out->start();
    ASSERT_TRUE(waitUntil([&] { return out->isStarted(); }, 10));
    EXPECT_NE(std::string::npos, capture("pactl list sink-inputs").find("media.name = \"Sound\""));
    Recorder rec(dir / "again.raw");
    sleepWithEvents(0.3);
    const std::vector<int16_t> heard = nonZero(rec.stop());
    EXPECT_GT(heard.size(), 2u * 4410) << "the looping voice is silent on the new daemon";
}
