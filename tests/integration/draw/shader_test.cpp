// Shaders on a real GL context: the game's effect files compile, techniques, uniform
// uploads that skip unchanged values, texture units, compile and link failures, the cache.
#include <gr/GLES2_Texture>
#include <gr/GraphicsException>
#include "draw_support.h"

namespace
{

using drawtest::DrawTest;

// The attribute names are the vertex data type names, and GAIN is applied to every position.
const char* const TEST_VSH = "uniform mat4 PROJTM;\n"
                             "uniform float GAIN;\n"
                             "attribute vec4 DT_POSITION;\n"
                             "attribute vec4 DT_DIFFUSE;\n"
                             "varying lowp vec4 v_colour;\n"
                             "void main() { gl_Position = PROJTM * DT_POSITION * GAIN; v_colour = DT_DIFFUSE; }\n";
// Both uniforms feed the output so that linking keeps them active; glGetUniformLocation returns -1
// for uniforms that are dropped.
const char* const TEST_FSH = "precision mediump float;\n"
                             "uniform sampler2D BASEMAP;\n"
                             "uniform vec4 TINT;\n"
                             "varying lowp vec4 v_colour;\n"
                             "void main() { gl_FragColor = v_colour * TINT + texture2D(BASEMAP, vec2(0.5)); }\n";

// Each test gets a temporary folder holding t.vsh and t.fsh, which the effect files below name in
// their passes.
class ShaderTest : public DrawTest
{
protected:
    drawtest::TempDir dir;

    void SetUp() override
    {
        DrawTest::SetUp();
        dir.write("t.vsh", TEST_VSH);
        dir.write("t.fsh", TEST_FSH);
    }

    // An effect in the temporary folder, made through the context's cache.
    lang::Ptr<gr::Shader> effect(const std::string& name, const std::string& text)
    {
        dir.write(name + ".fx", text);
        // The context gets the path without the .fx ending that was just written.
        return context->createShader((dir / name).c_str(), 0);
    }

    static std::string pass(const std::string& extra = "")
    {
        // extra is inserted inside the pass block after the two program files.
        return "pass P { VertexShader = t.vsh; PixelShader = t.fsh; " + extra + " }";
    }

    static GLint location(const char* name)
    {
        // This reads the program recorded in GLES2_State's current state, so it only means
        // something between beginPass and endPass.
        return glGetUniformLocation(gr::GLES2_State::sm_current.program, name);
    }

    static float uniformFloat(const char* name)
    {
        // There is room for a whole mat4, although only the first value is returned.
        GLfloat v[16] = {};
        glGetUniformfv(gr::GLES2_State::sm_current.program, location(name), v);
        return v[0];
    }
};

TEST_F(ShaderTest, TheGamesTwoDimensionalShadersCompileAndSelectTheirDefaultTechnique)
{
    for (const char* name : {"2d-sprite-alpha-masked", "2d-sprite", "2d-sprite-alpha", "2d-vertexcolor-alpha",
                             "2d-vertexcolor"})
    {
        lang::Ptr<gr::Shader> s = context->createShader(context->shaderPath() + name, 0);
        ASSERT_TRUE(s->isValid()) << name;
        // Each of the game's 2D shaders has one pass in its chosen technique.
        EXPECT_EQ(s->begin(), 1) << name;
        s->beginPass(0);
        // The current platform shader is set only inside a pass; the check after end() shows it is
        // null again.
        const gr::GLES2_Shader_Platform* platform = gr::GLES2_Shader_Platform::sm_currentPlatformShader;
        ASSERT_TRUE(platform) << name;
        EXPECT_GE(platform->attributeLocation(gr::VertexFormat::DT_POSITION), 0) << name;
        EXPECT_GE(platform->uniformLocation("PROJTM"), 0) << name;
        EXPECT_GE(platform->uniformLocation("ALPHA_FACTOR"), 0) << name;
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << name;
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE)) << name;
        s->endPass();
        s->end();
        EXPECT_EQ(gr::GLES2_Shader_Platform::sm_currentPlatformShader, nullptr);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderTest, TechniquesAreChosenByNameAndKeptThroughARebuild)
{
    // The Default technique comes second in the file, so choosing it at load is not simply taking
    // the first.
    lang::Ptr<gr::Shader> s = effect("two", "technique First { " + pass() + " } technique Default { " + pass() + " }");
    gr::GLES2_Shader* g = static_cast<gr::GLES2_Shader*>(s.ptr());
    EXPECT_STREQ(g->techniqueName().c_str(), "Default") << "Default is chosen at load";
    s->setTechnique("First");
    EXPECT_STREQ(g->techniqueName().c_str(), "First");
    context->rebuildShaders();
    EXPECT_STREQ(g->techniqueName().c_str(), "First") << "re-selected by name";
    // An empty name selects the default technique again.
    s->setTechnique("");
    EXPECT_STREQ(g->techniqueName().c_str(), "Default");
    // An unknown name leaves the shader invalid with zero passes, yet hasTechnique still sees the
    // techniques of the file.
    s->setTechnique("Missing");
    EXPECT_FALSE(s->isValid());
    EXPECT_EQ(s->begin(), 0);
    EXPECT_TRUE(s->hasTechnique("First"));

    // With no technique named Default, the first one in the file is chosen.
    lang::Ptr<gr::Shader> first = effect("nodefault", "technique Only { " + pass() + " } technique Other { " + pass() + " }");
    EXPECT_STREQ(static_cast<gr::GLES2_Shader*>(first.ptr())->techniqueName().c_str(), "Only") << "else the first";
}

TEST_F(ShaderTest, UniformsAreUploadedOnFirstUseAndThenOnlyWhenChanged)
{
    lang::Ptr<gr::Shader> s = effect("u", "technique Default { " + pass() + " }");
    s->setFloat("GAIN", 0.5f);
    s->setVector("TINT", math::float4(1, 0, 0, 1));
    // The identity must reach GL although it may equal a cached default: GL starts at zero.
    s->setMatrix(gr::Shader::PARAM_PROJTM, math::float4x4::identity());
    ASSERT_EQ(s->begin(), 1);
    s->beginPass(0);
    EXPECT_EQ(uniformFloat("GAIN"), 0.5f);
    GLfloat m[16] = {};
    glGetUniformfv(gr::GLES2_State::sm_current.program, location("PROJTM"), m);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], (i % 5 == 0) ? 1.f : 0.f) << i;
    s->endPass();

    // Same value again: no upload, so a value set behind the cache's back survives.
    glUniform1f(location("GAIN"), 0.25f);
    s->beginPass(0);
    EXPECT_EQ(uniformFloat("GAIN"), 0.25f);
    s->endPass();

    s->setFloat("GAIN", 0.75f);
    s->beginPass(0);
    EXPECT_EQ(uniformFloat("GAIN"), 0.75f);
    s->endPass();

    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderTest, TexturesTakeUnitsInOrderUpToEight)
{
    lang::Ptr<gr::Shader> s = effect("tex", "technique Default { " + pass() + " }");
    lang::Ptr<gr::Texture> t = context->createTexture(4, 4, 0, gr::SurfaceFormat::SURFACE_A8R8G8B8, 0);
    // A null texture still takes a unit: UNUSED gets unit 0, so BASEMAP gets unit 1.
    s->setTexture("UNUSED", nullptr);
    s->setTexture("BASEMAP", t);
    s->begin();
    s->beginPass(0);
    GLint unit = -1;
    glGetUniformiv(gr::GLES2_State::sm_current.program, location("BASEMAP"), &unit);
    EXPECT_EQ(unit, 1) << "the second texture set goes to unit 1";
    // GLES2_State records the texture name bound at unit 1.
    EXPECT_EQ(gr::GLES2_State::sm_current.boundTexture[1], static_cast<gr::GLES2_Texture*>(t.ptr())->textureName());
    s->endPass();
    EXPECT_EQ(s->getTexture("BASEMAP"), t.ptr());

    // T2 to T7 take units 2 to 7; together with UNUSED and BASEMAP that fills all eight.
    for (int i = 2; i < 8; ++i)
        s->setTexture(("T" + std::to_string(i)).c_str(), nullptr);
    s->setTexture("BASEMAP", nullptr); // replacing one keeps its unit
    EXPECT_EQ(drawtest::thrownMessage([&] { s->setTexture("NINTH", nullptr); }),
              "Shader " + (dir / "tex.fx") + ": no texture unit left for \"NINTH\", at most 8 textures");
}

TEST_F(ShaderTest, CompileAndLinkFailuresNameTheFilesAndLeaveNoTechniques)
{
    // GL names made from here on: none may outlive the failures below.
    const GLuint firstName = glCreateShader(GL_VERTEX_SHADER);
    glDeleteShader(firstName);
    dir.write("bad.vsh", "void main() { gl_Position = undefinedThing; }\n");
    const std::string compile =
        drawtest::thrownMessage([&] { effect("c", "technique Default { pass P { VertexShader = bad.vsh; "
                                                  "PixelShader = t.fsh; } }"); });
    const std::string compilePrefix =
        "Error in effect: " + (dir / "c.fx") + "\n\nFailed to compile vertex shader: " + (dir / "bad.vsh") + "\n\n";
    EXPECT_EQ(compile.compare(0, compilePrefix.size(), compilePrefix), 0) << compile;
    // GL's compile log follows the prefix, so the message is longer than it.
    EXPECT_GT(compile.size(), compilePrefix.size()) << "GL's log follows";

    dir.write("bad.fsh", "precision mediump float; void main() { gl_FragColor = nothing; }\n");
    const std::string fragment =
        drawtest::thrownMessage([&] { effect("f", "technique Default { pass P { VertexShader = t.vsh; "
                                                  "PixelShader = bad.fsh; } }"); });
    EXPECT_NE(fragment.find("\n\nFailed to compile fragment shader: " + (dir / "bad.fsh")), std::string::npos);

    // The fragment program reads a varying the vertex program never writes.
    dir.write("lonely.fsh", "precision mediump float; varying vec4 v_missing; void main() { gl_FragColor = v_missing; }\n");
    dir.write("plain.vsh", "attribute vec4 DT_POSITION; void main() { gl_Position = DT_POSITION; }\n");
    const std::string link = drawtest::thrownMessage(
        [&] { effect("l", "technique Default { pass P { VertexShader = plain.vsh; PixelShader = lonely.fsh; } }"); });
    const std::string linkPrefix = "Error in effect: " + (dir / "l.fx") + "\n\nFailed to link shader!\n\n";
    EXPECT_EQ(link.compare(0, linkPrefix.size(), linkPrefix), 0) << link;
    for (GLuint name = firstName; name < firstName + 32; ++name)
        EXPECT_FALSE(glIsShader(name) || glIsProgram(name)) << "GL object " << name << " left behind";

    // A shader that loaded and then fails its rebuild is left without techniques.
    lang::Ptr<gr::Shader> s = effect("r", "technique Default { " + pass() + " }");
    // The effect file on disk is replaced with one using the bad vertex program, so the rebuild
    // reloads it, throws, and leaves the shader invalid.
    dir.write("r.fx", "technique Default { pass P { VertexShader = bad.vsh; PixelShader = t.fsh; } }");
    EXPECT_THROW(context->rebuildShaders(), gr::GraphicsException);
    EXPECT_FALSE(s->isValid());
    EXPECT_EQ(s->begin(), 0);
}

TEST_F(ShaderTest, CachedShadersShareTheirProgramsAndKeepTheirOwnValues)
{
    lang::Ptr<gr::Shader> a = effect("shared", "#define ENABLE_MOVEUV\npriority = 300;\ntechnique Default { " +
                                                   pass() + " }");
    // sub/../shared names the same file as a, yet the cache returns a separate Shader object.
    lang::Ptr<gr::Shader> b = context->createShader((dir / "sub/../shared").c_str(), 0);
    ASSERT_NE(a.ptr(), b.ptr());
    const gr::GLES2_Shader* ga = static_cast<gr::GLES2_Shader*>(a.ptr());
    const gr::GLES2_Shader* gb = static_cast<gr::GLES2_Shader*>(b.ptr());
    // The two objects share the same platform program object for their first pass.
    EXPECT_EQ(ga->techniques()[0]->passes[0]->platform.ptr(), gb->techniques()[0]->passes[0]->platform.ptr());
    EXPECT_EQ(b->priority(), 44);
    EXPECT_EQ(b->getVector("TEX0_OFFSET"), math::float4(0, 0, 0, 0));
    a->setFloat("GAIN", 2.f);
    // Values set on a do not reach b, which keeps 0.
    EXPECT_EQ(b->getFloat("GAIN"), 0.f);
    lang::Ptr<gr::Shader> c = a->clone();
    // A clone starts with the values of the shader it was cloned from.
    EXPECT_EQ(c->getFloat("GAIN"), 2.f);
}

} // namespace
