// A GLES2 context on an X window (Xvfb and Mesa under scripts/test-services.sh), and a way to
// see what a texture holds: draw it 1:1 into an 8-bit RGBA framebuffer and read that back.
#ifndef TESTS_GR_GRTESTSUPPORT_H
#define TESTS_GR_GRTESTSUPPORT_H

#include "../../unit/img/ImgTestSupport.h"
#include <gr/GLES2_Context>
#include <gr/GLES2_State>
#include <gr/GLES2_Texture>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>

namespace grtest
{

using imgtest::Pixels;

// A mapped X window with a GLES2 context on it.
class GLTest : public testing::Test
{
protected:
    Display* display = nullptr;
    Window window = 0;
    lang::Ptr<gr::GLES2_Context> context;

    void SetUp() override
    {
        const char* services = std::getenv("ZELQ_TEST_SERVICES");
        if (!services || std::string(services) != "1")
            GTEST_FAIL() << "needs X: run under scripts/test-services.sh";
        display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        context = new gr::GLES2_Context(64, 64, 0, window, display);
    }

    void TearDown() override
    {
        context = nullptr;
        if (display)
        {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }

    // Level `level` of texture as 8-bit RGBA, drawn with nearest sampling into a framebuffer
    // of the level's size (so that exactly that level is sampled), as packed 0xAARRGGBB.
    Pixels drawn(gr::Texture* texture, int level = 0)
    {
        Pixels out;
        out.width = std::max(1, texture->width() >> level);
        out.height = std::max(1, texture->height() >> level);
        GLuint fbo = 0, target = 0;
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, out.width, out.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        EXPECT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE), glCheckFramebufferStatus(GL_FRAMEBUFFER));

        gr::GLES2_Texture* gles = static_cast<gr::GLES2_Texture*>(texture);
        glBindTexture(GL_TEXTURE_2D, gles->textureName());
        // Only the level asked for is sampled. (A mipmap filter on a texture of one level would
        // leave it incomplete, and black.) Mesa's contexts are OpenGL ES 3, which has base and
        // maximum levels.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gles->lastLevel() ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, TEXTURE_BASE_LEVEL, level);
        glTexParameteri(GL_TEXTURE_2D, TEXTURE_MAX_LEVEL, level);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glUseProgram(program());
        glViewport(0, 0, out.width, out.height);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        // A full-screen strip; texture coordinates follow the rows top first.
        static const float quad[16] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0};
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, quad);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, quad + 2);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);

        std::vector<uint8_t> rgba(size_t(out.width) * size_t(out.height) * 4);
        glReadPixels(0, 0, out.width, out.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        // glReadPixels gives the bottom row first.
        out.argb.resize(size_t(out.width) * size_t(out.height));
        for (int y = 0; y < out.height; ++y)
        {
            for (int x = 0; x < out.width; ++x)
            {
                const uint8_t* p = &rgba[(size_t(out.height - 1 - y) * size_t(out.width) + size_t(x)) * 4];
                out.argb[size_t(y) * size_t(out.width) + size_t(x)] =
                    uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        }
        glTexParameteri(GL_TEXTURE_2D, TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, TEXTURE_MAX_LEVEL, 1000);
        glBindFramebuffer(GL_FRAMEBUFFER, context->currentFramebuffer());
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &target);
        // The GL state changed behind the cache: put back what it believes.
        glBindTexture(GL_TEXTURE_2D, gr::GLES2_State::sm_current.boundTexture[0]);
        glUseProgram(gr::GLES2_State::sm_current.program);
        const GLint* v = gr::GLES2_State::sm_current.viewport;
        glViewport(v[0], v[1], v[2], v[3]);
        return out;
    }

private:
    static const GLenum TEXTURE_BASE_LEVEL = 0x813C; // OpenGL ES 3
    static const GLenum TEXTURE_MAX_LEVEL = 0x813D;
    GLuint m_program = 0;

    GLuint program()
    {
        if (m_program)
            return m_program;
        const char* vs = "attribute vec2 pos; attribute vec2 uv; varying vec2 t;"
                         "void main() { t = uv; gl_Position = vec4(pos, 0.0, 1.0); }";
        const char* fs = "precision mediump float; uniform sampler2D tex; varying vec2 t;"
                         "void main() { gl_FragColor = texture2D(tex, t); }";
        m_program = glCreateProgram();
        for (int i = 0; i < 2; ++i)
        {
            const GLuint s = glCreateShader(i ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
            glShaderSource(s, 1, i ? &fs : &vs, nullptr);
            glCompileShader(s);
            glAttachShader(m_program, s);
            glDeleteShader(s);
        }
        glBindAttribLocation(m_program, 0, "pos");
        glBindAttribLocation(m_program, 1, "uv");
        glLinkProgram(m_program);
        GLint linked = 0;
        glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
        EXPECT_TRUE(linked);
        return m_program;
    }
};

// Every channel of actual agrees with expected in the top bits of the format's channels
// (8 bits for channels the format lacks): GL widens 5- and 6-bit channels its own way.
inline testing::AssertionResult sameInFormat(const Pixels& expected, const Pixels& actual, gr::SurfaceFormat format)
{
    if (expected.width != actual.width || expected.height != actual.height)
        return testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                           << expected.width << "x" << expected.height;
    static const int SHIFT[4] = {16, 8, 0, 24};
    for (size_t i = 0; i < expected.argb.size(); ++i)
    {
        for (int c = 0; c < 4; ++c)
        {
            const int bits = format.getChannelBitCount(c) ? format.getChannelBitCount(c) : 8;
            const int e = int((expected.argb[i] >> SHIFT[c]) & 0xff) >> (8 - bits);
            const int a = int((actual.argb[i] >> SHIFT[c]) & 0xff) >> (8 - bits);
            if (e != a)
            {
                char text[160];
                std::snprintf(text, sizeof(text), "pixel (%d, %d) is %08X, expected %08X (channel %d, %d bits)",
                              int(i % size_t(expected.width)), int(i / size_t(expected.width)), actual.argb[i],
                              expected.argb[i], c, bits);
                return testing::AssertionFailure() << text;
            }
        }
    }
    return testing::AssertionSuccess();
}

} // namespace grtest

#endif
