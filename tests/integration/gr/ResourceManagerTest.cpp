// The texture resource manager on a real context: textures load once by name, a name that fails
// is retried in its normalised form, an extension override changes the file loaded, and
// releaseUnused frees what nobody holds.
#include "GrTestSupport.h"
#include <gr/GraphicsException>
#include <hgr/DefaultResourceManager>
#include <io/IOException>

using namespace grtest;
using namespace imgtest;

namespace
{

// Each test gets a fresh directory holding two PNG files and a manager on the fixture's context;
// textures made are counted through the context's statistic, not through the manager.
class ResourceManagerTest : public GLTest
{
protected:
    TempDir dir;
    lang::Ptr<hgr::DefaultResourceManager> manager;

    void SetUp() override
    {
        GLTest::SetUp();
        // The sky is 256x256 with an alpha channel at 8 bits a channel, so it loads at four bytes
        // a pixel, which the release test below relies on.
        ASSERT_EQ(0, run("convert -size 256x256 gradient:red-blue -alpha set -depth 8 PNG32:'" + dir / "sky.png" + "'"));
        ASSERT_EQ(0, run("convert -size 8x4 xc:green -depth 8 PNG32:'" + dir / "grass.png" + "'"));
        manager = new hgr::DefaultResourceManager(context);
    }

    void TearDown() override
    {
        // The current-manager slot holds a reference of its own (see the counts below), so it is
        // emptied first; this also drops any manager that getCurrent made.
        hgr::ResourceManager::setCurrent(nullptr);
        manager = nullptr;
        GLTest::TearDown();
    }

    int texturesMade() const { return context->statistic(gr::Context::STAT_TEXTURES); }
};

TEST_F(ResourceManagerTest, ATextureLoadsOnceAndIsFoundByItsNormalisedName)
{
    const int before = texturesMade();
    lang::Ptr<gr::Texture> sky = manager->getTexture((dir / "sky.png").c_str());
    // A second request by the same name returns the same object and makes no new GL texture.
    EXPECT_EQ(sky.ptr(), manager->getTexture((dir / "sky.png").c_str()).ptr());
    EXPECT_EQ(before + 1, texturesMade());
    EXPECT_EQ(256, sky->width());

    // A spelling that cannot be opened ("sub" does not exist) finds the texture loaded under
    // its normalised name.
    lang::Ptr<gr::Texture> grass = manager->getTexture((dir / "grass.png").c_str());
    const lang::String roundabout((dir / "sub/../grass.png").c_str());
    EXPECT_TRUE(manager->hasTexture(roundabout));
    EXPECT_EQ(grass.ptr(), manager->getTexture(roundabout).ptr());
    EXPECT_EQ(before + 2, texturesMade());
    EXPECT_FALSE(manager->hasTexture((dir / "none.png").c_str()));

    EXPECT_THROW(manager->getTexture((dir / "none.png").c_str()), io::IOException);
}

TEST_F(ResourceManagerTest, AnExtensionOverrideChangesTheFileLoaded)
{
    ASSERT_EQ(0, run("convert -size 4x2 xc:white -depth 8 TGA:'" + dir / "cloud.tga" + "'"));
    manager->setTextureExtension(".tga");
    // Only the extension of the file's own name is swapped; a name with none, like "abc", comes
    // back unchanged.
    EXPECT_EQ(lang::String("a/cloud.tga"), manager->textureFileName("a/cloud.png"));
    EXPECT_EQ(lang::String("abc"), manager->textureFileName("abc"));
    // The request names cloud.png, yet the width of 4 shows that the 4x2 TGA was loaded in its
    // place.
    EXPECT_EQ(4, manager->getTexture((dir / "cloud.png").c_str())->width());
}

TEST_F(ResourceManagerTest, ReleaseUnusedFreesWhatNobodyHoldsAndTheNextRequestReloads)
{
    lang::Ptr<gr::Texture> sky = manager->getTexture((dir / "sky.png").c_str());
    lang::Ptr<gr::Texture> grass = manager->getTexture((dir / "grass.png").c_str());
    // At four bytes a pixel, releasing the sky alone must report 256 * 256 * 4 = 262144 bytes.
    ASSERT_EQ(gr::SurfaceFormat::SURFACE_A8B8G8R8, sky->format().type());
    EXPECT_EQ(0, manager->releaseUnused()); // both still held
    sky = nullptr;
    // releaseUnused returns the bytes it freed; grass is still held, so it stays.
    EXPECT_EQ(256 * 256 * 4, manager->releaseUnused());
    EXPECT_FALSE(manager->hasTexture((dir / "sky.png").c_str()));
    EXPECT_TRUE(manager->hasTexture((dir / "grass.png").c_str()));
    const int before = texturesMade();
    sky = manager->getTexture((dir / "sky.png").c_str());
    EXPECT_EQ(before + 1, texturesMade());
}

TEST_F(ResourceManagerTest, TheCurrentManagerIsMadeWhenNoneIsInstalledAndCubeTexturesFail)
{
    ASSERT_EQ(nullptr, hgr::ResourceManager::current());
    // With none installed, getCurrent makes a manager for the context and returns that same one on
    // the next call.
    hgr::ResourceManager* made = hgr::ResourceManager::getCurrent(context);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(made, hgr::ResourceManager::getCurrent(context));
    hgr::ResourceManager::setCurrent(manager);
    EXPECT_EQ(manager.ptr(), hgr::ResourceManager::current());
    // Two references: the fixture's pointer and the current-manager slot; emptying the slot gives
    // one back.
    EXPECT_EQ(2, manager->references());
    hgr::ResourceManager::setCurrent(nullptr);
    EXPECT_EQ(1, manager->references());

    try
    {
        manager->getCubeTexture("sky");
        ADD_FAILURE() << "a cube texture was made";
    }
    catch (const gr::GraphicsException& e)
    {
        EXPECT_STREQ("Cube textures not supported", e.getMessage().c_str());
    }
}

} // namespace
