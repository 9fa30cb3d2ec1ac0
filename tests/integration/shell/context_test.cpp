// The OpenGL ES 2.0 context on a real X11 window (Xvfb, Mesa): state cache, viewport mapping,
// clear, render targets, release/resume, and the shader and primitive caches.
#include "shell_support.h"
#include <gr/GLES2_Context>
#include <gr/GLES2_State>
#include <gr/GLES2_Texture>
#include <gr/GraphicsException>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <memory>
// Xlib last: its macros (None, Bool, ...) clash with other headers.
#include <X11/Xlib.h>

namespace
{

using Box = std::array<GLint, 4>;

// Reads a four-integer GL state value, such as the viewport or scissor box, as x, y, width, height
// with y counted from the bottom. The array starts zeroed, so a query that writes nothing reads as
// all zeros.
Box glBox(GLenum which)
{
    Box b{};
    glGetIntegerv(which, b.data());
    return b;
}

// Reads one pixel of the currently bound framebuffer in GL window coordinates, whose origin is
// bottom-left, and drops alpha. Callers pass H - y to address a row counted from the top.
std::array<int, 3> pixel(int x, int y)
{
    unsigned char p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

// A mapped 320x240 X window and a context on it.
class ContextTest : public testing::Test
{
protected:
    static constexpr int W = 320;
    static constexpr int H = 240;
    // Released last in TearDown, after the window and the display connection opened on it are
    // gone. SetUp opens the display only once this reports ok().
    std::unique_ptr<shelltest::PrivateDisplay> x;
    Display* display = nullptr;
    Window window = 0;
    lang::Ptr<gr::GLES2_Context> context;

    // Order matters: the window must exist and be mapped on the server before the context is
    // created on it, and XSync makes the server carry out the create and map requests first.
    void SetUp() override
    {
        REQUIRE_SERVICES();
        x.reset(new shelltest::PrivateDisplay);
        ASSERT_TRUE(x->ok());
        display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, W, H, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        // Virtual, so DeviceObjectTest gets a FakeDeviceContext through this same SetUp. Every
        // test starts in orientation 0.
        context = makeContext(0);
    }

    // The context goes first because it was created on the window and display destroyed below.
    // display stays null if SetUp stopped early, and then only the private display is reset.
    void TearDown() override
    {
        context = nullptr;
        if (display)
        {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
        x.reset();
    }

    virtual lang::Ptr<gr::GLES2_Context> makeContext(int orientation)
    {
        return new gr::GLES2_Context(W, H, orientation, window, display);
    }
};

TEST_F(ContextTest, StartsWithTheWholeSurfaceAndTheDefaultState)
{
    EXPECT_EQ(context->rendererType(), gr::Context::RENDERER_GLES2);
    EXPECT_STREQ(gr::Context::rendererShortName(context->rendererType()), "gles2");
    EXPECT_TRUE(context->canRender());
    EXPECT_EQ(context->width(), W);
    EXPECT_EQ(context->height(), H);
    EXPECT_EQ(context->viewport(), gr::Rect(0, 0, W, H));
    EXPECT_EQ(glBox(GL_VIEWPORT), (Box{0, 0, W, H}));
    EXPECT_EQ(context->frontFace(), unsigned(GL_CW));
    GLint face = 0;
    glGetIntegerv(GL_FRONT_FACE, &face);
    EXPECT_EQ(face, GL_CW);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(context->projection(), math::float4x4::identity());
    EXPECT_EQ(context->statistic(gr::Context::STAT_TEXTURES), 0);
    // Off by default. The release and resume tests depend on this: without it, release keeps the
    // surface and textures.
    EXPECT_FALSE(context->restoreResources());
    EXPECT_EQ(context->backBufferFormat(), gr::SurfaceFormat::SURFACE_R5G6B5);
}

// Rect is left, top, right, bottom, so (10, 20, 110, 70) is 100 by 50. Identical requests must be
// filtered by the cached value and not by reading GL back.
TEST_F(ContextTest, ViewportAndScissorIdenticalToTheCacheIssueNoGLCall)
{
    context->setViewport(gr::Rect(10, 20, 110, 70));
    context->setScissor(gr::Rect(10, 20, 110, 70));
    // Change GL behind the cache's back: a skipped call leaves these values in place.
    glViewport(1, 2, 3, 4);
    glScissor(5, 6, 7, 8);
    context->setViewport(gr::Rect(10, 20, 110, 70));
    context->setScissor(gr::Rect(10, 20, 110, 70));
    // The values written behind the cache survive, which proves that the two repeated calls issued
    // no GL call.
    EXPECT_EQ(glBox(GL_VIEWPORT), (Box{1, 2, 3, 4}));
    EXPECT_EQ(glBox(GL_SCISSOR_BOX), (Box{5, 6, 7, 8}));
    // A different box goes through, and the scissor test is switched on every time.
    glDisable(GL_SCISSOR_TEST);
    context->setViewport(gr::Rect(0, 0, 50, 40));
    context->setScissor(gr::Rect(10, 20, 110, 70));
    // The y is flipped from top-down to GL's bottom-up origin: bottom 40 gives y = 240 - 40 = 200,
    // and the width is 50 - 0.
    EXPECT_EQ(glBox(GL_VIEWPORT), (Box{0, H - 40, 50, 40}));
    // The scissor box equals the cached one, yet the test was re-enabled, so setScissor enables
    // GL_SCISSOR_TEST even when it skips glScissor.
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
}

// A rectangle with right < left or bottom < top becomes a zero-sized box instead of a negative
// size, which GL would reject with GL_INVALID_VALUE.
TEST_F(ContextTest, InvertedRectanglesGiveEmptyBoxes)
{
    context->setScissor(gr::Rect(100, 20, 50, 70));
    // Left 100 and right 50 clamp the width to 0. The height 70 - 20 = 50 is kept, and y = 240 -
    // 70 = 170.
    EXPECT_EQ(glBox(GL_SCISSOR_BOX), (Box{100, H - 70, 0, 50}));
    context->setViewport(gr::Rect(10, 90, 60, 30));
    // Bottom 30 above top 90 clamps the height to 0, and y = 240 - 30 = 210.
    EXPECT_EQ(glBox(GL_VIEWPORT), (Box{10, H - 30, 50, 0}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ContextTest, OrientationMapsLogicalRectanglesToTheSurface)
{
    struct Case
    {
        int orientation;
        int width, height;
        Box box;
    };
    // The logical rectangle (10, 20)-(110, 70) on a 320x240 surface.
    const Case cases[] = {
        {0, 320, 240, {10, 170, 100, 50}},
        {1, 240, 320, {250, 130, 50, 100}},
        {2, 320, 240, {210, 20, 100, 50}},
        {3, 240, 320, {20, 10, 50, 100}},
    };
    // Orientations 1 and 3 swap the logical size to 240 by 320 while the GL surface stays 320 by
    // 240. For orientation 1, GL x = 320 - 70 = 250 with width 70 - 20 = 50, and GL y = 240 - 110
    // = 130 with height 100. Orientation 2 turns half a turn: x = 320 - 110 = 210 and y = 20.
    for (const Case& c : cases)
    {
        context->setOrientation(c.orientation);
        EXPECT_EQ(context->width(), c.width);
        EXPECT_EQ(context->height(), c.height);
        // A change of orientation resets the viewport to the whole logical surface.
        EXPECT_EQ(context->viewport(), gr::Rect(0, 0, c.width, c.height)) << c.orientation;
        context->setViewport(gr::Rect(10, 20, 110, 70));
        EXPECT_EQ(glBox(GL_VIEWPORT), c.box) << "orientation " << c.orientation;
        context->setScissor(gr::Rect(10, 20, 110, 70));
        EXPECT_EQ(glBox(GL_SCISSOR_BOX), c.box) << "orientation " << c.orientation;
    }
}

// Setting the orientation that is already current leaves a custom viewport alone. An out-of-range
// value is ignored entirely.
TEST_F(ContextTest, SettingTheSameOrientationKeepsTheViewport)
{
    context->setViewport(gr::Rect(5, 5, 50, 50));
    context->setOrientation(0);
    EXPECT_EQ(context->viewport(), gr::Rect(5, 5, 50, 50));
    context->setOrientation(7); // not an orientation
    EXPECT_EQ(context->orientation(), 0);
    EXPECT_EQ(context->viewport(), gr::Rect(5, 5, 50, 50));
}

// The first clear runs before any clip is set and blackens the whole surface. The second fills
// only the clip square, 10 to 20 in both axes. Colours are 0xAARRGGBB, so 0xFF336699 reads back as
// 0x33, 0x66, 0x99.
TEST_F(ContextTest, ClearFillsTheClipRectangleWithTheColour)
{
    context->clear(0xFF000000, true, false, false);
    context->drawState().clip = gr::Rect(10, 10, 20, 20);
    context->clear(0xFF336699, true, false, false);
    EXPECT_EQ(pixel(15, H - 15), (std::array<int, 3>{0x33, 0x66, 0x99}));
    // Logical (25, 15) lies right of the clip and (15, 25) lies below it, so both keep the black
    // of the first clear.
    EXPECT_EQ(pixel(25, H - 15), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(pixel(15, H - 25), (std::array<int, 3>{0, 0, 0}));
}

// sm_current is the shared GL state cache. Both the depth-only and the colour+depth clear must
// leave GL and that cache agreeing that depth writes are off, whatever the mask was before.
TEST_F(ContextTest, DepthClearLeavesDepthWritesOff)
{
    for (bool colour : {false, true})
    {
        gr::GLES2_State::sm_current.setDepthMask(true);
        context->clear(0, colour, true, false);
        GLboolean mask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_EQ(mask, GL_FALSE);
        EXPECT_EQ(gr::GLES2_State::sm_current.depthWriteMask, GL_FALSE);
    }
}

// After resetProjection, orientation 1 gives a rotation matrix rather than the identity.
TEST_F(ContextTest, ProjectionTurnsWithTheScreen)
{
    context->setOrientation(1);
    context->resetProjection();
    const math::float4x4& p = context->projection();
    // -90 degrees about Z: x' = y, y' = -x
    EXPECT_EQ(p.getRow(0), math::float4(0, 1, 0, 0));
    EXPECT_EQ(p.getRow(1), math::float4(-1, 0, 0, 0));

    context->setOrientation(0);
    // The expected terms are consistent with near 1 and far 101: 101 / (101 - 1) = 1.01 and -1 *
    // 101 / 100 = -1.01. q(0,0) = 1 is the cotangent of half of pi/2. q(3,2) = 1 with q(3,3) = 0
    // puts view z into w.
    context->setPerspective(float(M_PI) / 2.f, 1.f, 101.f, 2.f);
    const math::float4x4& q = context->projection();
    EXPECT_NEAR(q(0, 0), 1.f, 1e-6f);
    EXPECT_NEAR(q(1, 1), 2.f, 1e-6f);
    EXPECT_NEAR(q(2, 2), 1.01f, 1e-6f);
    EXPECT_NEAR(q(2, 3), -1.01f, 1e-6f);
    EXPECT_EQ(q(3, 2), 1.f);
    EXPECT_EQ(q(3, 3), 0.f);
}

// Two kinds of target: USAGE_RENDERTARGET follows the screen orientation, and
// USAGE_RENDERTARGET_UNROTATED keeps its own.
TEST_F(ContextTest, RenderTargetsTakeTheViewportAndTheirOwnOrientation)
{
    lang::Ptr<gr::GLES2_Texture> rotated = new gr::GLES2_Texture(context, 64, 32, gr::Texture::USAGE_RENDERTARGET);
    lang::Ptr<gr::GLES2_Texture> fixed =
        new gr::GLES2_Texture(context, 16, 16, gr::Texture::USAGE_RENDERTARGET_UNROTATED);
    ASSERT_NE(rotated->framebuffer(), 0u);
    // Set after the targets exist, so the viewport checks below show that binding a target
    // overrides the screen's rotated size.
    context->setOrientation(1);

    context->setRenderTarget(rotated);
    // The viewport takes the target's own 64 by 32, unswapped, although orientation 1 swaps the
    // screen.
    EXPECT_EQ(context->viewport(), gr::Rect(0, 0, 64, 32));
    EXPECT_EQ(glBox(GL_VIEWPORT), (Box{0, 0, 64, 32}));
    context->clear(0xFF00FF00, true, true, false);
    // The far corner (63, 31) turning green shows the clear covered the whole target.
    EXPECT_EQ(pixel(63, 31), (std::array<int, 3>{0, 255, 0}));
    context->resetProjection();
    EXPECT_NE(context->projection(), math::float4x4::identity()) << "drawn in screen orientation";

    context->setRenderTarget(fixed);
    context->resetProjection();
    EXPECT_EQ(context->projection(), math::float4x4::identity());

    // Null rebinds the default framebuffer, 0. The viewport returns to the logical screen size,
    // which is 240 by 320 in orientation 1.
    context->setRenderTarget(nullptr);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(context->viewport(), gr::Rect(0, 0, H, W));
}

// restoreResources is false here, so release and resume leave the surface in place. The texture
// keeps its GL name, and that name still names a live texture.
TEST_F(ContextTest, ReleaseAndResumeDoNothingUnlessResourcesAreKept)
{
    lang::Ptr<gr::GLES2_Texture> target = new gr::GLES2_Texture(context, 32, 32, gr::Texture::USAGE_RENDERTARGET);
    const GLuint name = target->textureName();
    context->releaseContext();
    EXPECT_TRUE(context->hasSurface());
    EXPECT_EQ(target->textureName(), name);
    context->resumeContext();
    EXPECT_TRUE(context->hasSurface());
    EXPECT_TRUE(glIsTexture(name));
}

// With restoreResources on, release drops the surface and zeroes the texture's name. Resume must
// recreate both, and the new name must still render.
TEST_F(ContextTest, ResumeBringsBackTheSurfaceAndTheTextures)
{
    lang::Ptr<gr::GLES2_Texture> target = new gr::GLES2_Texture(context, 32, 32, gr::Texture::USAGE_RENDERTARGET);
    context->setRestoreResources(true);
    context->releaseContext();
    EXPECT_FALSE(context->hasSurface());
    EXPECT_EQ(target->textureName(), 0u);
    context->resumeContext();
    ASSERT_TRUE(context->hasSurface());
    ASSERT_NE(target->textureName(), 0u);
    context->setRenderTarget(target);
    context->clear(0xFFFF0000, true, false, false);
    // pixel reads the bound framebuffer, so this is the target's red and not the window's.
    EXPECT_EQ(pixel(5, 5), (std::array<int, 3>{255, 0, 0}));
    context->setRenderTarget(nullptr);
    context->clear(0xFF0000FF, true, false, false);
    EXPECT_EQ(pixel(5, 5), (std::array<int, 3>{0, 0, 255}));
}

// Only GraphicsException is caught. Any other exception type escapes to gtest and fails the test,
// and FAIL marks a call that returned normally.
TEST_F(ContextTest, CubeTexturesAreNotSupported)
{
    try
    {
        context->createCubeTexture(64, 0, 0);
        FAIL();
    }
    catch (const gr::GraphicsException& e)
    {
        EXPECT_STREQ(e.getMessage().c_str(), "Cube textures not supported");
    }
}

// Nothing is captured until capture is switched on and a frame is presented. The first bytes are
// the RGB of the clear colour 0xFF102030.
TEST_F(ContextTest, FrameCaptureKeepsTheLastPresentedFrame)
{
    int w = -1, h = -1;
    EXPECT_EQ(context->capturedFrame(&w, &h), nullptr);
    context->setFrameCapture(true);
    context->clear(0xFF102030, true, false, false);
    context->present();
    const unsigned char* p = context->capturedFrame(&w, &h);
    ASSERT_TRUE(p);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    EXPECT_EQ(p[0], 0x10);
    EXPECT_EQ(p[1], 0x20);
    EXPECT_EQ(p[2], 0x30);
}

// ---- shader cache and primitive pool, with a stand-in shader ----

class FakeShader : public gr::Shader
{
public:
    // Returned by name() and changed by setName, so the cache's naming is visible through it.
    lang::String m_name;
    lang::String effectFile;
    // Points at the owning context's counter. Clones share it, so rebuildShaders is counted across
    // all shaders at once.
    int* reloads;
    // Set only by clone(), so a test can tell a cache hit from a fresh load.
    bool isClone = false;

    FakeShader(const lang::String& n, const lang::String& fx, int* r) : m_name(n), effectFile(fx), reloads(r) {}
    const lang::String& name() const override { return m_name; }
    lang::Ptr<gr::Shader> clone() const override
    {
        FakeShader* s = new FakeShader(m_name, effectFile, reloads);
        s->isClone = true;
        return s;
    }
    void reload() override { ++*reloads; }

    // Not used by the cache.
    void setTechnique(const lang::String&) override {}
    bool hasTechnique(const lang::String&) const override { return false; }
    void setTexture(ParamType, gr::Texture*) override {}
    void setTexture(const lang::String&, gr::Texture*) override {}
    void setMatrix(ParamType, const math::float4x4&) override {}
    void setMatrix(const lang::String&, const math::float4x4&) override {}
    void setMatrixArray(ParamType, const math::float4x4*, int) override {}
    void setVector(ParamType, const math::float4&) override {}
    void setVector(const lang::String&, const math::float4&) override {}
    void setFloat(ParamType, float) override {}
    void setFloat(const lang::String&, float) override {}
    gr::Texture* getTexture(const lang::String&) const override { return nullptr; }
    math::float4x4 getMatrix(const lang::String&) const override { return math::float4x4(); }
    math::float4 getVector(const lang::String&) const override { return math::float4(); }
    float getFloat(const lang::String&) const override { return 0.f; }
    int begin() override { return 0; }
    void beginPass(int) override {}
    void endPass() override {}
    void end() override {}
    void setName(const lang::String& n) override { m_name = n; }
    void setSortMode(SortMode) override {}
    int priority() const override { return 0; }
    SortMode sortMode() const override { return SORT_NONE; }
    bool isValid() const override { return false; }
};

// Replaces loading with a counter and a record of the effect file asked for, so the shader cache
// can be tested without compiling anything.
class FakeDeviceContext : public gr::GLES2_Context
{
public:
    int loads = 0;
    int reloads = 0;
    lang::String lastEffect;

    using GLES2_Context::GLES2_Context;

protected:
    lang::Ptr<gr::Shader> loadShader(const lang::String& effectFile, const lang::String& name, int) override
    {
        ++loads;
        lastEffect = effectFile;
        return new FakeShader(name, effectFile, &reloads);
    }
};

// fake() is a valid downcast only because makeContext is overridden here, so SetUp builds a
// FakeDeviceContext.
class DeviceObjectTest : public ContextTest
{
protected:
    FakeDeviceContext* fake() { return static_cast<FakeDeviceContext*>(context.ptr()); }
    lang::Ptr<gr::GLES2_Context> makeContext(int orientation) override
    {
        return new FakeDeviceContext(W, H, orientation, window, display);
    }
};

// Vertex requests round up to a power of two, starting at 32: 10 and 32 give the 32 pool, and 33
// and 40 give 64. Primitive type, vertex format and whether indices are needed each select a
// separate pool entry.
TEST_F(DeviceObjectTest, DynamicPrimitivesArePooledInPowersOfTwoFrom32)
{
    gr::VertexFormat sprite;
    sprite.setFormat(gr::VertexFormat::DT_POSITION, gr::VertexFormat::DF_V3_32)
        .setFormat(gr::VertexFormat::DT_TEX0, gr::VertexFormat::DF_V2_32);
    gr::VertexFormat line;
    line.setFormat(gr::VertexFormat::DT_POSITION, gr::VertexFormat::DF_V3_32);

    gr::Primitive* a = context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, sprite, 10, 0);
    EXPECT_EQ(a->maxVertices(), 32);
    EXPECT_EQ(a->maxIndices(), 0);
    EXPECT_EQ(context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, sprite, 10, 0), a);
    EXPECT_EQ(context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, sprite, 32, 0), a);

    gr::Primitive* b = context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, sprite, 40, 0);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->maxVertices(), 64);
    EXPECT_NE(context->getDynamicPrimitive(gr::Primitive::PRIM_LINE, sprite, 10, 0), a) << "type differs";
    EXPECT_NE(context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, line, 10, 0), a) << "format differs";
    EXPECT_NE(context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, sprite, 10, 1), a) << "needs indices";
    EXPECT_EQ(context->getDynamicPrimitive(gr::Primitive::PRIM_TRI, sprite, 33, 0), b);
}

TEST_F(DeviceObjectTest, ShadersAreCachedByNormalisedName)
{
    // "./" is removed from the name. The file loaded gets ".fx" appended, while the shader's name
    // has no extension.
    lang::Ptr<gr::Shader> first = context->createShader("data/shaders/./2d-sprite", 0);
    EXPECT_EQ(fake()->loads, 1);
    EXPECT_STREQ(fake()->lastEffect.c_str(), "data/shaders/2d-sprite.fx");
    EXPECT_STREQ(first->name().c_str(), "data/shaders/2d-sprite");

    // "x/.." collapses, so this normalises to the first name and hits the cache. The hit returns a
    // clone, not the cached object.
    lang::Ptr<gr::Shader> second = context->createShader("data/x/../shaders/2d-sprite", 0);
    EXPECT_EQ(fake()->loads, 1) << "a hit shares the compiled shader";
    EXPECT_NE(second.ptr(), first.ptr());
    EXPECT_TRUE(static_cast<FakeShader*>(second.ptr())->isClone);

    context->createShader("data/shaders/2d-sprite-alpha", 0);
    EXPECT_EQ(fake()->loads, 2);

    // Three reloads: the two loaded shaders and the clone, so rebuilding covers every shader
    // handed out, clones included.
    context->rebuildShaders();
    EXPECT_EQ(fake()->reloads, 3) << "every shader created is rebuilt";
    context->createShader("data/shaders/2d-sprite-alpha", 0);
    EXPECT_EQ(fake()->loads, 2) << "the cache is registered again after a rebuild";
}

} // namespace
