// 2D drawing in real frames: rectangles, lines, blending, orientations, clipping and the 2D
// matrix, and the batcher's rules (what shares a draw call, what flushes).
#include <gr/GraphicsException>
#include "draw_support.h"
#include <cmath>
#include <functional>

namespace
{

using drawtest::DrawTest;
using drawtest::rgb;

// Colours are written as ARGB words; GREEN is checked against rgb(0, 255, 0) in the frames read
// back below.
const uint32_t GREEN = 0xFF00FF00;
const uint32_t WHITE = 0xFFFFFFFF;

// Adds batcher and pixel-counting helpers to DrawTest, whose context, frame(), at(), mismatches()
// and draws() the tests use directly.
class Draw2DTest : public DrawTest
{
protected:
    // True while the batcher still holds vertices that no draw call has sent yet; tests use it to
    // show a draw queued nothing or a failed flush emptied the queue.
    bool batchOpen() const { return !context->batcher().empty(); }

    // Lit pixels of column x (or, across, of row y).
    static int litInColumn(const std::vector<uint32_t>& f, int x)
    {
        // Counts every pixel of column x, over all H rows, that reads as non-zero; litInRow does
        // the same across a row.
        int n = 0;
        for (int y = 0; y < H; ++y)
            n += at(f, x, y) != 0;
        return n;
    }
    static int litInRow(const std::vector<uint32_t>& f, int y)
    {
        int n = 0;
        for (int x = 0; x < W; ++x)
            n += at(f, x, y) != 0;
        return n;
    }

    // Compares only the low three bytes, channel by channel, and allows a difference of 1 each for
    // rounding in blending; the top byte is ignored, so rgb(128, 0, 127) matches 0x7F0080.
    static bool near(uint32_t a, uint32_t b)
    {
        for (int shift = 0; shift < 24; shift += 8)
        {
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1)
                return false;
        }
        return true;
    }
};

TEST_F(Draw2DTest, AFilledRectangleCoversExactlyItsPixels)
{
    context->fillRect(GREEN, 10, 20, 30, 15);
    EXPECT_EQ(mismatches(frame(), 10, 20, 40, 35, rgb(0, 255, 0), rgb(0, 0, 0)), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Draw2DTest, LineWidthsFollowTheStateScaleAcrossTheLine)
{
    struct Case
    {
        int width;
        float sx, sy;
        bool horizontal;
        int lit; // pixels across the line
    };
    const Case cases[] = {
        {1, 1, 1, true, 1},   {5, 1, 1, true, 5},  {5, 1, 1, false, 5},
        {1, 1, .5f, true, 1}, {2, 1, 3, true, 6},  {2, 3, 1, true, 2}, {2, 2, 1, false, 4},
    };
    for (const Case& c : cases)
    {
        context->clear(BACKGROUND, true, false, false);
        context->drawState().sx = c.sx;
        context->drawState().sy = c.sy;
        if (c.horizontal)
            context->drawLine(WHITE, 10, 40, 60, 40, c.width);
        else
            context->drawLine(WHITE, 40, 10, 40, 60, c.width);
        const std::vector<uint32_t> f = frame();
        // The probe sits at logical 30 scaled the same way, so it falls inside the line (sx 3 puts
        // it at column 90, within 30 to 180).
        const int lit = c.horizontal ? litInColumn(f, int(30 * c.sx)) : litInRow(f, int(30 * c.sy));
        EXPECT_EQ(lit, c.lit) << "width " << c.width << " scale " << c.sx << "," << c.sy
                              << (c.horizontal ? " horizontal" : " vertical");
    }
}

TEST_F(Draw2DTest, ZeroLengthLinesAndOffScreenDrawsQueueNothing)
{
    // Start and end coincide, so the line has no length and must not reach the batcher.
    context->drawLine(WHITE, 50, 50, 50, 50, 3);
    EXPECT_FALSE(batchOpen());
    context->fillRect(WHITE, W, 10, 20, 20);   // right of the screen
    context->fillRect(WHITE, -30, 10, 20, 20); // left
    context->fillRect(WHITE, 10, H + 1, 20, 20); // below (an edge on y = H still counts as on screen)
    context->drawLine(WHITE, 10, -5, 100, -1, 1); // above
    EXPECT_FALSE(batchOpen());

    // An off-screen draw between two others leaves their batch alone.
    context->fillRect(WHITE, 0, 0, 10, 10);
    context->fillRect(WHITE, W + 5, 0, 10, 10);
    context->fillRect(WHITE, 20, 0, 10, 10);
    // Only the two on-screen rectangles are queued, six vertices each, and the skipped one between
    // them did not split the batch.
    EXPECT_EQ(context->batcher().vertexCount(), 12);
    const int before = draws();
    context->flushBatch();
    EXPECT_EQ(draws(), before + 1);
}

TEST_F(Draw2DTest, TranslucentColoursAndTheAlphaFactorBlend)
{
    context->clear(0xFF0000FF, true, false, false);
    // Half-alpha red over blue gives red 128 and blue 127; the alpha factor .5 below does the same
    // for opaque white, giving (128, 128, 255).
    context->fillRect(0x80FF0000, 0, 0, 10, 10);
    context->drawState().alpha = .5f;
    context->fillRect(0xFFFFFFFF, 20, 0, 10, 10);
    // Restored so the factor does not halve later draws in the test.
    context->drawState().alpha = 1.f;
    const std::vector<uint32_t> f = frame();
    EXPECT_TRUE(near(at(f, 5, 5), rgb(128, 0, 127))) << std::hex << at(f, 5, 5);
    EXPECT_TRUE(near(at(f, 25, 5), rgb(128, 128, 255))) << std::hex << at(f, 25, 5);
}

TEST_F(Draw2DTest, ATranslucentDrawJoiningAnOpaqueBatchIsStillBlended)
{
    context->clear(0xFF0000FF, true, false, false);
    const int before = draws();
    context->fillRect(0xFFFF0000, 0, 0, 10, 10);
    context->fillRect(0x80FF0000, 20, 0, 10, 10);
    context->drawLine(0xFFFF0000, 0, 30, 100, 30, 1);
    context->drawLine(0x80FF0000, 0, 40, 100, 40, 1);
    const std::vector<uint32_t> f = frame();
    // The translucent rectangle joins the opaque one's batch and the translucent line the opaque
    // line's, yet each translucent draw must still come out blended.
    EXPECT_EQ(draws(), before + 2) << "one batch of rectangles, one of lines";
    EXPECT_EQ(at(f, 5, 5), rgb(255, 0, 0)) << "the opaque one stays opaque";
    EXPECT_TRUE(near(at(f, 25, 5), rgb(128, 0, 127))) << std::hex << at(f, 25, 5);
    // A one-pixel line may rasterise onto row 40 or row 39; the probe takes whichever row is no
    // longer the blue clear colour.
    const int row = at(f, 50, 40) != rgb(0, 0, 255) ? 40 : 39;
    EXPECT_TRUE(near(at(f, 50, row), rgb(128, 0, 127))) << std::hex << at(f, 50, row);
}

TEST_F(Draw2DTest, EveryOrientationPutsLogicalPixelsWhereTheViewportPutsThem)
{
    struct Case
    {
        int orientation;
        int x0, y0, x1, y1; // device rectangle of the logical (10, 20)-(40, 30)
    };
    // Each case gives the device rectangle the viewport of that orientation makes of the same
    // logical rectangle; its width and height swap for orientations 1 and 3.
    const Case cases[] = {
        {0, 10, 20, 40, 30},
        {1, 290, 10, 300, 40},
        {2, 280, 210, 310, 220},
        {3, 20, 200, 30, 230},
    };
    for (const Case& c : cases)
    {
        context->setOrientation(c.orientation);
        context->clear(BACKGROUND, true, false, false);
        context->fillRect(GREEN, 10, 20, 30, 10);
        EXPECT_EQ(mismatches(frame(), c.x0, c.y0, c.x1, c.y1, rgb(0, 255, 0), rgb(0, 0, 0)), 0)
            << "orientation " << c.orientation;
        // A line along the logical top edge lands on the matching device edge.
        context->clear(BACKGROUND, true, false, false);
        context->drawLine(WHITE, 0, 1, context->width(), 1, 2);
        const std::vector<uint32_t> f = frame();
        // The logical top edge lands on the right column for orientation 1, the bottom row for 2,
        // the left column for 3 and the top row for 0; a full-width line must light the whole of
        // that row or column.
        const int edgeX = c.orientation == 1 ? W - 1 : 0;
        const int edgeY = c.orientation == 2 ? H - 1 : 0;
        const bool alongX = c.orientation == 0 || c.orientation == 2;
        EXPECT_EQ(alongX ? litInRow(f, edgeY) : litInColumn(f, edgeX), alongX ? W : H) << "orientation "
                                                                                         << c.orientation;
    }
}

TEST_F(Draw2DTest, TheClipRectangleAndTheMatrixApply)
{
    // The fill covers the whole screen, so only the clip rectangle may turn green.
    context->drawState().clip = gr::Rect(15, 25, 25, 28);
    context->fillRect(GREEN, 0, 0, 100, 100);
    EXPECT_EQ(mismatches(frame(), 15, 25, 25, 28, rgb(0, 255, 0), rgb(0, 0, 0)), 0);

    // A quarter turn about the draw position: x' = x - py, y' = y + px (angle stays 0 for
    // lines and rectangles).
    context->drawState().clip = gr::Rect(-32000, -32000, 32000, 32000);
    context->clear(BACKGROUND, true, false, false);
    gr::DrawState2D& s = context->drawState();
    s.m00 = 0;
    s.m01 = 1;
    s.m10 = -1;
    s.m11 = 0;
    s.tx = 5;
    // Traced: the 40 by 10 rectangle at (100, 100) becomes 10 wide and 40 tall, covering device x
    // 95 to 105 and y 100 to 140.
    context->fillRect(GREEN, 100, 100, 40, 10);
    EXPECT_EQ(mismatches(frame(), 95, 100, 105, 140, rgb(0, 255, 0), rgb(0, 0, 0)), 0);
}

TEST_F(Draw2DTest, CompatibleDrawsShareOneDrawCallUntilTheStateChanges)
{
    context->fillRect(GREEN, 0, 0, 4, 4); // creates the shader outside the count
    context->flushBatch();
    const int before = draws();
    // A thousand rectangles, each its own colour, stay in one batch: colour alone never splits it.
    for (int i = 0; i < 1000; ++i)
        context->fillRect(0xFF000000 | uint32_t(i), i % W, (i / W) * 5, 3, 3);
    EXPECT_EQ(draws(), before) << "nothing drawn while the batch grows";
    // Setting a scissor flushes the queue, drawing all thousand in a single call.
    context->setScissor(gr::Rect(0, 0, W, H));
    EXPECT_EQ(draws(), before + 1);

    struct Change
    {
        const char* what;
        std::function<void()> apply;
        int drawCalls; // the batch, plus what the change draws itself
    };
    lang::Ptr<gr::Texture> target = context->createTexture(16, 16, 0, gr::SurfaceFormat::SURFACE_A8R8G8B8,
                                                           gr::Texture::USAGE_RENDERTARGET);
    lang::Ptr<gr::Shader> shader = context->createShader(context->shaderPath() + "2d-sprite", 0);
    // Each change must send the pending two-rectangle batch exactly once; the clip, alpha and kind
    // cases then queue a draw of their own that is not yet sent.
    const Change changes[] = {
        {"viewport", [&] { context->setViewport(gr::Rect(0, 0, W, H)); }, 1},
        {"scissor", [&] { context->setScissor(gr::Rect(0, 0, W, H)); }, 1},
        {"clear", [&] { context->clear(BACKGROUND, true, false, false); }, 1},
        {"render target", [&] { context->setRenderTarget(target); context->setRenderTarget(nullptr); }, 1},
        {"front face", [&] { context->flipFrontFace(); }, 1},
        {"orientation", [&] { context->setOrientation(context->orientation() ^ 2); }, 1},
        {"present", [&] { context->present(); }, 1},
        {"another shader", [&] { shader->begin(); }, 1},
        {"clip", [&] { context->drawState().clip = gr::Rect(0, 0, 100, 100); context->fillRect(GREEN, 0, 0, 5, 5); }, 1},
        {"alpha", [&] { context->drawState().alpha = .5f; context->fillRect(GREEN, 0, 0, 5, 5); }, 1},
        {"kind", [&] { context->drawLine(GREEN, 0, 0, 5, 5, 1); }, 1},
    };
    for (const Change& c : changes)
    {
        // A fresh draw state keeps the clip or alpha of the previous case from reaching this one.
        context->drawState() = gr::DrawState2D();
        context->fillRect(GREEN, 10, 10, 5, 5);
        context->fillRect(GREEN, 20, 10, 5, 5);
        const int start = draws();
        c.apply();
        EXPECT_EQ(draws(), start + c.drawCalls) << c.what;
        // Sends what the change queued, so each case starts with only its two rectangles pending.
        context->flushBatch();
    }

    // Lines of another width start a new batch; lines of the same width do not.
    context->flushBatch();
    const int lines = draws();
    context->drawLine(GREEN, 0, 0, 50, 0, 1);
    context->drawLine(GREEN, 0, 5, 50, 5, 1);
    context->drawLine(GREEN, 0, 9, 50, 9, 3);
    context->flushBatch();
    // The two width-1 lines share one call and the width-3 line takes the second.
    EXPECT_EQ(draws(), lines + 2);
}

// Makes the next flush fail where it takes its primitive.
class FailingContext : public gr::GLES2_Context
{
public:
    using GLES2_Context::GLES2_Context;
    // While set, every primitive the context is asked for throws instead of being made.
    bool fail = false;

    lang::Ptr<gr::Primitive> createPrimitive(gr::Primitive::PrimType type, const gr::VertexFormat& format,
                                             int maxVertices, int maxIndices) override
    {
        if (fail)
            throw gr::GraphicsException("no primitive");
        return GLES2_Context::createPrimitive(type, format, maxVertices, maxIndices);
    }
};

class FailingFlushTest : public Draw2DTest
{
protected:
    // Makes the fixture build the failing context in place of the plain one.
    gr::GLES2_Context* makeContext() override { return new FailingContext(W, H, 0, window, display); }
};

TEST_F(FailingFlushTest, AFlushThatThrowsLeavesTheBatcherEmptyAndUsable)
{
    static_cast<FailingContext*>(context.ptr())->fail = true;
    context->fillRect(GREEN, 0, 0, 10, 10);
    // present() flushes the queued rectangle, and the flush throws where it asks for its
    // primitive; the message is what FailingContext threw.
    EXPECT_EQ(drawtest::thrownMessage([&] { context->present(); }), "no primitive");
    EXPECT_FALSE(batchOpen());
    static_cast<FailingContext*>(context.ptr())->fail = false;
    // With the flag cleared, the next draw must render normally, showing the failed flush left
    // nothing half done.
    context->fillRect(GREEN, 0, 0, 10, 10);
    EXPECT_EQ(mismatches(frame(), 0, 0, 10, 10, rgb(0, 255, 0), rgb(0, 0, 0)), 0);
}

TEST_F(Draw2DTest, AContextGoesCleanlyWithABatchOpen)
{
    context->fillRect(GREEN, 0, 0, 10, 10);
    context->drawLine(GREEN, 0, 20, 10, 20, 1);
    ASSERT_TRUE(batchOpen());
    // Releases the fixture's context while a rectangle and a line are still queued; the test
    // passes if this goes without error.
    context = nullptr;
}

} // namespace
