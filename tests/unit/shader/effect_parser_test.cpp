// Effect files without GL: the parser's calls recorded, its messages, the preprocessor and
// includes, and the game's own 2D effect files.
#include "../io/IoTestSupport.h"
#include <gr/EffectParser>
#include <gr/GraphicsException>
#include <io/IOException>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// Writes down what the parser hands over, one line per call.
class Recorder : public gr::EffectBuilder
{
public:
    // One line per builder call, in the order the parser makes the calls.
    std::vector<std::string> calls;
    std::vector<std::string> sources; // program texts, in order
    std::vector<gr::GLES2_RenderState> states;

    void beginTechnique(const lang::String& name) override { calls.push_back("technique " + str(name)); }
    void beginPass(const lang::String& name) override { calls.push_back("pass " + str(name)); }
    // Only the file's base name is recorded. When there is no '/', rfind returns npos, npos+1
    // wraps to 0, and the whole name is kept.
    void passProgram(ProgramKind kind, const lang::String& file, const lang::String& source) override
    {
        const std::string f = str(file);
        calls.push_back(std::string(kind == VERTEX_PROGRAM ? "vertex " : "pixel ") + f.substr(f.rfind('/') + 1));
        sources.push_back(str(source));
    }
    void endPass(const gr::GLES2_RenderState& rs) override
    {
        calls.push_back("end pass");
        states.push_back(rs);
    }
    void endTechnique() override { calls.push_back("end technique"); }

private:
    // The copy is built from the pointer and the length, so it takes exactly length() characters.
    static std::string str(const lang::String& s) { return std::string(s.c_str(), size_t(s.length())); }
};

class EffectParserTest : public testing::Test
{
protected:
    TempDir dir;
    Recorder recorder;

    // Every pass() body points to these two minimal programs.
    void SetUp() override
    {
        writeFile(dir / "v.vsh", "void main() {}\n");
        writeFile(dir / "p.fsh", "void main() {}\n");
    }

    // Writes the text as a file in the temporary directory, then parses that file so that includes
    // resolve next to it.
    gr::EffectParser::Properties parse(const std::string& text, const std::string& name = "test.fx")
    {
        writeFile(dir / name, text);
        return gr::EffectParser::parse((dir / name).c_str(), recorder);
    }

    // The message parse() throws.
    std::string error(const std::string& text, const std::string& name = "test.fx")
    {
        // On success this returns "(no error)", which lets a single comparison catch a parse that
        // did not fail.
        try
        {
            parse(text, name);
        }
        catch (const lang::Throwable& e)
        {
            return e.getMessage().c_str();
        }
        return "(no error)";
    }

    // Parse and builder errors arrive with this prefix naming the effect file. Errors from
    // includes in the effect file itself do not get it.
    std::string wrapped(const std::string& inner) { return "Error in effect: " + (dir / "test.fx") + "\n\n" + inner; }
};

const char* const PASS_BODY = "VertexShader = v.vsh; PixelShader = p.fsh;";

// Wraps a pass body in technique T and pass P, which gives errors inside a pass a valid frame
// around them.
std::string pass(const std::string& body = PASS_BODY)
{
    return "technique T\n{\n pass P\n {\n" + body + "\n }\n}\n";
}

TEST_F(EffectParserTest, TechniquesPassesProgramsAndRenderStatesArriveInFileOrder)
{
    const gr::EffectParser::Properties props = parse(
        "priority = 300;\nSORT = BackToFront;\n"
        "technique Default {\n"
        "  pass A { VertexShader = v.vsh; PixelShader = p.fsh; EnableDepthTest = FALSE; EnableCulling = FALSE;\n"
        "           EnableBlending = TRUE; BlendFuncSrc = SRC_ALPHA; BlendFuncDst = ONE_MINUS_SRC_ALPHA;\n"
        "           BlendEquation = FUNC_REVERSE_SUBTRACT; DepthFunc = GEQUAL; CullFace = FRONT_AND_BACK;\n"
        "           EnableDepthMask = FALSE; }\n"
        "  pass B { PixelShader = p.fsh; VertexShader = v.vsh; }\n"
        "}\n"
        "technique Glow { pass C { VertexShader = v.vsh; PixelShader = p.fsh; } }\n");
    // The priority is stored modulo 256, so 300 becomes 44.
    EXPECT_EQ(props.priority, 44) << "kept modulo 256";
    EXPECT_EQ(props.sortMode, gr::Shader::SORT_BACKTOFRONT) << "key and value are not case-sensitive";
    // moveUV stays false without a define of ENABLE_MOVEUV.
    EXPECT_FALSE(props.moveUV);
    // Pass B lists the pixel shader first, and the calls follow the order in the file rather than
    // a fixed vertex-then-pixel order.
    const std::vector<std::string> expected = {
        "technique Default", "pass A",   "vertex v.vsh", "pixel p.fsh",   "end pass",       "pass B",
        "pixel p.fsh",       "vertex v.vsh", "end pass", "end technique", "technique Glow", "pass C",
        "vertex v.vsh",      "pixel p.fsh",  "end pass", "end technique"};
    EXPECT_EQ(recorder.calls, expected);

    // endPass is called once per pass, which makes 3 states.
    ASSERT_EQ(recorder.states.size(), 3u);
    const gr::GLES2_RenderState& a = recorder.states[0];
    EXPECT_FALSE(a.depthTestEnabled);
    EXPECT_FALSE(a.cullEnabled);
    EXPECT_FALSE(a.depthWriteMask);
    EXPECT_TRUE(a.blendEnabled);
    EXPECT_EQ(a.blendSrc, GL_SRC_ALPHA);
    EXPECT_EQ(a.blendDst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(a.blendEquation, GL_FUNC_REVERSE_SUBTRACT);
    EXPECT_EQ(a.depthFunc, GL_GEQUAL);
    EXPECT_EQ(a.cullFace, GL_FRONT_AND_BACK);
    // Untouched states keep the defaults: culling and depth on, no blending.
    const gr::GLES2_RenderState& b = recorder.states[1];
    EXPECT_TRUE(b.cullEnabled);
    EXPECT_TRUE(b.depthTestEnabled);
    EXPECT_TRUE(b.depthWriteMask);
    EXPECT_FALSE(b.blendEnabled);
    EXPECT_EQ(b.depthFunc, GL_LESS);
}

TEST_F(EffectParserTest, SyntaxErrorsNameTheFileAndTheLine)
{
    struct Case
    {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"}", "Line 1: Unexpected '}' encountered"},
        {"\n\ntechnique", "Line 3: Unexpected EOF while parsing 'technique'"},
        {"technique {", "Line 1: Malformed or missing name '{' for 'technique'"},
        {"technique T", "Line 1: Unexpected EOF while parsing 'technique'"},
        {"technique T\nx", "Line 2: Expected '{' instead of: x"},
        {"technique T {\n\n foo", "Line 3: Unexpected token 'foo', expecting 'pass'"},
        {"technique T {", "Unexpected EOF while parsing file"},
        {"technique T { pass ; {", "Line 1: Malformed or missing name ';' for 'pass'"},
        {"technique T { pass P", "Line 1: Unexpected EOF while parsing 'pass'"},
        {"technique T { pass P = {", "Line 1: Expected '{' instead of: ="},
        {"technique T { pass P {", "Unexpected EOF while parsing file"},
        {"technique T { pass P { VertexShader = v.vsh; \n}", "Line 2: Pass missing pixel shader!"},
        {"technique T { pass P { PixelShader = p.fsh; \n\n}", "Line 3: Pass missing vertex shader!"},
        {"technique T { pass P { EnableBlending = TRUE", "Line 1: Unexpected EOF while parsing pass property"},
        {"priority = 5", "Line 1: Unexpected EOF while parsing property"},
        {"= = 5 ;", "Line 1: Malformed name '=' for property!"},
        {"priority\n: 5 ;", "Line 2: Malformed property! Expecting '=' instead of :"},
        {"priority = ; ;", "Line 1: Malformed value ';' for property!"},
        {"priority = 5\n\nsort", "Line 3: Malformed property! Expecting ';' instead of sort"},
        {"priority = high;", "Line 1: Malformed value 'high' for property!"},
        {"colour = red;", "Unknown property for shader: colour"},
        {"sort = sideways;", "Unknown sort mode sideways"},
        {pass("VertexShader = v.vsh; PixelShader = p.fsh; BlendEquation = FUNC_MAX;"),
         "Unsupported value \"FUNC_MAX\""},
        {pass("VertexShader = v.vsh; PixelShader = p.fsh; EnableBlending = yes;"), "Unsupported value \"yes\""},
        {pass("VertexShader = v.vsh; PixelShader = p.fsh; Wobble = TRUE;"), "Unsupported key \"Wobble\""},
        {"#", "Line 1: Unexpected EOF while parsing pre-prosessor directive"},
        {"\n#define", "Line 2: Unexpected EOF while parsing pre-prosessor directive"},
        {"#undef X", "Line 1: Unsupported pre-prosessor directive undef"},
        {"#ifdef X\ntechnique T {", "Line 1: Missing #endif for #ifdef"},
        {"#define X\n#ifdef X\n#else\ntechnique T {", "Line 3: Missing #endif for #else"},
    };
    for (const Case& c : cases)
    {
        // The recorder is reset so that calls from the previous case do not carry over.
        recorder = Recorder();
        EXPECT_EQ(error(c.text), wrapped(c.message)) << c.text;
    }
}

TEST_F(EffectParserTest, ProgramsGetTheOpenDefinesAndKeepTheirVersionLineFirst)
{
    writeFile(dir / "versioned.vsh", "\n  #version 100\nattribute vec4 DT_POSITION;\n");
    writeFile(dir / "common.glsl", "float common;\n");
    writeFile(dir / "including.fsh", "#include \"common.glsl\"\nvoid main() {}\n");
    parse("#define OUTER\n"
          "technique T {\n"
          "  #define IN_TECHNIQUE\n"
          "  pass P { #pragma debug VertexShader = versioned.vsh; #define LATE PixelShader = including.fsh; }\n"
          "  pass Q { VertexShader = v.vsh; PixelShader = p.fsh; }\n"
          "}\n");
    ASSERT_EQ(recorder.sources.size(), 4u);
    EXPECT_EQ(recorder.sources[0], "  #version 100\n#define OUTER\n#define IN_TECHNIQUE\n#pragma debug\n\n\n"
                                   "attribute vec4 DT_POSITION;\n");
    // LATE is defined after the vertex shader, so it reaches only the pixel program. The included
    // file's text replaces its #include line.
    EXPECT_EQ(recorder.sources[1], "#define OUTER\n#define IN_TECHNIQUE\n#pragma debug\n#define LATE\n"
                                   "float common;\n\nvoid main() {}\n");
    // Pass Q gets only the defines made outside the pass. The third source is its vertex program.
    EXPECT_EQ(recorder.sources[2], "#define OUTER\n#define IN_TECHNIQUE\nvoid main() {}\n") << "pass scope closed";
}

// An #ifdef whose name is not defined skips everything up to its own #else or #endif, including
// nested #ifdef blocks and stray braces. A taken #ifdef skips its #else branch.
TEST_F(EffectParserTest, IfdefSkipsToTheMatchingElseOrEndif)
{
    const gr::EffectParser::Properties props = parse(
        "#define SHOWN\n"
        "#define ENABLE_MOVEUV\n"
        "#ifdef SHOWN technique A { pass P { VertexShader = v.vsh; PixelShader = p.fsh; } } #else technique B { } "
        "#endif\n"
        "#ifdef HIDDEN technique C { #ifdef SHOWN } #endif #else technique D { } #endif\n"
        "#ifdef HIDDEN technique E { } #endif\n"
        "#endif\n");
    // Defining ENABLE_MOVEUV sets moveUV.
    EXPECT_TRUE(props.moveUV);
    const std::vector<std::string> expected = {"technique A", "pass P",      "vertex v.vsh",  "pixel p.fsh",
                                               "end pass",    "end technique", "technique D", "end technique"};
    EXPECT_EQ(recorder.calls, expected);
}

// Include errors from the effect file itself are not wrapped. Including the same file twice counts
// as a cycle, even when a different path such as sub/../b.fxh reaches it.
TEST_F(EffectParserTest, IncludeProblemsAreReportedWithTheirFileNames)
{
    const std::string fx = dir / "test.fx";
    writeFile(dir / "a.fxh", "#include \"b.fxh\"\n");
    writeFile(dir / "b.fxh", "\n");
    writeFile(dir / "self.fxh", "#include \"./self.fxh\"\n");
    struct Case
    {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"#include \"b.fxh\"\n#include \"b.fxh\"\n",
         "File " + fx + " contains cyclic dependencies (b.fxh) which are not supported!"},
        {"#include \"a.fxh\"\n#include \"sub/../b.fxh\"\n",
         "File " + fx + " contains cyclic dependencies (sub/../b.fxh) which are not supported!"},
        {"#include \"self.fxh\"\n", "File " + fx + " contains cyclic dependencies (./self.fxh) which are not supported!"},
        {"#include \"./test.fx\"\n", "File " + fx + " contains cyclic dependencies (./test.fx) which are not supported!"},
        {"#include b.fxh\n\"x\"", "File : Malformed #include!"},
        {"#include \"b.fxh\"\n#include b.fxh x\n", "File b.fxh: Malformed #include!"},
        {"#include \"b.fxh", "File : Malformed #include!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error(c.text), c.message) << c.text;

    // The error message for a missing include names that file.
    EXPECT_NE(error("#include \"missing.fxh\"\n").find("missing.fxh"), std::string::npos);
    // An include inside a pass program fails the effect, wrapped.
    writeFile(dir / "loop.vsh", "#include \"loop.vsh\"\n");
    // A cycle inside a program file is reported with the program's full path and is wrapped like
    // any other pass error.
    EXPECT_EQ(error(pass("VertexShader = loop.vsh; PixelShader = p.fsh;")),
              wrapped("File " + (dir / "loop.vsh") + " contains cyclic dependencies (loop.vsh) which are not supported!"));
}

TEST_F(EffectParserTest, IncludesCannotGrowBeyondTheTextLimit)
{
    // Each file is just over half the limit, so one alone fits but the second include pushes the
    // text past it.
    const std::string big(gr::EffectParser::MAX_TEXT_BYTES / 2 + 1, ' ');
    writeFile(dir / "half1.fxh", big);
    writeFile(dir / "half2.fxh", big);
    EXPECT_EQ(error("#include \"half1.fxh\"\n#include \"half2.fxh\"\n"),
              "File " + (dir / "test.fx") + ": #include \"half2.fxh\" makes it larger than 1048576 bytes");
    writeFile(dir / "huge.fxh", std::string(gr::EffectParser::MAX_TEXT_BYTES + 1, ' '));
    // A single file over the limit is refused with its own name.
    EXPECT_EQ(error("#include \"huge.fxh\"\n"), "File " + (dir / "huge.fxh") + ": larger than 1048576 bytes");
}

// An exception from the builder stops the parse and reaches the caller, wrapped.
TEST_F(EffectParserTest, BuilderFailuresAreWrappedAndStopTheParse)
{
    class Failing : public Recorder
    {
    public:
        void endPass(const gr::GLES2_RenderState&) override
        {
            throw gr::GraphicsException("Failed to link shader!\n\nno main");
        }
    } failing;
    writeFile(dir / "test.fx", pass() + "technique Later { }\n");
    try
    {
        gr::EffectParser::parse((dir / "test.fx").c_str(), failing);
        FAIL();
    }
    catch (const gr::GraphicsException& e)
    {
        EXPECT_EQ(std::string(e.getMessage().c_str()), wrapped("Failed to link shader!\n\nno main"));
    }
    // The last recorded call is the pixel program, so the parse stopped inside endPass before
    // technique Later began.
    EXPECT_EQ(failing.calls.back(), "pixel p.fsh");
    // A missing program file raises a GraphicsException, while a missing effect file raises an
    // IOException.
    EXPECT_THROW(parse(pass("VertexShader = nowhere.vsh; PixelShader = p.fsh;")), gr::GraphicsException);
    EXPECT_THROW(gr::EffectParser::parse((dir / "absent.fx").c_str(), recorder), io::IOException);
}

// The game's effect files: one Default technique of one pass, depth and culling off (all 2D
// vertices share one depth), blending only in the translucent variants.
TEST(GameEffects, TwoDimensionalShadersTurnDepthAndCullingOffAndBlendPerVariant)
{
    struct Case
    {
        const char* name;
        bool blending;
    };
    const Case cases[] = {
        {"2d-sprite", false},          {"2d-sprite-alpha", true}, {"2d-sprite-alpha-masked", true},
        {"2d-vertexcolor", false}, {"2d-vertexcolor-alpha", true},
    };
    for (const Case& c : cases)
    {
        Recorder r;
        // These are the real effect files, read from the source tree.
        const std::string file = std::string(ZELQ_SOURCE_DIR) + "/data/shaders/" + c.name + ".fx";
        gr::EffectParser::parse(file.c_str(), r);
        ASSERT_EQ(r.calls.front(), "technique Default") << c.name;
        ASSERT_EQ(r.states.size(), 1u) << c.name;
        const gr::GLES2_RenderState& rs = r.states[0];
        EXPECT_FALSE(rs.depthTestEnabled) << c.name;
        EXPECT_FALSE(rs.depthWriteMask) << c.name;
        EXPECT_FALSE(rs.cullEnabled) << c.name;
        // blendEnabled is compared as a boolean, so any nonzero value counts as on.
        EXPECT_EQ(rs.blendEnabled != 0, c.blending) << c.name;
        if (c.blending)
        {
            EXPECT_EQ(rs.blendSrc, GL_SRC_ALPHA) << c.name;
            EXPECT_EQ(rs.blendDst, GL_ONE_MINUS_SRC_ALPHA) << c.name;
        }
        // Every program text must begin exactly with "#version 100" at column 0.
        for (const std::string& source : r.sources)
            EXPECT_EQ(source.compare(0, 12, "#version 100"), 0) << c.name;
        // Fragment programs declare their precision.
        EXPECT_NE(r.sources[1].find("precision mediump float;"), std::string::npos) << c.name;
    }
}

} // namespace
