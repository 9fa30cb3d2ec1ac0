/*
 * Wraps one GL program built from a vertex shader and a fragment shader. compile is called once
 * for each kind, then link runs. link finds the location of each vertex data type's attribute and
 * lists the active uniforms by base name. The setters find a uniform by name and upload only when
 * the value differs from a per-location cache, which link clears; matrix arrays are always
 * uploaded. sm_currentPlatformShader names the platform of the pass being drawn and is cleared
 * when that platform is destroyed.
 */
#include <gr/GLES2_Shader_Platform>
#include <gr/GLES2_State>
#include <gr/GLES2_Texture>
#include <gr/GraphicsException>
#include <lang/Format>
#include <lang/TempBuffer>

namespace gr
{

// Set by a shader's beginPass and read by GLES2_Primitive::render; null means no pass is open.
GLES2_Shader_Platform* GLES2_Shader_Platform::sm_currentPlatformShader = nullptr;

namespace
{

// The info log of a shader or program object (the GL getters of the kind given).
lang::String infoLog(GLuint object, void (*getiv)(GLuint, GLenum, GLint*),
                     void (*getLog)(GLuint, GLsizei, GLsizei*, GLchar*))
{
    GLint length = 0;
    getiv(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminator, so a length of 1 or less means an empty log.
    if (length <= 1)
        return lang::String();
    lang::TempBuffer buffer(length);
    GLsizei written = 0;
    getLog(object, length, &written, static_cast<char*>(buffer.data()));
    // The terminator is left out, so a full 40-byte buffer yields 39 characters.
    return lang::String(static_cast<const char*>(buffer.data()), written < length ? written : length - 1);
}

// GL wants matrices column by column; ours are rows, so that PROJTM * v in GLSL is M * v.
void toColumnMajor(const math::float4x4& m, float* out)
{
    // For example, out[1] takes m.m[1][0], the second row of the first column.
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = m.m[r][c];
    }
}

// Whether the cache must be updated: a location never set is always uploaded.
template <class T, class Table>
bool changes(Table& cache, GLint location, const T& value)
{
    // The cached value is replaced or added, so the next call with the same value returns false.
    T* cached = cache.getPointer(unsigned(location));
    if (cached)
    {
        if (*cached == value)
            return false;
        *cached = value;
        return true;
    }
    cache.put(unsigned(location), value);
    return true;
}

} // namespace

GLES2_Shader_Platform::GLES2_Shader_Platform(const lang::String& name)
    : m_name(name), m_vertexShader(0), m_fragmentShader(0), m_program(0)
{
    // -1 marks each attribute as unused until link finds its location.
    for (GLint& a : m_attributes)
        a = -1;
}

GLES2_Shader_Platform::~GLES2_Shader_Platform()
{
    if (sm_currentPlatformShader == this)
        sm_currentPlatformShader = nullptr;
    deleteObjects();
}

void GLES2_Shader_Platform::deleteObjects()
{
    if (m_program)
    {
        // The state cache drops the program before GL deletes it, so the cache does not keep a
        // deleted program as current.
        if (GLES2_State::sm_current.program == m_program)
            GLES2_State::sm_current.useProgram(0);
        glDeleteProgram(m_program);
    }
    if (m_vertexShader)
        glDeleteShader(m_vertexShader);
    if (m_fragmentShader)
        glDeleteShader(m_fragmentShader);
    m_program = m_vertexShader = m_fragmentShader = 0;
}

void GLES2_Shader_Platform::compile(EffectBuilder::ProgramKind kind, const lang::String& fileName,
                                    const lang::String& source)
{
    const bool vertex = kind == EffectBuilder::VERTEX_PROGRAM;
    GLuint& slot = vertex ? m_vertexShader : m_fragmentShader;
    // Compiling a kind again replaces the shader of that kind; if the compile fails, the slot
    // stays empty.
    if (slot)
    {
        glDeleteShader(slot);
        slot = 0;
    }
    const GLuint shader = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* text = source.c_str();
    const GLint length = source.length();
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        const lang::String log = infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
        glDeleteShader(shader);
        throw GraphicsException(lang::Format(vertex ? "Failed to compile vertex shader: {0}\n\n{1}"
                                                    : "Failed to compile fragment shader: {0}\n\n{1}",
                                             fileName, log));
    }
    slot = shader;
}

void GLES2_Shader_Platform::link()
{
    // Any previous program is dropped first, so link can be called again after recompiling.
    if (m_program)
    {
        glDeleteProgram(m_program);
        m_program = 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, m_fragmentShader);
    glAttachShader(program, m_vertexShader);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        const lang::String log = infoLog(program, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(program);
        // A failed link also deletes both shaders, so both kinds must be compiled again before
        // another link.
        deleteObjects();
        throw GraphicsException(lang::Format("Failed to link shader!\n\n{0}", log));
    }
    m_program = program;
    glValidateProgram(program);

    // Each vertex data type's attribute is looked up by that data type's name; attributes the
    // program lacks get -1.
    for (int dt = 0; dt < VertexFormat::DT_SIZE; ++dt)
        m_attributes[dt] = glGetAttribLocation(program, VertexFormat::dataTypeName(VertexFormat::DataType(dt)));

    m_uniforms.clear();
    GLint count = 0;
    GLint maxLength = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    lang::TempBuffer buffer(maxLength + 1);
    char* name = static_cast<char*>(buffer.data());
    for (GLint i = 0; i < count; ++i)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        name[0] = 0;
        glGetActiveUniform(program, GLuint(i), maxLength + 1, &length, &size, &type, name);
        // Makes sure the name ends within the buffer, whatever length GL reports.
        name[length < 0 ? 0 : (length > maxLength ? maxLength : length)] = 0;
        Uniform u;
        u.name = name;
        // GL may report an array uniform with a subscript, such as "m[0]". The name is cut at the
        // bracket so that the setters find it by its base name, and size holds the element count.
        const int bracket = u.name.indexOf('[');
        if (bracket >= 0)
            u.name = u.name.substring(0, bracket);
        u.location = glGetUniformLocation(program, u.name.c_str());
        u.size = size;
        m_uniforms.add(u);
    }
    // Locations belong to the new program, so every cached value is dropped.
    m_floatCache.clear();
    m_vectorCache.clear();
    m_matrixCache.clear();
    m_samplerCache.clear();
}

const GLES2_Shader_Platform::Uniform* GLES2_Shader_Platform::findUniform(const lang::String& name) const
{
    for (const Uniform& u : m_uniforms)
    {
        if (u.name == name)
            return &u;
    }
    return nullptr;
}

GLint GLES2_Shader_Platform::uniformLocation(const lang::String& name) const
{
    const Uniform* u = findUniform(name);
    return u ? u->location : -1;
}

void GLES2_Shader_Platform::setFloat(const lang::String& name, float value)
{
    // A name the program lacks gives -1, and nothing is uploaded.
    const GLint location = uniformLocation(name);
    if (location >= 0 && changes(m_floatCache, location, value))
        glUniform1f(location, value);
}

void GLES2_Shader_Platform::setVector(const lang::String& name, const math::float4& value)
{
    const GLint location = uniformLocation(name);
    if (location >= 0 && changes(m_vectorCache, location, value))
        glUniform4f(location, value.x, value.y, value.z, value.w);
}

void GLES2_Shader_Platform::setMatrix(const lang::String& name, const math::float4x4& value)
{
    const GLint location = uniformLocation(name);
    if (location >= 0 && changes(m_matrixCache, location, value))
    {
        float columns[16];
        toColumnMajor(value, columns);
        glUniformMatrix4fv(location, 1, GL_FALSE, columns);
    }
}

void GLES2_Shader_Platform::setMatrixArray(const lang::String& name, const math::float4x4* values, int count)
{
    const Uniform* u = findUniform(name);
    // Unknown names and empty or negative counts upload nothing. There is no cache here, so arrays
    // are sent on every call.
    if (!u || u->location < 0 || count <= 0)
        return;
    // GL takes no more than the array holds.
    if (count > u->size)
        count = u->size;
    const GLint location = u->location;
    // Each matrix takes a 64-byte block, so 32 matrices take 2048 bytes.
    lang::TempBuffer buffer(count * 16 * int(sizeof(float)));
    float* columns = static_cast<float*>(buffer.data());
    for (int i = 0; i < count; ++i)
        toColumnMajor(values[i], columns + i * 16);
    glUniformMatrix4fv(location, count, GL_FALSE, columns);
}

void GLES2_Shader_Platform::setTexture(const lang::String& name, int unit, Texture* texture)
{
    const GLint location = uniformLocation(name);
    if (location < 0)
        return;
    GLES2_State& state = GLES2_State::sm_current;
    // The unit is activated and the texture bound on every call, with a null texture binding 0;
    // only the sampler uniform's unit is cached.
    state.setActiveTexture(GL_TEXTURE0 + unit);
    state.bindTexture(texture ? static_cast<GLES2_Texture*>(texture)->textureName() : 0);
    if (changes(m_samplerCache, location, unsigned(unit)))
        glUniform1i(location, unit);
}

} // gr
