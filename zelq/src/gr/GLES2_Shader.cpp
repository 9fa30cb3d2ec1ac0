/*
 * Loads an effect file through EffectParser, with a Builder turning each technique and pass into
 * GLES2_Technique and GLES2_Pass objects; each pass holds a linked GLES2_Shader_Platform.
 * Parameters set by name or by ParamType are only stored in lists, and beginPass pushes them to
 * the platform. The call order is begin, then beginPass and endPass for each of the passes that
 * begin returned, then end. Sorting shaders also copy the camera, world and bone matrices into the
 * context's triangle sort data, which GLES2_Primitive reads. Clones get their own technique and
 * pass objects but share the platforms.
 */
#include <gr/GLES2_Context>
#include <gr/GLES2_Shader>
#include <gr/GraphicsException>
#include <io/PathName>
#include <lang/Format>

namespace gr
{

namespace
{

// Builds techniques, passes and programs from what the parser reads.
class Builder : public EffectBuilder
{
public:
    // Parser callbacks must come nested: beginPass uses the technique begun last, and passProgram
    // uses the pass begun last.
    Builder(lang::Array<lang::Ptr<GLES2_Technique>>& techniques, const lang::String& effectFile)
        : m_techniques(techniques), m_effectFile(effectFile)
    {
    }

    void beginTechnique(const lang::String& name) override
    {
        m_technique = new GLES2_Technique;
        m_technique->name = name;
        m_techniques.add(m_technique);
    }

    void beginPass(const lang::String& name) override
    {
        m_pass = new GLES2_Pass;
        m_pass->name = name;
        // The platform is named effect file, technique and pass, joined by colons.
        m_pass->platform = new GLES2_Shader_Platform(m_effectFile + ":" + m_technique->name + ":" + name);
        m_technique->passes.add(m_pass);
    }

    void passProgram(ProgramKind kind, const lang::String& fileName, const lang::String& source) override
    {
        m_pass->platform->compile(kind, fileName, source);
    }

    void endPass(const GLES2_RenderState& states) override
    {
        // Linking happens only once the pass's programs are compiled. The program's name then goes
        // into the render state, so applying the state selects the program.
        m_pass->platform->link();
        m_pass->renderState = states;
        m_pass->renderState.program = m_pass->platform->program();
        m_pass = nullptr;
    }

    void endTechnique() override { m_technique = nullptr; }

private:
    lang::Array<lang::Ptr<GLES2_Technique>>& m_techniques;
    lang::String m_effectFile;
    lang::Ptr<GLES2_Technique> m_technique;
    lang::Ptr<GLES2_Pass> m_pass;
};

// A linear search by name in which the first match wins.
template <class T>
T* findParam(lang::Array<T>& list, const lang::String& name)
{
    for (T& p : list)
    {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

template <class T>
const T* findParam(const lang::Array<T>& list, const lang::String& name)
{
    return findParam(const_cast<lang::Array<T>&>(list), name);
}

// Overwrites the value of name or appends it.
template <class T, class V>
void setParam(lang::Array<T>& list, const lang::String& name, const V& value)
{
    // Each name is kept at most once in the list, so a later set replaces the earlier value.
    T* p = findParam(list, name);
    if (p)
    {
        p->value = value;
        return;
    }
    T added;
    added.name = name;
    added.value = value;
    list.add(added);
}

const lang::String& textureOffsetName()
{
    static const lang::String name("TEX0_OFFSET");
    return name;
}

} // namespace

const char* Shader::paramName(int type)
{
    static const char* const names[PARAM_COUNT] = {
        "NONE",    "CAMERAP", "WORLDTM", "VIEWTM",  "VIEWTMINV", "VIEWPROJTM", "PROJTM",  "TOTALTM",
        "BONEWORLDTM", "TIME", "LIGHTP0", "LIGHTP1", "LIGHTP2",   "LIGHTP3",    "LIGHTP4", "LIGHTP5",
        "LIGHTP6", "LIGHTP7", "LIGHTC0", "LIGHTC1", "LIGHTC2",   "LIGHTC3",    "LIGHTC4", "LIGHTC5",
        "LIGHTC6", "LIGHTC7"};
    // The table follows ParamType's order; out-of-range types give an empty name.
    return type >= 0 && type < PARAM_COUNT ? names[type] : "";
}

GLES2_Shader::GLES2_Shader(GLES2_Context* context, const lang::String& name, const lang::String& effectFile,
                           int flags)
    : m_context(context), m_name(name), m_effectFile(effectFile), m_flags(flags), m_sortMode(SORT_NONE),
      m_priority(0), m_technique(NO_TECHNIQUE), m_pass(nullptr)
{
    // After loading, "Default" is selected, or the first technique when "Default" cannot be
    // selected.
    load();
    selectDefaultTechnique();
}

// The copy starts with no pass in progress. Because the platforms are shared, so are their GL
// programs and uniform caches.
GLES2_Shader::GLES2_Shader(const GLES2_Shader& other)
    : Shader(), m_context(other.m_context), m_name(other.m_name), m_effectFile(other.m_effectFile),
      m_flags(other.m_flags), m_sortMode(other.m_sortMode), m_priority(other.m_priority),
      m_technique(other.m_technique), m_pass(nullptr), m_floats(other.m_floats), m_vectors(other.m_vectors),
      m_matrices(other.m_matrices), m_matrixArrays(other.m_matrixArrays), m_textures(other.m_textures)
{
    // Own techniques and passes; the compiled programs are shared.
    for (const lang::Ptr<GLES2_Technique>& t : other.m_techniques)
    {
        lang::Ptr<GLES2_Technique> copy = new GLES2_Technique;
        copy->name = t->name;
        for (const lang::Ptr<GLES2_Pass>& p : t->passes)
        {
            lang::Ptr<GLES2_Pass> pass = new GLES2_Pass;
            pass->renderState = p->renderState;
            pass->name = p->name;
            pass->platform = p->platform;
            copy->passes.add(pass);
        }
        m_techniques.add(copy);
    }
}

GLES2_Shader::~GLES2_Shader()
{
    // Clears the global current platform if this shader's open pass set it.
    if (m_pass && GLES2_Shader_Platform::sm_currentPlatformShader == m_pass->platform)
        GLES2_Shader_Platform::sm_currentPlatformShader = nullptr;
}

void GLES2_Shader::load()
{
    m_techniques.clear();
    m_pass = nullptr;
    try
    {
        Builder builder(m_techniques, m_effectFile);
        const EffectParser::Properties props = EffectParser::parse(m_effectFile, builder);
        // Priority is kept as a byte, so values above 255 wrap; for example, 300 becomes 44.
        m_priority = (unsigned char)props.priority;
        m_sortMode = props.sortMode;
        // With moving UVs, TEX0_OFFSET starts at zero unless a value was set before; a reload
        // keeps any such value.
        if (props.moveUV && !findParam(m_vectors, textureOffsetName()))
            setParam(m_vectors, textureOffsetName(), math::float4(0, 0, 0, 0));
    }
    catch (...)
    {
        // A failed parse leaves no techniques and none selected before the error goes on.
        m_techniques.clear();
        m_technique = NO_TECHNIQUE;
        throw;
    }
}

void GLES2_Shader::selectDefaultTechnique()
{
    setTechnique("Default");
    if (!isValid() && m_techniques.size() > 0)
        m_technique = 0;
}

void GLES2_Shader::reload()
{
    // The selection is remembered by name because the reloaded file may list its techniques in
    // another order. If the name is gone, the default rule applies.
    const lang::String selected = techniqueName();
    m_technique = NO_TECHNIQUE;
    load();
    if (!selected.empty())
        setTechnique(selected);
    if (!isValid())
        selectDefaultTechnique();
}

lang::String GLES2_Shader::techniqueName() const
{
    return isValid() ? m_techniques[m_technique]->name : lang::String();
}

lang::Ptr<Shader> GLES2_Shader::clone() const
{
    return new GLES2_Shader(*this);
}

void GLES2_Shader::setTechnique(const lang::String& name)
{
    // An empty name means "Default"; a name that is not found leaves no technique selected.
    const lang::String wanted = name.empty() ? lang::String("Default") : name;
    m_technique = NO_TECHNIQUE;
    // The index is a byte with 255 meaning none: later techniques cannot be selected.
    for (int i = 0; i < m_techniques.size() && i < NO_TECHNIQUE; ++i)
    {
        if (m_techniques[i]->name == wanted)
        {
            m_technique = (unsigned char)i;
            return;
        }
    }
}

bool GLES2_Shader::hasTechnique(const lang::String& name) const
{
    for (const lang::Ptr<GLES2_Technique>& t : m_techniques)
    {
        if (t->name == name)
            return true;
    }
    return false;
}

void GLES2_Shader::setTexture(ParamType type, Texture* texture)
{
    setTexture(lang::String(paramName(type)), texture);
}

void GLES2_Shader::setTexture(const lang::String& name, Texture* texture)
{
    // Setting a texture that is already named keeps its unit and only replaces the texture.
    Param<lang::Ptr<Texture>>* p = findParam(m_textures, name);
    if (p)
    {
        p->value = texture;
        return;
    }
    // The n-th texture goes to unit n, and the state cache tracks eight units.
    if (m_textures.size() >= GLES2_State::TEXTURE_UNITS)
        throw GraphicsException(lang::Format("Shader {0}: no texture unit left for \"{1}\", at most {2} textures",
                                             m_effectFile, name, int(GLES2_State::TEXTURE_UNITS)));
    setParam(m_textures, name, lang::Ptr<Texture>(texture));
}

void GLES2_Shader::setMatrix(ParamType type, const math::float4x4& matrix)
{
    // Sorting shaders also pass the world matrix to the context's sort data.
    if (type == PARAM_WORLDTM && m_sortMode != SORT_NONE)
        m_context->triangleSortData().world = matrix;
    setMatrix(lang::String(paramName(type)), matrix);
}

void GLES2_Shader::setMatrix(const lang::String& name, const math::float4x4& matrix)
{
    setParam(m_matrices, name, matrix);
}

void GLES2_Shader::setMatrixArray(ParamType type, const math::float4x4* matrices, int count)
{
    // A negative count stores an empty array. The matrices are copied into values, so the caller's
    // array is not read afterwards.
    if (count < 0)
        count = 0;
    lang::Array<math::float4x4> values(count);
    for (int i = 0; i < count; ++i)
        values[i] = matrices[i];
    // Bone matrices reach the sort data for every sort mode except none and inside-out.
    if (type == PARAM_BONEWORLDTM && m_sortMode != SORT_NONE && m_sortMode != SORT_INSIDEOUT)
        m_context->triangleSortData().bones = values;
    setParam(m_matrixArrays, lang::String(paramName(type)), values);
}

void GLES2_Shader::setVector(ParamType type, const math::float4& value)
{
    // The camera position goes to the sort data whenever sorting is on.
    if (type == PARAM_CAMERAP && m_sortMode != SORT_NONE)
        m_context->triangleSortData().camera = value;
    setVector(lang::String(paramName(type)), value);
}

void GLES2_Shader::setVector(const lang::String& name, const math::float4& value)
{
    setParam(m_vectors, name, value);
}

void GLES2_Shader::setFloat(ParamType type, float value)
{
    setFloat(lang::String(paramName(type)), value);
}

void GLES2_Shader::setFloat(const lang::String& name, float value)
{
    setParam(m_floats, name, value);
}

Texture* GLES2_Shader::getTexture(const lang::String& name) const
{
    const Param<lang::Ptr<Texture>>* p = findParam(m_textures, name);
    return p ? p->value.ptr() : nullptr;
}

math::float4x4 GLES2_Shader::getMatrix(const lang::String& name) const
{
    const Param<math::float4x4>* p = findParam(m_matrices, name);
    return p ? p->value : math::float4x4();
}

math::float4 GLES2_Shader::getVector(const lang::String& name) const
{
    const Param<math::float4>* p = findParam(m_vectors, name);
    return p ? p->value : math::float4();
}

float GLES2_Shader::getFloat(const lang::String& name) const
{
    const Param<float>* p = findParam(m_floats, name);
    return p ? p->value : 0.f;
}

int GLES2_Shader::begin()
{
    // Pending 2D batches are drawn first, before this shader changes GL state. With no technique
    // selected, the pass count is 0, so the caller's loop draws nothing.
    m_context->flushBatch();
    return isValid() ? m_techniques[m_technique]->passes.size() : 0;
}

void GLES2_Shader::beginPass(int index)
{
    // A valid technique is required, and index must be below the count that begin returned.
    LANG_VERIFY(isValid());
    GLES2_Pass* pass = m_techniques[m_technique]->passes[index];
    m_pass = pass;
    GLES2_Shader_Platform* platform = pass->platform;
    // GLES2_Primitive::render draws only while a platform is current, so it must be called between
    // beginPass and endPass.
    GLES2_Shader_Platform::sm_currentPlatformShader = platform;
    // The pass's render state, program included, is applied through the shared state cache.
    GLES2_State::sm_current.apply(pass->renderState, false);
    // Every stored parameter is offered on each pass; the platform uploads only the values its
    // caches show have changed, except matrix arrays.
    for (const Param<float>& p : m_floats)
        platform->setFloat(p.name, p.value);
    for (const Param<math::float4>& p : m_vectors)
        platform->setVector(p.name, p.value);
    for (const Param<math::float4x4>& p : m_matrices)
        platform->setMatrix(p.name, p.value);
    // Texture n goes to unit n, in the order in which the names were first set.
    for (int unit = 0; unit < m_textures.size(); ++unit)
        platform->setTexture(m_textures[unit].name, unit, m_textures[unit].value);
    for (const Param<lang::Array<math::float4x4>>& p : m_matrixArrays)
        platform->setMatrixArray(p.name, p.value.begin(), p.value.size());
}

void GLES2_Shader::endPass()
{
    m_pass = nullptr;
    GLES2_Shader_Platform::sm_currentPlatformShader = nullptr;
}

} // gr
