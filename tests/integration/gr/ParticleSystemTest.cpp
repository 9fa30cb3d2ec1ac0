// Particle systems on a real context: the resource manager loads an effect once and hands out
// copies, failed loads leave nothing behind, and real frames show each particle's quad where
// the camera projects it, turned, with its frame of the texture, and frozen while unseen.
#include "GrTestSupport.h"
#include <algorithm>
#include <cstdlib>
#include <hgr/Camera>
#include <hgr/DefaultResourceManager>
#include <hgr/ParticleSystem>
#include <hgr/PipeSetup>
#include <io/IOException>
#include <map>

using namespace grtest;
using namespace imgtest;

namespace
{

typedef hgr::ParticleSystem PS;

// One particle, never ending, at the system's origin: size 10, white, opaque.
const std::map<std::string, std::string> kOne = {
    {"systemMaxEmissions", "1"},       {"systemLimitKill", "NONE"},
    {"systemRate", "CONSTANT 100"},    {"systemStopTime", "CONSTANT -1"},
    {"systemLifeTime", "CONSTANT -1"}, {"emissionMaxParticles", "1"},
    {"emissionLimitKill", "NONE"},     {"emissionRate", "CONSTANT 100"},
    {"emissionStopTime", "CONSTANT -1"}, {"emissionLifeTime", "CONSTANT -1"},
    {"emissionPosition", "POINT 0 0 0"}, {"particleLifeTime", "CONSTANT -1"},
    {"particleUpdateAlways", "false"}, {"particleStartPosition", "POINT 0 0 0"},
    {"particleStartVelocity", "POINT 0 0 0"}, {"particleStartSize", "CONSTANT 10"},
    {"particleEndSize", "CONSTANT 10"}, {"particleStartAlpha", "CONSTANT 1"},
    {"particleEndAlpha", "CONSTANT 1"}, {"particleStartColor", "POINT 1 1 1"},
    {"particleEndColor", "POINT 1 1 1"}, {"particleSpriteElasticity", "CONSTANT 0"},
    {"particleSpriteRotation", "CONSTANT 0"}, {"particleSpriteStartRotationSpeed", "CONSTANT 0"},
    {"particleSpriteEndRotationSpeed", "CONSTANT 0"}, {"textureView", "CAMERAUP"},
    {"textureName", "white.png"},      {"textureAnimation", "LOOP"},
    {"shaderName", ZELQ_SOURCE_DIR "/data/shaders/particle"}, {"textureFrameRate", "0"},
    {"textureFrames", "1"},            {"gravity", "0"},
    {"wind", "0 0 0"},
};

class ParticleSystemTest : public GLTest
{
protected:
    TempDir dir;
    lang::Ptr<hgr::DefaultResourceManager> manager;

    void SetUp() override
    {
        GLTest::SetUp();
        ASSERT_EQ(0, run("convert -size 8x8 xc:white -alpha set -depth 8 PNG32:'" + dir / "white.png" + "'"));
        // Four frames: red, green above blue, white.
        ASSERT_EQ(0, run("convert -size 8x8 \\( xc:red xc:lime +append \\) \\( xc:blue xc:white +append \\) -append "
                         "-alpha set -depth 8 PNG32:'" +
                         dir / "frames.png" + "'"));
        manager = new hgr::DefaultResourceManager(context);
    }

    void TearDown() override
    {
        manager = nullptr;
        hgr::ResourceManager::setCurrent(nullptr);
        GLTest::TearDown();
    }

    // Writes an effect file of kOne with changes; returns its path.
    std::string effect(const std::string& name, const std::map<std::string, std::string>& changes = {})
    {
        std::map<std::string, std::string> keys = kOne;
        for (const auto& c : changes)
            keys[c.first] = c.second;
        std::string text;
        for (const auto& k : keys)
            text += k.first + " = " + k.second + "\n";
        writeFile(dir / name, text);
        return dir / name;
    }

    // The frame drawn by a pass of camera, read back as 0xAARRGGBB rows, top row first.
    Pixels frame(hgr::Camera* camera)
    {
        context->clear(0xFF000000, true, true, true);
        lang::Ptr<hgr::PipeSetup> pass = new hgr::PipeSetup(context);
        pass->render(camera);
        Pixels out;
        out.width = out.height = 64;
        std::vector<uint8_t> rgba(64 * 64 * 4);
        glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        out.argb.resize(64 * 64);
        for (int y = 0; y < 64; ++y)
        {
            for (int x = 0; x < 64; ++x)
            {
                const uint8_t* p = &rgba[(size_t(63 - y) * 64 + size_t(x)) * 4];
                out.argb[size_t(y) * 64 + size_t(x)] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        }
        context->present();
        return out;
    }

    // A scene of a camera at the origin (90 degrees across, square) and the system 10 ahead:
    // a size of 10 there spans half the view.
    lang::Ptr<hgr::Camera> sceneWith(PS* ps)
    {
        lang::Ptr<hgr::Node> root = new hgr::Node;
        lang::Ptr<hgr::Camera> camera = new hgr::Camera;
        camera->setAspect(1.f);
        camera->setHorizontalFieldOfView(float(M_PI / 2));
        camera->setParent(root);
        ps->setParent(root);
        ps->setPosition(math::float3(0, 0, 10));
        m_root = root;
        return camera;
    }

private:
    lang::Ptr<hgr::Node> m_root;
};

uint32_t at(const Pixels& p, int x, int y)
{
    return p.argb[size_t(y) * size_t(p.width) + size_t(x)];
}

TEST_F(ParticleSystemTest, TheManagerLoadsAnEffectOnceAndHandsOutCopiesSharingIt)
{
    const std::string path = effect("one.prop");
    const int textures = context->statistic(gr::Context::STAT_TEXTURES);
    lang::Ptr<PS> a = manager->getParticleSystem(path.c_str(), "", "");
    lang::Ptr<PS> b = manager->getParticleSystem(path.c_str(), "", "");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.ptr(), b.ptr());
    EXPECT_EQ(a->description(), b->description());
    EXPECT_EQ(textures + 1, context->statistic(gr::Context::STAT_TEXTURES));
    EXPECT_EQ(lang::String(path.c_str()), a->name());
    EXPECT_EQ(a->description()->texture.ptr(), a->description()->shader->getTexture("BASEMAP"));

    // A copy in use keeps the effect and its texture; once none is, both go.
    a->update(0.1f);
    EXPECT_EQ(0, manager->releaseUnused());
    a = nullptr;
    EXPECT_EQ(0, manager->releaseUnused());
    b = nullptr;
    EXPECT_EQ(8 * 8 * 4, manager->releaseUnused());
    EXPECT_FALSE(manager->hasTexture((dir / "white.png").c_str()));
    a = manager->getParticleSystem(path.c_str(), "", "");
    EXPECT_EQ(textures + 2, context->statistic(gr::Context::STAT_TEXTURES));
}

TEST_F(ParticleSystemTest, FailedLoadsLeaveNothingBehind)
{
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> changes;
        const char* message;
    };
    const Case cases[] = {
        {"frames.prop", {{"textureFrames", "289"}, {"textureName", "frames.png"}},
         "TextureFrames=289 (a 17x17 grid does not fit the 16x16 texture)"},
        {"notexture.prop", {{"textureName", "none.png"}}, "none.png"},
        {"counts.prop", {{"systemMaxEmissions", "10922"}, {"emissionMaxParticles", "10922"}},
         "SystemMaxEmissions*MaxParticles=119290084"},
    };
    for (const Case& c : cases)
    {
        const std::string path = effect(c.name, c.changes);
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            try
            {
                manager->getParticleSystem(path.c_str(), "", "");
                ADD_FAILURE() << c.name << " loaded";
            }
            catch (const lang::Throwable& e)
            {
                EXPECT_NE(nullptr, std::strstr(e.getMessage().c_str(), c.message)) << e.getMessage().c_str();
            }
        }
    }
    // A texture that fails leaves no entry either.
    EXPECT_THROW(manager->getTexture((dir / "none.png").c_str()), io::IOException);
    EXPECT_FALSE(manager->hasTexture((dir / "none.png").c_str()));
    EXPECT_THROW(manager->getParticleSystem((dir / "missing.prop").c_str(), "", ""), io::IOException);
}

TEST_F(ParticleSystemTest, TheExtensionOverrideReplacesTheWholeExtension)
{
    const char* cases[][3] = {
        {"pvr", "a.jpeg", "a.pvr"},
        {".pvr", "dir/sky.png", "dir/sky.pvr"},
        {"pvr", "dir.d/sky", "dir.d/sky"},
        {"tga", "a", "a"},
    };
    for (const auto& c : cases)
    {
        manager->setTextureExtension(c[0]);
        EXPECT_EQ(lang::String(c[2]), manager->textureFileName(c[1])) << c[0] << " " << c[1];
    }
}

TEST_F(ParticleSystemTest, AParticleIsDrawnWhereTheCameraProjectsIt)
{
    struct Case
    {
        const char* file;
        const char* rotation;
        uint32_t centre, inside, corner, outside;
    };
    // The quad spans pixels 16..47 each way; turned by 45 degrees its corners are cut off and
    // its points reach 22.6 pixels out.
    const Case cases[] = {
        {"upright.prop", "CONSTANT 0", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000},
        {"turned.prop", "CONSTANT 45", 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000},
    };
    for (const Case& c : cases)
    {
        const std::string path = effect(c.file, {{"particleSpriteRotation", c.rotation}});
        lang::Ptr<PS> ps = manager->getParticleSystem(path.c_str(), "", "");
        lang::Ptr<hgr::Camera> camera = sceneWith(ps);
        ps->update(0.1f);
        ASSERT_EQ(1, ps->particles());
        const Pixels p = frame(camera);
        EXPECT_EQ(c.centre, at(p, 32, 32)) << c.rotation;
        EXPECT_EQ(c.inside, at(p, 20, 32)) << c.rotation;
        EXPECT_EQ(c.corner, at(p, 18, 18)) << c.rotation;
        EXPECT_EQ(c.outside, at(p, 6, 32)) << c.rotation;
        EXPECT_EQ(0xFF000000u, at(p, 2, 60)) << c.rotation;
    }
}

// Up to 16,384 particles a system draws four vertices a quad through 16-bit indices; more need
// six vertices a quad. Both must draw the same picture.
TEST_F(ParticleSystemTest, ASystemTooLargeForShortIndicesDrawsTheSameFrame)
{
    std::vector<uint32_t> frames[2];
    // Emissions and particles each: one emission starts in the first 0.1 s, with three particles.
    const char* capacities[2][2] = {{"1", "3"}, {"2", "10000"}};
    for (int i = 0; i < 2; ++i)
    {
        const std::string path = effect(std::string("capacity") + capacities[i][1] + ".prop",
                                        {{"systemMaxEmissions", capacities[i][0]},
                                         {"systemRate", "CONSTANT 10"},
                                         {"emissionMaxParticles", capacities[i][1]},
                                         {"emissionRate", "CONSTANT 30"},
                                         {"particleStartPosition", "BOX -8 -8 0 8 8 0"},
                                         {"particleStartSize", "CONSTANT 4"},
                                         {"particleEndSize", "CONSTANT 4"},
                                         {"particleSpriteRotation", "RANGE 0 360"}});
        lang::Ptr<PS> ps = manager->getParticleSystem(path.c_str(), "", "");
        lang::Ptr<hgr::Camera> camera = sceneWith(ps);
        std::srand(7);
        ps->update(0.1f);
        ASSERT_EQ(3, ps->particles()) << capacities[i][1];
        frames[i] = frame(camera).argb;
    }
    EXPECT_TRUE(frames[0] == frames[1]);
    EXPECT_NE(std::count(frames[0].begin(), frames[0].end(), 0xFF000000u), long(frames[0].size()));
}

TEST_F(ParticleSystemTest, FramesComeFromTheirCellsUprightAndAnUnseenSystemWaits)
{
    // Frames change 8 times a second: red, green, blue, white (the cells in rows, top first).
    lang::Ptr<PS> ps = manager->getParticleSystem(
        effect("frames.prop", {{"textureName", "frames.png"}, {"textureFrames", "4"}, {"textureFrameRate", "8"},
                               {"particleStartColor", "POINT 1 1 1"}, {"particleStartVelocity", "POINT 0 0 0"}})
            .c_str(),
        "", "");
    lang::Ptr<hgr::Camera> camera = sceneWith(ps);
    const uint32_t expected[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000};
    ps->update(0.0625f); // not yet a frame interval
    for (uint32_t colour : expected)
    {
        EXPECT_EQ(colour, at(frame(camera), 32, 32)) << std::hex << colour;
        ps->update(0.125f);
    }

    // Drawn last just now; not drawn for more than a second, the particle stops ageing.
    const float age = ps->emission(0).particles[0].age;
    for (int i = 0; i < 9; ++i)
        ps->update(0.125f);
    const float frozen = ps->emission(0).particles[0].age;
    EXPECT_FLOAT_EQ(age + 8 * 0.125f, frozen);
    ps->update(0.125f);
    EXPECT_EQ(frozen, ps->emission(0).particles[0].age);
    frame(camera);
    ps->update(0.125f);
    EXPECT_FLOAT_EQ(frozen + 0.125f, ps->emission(0).particles[0].age);
}

} // namespace
