/*
 * Owns the EGL display, window surface and GLES 2 context, and provides the renderer's
 * graphics-context operations on top of them. The constructor opens the display, createSurface
 * picks a config and makes the context current, and the GLES2_State cache is reset to match the
 * fresh context. Logical coordinates follow an orientation from 0 to 3: toDevice and toGL turn
 * rectangles into GL's bottom-up boxes for viewport and scissor, and setProjection prepends the
 * matching rotation. Calls that change the viewport, scissor, target, winding or buffers flush the
 * sprite batcher first. Shaders are cached by path, dynamic primitives are pooled, and live
 * textures are tracked so that releaseContext and resumeContext can drop and rebuild their GL
 * objects around a lost surface.
 */
#include <gr/GLES2_Context>
#include <gr/GLES2_Primitive>
#include <gr/GLES2_Shader>
#include <gr/GLES2_State>
#include <gr/GLES2_Texture>
#include <gr/GraphicsException>
#include <io/FileBundle>
#include <io/FileInputStream>
#include <io/PathName>
#include <lang/Format>
#include <lang/OutOfMemoryException>
#include <EGL/egl.h>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <cmath>

namespace gr
{

namespace
{

// Packed 8-bit channels to the floats GL takes (the surface-format conversion's 1/255).
const float CHANNEL_SCALE = 0.003921569f;

int atLeastZero(int v)
{
    return v < 0 ? 0 : v;
}

// Pooled primitives grow by powers of two from 32, so that a slowly growing batch does not
// take a new primitive every frame.
int poolCapacity(int count)
{
    // A count of zero or less gives capacity 0, so a primitive with no indices gets no index
    // storage.
    if (count <= 0)
        return 0;
    // Past 2^30 the next doubling would pass INT_MAX, so such counts are refused. For example, 33
    // doubles 32 once to 64, and 100 gives 128.
    if (count > (1 << 30))
        throw lang::OutOfMemoryException();
    int capacity = 32;
    while (capacity < count)
        capacity *= 2;
    return capacity;
}

// Rotation of the logical screen about Z: orientation 1 is -90 degrees, 2 is 180, 3 is +90.
math::float4x4 orientationRotation(int orientation)
{
    math::float4x4 r = math::float4x4::identity();
    static const float cs[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}}; // cos, sin
    // The mask keeps the index within the table's four rows.
    const float c = cs[orientation & 3][0];
    const float s = cs[orientation & 3][1];
    // This is the usual rotation about Z in the upper 2x2 block; the Z and W rows stay identity.
    r(0, 0) = c;
    r(0, 1) = -s;
    r(1, 0) = s;
    r(1, 1) = c;
    return r;
}

} // namespace

// The order matters. The display must exist before createSurface picks a config, the state cache
// is reset only once a context is current, and the viewport comes last from the surface size and
// orientation. m_orientation starts at 0, so setOrientation applies any nonzero starting value;
// for 0, the viewport set by setSurfaceSize stands.
GLES2_Context::GLES2_Context(int displayWidth, int displayHeight, int orientation, unsigned long nativeWindow,
                             void* nativeDisplay)
    : m_projection(math::float4x4::identity()), m_globalTransform(math::float4x4::identity()),
      m_viewport(-32000, -32000, 32000, 32000), m_surfaceWidth(0), m_surfaceHeight(0),
      m_displayWidth(displayWidth), m_displayHeight(displayHeight), m_frontFace(GL_CW),
      m_globalTransformObject(nullptr), m_time(0.f), m_orientation(0), m_fovAdjust(1.f, 0.f),
      m_eglDisplay(EGL_NO_DISPLAY), m_eglContext(EGL_NO_CONTEXT), m_eglSurface(EGL_NO_SURFACE),
      m_nativeWindow(nativeWindow), m_batcher(this), m_captureFrames(false), m_captureWidth(0), m_captureHeight(0)
{
    try
    {
        eglBindAPI(EGL_OPENGL_ES_API);
        EGLDisplay display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(nativeDisplay));
        if (display == EGL_NO_DISPLAY)
            throw GraphicsException("eglGetDisplay() failed");
        if (!eglInitialize(display, nullptr, nullptr))
            throw GraphicsException(lang::Format("eglInitialize() failed, eglGetError: {0,x}", eglGetError()));
        m_eglDisplay = display;

        createSurface();

        // A new GL context starts from GL's defaults, whatever the cache believed before.
        GLES2_State::sm_current = GLES2_State();
        glFrontFace(GL_CW);
        GLES2_State::sm_current.apply(GLES2_RenderState(), true);

        setSurfaceSize(displayWidth, displayHeight);
        setOrientation(orientation);
    }
    catch (...)
    {
        // Releases whatever EGL state was built before the failure, so a throwing constructor
        // leaves no display, surface or context behind.
        destroyEGL();
        throw;
    }
}

// Teardown runs from the users of GL objects down to EGL. The batch, render target, shaders and
// pooled primitives are dropped while the context still exists, and destroyEGL comes last.
GLES2_Context::~GLES2_Context()
{
    // An open batch refers to shaders and a texture that go first.
    m_batcher.discard();
    m_renderTarget = nullptr;
    for (lang::Ptr<Shader>& shader : m_shader2D)
        shader = nullptr;
    m_primitivePool.resize(0);
    m_shaderCache.clear();
    m_shaders.resize(0);
    // Textures still alive lose their GL objects with the EGL context; make them forget it.
    for (GLES2_Texture* texture : m_liveTextures)
        texture->forgetContext();
    m_liveTextures.clear();
    destroyEGL();
}

// Does nothing while a surface exists. The GL context is created only on the first call and kept
// afterwards, so a surface recreated by resumeContext reuses it; at the end the context is made
// current on the new surface.
void GLES2_Context::createSurface()
{
    if (m_eglSurface != EGL_NO_SURFACE)
        return;

    EGLDisplay display = m_eglDisplay;
    EGLint count = 0;
    // A null config list asks EGL only for the number of configs, so the array below can hold
    // every config eglChooseConfig might return.
    if (!eglGetConfigs(display, nullptr, 0, &count))
        throw GraphicsException("eglGetConfigs() failed");
    lang::Array<EGLConfig> configs(count > 0 ? count : 0);

    static const EGLint attributes[] = {
        EGL_BUFFER_SIZE, 16,
        EGL_RED_SIZE, 5,
        EGL_GREEN_SIZE, 6,
        EGL_BLUE_SIZE, 5,
        EGL_DEPTH_SIZE, 24,
        EGL_SAMPLES, 0,
        EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
        EGL_NONE,
    };
    EGLint matched = 0;
    if (!eglChooseConfig(display, attributes, configs.begin(), configs.size(), &matched))
        throw GraphicsException("eglChooseConfig() failed");
    // Clamped to the array's size before configs is indexed.
    if (matched > configs.size())
        matched = configs.size();

    // The first matching configuration the window accepts (its visual must fit the window's).
    EGLConfig chosen = nullptr;
    EGLSurface surface = EGL_NO_SURFACE;
    // chosen ends as the config tried last, which after the loop is the one whose surface was
    // created.
    for (int i = 0; i < matched && surface == EGL_NO_SURFACE; ++i)
    {
        surface = eglCreateWindowSurface(display, configs[i], static_cast<EGLNativeWindowType>(m_nativeWindow),
                                         nullptr);
        chosen = configs[i];
    }
    if (surface == EGL_NO_SURFACE)
        throw GraphicsException(lang::Format("eglCreateWindowSurface() failed, eglGetError: {0,x}", eglGetError()));
    m_eglSurface = surface;

    if (m_eglContext == EGL_NO_CONTEXT)
    {
        static const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLContext context = eglCreateContext(display, chosen, EGL_NO_CONTEXT, contextAttributes);
        if (context == EGL_NO_CONTEXT)
            throw GraphicsException(lang::Format("eglCreateContext() failed, eglGetError: {0,x}", eglGetError()));
        m_eglContext = context;
    }

    if (!eglMakeCurrent(display, surface, surface, m_eglContext))
        throw GraphicsException("eglMakeCurrent() failed");
}

void GLES2_Context::destroySurface()
{
    if (m_eglSurface == EGL_NO_SURFACE)
        return;
    // The surface is detached from the current context before it is destroyed.
    eglMakeCurrent(m_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(m_eglDisplay, m_eglSurface);
    m_eglSurface = EGL_NO_SURFACE;
}

// Can be called again safely: it checks the display and resets every handle, so both the
// constructor's failure path and the destructor may call it.
void GLES2_Context::destroyEGL()
{
    if (m_eglDisplay != EGL_NO_DISPLAY)
    {
        destroySurface();
        if (m_eglContext != EGL_NO_CONTEXT)
            eglDestroyContext(m_eglDisplay, m_eglContext);
        eglTerminate(m_eglDisplay);
    }
    m_eglContext = EGL_NO_CONTEXT;
    m_eglDisplay = EGL_NO_DISPLAY;
    // Releases EGL's per-thread state even when no display was open.
    eglReleaseThread();
}

void GLES2_Context::flushBatch()
{
    m_batcher.flush();
}

// Logical size: orientations 1 and 3 swap the surface's sides. For example, a 480x800 surface at
// orientation 1 is 800 wide and 480 high.
int GLES2_Context::width() const
{
    return (m_orientation == 1 || m_orientation == 3) ? m_surfaceHeight : m_surfaceWidth;
}

int GLES2_Context::height() const
{
    return (m_orientation == 1 || m_orientation == 3) ? m_surfaceWidth : m_surfaceHeight;
}

// Maps a logical rectangle to surface coordinates. For example, with orientation 1 and a logical
// height of 480, (0,0,100,50) becomes (430,0,480,100).
Rect GLES2_Context::toDevice(const Rect& r) const
{
    const int w = width();
    const int h = height();
    switch (m_orientation)
    {
    case 1:
        return Rect(h - r.y1, r.x0, h - r.y0, r.x1);
    case 2:
        return Rect(w - r.x1, h - r.y1, w - r.x0, h - r.y0);
    case 3:
        return Rect(r.y0, w - r.x1, r.y1, w - r.x0);
    default:
        return r;
    }
}

// GL's box (x, y from the bottom left, width, height) of a logical rectangle.
void GLES2_Context::toGL(const Rect& rect, GLint* box) const
{
    // Render targets are not rotated; only their rows are flipped to GL's bottom-up order.
    if (m_renderTarget)
    {
        box[0] = rect.x0;
        box[1] = m_renderTarget->height() - rect.y1;
        box[2] = rect.x1 - rect.x0;
        box[3] = rect.y1 - rect.y0;
    }
    else
    {
        const Rect d = toDevice(rect);
        box[0] = d.x0;
        // Flips Y: on an 800-high surface, a rectangle with y0 0 and y1 100 starts at GL row 700.
        box[1] = m_surfaceHeight - d.y1;
        box[2] = d.x1 - d.x0;
        box[3] = d.y1 - d.y0;
    }
    // GL refuses negative sizes (and the cache would then disagree with GL): empty instead.
    box[2] = atLeastZero(box[2]);
    box[3] = atLeastZero(box[3]);
}

void GLES2_Context::setViewport(const Rect& rect)
{
    // Batched draws still pending must use the old viewport.
    flushBatch();
    m_viewport = rect;
    GLint box[4];
    toGL(rect, box);
    // m_viewport keeps the logical rectangle, while GL gets the device box through the state
    // cache.
    GLES2_State::sm_current.setViewport(box[0], box[1], box[2], box[3]);
}

void GLES2_Context::setScissor(const Rect& rect)
{
    flushBatch();
    // The scissor test is enabled directly, outside the state cache, and stays on after this call.
    glEnable(GL_SCISSOR_TEST);
    GLint box[4];
    toGL(rect, box);
    GLES2_State::sm_current.setScissor(box[0], box[1], box[2], box[3]);
}

GLuint GLES2_Context::currentFramebuffer() const
{
    // Framebuffer 0 is the window's default framebuffer.
    return m_renderTarget ? static_cast<GLES2_Texture*>(m_renderTarget.ptr())->framebuffer() : 0;
}

void GLES2_Context::setRenderTarget(Texture* target)
{
    flushBatch();
    m_renderTarget = target;
    // The target is bound before setViewport because toGL reads m_renderTarget to choose between
    // target and screen coordinates.
    glBindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer());
    if (target)
        setViewport(Rect(0, 0, target->width(), target->height()));
    else
        setViewport(Rect(0, 0, width(), height()));
}

void GLES2_Context::setOrientation(int orientation)
{
    // Repeated or out-of-range values are ignored. The projection is not changed here; the new
    // rotation takes effect only at the next setProjection.
    if (orientation == m_orientation || orientation < 0 || orientation > 3)
        return;
    m_orientation = orientation;
    setViewport(Rect(0, 0, width(), height()));
}

void GLES2_Context::setSurfaceSize(int width, int height)
{
    if (width == m_surfaceWidth && height == m_surfaceHeight)
        return;
    m_surfaceWidth = width;
    m_surfaceHeight = height;
    // this-> is needed because the parameters hide width() and height().
    setViewport(Rect(0, 0, this->width(), this->height()));
}

void GLES2_Context::setDisplaySize(int width, int height)
{
    // Only stored; unlike setSurfaceSize, this changes no viewport.
    m_displayWidth = width;
    m_displayHeight = height;
}

void GLES2_Context::setPerspective(float fovY, float zNear, float zFar, float aspect)
{
    // For example, fovY pi/2 gives tan(pi/4) = 1, so f = 1.
    const float f = std::fabs(1.f / std::tan(fovY * .5f));
    math::float4x4 m;
    m(0, 0) = f;
    m(1, 1) = f * aspect;
    // After division by w = z, view depth zNear maps to 0 and zFar to 1. For example, zNear 1 and
    // zFar 101 give 1.01 and -1.01.
    m(2, 2) = zFar / (zFar - zNear);
    m(2, 3) = -zNear * zFar / (zFar - zNear);
    m(3, 2) = 1.f;
    setProjection(m);
}

void GLES2_Context::resetProjection()
{
    setProjection(math::float4x4::identity());
}

void GLES2_Context::setProjection(const math::float4x4& projection)
{
    // The rotation is prepended only for the screen or a screen-oriented target, so other targets
    // keep their own orientation.
    const bool screen = !m_renderTarget || static_cast<GLES2_Texture*>(m_renderTarget.ptr())->isScreenOriented();
    if (screen && m_orientation != 0)
        m_projection = orientationRotation(m_orientation) * projection;
    else
        m_projection = projection;
}

void GLES2_Context::clear(uint32_t colour, bool clearColour, bool clearDepth, bool clearStencil)
{
    flushBatch();
    // Clearing obeys the scissor, so only the current clip rectangle is cleared.
    setScissor(m_drawState.clip);

    GLES2_State& state = GLES2_State::sm_current;
    GLbitfield mask = 0;
    if (clearColour)
    {
        // colour is read as ARGB: 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128/255, about
        // 0.502.
        state.setClearColor(float((colour >> 16) & 0xFF) * CHANNEL_SCALE, float((colour >> 8) & 0xFF) * CHANNEL_SCALE,
                            float(colour & 0xFF) * CHANNEL_SCALE, float((colour >> 24) & 0xFF) * CHANNEL_SCALE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (clearDepth)
    {
        // glClear leaves depth untouched while depth writes are off, so they are turned on for the
        // clear and off again afterwards.
        state.setDepthMask(true);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    // A stencil clear calls glClear even when no other buffer is chosen; when nothing is chosen at
    // all, glClear is skipped.
    if (clearStencil)
        glClear(mask | GL_STENCIL_BUFFER_BIT);
    else if (mask)
        glClear(mask);
    if (clearDepth)
        state.setDepthMask(false, true);
}

void GLES2_Context::present()
{
    flushBatch();
    // The frame is captured before the swap because EGL may leave the back buffer's contents
    // undefined after eglSwapBuffers.
    if (m_captureFrames)
        captureFrame();
    eglSwapBuffers(m_eglDisplay, m_eglSurface);
}

// Returns false when no display is open or EGL refuses the interval.
bool GLES2_Context::setSwapInterval(int interval)
{
    return m_eglDisplay != EGL_NO_DISPLAY && eglSwapInterval(m_eglDisplay, interval) == EGL_TRUE;
}

void GLES2_Context::captureFrame()
{
    EGLint w = 0;
    EGLint h = 0;
    // Returns without capturing, and keeps the previous capture, when there is no surface, a size
    // query fails or a side lies outside 1..32768.
    if (m_eglSurface == EGL_NO_SURFACE || !eglQuerySurface(m_eglDisplay, m_eglSurface, EGL_WIDTH, &w) ||
        !eglQuerySurface(m_eglDisplay, m_eglSurface, EGL_HEIGHT, &h) || w <= 0 || h <= 0 || w > 32768 || h > 32768)
        return;
    m_capture.resize(w * h * 4);
    m_captureWidth = w;
    m_captureHeight = h;
    // Reads from the window's framebuffer even while a texture is the target, then binds the
    // target again.
    if (m_renderTarget)
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Rows arrive bottom row first, as glReadPixels returns them, at 4 RGBA bytes per pixel.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, m_capture.begin());
    if (m_renderTarget)
        glBindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer());
}

// Returns null until a frame has been captured; width and height are those of the last capture, or
// 0 before any.
const unsigned char* GLES2_Context::capturedFrame(int* width, int* height) const
{
    *width = m_captureWidth;
    *height = m_captureHeight;
    return m_capture.size() > 0 ? m_capture.begin() : nullptr;
}

void GLES2_Context::flipFrontFace()
{
    // Flushed first so that batched triangles keep the winding they were queued under.
    flushBatch();
    m_frontFace = m_frontFace == GL_CW ? GL_CCW : GL_CW;
    glFrontFace(m_frontFace);
}

namespace
{

bool dataFileExists(const lang::String& path)
{
    // A file in the installed bundle counts before the filesystem is checked; on disk, only a
    // regular file counts.
    if (io::FileInputStream::sm_fileBundle && io::FileInputStream::sm_fileBundle->contains(path))
        return true;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/** Whether two directory names name one directory ("a/b/" and "a/b"). */
bool sameDirectory(const lang::String& a, const lang::String& b)
{
    // Both names go through PathName before trailing slashes are stripped.
    std::string x(io::PathName(a).toString());
    std::string y(io::PathName(b).toString());
    while (!x.empty() && x.back() == '/')
        x.pop_back();
    while (!y.empty() && y.back() == '/')
        y.pop_back();
    return x == y;
}

} // namespace

lang::Ptr<Shader> GLES2_Context::createShader(const lang::String& name, int flags)
{
    const io::PathName path(name);
    const lang::String key(path.toString());
    lang::Ptr<Shader> shader;
    // A cache hit returns a clone, so each caller gets its own Shader object while the file is
    // read only once per name.
    const lang::Ptr<Shader> cached = m_shaderCache.get(key);
    if (cached)
    {
        shader = cached->clone();
    }
    else
    {
        // The effect file is the shader's directory plus its basename with .fx added.
        io::PathName effect(lang::String(path.directory()), lang::String(path.basename()) + ".fx");
        // The fallback path is used only when one is set, the effect file is missing and the name
        // lies in m_shaderPath; other directories never fall back.
        if (!m_fallbackShaderPath.empty() && !dataFileExists(effect.toString()) &&
            sameDirectory(lang::String(path.directory()), m_shaderPath))
            effect = io::PathName(m_fallbackShaderPath, lang::String(path.basename()) + ".fx");
        shader = loadShader(effect.toString(), key, flags);
        m_shaderCache.put(key, shader);
    }
    // Every shader handed out is kept in m_shaders, so rebuildShaders can reload it and the
    // destructor releases it.
    m_shaders.add(shader);
    return shader;
}

lang::Ptr<Shader> GLES2_Context::loadShader(const lang::String& effectFile, const lang::String& name, int flags)
{
    return new GLES2_Shader(this, name, effectFile, flags);
}

void GLES2_Context::rebuildShaders()
{
    // The cache is refilled with the first shader of each name in m_shaders, then every shader,
    // clones included, reloads.
    m_shaderCache.clear();
    for (const lang::Ptr<Shader>& shader : m_shaders)
    {
        if (!m_shaderCache.containsKey(shader->name()))
            m_shaderCache.put(shader->name(), shader);
    }
    for (const lang::Ptr<Shader>& shader : m_shaders)
        shader->reload();
}

lang::Ptr<Texture> GLES2_Context::createCubeTexture(int, int, int)
{
    throw GraphicsException("Cube textures not supported");
}

lang::Ptr<Primitive> GLES2_Context::createPrimitive(Primitive::PrimType type, const VertexFormat& format,
                                                    int maxVertices, int maxIndices)
{
    return new GLES2_Primitive(this, type, format, maxVertices, maxIndices);
}

Primitive* GLES2_Context::getDynamicPrimitive(Primitive::PrimType type, const VertexFormat& format, int minVertices,
                                              int minIndices)
{
    // GLES2 primitives store their format with 4-byte alignment: compare like with like.
    VertexFormat stored(format);
    stored.setAlignment(4);
    // The first fit wins, so a pooled primitive larger than needed is reused rather than creating
    // a new one.
    for (const lang::Ptr<Primitive>& p : m_primitivePool)
    {
        if (p->vertexFormat() == stored && p->primitiveType() == type && p->maxVertices() >= minVertices &&
            p->maxIndices() >= minIndices)
            return p;
    }
    // New entries round up: minVertices 100 gives 128, and minIndices 0 gives 0. The returned raw
    // pointer stays valid while the pool holds the primitive, which lasts until the destructor
    // empties the pool.
    lang::Ptr<Primitive> p = createPrimitive(type, format, poolCapacity(minVertices), poolCapacity(minIndices));
    m_primitivePool.add(p);
    return p;
}

// The list holds raw pointers and takes no ownership; it lets suspend, resume and destruction
// reach every live texture.
void GLES2_Context::registerTexture(GLES2_Texture* texture)
{
    m_liveTextures.add(texture);
}

void GLES2_Context::unregisterTexture(GLES2_Texture* texture)
{
    // Textures not in the list are ignored.
    const int i = m_liveTextures.indexOf(texture);
    if (i >= 0)
        m_liveTextures.remove(i);
}

void GLES2_Context::releaseContext()
{
    // When restoreResources() returns false, nothing is released.
    if (!restoreResources())
        return;
    GLES2_State& state = GLES2_State::sm_current;
    // Every texture unit is unbound through the state cache before the textures release their GL
    // objects, so neither GL nor the cache keeps a texture name that is about to go.
    for (int unit = 0; unit < GLES2_State::TEXTURE_UNITS; ++unit)
    {
        state.setActiveTexture(GL_TEXTURE0 + unit);
        state.bindTexture(0);
    }
    state.setActiveTexture(GL_TEXTURE0);
    for (GLES2_Texture* texture : m_liveTextures)
        texture->releaseDeviceObject();
    // Only the surface goes; the EGL context stays for resumeContext.
    destroySurface();
    glFinish();
}

void GLES2_Context::resumeContext()
{
    if (!restoreResources())
        return;
    // The surface must be current again before textures recreate their GL objects.
    createSurface();
    for (GLES2_Texture* texture : m_liveTextures)
        texture->createDeviceObject();
    glFinish();
}

} // gr
