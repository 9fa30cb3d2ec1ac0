// The particle description read from property texts (values, errors, limits, the written form)
// and the simulation stepped at a fixed time step, checked by counts, positions and colours
// worked out by hand.
#include "../io/IoTestSupport.h"
#include <hgr/ParticleSystem>
#include <io/IOException>
#include <io/PropertyParser>
#include <cstdlib>
#include <map>

namespace
{

// Short alias for the class under test, used throughout for its nested types and enum values.
typedef hgr::ParticleSystem PS;

// One emission of one particle per step of 1/8 s, thrown along x and falling (gravity -8),
// turning from red to blue and fading over its one-second life.
const std::map<std::string, std::string> kBase = {
    {"systemMaxEmissions", "1"},
    {"systemLimitKill", "NONE"},
    {"systemRate", "CONSTANT 100"},
    {"systemStopTime", "CONSTANT -1"},
    {"systemLifeTime", "CONSTANT -1"},
    {"emissionMaxParticles", "100"},
    {"emissionLimitKill", "NONE"},
    {"emissionRate", "CONSTANT 8"},
    {"emissionStopTime", "CONSTANT -1"},
    {"emissionLifeTime", "CONSTANT -1"},
    {"emissionPosition", "POINT 0 0 0"},
    {"particleLifeTime", "CONSTANT 1"},
    {"particleUpdateAlways", "false"},
    {"particleStartPosition", "POINT 0 0 0"},
    {"particleStartVelocity", "POINT 1 0 0"},
    {"particleStartSize", "CONSTANT 1"},
    {"particleEndSize", "CONSTANT 3"},
    {"particleStartAlpha", "CONSTANT 1"},
    {"particleEndAlpha", "CONSTANT 0"},
    {"particleStartColor", "POINT 1 0 0"},
    {"particleEndColor", "POINT 0 0 1"},
    {"particleSpriteElasticity", "CONSTANT 0"},
    {"particleSpriteRotation", "CONSTANT 0"},
    {"particleSpriteStartRotationSpeed", "CONSTANT 0"},
    {"particleSpriteEndRotationSpeed", "CONSTANT 0"},
    {"textureView", "CAMERAUP"},
    {"textureName", "spark.png"},
    {"textureAnimation", "LOOP"},
    {"shaderName", "particle"},
    {"textureFrameRate", "0"},
    {"textureFrames", "1"},
    {"gravity", "-8"},
    {"wind", "0 0 0"},
};

// The base text with some keys changed ("" drops a key).
std::string effect(const std::map<std::string, std::string>& changes = {})
{
    // Begins from the full base text, so each test states only the keys it changes.
    std::map<std::string, std::string> keys = kBase;
    for (const auto& c : changes)
        keys[c.first] = c.second;
    // The text starts with a comment line; the reader must skip it.
    std::string text = "-- test effect\n";
    for (const auto& k : keys)
    {
        // An empty value leaves the key out entirely, which is how tests exercise a missing key.
        // The keys come out in the map's alphabetical order.
        if (!k.second.empty())
            text += k.first + " = " + k.second + "\n";
    }
    return text;
}

lang::Ptr<PS::Description> described(const std::string& text)
{
    // read parses the property text and validate checks ranges and combinations, in that order.
    // Either one can throw, and failure() below catches the throw as an IOException.
    lang::Ptr<PS::Description> d = new PS::Description;
    d->read(io::PropertyParser(text.c_str(), "fx.prop"));
    d->validate("fx.prop");
    return d;
}

lang::Ptr<PS> system(const std::map<std::string, std::string>& changes = {})
{
    // The system keeps the description it was built from; clone later shares it.
    return new PS(described(effect(changes)));
}

// The message of the first failure of reading and validating text ("" when it is valid).
std::string failure(const std::string& text)
{
    // Running the same read and validate as described() means a message here is exactly what
    // building that effect would report.
    try
    {
        described(text);
        return "";
    }
    catch (const io::IOException& e)
    {
        return e.getMessage().c_str();
    }
}

const PS::Particle& particle(const PS& ps, int i)
{
    // Every simulation test reads emission 0 only: the base effect allows a single emission, and
    // other tests check emission counts directly.
    return ps.emission(0).particles[i];
}

} // namespace

TEST(ParticleDescription, ReadsEveryKindOfValue)
{
    // Domain type names are accepted in any letter case ("constant", "Box"). Commas and trailing
    // words after the three colour numbers are tolerated, and "Yes" reads as true. The enum names
    // for animation, view and kill must match exactly, as the failure cases show.
    lang::Ptr<PS::Description> d = described(effect({{"systemRate", "constant 2"},
                                                     {"emissionPosition", "Box -1 -2 -3 1 2 3"},
                                                     {"particleStartColor", "POINT 1, 0.5, 0.25 extra words"},
                                                     {"textureAnimation", "RANDOM"},
                                                     {"textureView", "WORLDUP"},
                                                     {"systemLimitKill", "OLDEST"},
                                                     {"particleUpdateAlways", "Yes"},
                                                     {"wind", "1 2 3"},
                                                     {"textureFrames", "9"}}));
    EXPECT_EQ(math::Domain::CONSTANT, d->systemRate.type());
    EXPECT_EQ(2.f, d->systemRate.parameter(0));
    EXPECT_EQ(math::Domain::BOX, d->emissionPosition.type());
    // A box has six parameters, minimum x y z then maximum x y z, so parameter 5 is the maximum z.
    EXPECT_EQ(3.f, d->emissionPosition.parameter(5));
    EXPECT_EQ(0.25f, d->particleStartColor.parameter(2));
    EXPECT_EQ(PS::ANIMATION_RANDOM, d->textureAnimation);
    EXPECT_EQ(PS::VIEW_WORLDUP, d->textureView);
    EXPECT_EQ(PS::KILL_OLDEST, d->systemLimitKill);
    EXPECT_TRUE(d->particleUpdateAlways);
    // particleAlignedToUserNormal and particleUserNormal are absent from the base text, so their
    // defaults are checked here.
    EXPECT_FALSE(d->particleAlignedToUserNormal); // default
    EXPECT_EQ(math::float3(0, 1, 0), d->particleUserNormal);
    EXPECT_EQ(math::float3(1, 2, 3), d->wind);
    EXPECT_EQ(-8.f, d->gravity);
    EXPECT_EQ(lang::String("spark.png"), d->textureName);

    // 9 frames: a 3 x 3 grid in rows; frame 4 is the middle cell.
    d->buildFrameTable();
    // Nine frames form a 3 x 3 grid, so each cell is a third of the texture wide. Each frame has
    // two table entries: column offset, then row offset.
    EXPECT_FLOAT_EQ(1.f / 3.f, d->frameCellSize);
    EXPECT_FLOAT_EQ(1.f / 3.f, d->frameTable[4 * 2]);
    // Frame 4 is row 1, column 1, giving (1/3, 1/3); frame 5 is the next cell in that row, giving
    // (2/3, 1/3).
    EXPECT_FLOAT_EQ(1.f / 3.f, d->frameTable[4 * 2 + 1]);
    EXPECT_FLOAT_EQ(2.f / 3.f, d->frameTable[5 * 2]);
    EXPECT_FLOAT_EQ(1.f / 3.f, d->frameTable[5 * 2 + 1]);
}

TEST(ParticleDescription, BadValuesFailWithMessagesNamingTheKeyAndFile)
{
    struct Case
    {
        const char* key;
        const char* value;
        const char* message;
    };
    // The two counts must be 1 to 10922. The frame rate may be 0 to 100, inclusive of 100. The
    // frame count must be a perfect square no larger than 16384, so 16900 (130 squared) fails on
    // size. Range messages use a display name for the key, while parse messages use its lowercased
    // property name.
    const Case cases[] = {
        {"systemMaxEmissions", "10923", "Invalid value in \"fx.prop\": SystemMaxEmissions=10923 (out-of-range, max is 10922)"},
        {"systemMaxEmissions", "0", "Invalid value in \"fx.prop\": SystemMaxEmissions=0 (out-of-range, max is 10922)"},
        {"emissionMaxParticles", "10923", "Invalid value in \"fx.prop\": MaxParticles=10923 (out-of-range, max is 10922)"},
        {"emissionMaxParticles", "-5", "Invalid value in \"fx.prop\": MaxParticles=-5 (out-of-range, max is 10922)"},
        {"particleSpriteElasticity", "CONSTANT 0.5", ""},
        {"textureFrameRate", "100", ""},
        {"textureFrameRate", "100.5", "Invalid value in \"fx.prop\": textureFrameRate=100.5 (out-of-range 0-100)"},
        {"textureFrames", "8", "Invalid value in \"fx.prop\": TextureFrames=8 (not square of integer)"},
        {"textureFrames", "0", "Invalid value in \"fx.prop\": TextureFrames=0 (not square of integer)"},
        {"textureFrames", "16900", "Invalid value in \"fx.prop\": TextureFrames=16900 (out-of-range, max is 16384)"},
        {"systemRate", "CONSTANT", "Failed to parse value domain systemrate in file fx.prop"},
        {"systemRate", "RANGE 1 x", "Failed to parse value domain systemrate in file fx.prop"},
        {"systemRate", "", "Failed to value domain type string from variable systemrate in file fx.prop"},
        {"systemRate", "SQUARE 1", "Invalid value domain type string in variable systemrate in file fx.prop"},
        {"wind", "1 2", "Failed to parse 3-vector wind in file fx.prop"},
        {"textureAnimation", "loop", "Failed to read AnimationType textureanimation from fx.prop"},
        {"textureView", "UP", "Failed to read ViewType textureview from fx.prop"},
        {"emissionLimitKill", "Oldest", "Failed to read KillType emissionlimitkill from fx.prop"},
        {"textureName", "", "Missing texturename in file fx.prop"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message, failure(effect({{c.key, c.value}}))) << c.key << " = " << c.value;

    // Both combinations are valid key by key and fail only in validate, which checks them
    // together.
    const std::string rotation = failure(effect({{"particleSpriteElasticity", "CONSTANT 0.5"},
                                                 {"particleSpriteRotation", "RANGE 0 90"}}));
    EXPECT_EQ("Invalid combination in \"fx.prop\": Sprite rotation and elasticity are mutually exclusive", rotation);
    // particleAlignedToUserNormal is not in the base text; this change adds it.
    const std::string aligned = failure(effect({{"particleSpriteElasticity", "CONSTANT 0.5"},
                                                {"particleAlignedToUserNormal", "true"}}));
    EXPECT_EQ("Invalid combination in \"fx.prop\": particleAlignedToUserNormal and elasticity are mutually exclusive",
              aligned);
}

TEST(ParticleDescription, TheCountsTogetherAreBoundedBeforeTheyReserveStorage)
{
    // Each count is within its limit, but six vertices for each of 10922 x 10922 particles
    // would be gigabytes (and wrap a 32-bit count).
    EXPECT_EQ("Invalid value in \"fx.prop\": SystemMaxEmissions*MaxParticles=119290084 (out-of-range, max is 100000)",
              failure(effect({{"systemMaxEmissions", "10922"}, {"emissionMaxParticles", "10922"}})));
    // 10 x 10000 is exactly 100000, so the limit on the product is inclusive.
    EXPECT_EQ("", failure(effect({{"systemMaxEmissions", "10"}, {"emissionMaxParticles", "10000"}})));
    // 10922 x 9 = 98298, just within the limit, even though the emission count is at its own
    // maximum.
    EXPECT_EQ("", failure(effect({{"systemMaxEmissions", "10922"}, {"emissionMaxParticles", "9"}})));
    EXPECT_EQ("", failure(effect({{"systemMaxEmissions", "1"}, {"emissionMaxParticles", "10922"}})));
}

TEST(ParticleDescription, ProblemsCanBeCollectedAllAtOnce)
{
    // With a problems array, read and validate record each problem under its lowercased key
    // instead of throwing at the first one.
    lang::Ptr<PS::Description> d = new PS::Description;
    lang::Array<PS::Problem> problems;
    d->read(io::PropertyParser(effect({{"gravity", "down"}, {"textureView", "up"}, {"shaderName", ""}}).c_str(),
                               "fx.prop"),
            &problems);
    // Three frames is not a square, so validate adds a fourth problem after the three that read
    // found.
    d->textureFrames = 3;
    d->validate("fx.prop", &problems);
    // The fourth problem comes from validate, after all of those from read. The empty shaderName
    // counts as a missing key.
    ASSERT_EQ(4, problems.size());
    EXPECT_EQ(lang::String("gravity"), problems[0].key);
    EXPECT_EQ(lang::String("textureview"), problems[1].key);
    EXPECT_EQ(lang::String("shadername"), problems[2].key);
    EXPECT_EQ(lang::String("textureframes"), problems[3].key);
}

TEST(ParticleDescription, TheWrittenTextReadsBackTheSame)
{
    lang::Ptr<PS::Description> d = described(effect({{"emissionPosition", "TRIANGLE 1 2 3 4 5 6 7 8 9.5"},
                                                     {"particleStartColor", "SPHERE 0.5 0.5 0.5 0 0.25"},
                                                     {"textureView", "WORLDUP"},
                                                     {"emissionLimitKill", "RANDOM"},
                                                     {"particleUserNormal", "0 0 1"},
                                                     {"wind", "0.5 0 -2"}}));
    const lang::String text = d->toText();
    // The written text opens with a section header and commented keys, not just bare key lines.
    EXPECT_NE(nullptr, std::strstr(text.c_str(), "-----------------------\n-- System properties --\n"
                                                 "-----------------------\n\n-- Maximum number of simultaneous "
                                                 "emissions\nsystemMaxEmissions = 1\n"));
    // A domain is written with a space after each parameter, trailing one included.
    EXPECT_NE(nullptr, std::strstr(text.c_str(), "\nemissionPosition = TRIANGLE 1 2 3 4 5 6 7 8 9.5 \n"));
    EXPECT_NE(nullptr, std::strstr(text.c_str(), "\nwind = 0.5 0 -2\n"));

    lang::Ptr<PS::Description> back = described(text.c_str());
    // Reading the written text and writing it again must give the same text, so the written form
    // is stable under a round trip.
    EXPECT_EQ(text, back->toText());
    EXPECT_EQ(PS::KILL_RANDOM, back->emissionLimitKill);
    EXPECT_EQ(9.5f, back->emissionPosition.parameter(8));
}

TEST(ParticleSimulation, ParticlesMoveFallChangeColourAndExpireAtFixedSteps)
{
    // The parent at x = 10 shifts every particle position by 10, so positions are checked in the
    // parent's frame.
    lang::Ptr<hgr::Node> parent = new hgr::Node;
    parent->setPosition(math::float3(10, 0, 0));
    lang::Ptr<PS> ps = system();
    ps->setParent(parent);
    const float dt = 0.125f;

    // One particle per step. After step n the one born at step k has been integrated
    // m = n - k + 1 times: x = 10 + m dt, y = g dt^2 m (m + 1) / 2 = -m (m + 1) / 16.
    for (int n = 1; n <= 3; ++n)
        ps->update(dt);
    // After three steps, the oldest particle has m = 3: age 3 x 0.125 = 0.375, x = 10.375, y = -3
    // x 4 / 16 = -0.75, velocity y = -8 x 0.375 = -3, size 1 + 2 x 0.375 = 1.75.
    ASSERT_EQ(1, ps->emissions());
    ASSERT_EQ(3, ps->particles());
    const PS::Particle& oldest = particle(*ps, 0);
    EXPECT_EQ(0.375f, oldest.age);
    EXPECT_EQ(math::float3(10.375f, -0.75f, 0), oldest.position);
    EXPECT_EQ(math::float3(1, -3, 0), oldest.velocity);
    EXPECT_EQ(1.75f, oldest.size); // 1 -> 3 over one second
    // Red to blue, opaque to clear: at 0.375 s (0.625, 0, 0.375, 0.625).
    EXPECT_EQ(0x9F9F0060u, PS::packedColour(oldest));
    // The newest particle is 0.125 s old: red and alpha 0.875 x 255 = 223.1 give 0xDF, and blue
    // 0.125 x 255 = 31.9 gives 0x20.
    EXPECT_EQ(0xDFDF0020u, PS::packedColour(particle(*ps, 2)));


    // A particle lives one second: it is removed in the step after it reaches age 1, so
    // from step 8 on there are eight.
    for (int n = 4; n <= 20; ++n)
        ps->update(dt);
    // At eight births a second with a one-second life, eight particles are alive from step 8 on.
    // Twenty steps leave that steady count.
    EXPECT_EQ(8, ps->particles());
    for (int i = 0; i < ps->particles(); ++i)
    {
        EXPECT_GT(particle(*ps, i).age, 0.f);
        EXPECT_LE(particle(*ps, i).age, 1.f);
    }
    // The bounds hold every particle with its size around it: the oldest (m = 8) is at
    // (11, -4.5) with size 3.
    EXPECT_EQ(14.f, ps->boundBoxMax().x);
    EXPECT_EQ(-7.5f, ps->boundBoxMin().y);
    EXPECT_EQ(3.f, ps->boundBoxMax().z);
}

TEST(ParticleSimulation, KillPoliciesAtTheParticleLimit)
{
    // Four particles at most, one new per step, and a lifetime of -1: they never expire.
    struct Case
    {
        const char* policy;
        // NONE keeps the first four particles, so after six steps they are 6, 5, 4 and 3 steps
        // old. No new particle is created once the slots are full.
        float ages[4]; // after 6 steps
    };
    const Case cases[] = {
        {"NONE", {0.75f, 0.625f, 0.5f, 0.375f}},
        // Steps 5 and 6 start the oldest again, in place.
        {"OLDEST", {0.25f, 0.125f, 0.5f, 0.375f}},
    };
    for (const Case& c : cases)
    {
        lang::Ptr<PS> ps = system({{"emissionMaxParticles", "4"},
                                   {"emissionLimitKill", c.policy},
                                   {"particleLifeTime", "CONSTANT -1"}});
        for (int n = 0; n < 6; ++n)
            ps->update(0.125f);
        // Either policy holds the count at the limit, and 200 more steps never change it.
        ASSERT_EQ(4, ps->particles()) << c.policy;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.ages[i], particle(*ps, i).age) << c.policy << " particle " << i;
        for (int n = 0; n < 200; ++n)
            ps->update(0.125f);
        EXPECT_EQ(4, ps->particles()) << c.policy;
    }

    // RANDOM picks rand() mod count: with one slot the same one each time.
    lang::Ptr<PS> ps = system({{"emissionMaxParticles", "1"}, {"emissionLimitKill", "RANDOM"}});
    ps->update(0.125f);
    ps->update(0.125f);
    EXPECT_EQ(0.125f, particle(*ps, 0).age);
}

TEST(ParticleSimulation, EmissionsFollowTheSystemRateLimitAndLifetime)
{
    // Up to three emissions, two a second, each living 1.5 s; the system stops launching
    // at 2 s.
    lang::Ptr<PS> ps = system({{"systemMaxEmissions", "3"},
                               {"systemRate", "CONSTANT 2"},
                               {"systemStopTime", "CONSTANT 2"},
                               {"emissionLifeTime", "CONSTANT 1.5"},
                               {"emissionStopTime", "CONSTANT 0.3"}});
    // Two emissions a second means one every four steps, from step 4, and each lasts 12 steps (1.5
    // s). Launches come at steps 4, 8 and 12. None comes at step 16 (2 s, the stop time), so the
    // count falls at steps 16, 20 and 24.
    const int expected[] = {0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0};
    for (int n = 0; n < int(sizeof(expected) / sizeof(expected[0])); ++n)
    {
        ps->update(0.125f);
        EXPECT_EQ(expected[n], ps->emissions()) << "after step " << n + 1;
    }
    // finished only once the system has stopped launching and its last emission has ended.
    EXPECT_TRUE(ps->finished());
    // Each emission emits in the steps that end before 0.3 s, at 8 a second: two particles.
    ps->restart();
    EXPECT_EQ(0, ps->emissions());
    EXPECT_FALSE(ps->finished());
    for (int n = 0; n < 8; ++n)
        ps->update(0.125f);
    ASSERT_EQ(2, ps->emissions());
    EXPECT_EQ(2, ps->emission(0).particleCount);
}

TEST(ParticleSimulation, ALifetimeOfZeroOrLessNeverEndsAndChangesNothing)
{
    for (const char* lifetime : {"CONSTANT 0", "CONSTANT -1"})
    {
        lang::Ptr<PS> ps = system({{"particleLifeTime", lifetime},
                                   {"particleSpriteStartRotationSpeed", "CONSTANT 90"},
                                   {"particleSpriteEndRotationSpeed", "CONSTANT 0"},
                                   {"textureAnimation", "LIFE"},
                                   {"textureFrames", "4"},
                                   {"textureFrameRate", "8"}});
        for (int n = 0; n < 40; ++n)
            ps->update(0.125f);
        // With no expiry, each of the 40 steps adds a particle that stays. 40 is below the limit
        // of 100.
        ASSERT_EQ(40, ps->particles()) << lifetime;
        const PS::Particle& p = particle(*ps, 0);
        // A lifetime of zero or less means no interpolation toward the end values: the size stays
        // at its start of 1, the colour stays opaque red (0xFFFF0000), and the LIFE frame stays 0.
        EXPECT_EQ(1.f, p.size) << lifetime;
        EXPECT_EQ(0xFFFF0000u, PS::packedColour(p)) << lifetime;
        EXPECT_EQ(0, p.frame) << lifetime;
        // The rotation speed stays at its start value of 90 degrees a second. The oldest particle
        // turns for 40 x 0.125 = 5 s, which is 450 degrees, in radians.
        EXPECT_NEAR(5.f * 0.017453292f * 90.f, p.rotation, 1e-5f) << lifetime;
    }
}

TEST(ParticleSimulation, FrameAnimations)
{
    // Four frames at 8 frames a second, stepped at 1/8 s; a life of one second.
    struct Case
    {
        const char* animation;
        int frames[6]; // of the first particle after steps 1..6
    };
    const Case cases[] = {
        {"LOOP", {1, 2, 3, 0, 1, 2}},
        // The frame of the age before the step: int(4 age).
        {"LIFE", {0, 0, 1, 1, 2, 2}},
    };
    for (const Case& c : cases)
    {
        // Eight frames a second at 1/8-second steps advance LOOP by one frame per step, wrapping
        // after frame 3.
        lang::Ptr<PS> ps = system({{"textureAnimation", c.animation}, {"textureFrames", "4"}, {"textureFrameRate", "8"}});
        for (int n = 0; n < 6; ++n)
        {
            ps->update(0.125f);
            EXPECT_EQ(c.frames[n], particle(*ps, 0).frame) << c.animation << " step " << n + 1;
        }
    }
}

TEST(ParticleSimulation, AFixedSeedGivesTheSameEffectAndCopiesStartAfresh)
{
    const std::map<std::string, std::string> random = {{"systemMaxEmissions", "4"},
                                                        {"systemRate", "RANGE 1 6"},
                                                        {"emissionPosition", "BOX -5 -5 0 5 5 0"},
                                                        {"emissionRate", "RANGE 20 40"},
                                                        {"particleLifeTime", "RANGE 0.5 1.5"},
                                                        {"particleStartVelocity", "SPHERE 0 0 0 1 2"},
                                                        {"textureAnimation", "RANDOM"},
                                                        {"textureFrames", "16"},
                                                        {"textureFrameRate", "4"}};
    // The effect's random choices come from rand(), so seeding it the same way before each system
    // makes both runs draw the same values.
    std::srand(1234);
    lang::Ptr<PS> a = system(random);
    for (int n = 0; n < 60; ++n)
        a->update(1.f / 30.f);
    std::srand(1234);
    lang::Ptr<PS> b = system(random);
    for (int n = 0; n < 60; ++n)
        b->update(1.f / 30.f);
    // More than 20 particles makes the comparison cover enough random draws to matter.
    ASSERT_GT(a->particles(), 20);
    ASSERT_EQ(a->emissions(), b->emissions());
    for (int i = 0; i < a->emissions(); ++i)
    {
        ASSERT_EQ(a->emission(i).particleCount, b->emission(i).particleCount);
        for (int j = 0; j < a->emission(i).particleCount; ++j)
        {
            const PS::Particle& p = a->emission(i).particles[j];
            EXPECT_EQ(p.position, b->emission(i).particles[j].position);
            EXPECT_EQ(p.frame, b->emission(i).particles[j].frame);
            EXPECT_GE(p.frame, 0);
            EXPECT_LT(p.frame, 16);
            // Started in the box, at most 2 units a second for at most 2 s.
            EXPECT_LE(std::fabs(p.position.x), 5.f + 2.f * 2.f);
        }
    }

    // A copy shares the description and starts with nothing of its own.
    lang::Ptr<hgr::Node> copy = a->clone();
    // clone returns a plain Node, so its class id is checked before the static_cast.
    ASSERT_EQ(int(hgr::Node::CLASS_PARTICLESYSTEM), copy->classId());
    const PS* c = static_cast<const PS*>(copy.ptr());
    EXPECT_EQ(a->description(), c->description());
    EXPECT_EQ(0, c->emissions());
    // The copy has its own age and emissions, starting at zero, even though the original has run
    // for two seconds.
    EXPECT_EQ(0.f, c->age());
}

TEST(ParticleSimulation, ASystemNeverDrawnIsNeverTreatedAsInvisible)
{
    lang::Ptr<PS> ps = system();
    // A system never drawn starts with a time since drawn far below zero.
    EXPECT_LT(ps->timeSinceDrawn(), -1e30f);
    for (int n = 0; n < 100; ++n)
        ps->update(0.125f);
    // After 100 steps it has still been updated normally: the steady eight particles and an age of
    // 100 x 0.125 = 12.5 s.
    EXPECT_EQ(8, ps->particles());
    EXPECT_EQ(12.5f, ps->age());
}
