// Helpers of the drawing tests: a context on a real X window (Xvfb, Mesa llvmpipe) with the
// game's 2D shaders, pixel read-back, and small effect files written for a test.
#ifndef DRAW_SUPPORT_H
#define DRAW_SUPPORT_H

#include <gr/GLES2_Context>
#include <gr/GLES2_Shader>
#include <gr/GLES2_State>
#include <lang/Throwable>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <string>
#include <vector>
// Xlib last: its macros (None, Bool, ...) clash with other headers.
#include <X11/Xlib.h>

namespace drawtest
{

inline bool servicesRunning()
{
    const char* s = std::getenv("ZELQ_TEST_SERVICES");
    return s && std::string(s) == "1";
}

// A folder below /tmp for effect files, removed with its content at the end.
class TempDir
{
public:
    TempDir()
    {
        char templ[] = "/tmp/zelq-draw-XXXXXX";
        m_path = mkdtemp(templ) ? templ : "/tmp";
    }
    ~TempDir()
    {
        nftw(m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream out(*this / name, std::ios::binary | std::ios::trunc);
        out << text;
    }

private:
    std::string m_path;
};

// 0xRRGGBB of a pixel.
inline uint32_t rgb(int r, int g, int b)
{
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// A mapped W x H window and a context on it, drawing with the game's shaders.
class DrawTest : public testing::Test
{
protected:
    static constexpr int W = 320;
    static constexpr int H = 240;
    static constexpr uint32_t BACKGROUND = 0xFF000000;
    Display* display = nullptr;
    Window window = 0;
    lang::Ptr<gr::GLES2_Context> context;

    void SetUp() override
    {
        if (!servicesRunning())
            GTEST_FAIL() << "needs X: run under scripts/test-services.sh";
        display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, W, H, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        context = makeContext();
        context->setShaderPath(ZELQ_SOURCE_DIR "/data/shaders/");
        context->clear(BACKGROUND, true, true, false);
    }

    virtual gr::GLES2_Context* makeContext() { return new gr::GLES2_Context(W, H, 0, window, display); }

    void TearDown() override
    {
        context = nullptr;
        if (display)
        {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }

    // The surface as 0xRRGGBB, top row first (device pixels); draws the open batch first.
    std::vector<uint32_t> frame()
    {
        context->flushBatch();
        std::vector<unsigned char> rgba(size_t(W) * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<uint32_t> out(size_t(W) * H);
        for (int y = 0; y < H; ++y)
        {
            for (int x = 0; x < W; ++x)
            {
                const unsigned char* p = &rgba[(size_t(H - 1 - y) * W + x) * 4];
                out[size_t(y) * W + x] = rgb(p[0], p[1], p[2]);
            }
        }
        return out;
    }

    // Pixels that differ from the expectation: inside (x0, y0)-(x1, y1) (device pixels,
    // exclusive end) the colour inside, elsewhere outside.
    static int mismatches(const std::vector<uint32_t>& f, int x0, int y0, int x1, int y1, uint32_t inside,
                          uint32_t outside)
    {
        int bad = 0;
        for (int y = 0; y < H; ++y)
        {
            for (int x = 0; x < W; ++x)
            {
                const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
                if (f[size_t(y) * W + x] != (in ? inside : outside))
                    ++bad;
            }
        }
        return bad;
    }

    static uint32_t at(const std::vector<uint32_t>& f, int x, int y) { return f[size_t(y) * W + x]; }

    int draws() const { return context->statistic(gr::Context::STAT_DRAW_CALLS); }
};

// The message of what f throws.
template <class F>
std::string thrownMessage(F f)
{
    try
    {
        f();
    }
    catch (const lang::Throwable& e)
    {
        return e.getMessage().c_str();
    }
    return "(nothing thrown)";
}

} // namespace drawtest

#endif
