/*
 * Parses an effect text file into techniques and passes and reports them to an EffectBuilder.
 * parse reads the file and splices in #include files, then a recursive-descent Parser walks the
 * tokens. Top-level properties fill the returned Properties, and technique and pass blocks call
 * the builder's begin and end methods in nesting order. Each pass loads its vertex and pixel
 * program sources. Directives are kept in a stack of scopes, one per open block, whose lines are
 * prepended to every program loaded beneath them; parse errors are rethrown as GraphicsException
 * naming the file.
 */
#include <gr/EffectParser>
#include <gr/GraphicsException>
#include <io/FileInputStream>
#include <io/PathName>
#include <lang/Exception>
#include <lang/Format>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace gr
{

// Each Strings array pairs by index with the Values array after it, and lookUp's template requires
// both to have the same length.
const char* const CullFaceStrings[3] = {"FRONT", "BACK", "FRONT_AND_BACK"};
const GLenum CullFaceValues[3] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
const char* const DepthFuncStrings[8] = {"NEVER", "ALWAYS", "LESS", "LEQUAL", "EQUAL", "GREATER", "GEQUAL", "NOTEQUAL"};
const GLenum DepthFuncValues[8] = {GL_NEVER, GL_ALWAYS, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GREATER, GL_GEQUAL, GL_NOTEQUAL};
const char* const BlendEquationStrings[3] = {"FUNC_ADD", "FUNC_SUBTRACT", "FUNC_REVERSE_SUBTRACT"};
const GLenum BlendEquationValues[3] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT};
const char* const BlendFuncSrcStrings[9] = {"ZERO",      "ONE",       "DST_COLOR", "ONE_MINUS_DST_COLOR",
                                            "SRC_ALPHA_SATURATE", "SRC_ALPHA", "ONE_MINUS_SRC_ALPHA",
                                            "DST_ALPHA", "ONE_MINUS_DST_ALPHA"};
const GLenum BlendFuncSrcValues[9] = {GL_ZERO,      GL_ONE,       GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                                      GL_SRC_ALPHA_SATURATE, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                      GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
const char* const BlendFuncDstStrings[8] = {"ZERO",      "ONE",           "SRC_COLOR", "ONE_MINUS_SRC_COLOR",
                                            "SRC_ALPHA", "ONE_MINUS_SRC_ALPHA", "DST_ALPHA", "ONE_MINUS_DST_ALPHA"};
const GLenum BlendFuncDstValues[8] = {GL_ZERO,      GL_ONE,           GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                      GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};

namespace
{

// A token's text and the line it starts on, for error messages.
struct Token
{
    lang::String text;
    int line = 0;
};

bool isSeparator(char c)
{
    // A NUL byte counts as whitespace.
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool isSingle(char c)
{
    // These characters are always tokens of their own, so "a=b;" splits into four tokens.
    return c == '#' || c == ';' || c == '=' || c == '{' || c == '}';
}

// Splits on whitespace and the single-character punctuation, so "#define X" becomes the tokens
// "#", "define" and "X".
void tokenise(const lang::String& text, lang::Array<Token>& tokens)
{
    const char* s = text.c_str();
    const int n = text.length();
    int line = 1;
    int i = 0;
    while (i < n)
    {
        const char c = s[i];
        if (isSeparator(c))
        {
            // Only '\n' is counted, so "\r\n" adds one line.
            if (c == '\n')
                ++line;
            ++i;
            continue;
        }
        Token t;
        t.line = line;
        if (isSingle(c))
        {
            t.text.assign(s + i, 1);
            ++i;
        }
        else
        {
            const int start = i;
            while (i < n && !isSeparator(s[i]) && !isSingle(s[i]))
                ++i;
            t.text.assign(s + start, i - start);
        }
        tokens.add(t);
    }
}

bool isName(const lang::String& token)
{
    // Rejects punctuation tokens, so "=" cannot stand as a key or value.
    return !token.empty() && !isSeparator(token[0]) && !isSingle(token[0]);
}

// The value of key among names (exact match), or throws the value message.
template <int N>
GLenum lookUp(const lang::String& value, const char* const (&names)[N], const GLenum (&values)[N])
{
    // A linear search with a case-sensitive match.
    for (int i = 0; i < N; ++i)
    {
        if (value == names[i])
            return values[i];
    }
    throw lang::Exception(lang::Format("Unsupported value \"{0}\"", value));
}

GLboolean lookUpBool(const lang::String& value)
{
    static const char* const names[2] = {"TRUE", "FALSE"};
    static const GLenum values[2] = {GL_TRUE, GL_FALSE};
    return GLboolean(lookUp(value, names, values));
}

void applyRenderState(GLES2_RenderState& rs, const lang::String& key, const lang::String& value)
{
    // Keys and values here are case-sensitive, unlike the top-level shader properties.
    if (key == "EnableCulling")
        rs.cullEnabled = lookUpBool(value);
    else if (key == "CullFace")
        rs.cullFace = GLushort(lookUp(value, CullFaceStrings, CullFaceValues));
    else if (key == "EnableDepthTest")
        rs.depthTestEnabled = lookUpBool(value);
    else if (key == "EnableDepthMask")
        rs.depthWriteMask = lookUpBool(value);
    else if (key == "DepthFunc")
        rs.depthFunc = GLushort(lookUp(value, DepthFuncStrings, DepthFuncValues));
    else if (key == "EnableBlending")
        rs.blendEnabled = lookUpBool(value);
    else if (key == "BlendEquation")
        rs.blendEquation = GLushort(lookUp(value, BlendEquationStrings, BlendEquationValues));
    else if (key == "BlendFuncSrc")
        rs.blendSrc = GLushort(lookUp(value, BlendFuncSrcStrings, BlendFuncSrcValues));
    else if (key == "BlendFuncDst")
        rs.blendDst = GLushort(lookUp(value, BlendFuncDstStrings, BlendFuncDstValues));
    else
        throw lang::Exception(lang::Format("Unsupported key \"{0}\"", key));
}

// The first line of text that starts (after blanks) with "#version" moves to the top, its old
// place left empty so that the other lines keep their numbers.
void hoistVersion(lang::String& text)
{
    // Only the first #version line counts, and one that is already on the first line stays put.
    int lineStart = 0;
    const int n = text.length();
    while (lineStart < n)
    {
        int lineEnd = lineStart;
        while (lineEnd < n && text[lineEnd] != '\n')
            ++lineEnd;
        int p = lineStart;
        while (p < lineEnd && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (text.compare(p, 8, "#version", 8) == 0)
        {
            if (lineStart == 0)
                return;
            const lang::String version(text, lineStart, lineEnd - lineStart);
            // The line's text is removed but its '\n' is kept, leaving an empty line.
            text.erase(lineStart, lineEnd - lineStart);
            lang::String moved(version);
            moved.append('\n');
            moved.append(text);
            text = moved;
            return;
        }
        lineStart = lineEnd + 1;
    }
}

class Parser
{
public:
    // Keeps a reference to builder, which must outlive the Parser.
    Parser(const lang::String& fileName, EffectBuilder& builder) : m_fileName(fileName), m_builder(builder) {}

    EffectParser::Properties run(const lang::String& text)
    {
        tokenise(text, m_tokens);
        // Scope 0 holds the top-level directives for the whole run.
        m_scopes.resize(1);
        parseTopLevel();
        return m_props;
    }

private:
    enum Level
    {
        TOP,
        TECHNIQUE,
        PASS
    };

    lang::String m_fileName;
    EffectBuilder& m_builder;
    lang::Array<Token> m_tokens;
    // One list of directive lines per open block, outermost first; block() pushes and pops them.
    lang::Array<lang::Array<lang::String>> m_scopes;
    EffectParser::Properties m_props;
    int m_pos = 0;

    // Pass under construction.
    GLES2_RenderState m_passStates;
    bool m_hasVertexProgram = false;
    bool m_hasPixelProgram = false;

    int count() const { return m_tokens.size(); }
    const lang::String& text(int i) const { return m_tokens[i].text; }
    // An index past the end reports the last token's line, for errors raised at the end of input.
    int line(int i) const { return m_tokens[i < count() ? i : count() - 1].line; }

    // message holds {0} for the line and, in the second overload, {1} for arg.
    [[noreturn]] void fail(const char* message, int at)
    {
        throw lang::Exception(lang::Format(message, line(at)));
    }
    [[noreturn]] void fail(const char* message, int at, const lang::String& arg)
    {
        throw lang::Exception(lang::Format(message, line(at), arg));
    }

    void parseTopLevel()
    {
        // Each branch consumes at least one token or throws, so the loop ends.
        while (m_pos < count())
        {
            const lang::String& t = text(m_pos);
            if (t == "#")
                directive();
            else if (t == "technique")
                technique();
            else if (t == "}")
                fail("Line {0}: Unexpected '{1}' encountered", m_pos, t);
            else
            {
                lang::String key, value;
                property(key, value, "Line {0}: Unexpected EOF while parsing property");
                shaderProperty(key, value);
            }
        }
    }

    // NAME = VALUE ;
    void property(lang::String& key, lang::String& value, const char* eofMessage)
    {
        // All four tokens must exist before any of them is checked.
        const int i = m_pos;
        if (count() - i < 4)
            fail(eofMessage, i);
        if (!isName(text(i)))
            fail("Line {0}: Malformed name '{1}' for property!", i, text(i));
        if (text(i + 1) != "=")
            fail("Line {0}: Malformed property! Expecting '=' instead of {1}", i + 1, text(i + 1));
        if (!isName(text(i + 2)))
            fail("Line {0}: Malformed value '{1}' for property!", i + 2, text(i + 2));
        if (text(i + 3) != ";")
            fail("Line {0}: Malformed property! Expecting ';' instead of {1}", i + 3, text(i + 3));
        key = text(i);
        value = text(i + 2);
        // Moves past the semicolon, so m_pos - 2 names the value token afterwards.
        m_pos = i + 4;
    }

    void shaderProperty(const lang::String& key, const lang::String& value)
    {
        // Shader property keys and sort values are matched regardless of case.
        const lang::String k = key.toLowerCase();
        if (k == "priority")
        {
            char* end = nullptr;
            errno = 0;
            // The whole value must parse as a decimal long without overflow.
            const long v = std::strtol(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != 0 || errno == ERANGE)
                fail("Line {0}: Malformed value '{1}' for property!", m_pos - 2, value);
            // Only the low byte is kept, so 300 gives 44 and -1 gives 255.
            m_props.priority = int((unsigned long)v & 0xFFu);
        }
        else if (k == "sort")
        {
            // The position in this list becomes the SortMode value, so the order must match the
            // enumeration.
            static const char* const modes[] = {"none", "backtofront", "fronttoback", "insideout", "outsidein"};
            const lang::String v = value.toLowerCase();
            for (int i = 0; i < 5; ++i)
            {
                if (v == modes[i])
                {
                    m_props.sortMode = Shader::SortMode(i);
                    return;
                }
            }
            throw lang::Exception(lang::Format("Unknown sort mode {0}", value));
        }
        else
        {
            throw lang::Exception(lang::Format("Unknown property for shader: {0}", key));
        }
    }

    // technique NAME { or pass NAME {; returns the name.
    lang::String opening(const char* what)
    {
        const int i = m_pos;
        // Puts what into the message while {0} still takes the line.
        const lang::String eof = lang::String("Line {0}: Unexpected EOF while parsing '") + what + "'";
        if (i + 1 >= count())
            fail(eof.c_str(), i);
        if (!isName(text(i + 1)))
            fail((lang::String("Line {0}: Malformed or missing name '{1}' for '") + what + "'").c_str(), i + 1,
                 text(i + 1));
        if (i + 2 >= count())
            fail(eof.c_str(), i + 1);
        if (text(i + 2) != "{")
            throw lang::Exception(lang::Format("Line {0}: Expected '{1}' instead of: {2}", line(i + 2), "{", text(i + 2)));
        // Leaves m_pos on the first token inside the braces.
        m_pos = i + 3;
        return text(i + 1);
    }

    // The body of a technique or pass up to its '}', in its own define scope: directives are
    // handled here, other tokens go to item(), which consumes them; closing() runs at the '}'.
    template <class Item, class Closing>
    void block(Item item, Closing closing)
    {
        // Directives inside this block land in the new scope and disappear when the block closes.
        m_scopes.add(lang::Array<lang::String>());
        for (;;)
        {
            // Running out of tokens before '}' gives an error without a line number.
            if (m_pos >= count())
                throw lang::Exception("Unexpected EOF while parsing file");
            const lang::String& t = text(m_pos);
            if (t == "#")
                directive();
            else if (t == "}")
                break;
            else
                item(t);
        }
        // closing runs while m_pos is still on the '}', so its errors report that line.
        closing();
        ++m_pos;
        m_scopes.remove(m_scopes.size() - 1);
    }

    void technique()
    {
        // beginTechnique is called before the body is parsed, so the builder sees the passes
        // nested inside it.
        m_builder.beginTechnique(opening("technique"));
        block(
            [this](const lang::String& t) {
                // Only passes and directives may appear inside a technique.
                if (t != "pass")
                    fail("Line {0}: Unexpected token '{1}', expecting 'pass'", m_pos, t);
                pass();
            },
            [] {});
        m_builder.endTechnique();
    }

    void pass()
    {
        m_builder.beginPass(opening("pass"));
        // Render state and program flags reset for each pass, so nothing carries over from the
        // previous one.
        m_passStates = GLES2_RenderState();
        m_hasVertexProgram = m_hasPixelProgram = false;
        block([this](const lang::String&) { passProperty(); },
              [this] {
                  if (!m_hasVertexProgram)
                      fail("Line {0}: Pass missing vertex shader!", m_pos);
                  if (!m_hasPixelProgram)
                      fail("Line {0}: Pass missing pixel shader!", m_pos);
              });
        // endPass receives the render state gathered from this pass's properties.
        m_builder.endPass(m_passStates);
    }

    void passProperty()
    {
        lang::String key, value;
        property(key, value, "Line {0}: Unexpected EOF while parsing pass property");
        if (key == "VertexShader")
        {
            program(EffectBuilder::VERTEX_PROGRAM, value);
            m_hasVertexProgram = true;
        }
        else if (key == "PixelShader")
        {
            program(EffectBuilder::PIXEL_PROGRAM, value);
            m_hasPixelProgram = true;
        }
        else
        {
            applyRenderState(m_passStates, key, value);
        }
    }

    void program(EffectBuilder::ProgramKind kind, const lang::String& file)
    {
        // Program paths are resolved relative to the effect file's directory.
        const io::PathName path(lang::String(io::PathName(m_fileName).directory()), file);
        lang::String source;
        // Directive lines from every open scope go ahead of the program source, outermost first
        // and one per line, so the effect's defines reach the shader.
        for (const lang::Array<lang::String>& scope : m_scopes)
        {
            for (const lang::String& define : scope)
                source.append(define).append('\n');
        }
        source.append(EffectParser::readText(path.toString()));
        // Includes are resolved after the directives are prepended, so they see the combined text.
        EffectParser::resolveIncludes(path.toString(), source);
        // The prepended lines push any #version line down; hoisting moves it back to the first
        // line, where GLSL requires it.
        hoistVersion(source);
        m_builder.passProgram(kind, path.toString(), source);
    }

    bool isDefined(const lang::String& name) const
    {
        for (const lang::Array<lang::String>& scope : m_scopes)
        {
            for (const lang::String& define : scope)
            {
                // Matches entries stored as "#define NAME": the text after the first eight
                // characters must equal name exactly.
                if (define.length() >= 8 && define.compare(8, INT_MAX, name.c_str(), name.length()) == 0)
                    return true;
            }
        }
        return false;
    }

    // Index of the endif (or, with stopAtElse, else) closing the block that starts at from.
    int skipBlock(int from, bool stopAtElse, int opener)
    {
        // depth counts nested ifdef tokens so that their endif tokens are passed over.
        int depth = 0;
        for (int j = from; j < count(); ++j)
        {
            const lang::String& t = text(j);
            // Only the directive word is checked, not the '#' before it.
            if (t == "ifdef")
                ++depth;
            else if (t == "endif")
            {
                if (depth == 0)
                    return j;
                --depth;
            }
            else if (stopAtElse && depth == 0 && t == "else")
                return j;
        }
        // Reaching the end with no matching endif is an error at the opening directive.
        fail("Line {0}: Missing #endif for #{1}", opener, text(opener));
    }

    void directive()
    {
        const int hash = m_pos;
        const char* eof = "Line {0}: Unexpected EOF while parsing pre-prosessor directive";
        if (hash + 1 >= count())
            fail(eof, hash);
        const lang::String& d = text(hash + 1);
        if (d == "define" || d == "pragma" || d == "version" || d == "ifdef")
        {
            if (hash + 2 >= count())
                fail(eof, hash + 1);
            const lang::String& arg = text(hash + 2);
            if (d == "ifdef")
            {
                // Example: for "# ifdef A ... # else ... # endif" with A undefined, parsing
                // resumes after "else"; with A defined it resumes after "A", and the "# else"
                // reached later sends directive() on past the matching endif.
                m_pos = isDefined(arg) ? hash + 3 : skipBlock(hash + 3, true, hash + 1) + 1;
                return;
            }
            // Stored as, for example, "#define A", the form that program() prepends and isDefined
            // matches.
            m_scopes[m_scopes.size() - 1].add("#" + d + " " + arg);
            if (arg == "ENABLE_MOVEUV")
                m_props.moveUV = true;
            m_pos = hash + 3;
        }
        else if (d == "else")
        {
            // Reaching #else during normal parsing means the ifdef branch was taken, so the else
            // branch is skipped up to its endif.
            m_pos = skipBlock(hash + 2, false, hash + 1) + 1;
        }
        else if (d == "endif")
        {
            // An endif just advances; an unmatched one is not reported.
            m_pos = hash + 2;
        }
        else
        {
            fail("Line {0}: Unsupported pre-prosessor directive {1}", hash + 1, d);
        }
    }
};

} // namespace

lang::String EffectParser::readText(const lang::String& fileName)
{
    io::FileInputStream in(fileName);
    lang::String text;
    char buffer[4096];
    for (;;)
    {
        // Reads in 4096-byte chunks until read returns zero or less.
        const int n = in.read(buffer, int(sizeof(buffer)));
        if (n <= 0)
            break;
        // Throws before the text would grow past MAX_TEXT_BYTES.
        if (text.length() + n > MAX_TEXT_BYTES)
            throw lang::Exception(lang::Format("File {0}: larger than {1,d} bytes", fileName, int(MAX_TEXT_BYTES)));
        text.append(buffer, n);
    }
    return text;
}

void EffectParser::resolveIncludes(const lang::String& fileName, lang::String& text)
{
    const io::PathName self(fileName);
    const lang::String dir(self.directory());
    lang::Array<lang::String> included;
    // The list holds the top file and every spliced file, so any path seen twice throws, not only
    // a true cycle.
    included.add(lang::String(self.toString()));
    lang::String previous;
    static const lang::String directive("#include");
    // The search restarts from the beginning each time, which also expands #include lines that
    // arrived with spliced files.
    for (int at = text.indexOf(directive); at >= 0; at = text.indexOf(directive))
    {
        int lineEnd = at;
        while (lineEnd < text.length() && text[lineEnd] != '\r' && text[lineEnd] != '\n')
            ++lineEnd;
        const int open = text.indexOf('"', at);
        const int close = open >= 0 ? text.indexOf('"', open + 1) : -1;
        // Both quotes must lie on the directive's own line.
        if (open < 0 || close < 0 || open > lineEnd || close > lineEnd)
            throw lang::Exception(lang::Format("File {0}: Malformed #include!", previous));
        const lang::String name(text, open + 1, close - open - 1);
        // Every include is resolved against the top file's directory, even one that comes from an
        // included file.
        const io::PathName path(dir, name);
        const lang::String normalised(path.toString());
        if (included.indexOf(normalised) >= 0)
            throw lang::Exception(
                lang::Format("File {0} contains cyclic dependencies ({1}) which are not supported!", fileName, name));
        included.add(normalised);
        const lang::String content = readText(normalised);
        // The size is checked as it will be after splicing, where content replaces the text from
        // at to lineEnd.
        if (int64_t(text.length()) - (lineEnd - at) + content.length() > MAX_TEXT_BYTES)
            throw lang::Exception(lang::Format("File {0}: #include \"{1}\" makes it larger than {2,d} bytes", fileName,
                                               name, int(MAX_TEXT_BYTES)));
        // Text before the directive on its line stays, and the line break after it is kept.
        lang::String expanded(text, 0, at);
        expanded.append(content);
        expanded.append(text, lineEnd, -1);
        text = expanded;
        previous = name;
    }
}

EffectParser::Properties EffectParser::parse(const lang::String& fileName, EffectBuilder& builder)
{
    // readText and resolveIncludes run outside the try, so their exceptions reach the caller
    // unwrapped.
    lang::String text = readText(fileName);
    resolveIncludes(fileName, text);
    try
    {
        Parser parser(fileName, builder);
        return parser.run(text);
    }
    catch (const lang::Exception& e)
    {
        // Only lang::Exception from parsing is wrapped, with the file name added.
        throw GraphicsException(lang::Format("Error in effect: {0}\n\n{1}", fileName, e.getMessage()));
    }
}

} // gr
