// Images drawn through the 2D state in real frames: scaled, turned and clipped, the alpha
// factor and the texture's alpha, and how image draws batch.
#include <gr/Image>
#include "draw_support.h"

namespace
{

using drawtest::DrawTest;
using drawtest::rgb;

// The alpha byte is set here, but frame() returns pixels as 0xRRGGBB, so every comparison with a
// frame masks it off with 0xFFFFFF.
const uint32_t GREY = 0xFF404040;
// These carry no alpha byte, so they compare directly with frame() pixels; quadrants() ORs the
// alpha into the top byte only when building texels.
const uint32_t RED = rgb(255, 0, 0), GREEN = rgb(0, 255, 0), BLUE = rgb(0, 0, 255), WHITE = rgb(255, 255, 255);

// The background is grey, a colour none of the test images use, so coverageErrors can tell drawn
// pixels from untouched ones by colour alone.
class ImageTest : public DrawTest
{
protected:
    // An 8 x 8 image of four 4 x 4 quadrants: red, green above blue, white.
    lang::Ptr<gr::Image> quadrants(gr::SurfaceFormat format = gr::SurfaceFormat::SURFACE_R8G8B8, uint32_t alpha = 0xFF)
    {
        // Texels are stored row-major at y * 8 + x, top row first.
        std::vector<uint32_t> argb(64);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                argb[size_t(y) * 8 + x] = alpha << 24 | (y < 4 ? (x < 4 ? RED : GREEN) : (x < 4 ? BLUE : WHITE));
        return image(format, argb, 8);
    }

    // Makes a size x size image, converts the ARGB words into the format the image actually
    // stored, and uploads them in one call; argb must hold size * size words.
    lang::Ptr<gr::Image> image(gr::SurfaceFormat format, const std::vector<uint32_t>& argb, int size)
    {
        lang::Ptr<gr::Image> img = context->createImage(size, size, 0, format);
        // The format is read back from the image rather than taken from the request, so both the
        // conversion and the row pitch match what the image holds.
        const gr::SurfaceFormat stored = img->format();
        // Four bytes per pixel is room for any stored format of up to 32 bits per pixel.
        std::vector<unsigned char> pixels(argb.size() * 4);
        // Converts argb.size() pixels from the A8R8G8B8 words into the stored format, with no
        // palette on either side.
        stored.copyPixels(pixels.data(), gr::SurfaceFormat(), nullptr, gr::SurfaceFormat::SURFACE_A8R8G8B8,
                          argb.data(), gr::SurfaceFormat(), nullptr, int(argb.size()));
        // The row pitch is size * bits / 8; for example, an 8-wide R8G8B8 image gives 8 * 24 / 8 =
        // 24 bytes.
        img->upload(0, 0, pixels.data(), size * stored.bitsPerPixel() / 8, 0, size, size, stored, nullptr,
                    gr::SurfaceFormat());
        return img;
    }

    // Colours at the centres of the four quadrants of the device rectangle (x, y, size).
    static std::vector<uint32_t> quadrantColours(const std::vector<uint32_t>& f, int x, int y, int size)
    {
        // Samples are taken at 1/4 and 3/4 of the side; for size 64 that is offsets 16 and 48.
        // They come back in the order top-left, top-right, bottom-left, bottom-right.
        const int a = size / 4, b = size * 3 / 4;
        return {at(f, x + a, y + a), at(f, x + b, y + a), at(f, x + a, y + b), at(f, x + b, y + b)};
    }

    // Pixels inside the rectangle showing the background, and outside showing anything else.
    static int coverageErrors(const std::vector<uint32_t>& f, int x0, int y0, int x1, int y1)
    {
        int bad = 0;
        for (int y = 0; y < H; ++y)
        {
            for (int x = 0; x < W; ++x)
            {
                const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
                // An error is a grey pixel inside the rectangle or a non-grey pixel outside it, so
                // 0 means the drawn area is exactly the rectangle.
                bad += in == (at(f, x, y) == (GREY & 0xFFFFFF));
            }
        }
        return bad;
    }

    void SetUp() override
    {
        DrawTest::SetUp();
        // This replaces the black background left by DrawTest::SetUp with grey.
        context->clear(GREY, true, false, false);
    }
};

TEST_F(ImageTest, AnImageDrawnScaledFillsItsScaledRectangle)
{
    lang::Ptr<gr::Image> img = quadrants();
    // A 32 x 32 destination, scaled twice by the 2D state: device (20, 40)-(84, 104).
    context->drawState().sx = 2.f;
    context->drawState().sy = 2.f;
    // The arguments are source x and y (0, 0), destination x and y (10, 20), destination size (32
    // x 32) and source size (8 x 8). At scale 2 this gives (20, 40) with side 64.
    img->drawImageRect(0, 0, 10.f, 20.f, 32.f, 32.f, 8, 8);
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(coverageErrors(f, 20, 40, 84, 104), 0);
    EXPECT_EQ(quadrantColours(f, 20, 40, 64), (std::vector<uint32_t>{RED, GREEN, BLUE, WHITE}));

    // A source rectangle: the green quadrant alone, stretched to 40 x 20.
    context->drawState() = gr::DrawState2D();
    context->clear(GREY, true, false, false);
    img->drawImageRect(4, 0, 100.f, 100.f, 40.f, 20.f, 4, 4);
    const std::vector<uint32_t> g = frame();
    EXPECT_EQ(coverageErrors(g, 100, 100, 140, 120), 0);
    for (int y = 106; y < 114; ++y)
        for (int x = 106; x < 134; ++x)
            EXPECT_EQ(at(g, x, y), GREEN) << x << "," << y; // away from the filtered edges
}

TEST_F(ImageTest, ATurnedImageTakesTheMatrixOnlyWhenTheAngleIsSet)
{
    lang::Ptr<gr::Image> img = quadrants();
    // A quarter turn about the image centre.
    gr::DrawState2D& s = context->drawState();
    s.m00 = 0;
    s.m01 = 1;
    s.m10 = -1;
    s.m11 = 0;
    // The origin (32, 32) is half of the 64 x 64 destination, so the turn is about the rectangle's
    // centre and the square keeps its device rectangle.
    s.ox = 32;
    s.oy = 32;
    s.angle = 1.5707964f;
    img->drawImageRect(0, 0, 100.f, 50.f, 64.f, 64.f, 8, 8);
    std::vector<uint32_t> f = frame();
    EXPECT_EQ(coverageErrors(f, 100, 50, 164, 114), 0);
    // Red moves from top-left to top-right, and blue from bottom-left to top-left: a clockwise
    // quarter turn on screen.
    EXPECT_EQ(quadrantColours(f, 100, 50, 64), (std::vector<uint32_t>{BLUE, RED, WHITE, GREEN}));

    // The same matrix with angle 0 takes the unturned path.
    s.angle = 0.f;
    context->clear(GREY, true, false, false);
    img->drawImageRect(0, 0, 100.f, 50.f, 64.f, 64.f, 8, 8);
    f = frame();
    // Coverage is not checked again here; only the unturned quadrant order is.
    EXPECT_EQ(quadrantColours(f, 100, 50, 64), (std::vector<uint32_t>{RED, GREEN, BLUE, WHITE}));
}

TEST_F(ImageTest, TheClipRectangleCutsAnImage)
{
    lang::Ptr<gr::Image> img = quadrants();
    // The clip uses the same (x0, y0, x1, y1) form as coverageErrors, so only this 20 x 40 part of
    // the 64 x 64 image may show.
    context->drawState().clip = gr::Rect(110, 60, 130, 100);
    img->drawImageRect(0, 0, 100.f, 50.f, 64.f, 64.f, 8, 8);
    const std::vector<uint32_t> f = frame();
    EXPECT_EQ(coverageErrors(f, 110, 60, 130, 100), 0);
    // (115, 65) lies 15 pixels into the image on both axes, inside the red quadrant; (115, 95) is
    // 45 pixels down, inside blue.
    EXPECT_EQ(at(f, 115, 65), RED);
    EXPECT_EQ(at(f, 115, 95), BLUE);
}

TEST_F(ImageTest, TheAlphaFactorAndTheTexturesAlphaBlend)
{
    // On a blue background, each blend shows as a mix of red and blue.
    context->clear(0xFF0000FF, true, false, false);
    // Opaque texels: drawn opaque at alpha 1, half-blended at alpha 0.5.
    lang::Ptr<gr::Image> opaque = image(gr::SurfaceFormat::SURFACE_R8G8B8, std::vector<uint32_t>(64, 0xFFFF0000), 8);
    opaque->drawImageRect(0, 0, 0.f, 0.f, 16.f, 16.f, 8, 8);
    context->drawState().alpha = .5f;
    // Half alpha over blue gives about 0.5 * 255 = 128 of red and 128 of blue, which the check at
    // x = 28 expects.
    opaque->drawImageRect(0, 0, 20.f, 0.f, 16.f, 16.f, 8, 8);
    context->drawState().alpha = 1.f;
    // Texels of alpha 128 blend at alpha 1.
    lang::Ptr<gr::Image> translucent =
        image(gr::SurfaceFormat::SURFACE_A8R8G8B8, std::vector<uint32_t>(64, 0x80FF0000), 8);
    // Texel alpha 0x80 is 128/255, about 0.502: red becomes 255 * 0.502 = 128 and blue becomes 255
    // * 0.498 = 127.
    translucent->drawImageRect(0, 0, 40.f, 0.f, 16.f, 16.f, 8, 8);
    const std::vector<uint32_t> f = frame();
    // Each of the three colour bytes may differ by 1, to allow for rounding in the blend.
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1)
                return false;
        return true;
    };
    // Each sample is at the centre of its 16 x 16 square, at x = 0, 20 and 40.
    EXPECT_EQ(at(f, 8, 8), RED);
    EXPECT_TRUE(near(at(f, 28, 8), rgb(128, 0, 128))) << std::hex << at(f, 28, 8);
    EXPECT_TRUE(near(at(f, 48, 8), rgb(128, 0, 127))) << std::hex << at(f, 48, 8);
}

TEST_F(ImageTest, SpritesOfOneImageShareOneDrawCallUntilTheImageOrStateChanges)
{
    lang::Ptr<gr::Image> sheet = quadrants();
    lang::Ptr<gr::Image> other = quadrants();
    // This draw is flushed before the counts are read, so its draw call is excluded from them.
    sheet->drawImageRect(0, 0, 0.f, 0.f, 8.f, 8.f, 4, 4); // creates the shader outside the count
    context->flushBatch();
    const int before = draws();
    const int sprites = context->statistic(gr::Context::STAT_SPRITES);
    const int batches = context->statistic(gr::Context::STAT_SPRITE_BATCHES);
    for (int i = 0; i < 1000; ++i)
        sheet->drawImageRect((i & 1) * 4, (i & 2) * 2, float(i % 300), float((i / 300) * 10), 8.f, 8.f, 4, 4);
    // x = 330 lies beyond W = 320.
    sheet->drawImageRect(0, 0, float(W + 10), 0.f, 8.f, 8.f, 4, 4); // off-screen: not counted
    context->present();
    EXPECT_EQ(draws(), before + 1);
    EXPECT_EQ(context->statistic(gr::Context::STAT_SPRITES), sprites + 1000);
    EXPECT_EQ(context->statistic(gr::Context::STAT_SPRITE_BATCHES), batches + 1);

    sheet->drawImageRect(0, 0, 0.f, 0.f, 8.f, 8.f, 4, 4);
    other->drawImageRect(0, 0, 10.f, 0.f, 8.f, 8.f, 4, 4);
    sheet->drawImageRect(0, 0, 20.f, 0.f, 8.f, 8.f, 4, 4);
    context->flushBatch();
    // The batches are sheet, other and sheet again: three draw calls on top of the one counted
    // before.
    EXPECT_EQ(draws(), before + 4) << "each change of image starts a batch";
}

TEST_F(ImageTest, DestroyingTheImageOfTheOpenBatchDrawsItFirst)
{
    lang::Ptr<gr::Image> img = quadrants();
    img->drawImageRect(0, 0, 100.f, 50.f, 64.f, 64.f, 8, 8);
    const int before = draws();
    // Dropping the only reference destroys the image while its quads are still batched; the check
    // below requires that batch to be drawn first and emptied.
    img = nullptr;
    EXPECT_EQ(draws(), before + 1);
    EXPECT_TRUE(context->batcher().empty());
    EXPECT_EQ(quadrantColours(frame(), 100, 50, 64), (std::vector<uint32_t>{RED, GREEN, BLUE, WHITE}));
}

} // namespace
