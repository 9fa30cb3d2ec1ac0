// The game's sound against the private PulseAudio daemon: audio follows the application's
// activity and the settings, comes back after the resource was taken away, plays what "res" asks
// for, and the rolling sounds follow the rolling bodies.
#include "../../unit/game/game_support.h"
#include "audio_support.h"

#include <ResourcePolicy/ResourceSet>
#include <game/Resources>

using gametest::GameFixture;
using namespace audiotest;

namespace
{

const char* const AUDIO_ASSETS = R"(
function createStartUpAssets()
  res.createAudioOutput(2, 16, 44100)
  res.createAudio("audio/click.wav", "click", false)
  res.createAudio("audio/wood.wav", "wood_rolling")
end
settings.audioEnabled = true
)";

std::vector<int16_t> ramp(int frames, int16_t base)
{
    std::vector<int16_t> s;
    for (int i = 0; i < frames; ++i)
        s.insert(s.end(), {int16_t(base + i % 613), int16_t(-base - i % 311)});
    return s;
}

} // namespace

class GameAudioServer : public GameFixture
{
protected:
    void SetUp() override
    {
        REQUIRE_PULSE();
        qtApp();
        ResourcePolicy::ResourceSet::setGranting(true);
        GameFixture::SetUp();
        writeScript("gamelogic.lua", std::string(gametest::GAMELOGIC_LUA) + AUDIO_ASSETS);
        std::filesystem::create_directories(m_root + "/data/audio");
        writeFile(m_root + "/data/audio/click.wav", wav(m_click));
        writeFile(m_root + "/data/audio/wood.wav", wav(ramp(22050, 500)));
        start();
    }

    static std::string wav(const std::vector<int16_t>& samples)
    {
        return riff(chunk("fmt ", fmtData(1, 2, 44100, 16)) + chunk("data", pcm16(samples)));
    }

    audio::AudioOutput& output() { return *m_app->resources().getAudioOutput(); }
    bool soundStream() { return capture("pactl list sink-inputs").find("media.name = \"Sound\"") != std::string::npos; }

    const std::vector<int16_t> m_click = ramp(8820, 9000);
};

TEST_F(GameAudioServer, AudioFollowsActivitySettingsAndTheResource)
{
    EXPECT_FALSE(output().isStarted());
    EXPECT_TRUE(m_app->setActive(true));
    ASSERT_TRUE(waitUntil([&] { return output().isStarted(); }));
    EXPECT_TRUE(soundStream());

    m_app->setActive(false); // focus lost: the stream goes
    EXPECT_FALSE(output().isStarted());
    EXPECT_FALSE(soundStream());
    frames(2); // inactive: nothing keeps it alive
    sleepWithEvents(0.2);
    EXPECT_FALSE(output().isStarted());

    run("settings.audioEnabled = false");
    m_app->setActive(true);
    frames(2);
    sleepWithEvents(0.2);
    EXPECT_FALSE(output().isStarted());

    run("settings.audioEnabled = true");
    frames(1); // the frame's keep-alive asks again
    ASSERT_TRUE(waitUntil([&] { return output().isStarted(); }));

    EXPECT_EQ(1, ResourcePolicy::ResourceSet::revokeAll());
    ASSERT_TRUE(waitUntil([&] { return !output().isStarted(); }));
    frames(1);
    EXPECT_TRUE(waitUntil([&] { return output().isStarted(); }));
    EXPECT_TRUE(soundStream());
}

TEST_F(GameAudioServer, ResPlaysClipsWithinTheTrackLimits)
{
    m_app->setActive(true);
    ASSERT_TRUE(waitUntil([&] { return output().isStarted(); }));
    Recorder rec(m_root + "/rec.raw");
    EXPECT_EQ("0", eval("res.playAudio('click', 0.5)"));
    EXPECT_EQ("true", eval("res.isAudioPlaying('click')"));
    EXPECT_EQ("true", eval("res.isAudioPlaying(0)"));
    ASSERT_TRUE(waitUntil([&] { return eval("res.isAudioPlaying('click')") == "false"; }));
    sleepWithEvents(0.3);
    const std::vector<int16_t> got = rec.stop();
    ASSERT_GE(got.size(), m_click.size());
    size_t same = 0;
    while (same < m_click.size() && got[same] == int16_t((2048 * m_click[same]) >> 12))
        ++same;
    EXPECT_EQ(m_click.size(), same) << "first difference at sample " << same;

    // track 3 takes three voices (the host's limits after start-up)
    EXPECT_EQ("1 2 3 -1", eval("res.playAudio('click', 1, false, 3) .. ' ' .. res.playAudio('click', 1, false, 3) .. ' ' .. "
                               "res.playAudio('click', 1, false, 3) .. ' ' .. res.playAudio('click', 1, false, 3)"));
    run("res.stopAllAudio()");
    EXPECT_EQ("false", eval("res.isAudioPlaying(3)"));
}

TEST_F(GameAudioServer, RollingBodiesPlayTheirRollingSound)
{
    m_app->setActive(true);
    ASSERT_TRUE(waitUntil([&] { return output().isStarted(); }));
    GameLua::RenderObjectData* ball = addBody("ball", b2_dynamicBody, b2Vec2(5, 5), b2Vec2(0, 0));
    ball->rolls = true;
    ball->rollingClass = GameLua::ROLL_WOOD;
    ball->body->SetAngularVelocity(20);
    run("setPhysicsEnabled(true)");
    frames(2);
    EXPECT_GT(game().rollingVolumes().wood, 0.f);
    EXPECT_EQ("true", eval("res.isAudioPlaying('wood_rolling')"));
    EXPECT_EQ("true", eval("res.isAudioPlaying(2)"));
    frames(2); // still rolling: the same voice, its volume set again
    EXPECT_EQ(1, output().trackVoiceCount(2));

    run("setPhysicsEnabled(false)");
    frames(1);
    EXPECT_EQ("false", eval("res.isAudioPlaying('wood_rolling')"));
}

// The game's frames bring the sound back after the daemon is killed and started again: the
// lost server counts as closed, and the keep-alive opens the new one (backing off while it is
// not there yet).
TEST_F(GameAudioServer, FramesReopenTheSoundAfterTheDaemonRestarts)
{
    PrivateDaemon daemon(m_root + "/pulse");
    EXPECT_TRUE(m_app->setActive(true));
    ASSERT_TRUE(waitUntil([&] { return output().isStarted(); }));
    daemon.kill(SIGKILL);
    ASSERT_TRUE(waitUntil([&] {
        frames(1);
        return !output().isStarted();
    }, 5));
    frames(10); // a few openings fail meanwhile
    daemon.start();
    EXPECT_TRUE(waitUntil([&] {
        frames(1);
        return output().isStarted();
    }, 20));
    EXPECT_TRUE(soundStream());
}
