/*
 * Mirrors part of the GL ES 2 pipeline state in one shared object, sm_current, and calls GL only
 * when a requested value differs from the cached one. Each setter compares, stores the new value,
 * then calls GL. Passing force skips the comparison, so the call is made and the cache rewritten,
 * which brings the cache back in line with GL when they may differ. apply pushes a whole
 * GLES2_RenderState through the setters. The cache matches GL only while every change to these
 * states goes through this class.
 */
#include <gr/GLES2_State>

namespace gr
{

GLES2_State GLES2_State::sm_current;

namespace
{

// Used by the three enable/disable switches. The cached GLboolean is compared as a bool, so any
// nonzero value counts as on.
void setCapability(GLboolean& cached, GLenum cap, bool on, bool force)
{
    if (force || (cached != 0) != on)
    {
        cached = on ? GL_TRUE : GL_FALSE;
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
    }
}

} // namespace

// Always runs the setters in this order. With force false, only fields that differ from the cache
// reach GL.
void GLES2_State::apply(const GLES2_RenderState& rs, bool force)
{
    setCulling(rs.cullEnabled != 0, force);
    setCullFace(rs.cullFace, force);
    setDepthTest(rs.depthTestEnabled != 0, force);
    setDepthMask(rs.depthWriteMask != 0, force);
    setDepthFunc(rs.depthFunc, force);
    setBlending(rs.blendEnabled != 0, force);
    setBlendEquation(rs.blendEquation, force);
    setBlendFunc(rs.blendSrc, rs.blendDst, force);
    useProgram(rs.program, force);
}

void GLES2_State::setCulling(bool enabled, bool force)
{
    setCapability(cullEnabled, GL_CULL_FACE, enabled, force);
}

void GLES2_State::setCullFace(GLenum face, bool force)
{
    if (force || cullFace != face)
    {
        cullFace = GLushort(face);
        glCullFace(face);
    }
}

void GLES2_State::setDepthTest(bool enabled, bool force)
{
    setCapability(depthTestEnabled, GL_DEPTH_TEST, enabled, force);
}

void GLES2_State::setDepthMask(bool enabled, bool force)
{
    if (force || (depthWriteMask != 0) != enabled)
    {
        depthWriteMask = enabled ? GL_TRUE : GL_FALSE;
        glDepthMask(depthWriteMask);
    }
}

void GLES2_State::setDepthFunc(GLenum func, bool force)
{
    if (force || depthFunc != func)
    {
        depthFunc = GLushort(func);
        glDepthFunc(func);
    }
}

void GLES2_State::setBlending(bool enabled, bool force)
{
    setCapability(blendEnabled, GL_BLEND, enabled, force);
}

void GLES2_State::setBlendEquation(GLenum equation, bool force)
{
    if (force || blendEquation != equation)
    {
        blendEquation = GLushort(equation);
        glBlendEquation(equation);
    }
}

void GLES2_State::setBlendFunc(GLenum src, GLenum dst, bool force)
{
    if (force || blendSrc != src || blendDst != dst)
    {
        blendSrc = GLushort(src);
        blendDst = GLushort(dst);
        glBlendFunc(src, dst);
    }
}

void GLES2_State::useProgram(GLuint p, bool force)
{
    if (force || program != p)
    {
        program = p;
        glUseProgram(p);
    }
}

void GLES2_State::setActiveTexture(GLenum unit)
{
    if (activeTexture != unit)
    {
        activeTexture = unit;
        glActiveTexture(unit);
    }
}

void GLES2_State::bindTexture(GLuint texture)
{
    // Unsigned subtraction: an active unit below GL_TEXTURE0 wraps to a huge value and takes the
    // uncached path, like any unit at or past TEXTURE_UNITS. GL_TEXTURE3, for example, gives index
    // 3.
    const GLuint unit = activeTexture - GL_TEXTURE0;
    if (unit >= GLuint(TEXTURE_UNITS))
    {
        // Not cached: never alias another unit's entry.
        glBindTexture(GL_TEXTURE_2D, texture);
        return;
    }
    if (boundTexture[unit] != texture)
    {
        boundTexture[unit] = texture;
        glBindTexture(GL_TEXTURE_2D, texture);
    }
}

void GLES2_State::setLineWidth(GLfloat width)
{
    if (lineWidth != width)
    {
        lineWidth = width;
        glLineWidth(width);
    }
}

// Returns true only when glViewport was called, that is, when some of the four values changed.
// setScissor below works the same way.
bool GLES2_State::setViewport(GLint x, GLint y, GLint w, GLint h)
{
    if (viewport[0] == x && viewport[1] == y && viewport[2] == w && viewport[3] == h)
        return false;
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = w;
    viewport[3] = h;
    glViewport(x, y, w, h);
    return true;
}

bool GLES2_State::setScissor(GLint x, GLint y, GLint w, GLint h)
{
    if (scissor[0] == x && scissor[1] == y && scissor[2] == w && scissor[3] == h)
        return false;
    scissor[0] = x;
    scissor[1] = y;
    scissor[2] = w;
    scissor[3] = h;
    glScissor(x, y, w, h);
    return true;
}

void GLES2_State::setClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    if (clearColor[0] != r || clearColor[1] != g || clearColor[2] != b || clearColor[3] != a)
    {
        clearColor[0] = r;
        clearColor[1] = g;
        clearColor[2] = b;
        clearColor[3] = a;
        glClearColor(r, g, b, a);
    }
}

} // gr
