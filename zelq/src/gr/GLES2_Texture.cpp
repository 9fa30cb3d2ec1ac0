/*
 * Creates and fills a GL ES 2 2D texture. It can also make a framebuffer and a 16-bit depth
 * renderbuffer that turn the texture into a render target, and it rebuilds all of these from
 * scratch when asked. Both constructors call init, which checks PVRTC support, builds the GL
 * objects through createDeviceObject and registers the texture with its context. upload sends
 * pixels through the shared GLES2_State cache; when the context restores resources, it also keeps
 * a copy of each upload so createDeviceObject can replay them into newly made objects.
 * forgetContext drops the context and the GL names without deleting them, after which the
 * destructor touches neither.
 */
#include <gr/GLES2_Context>
#include <gr/GLES2_State>
#include <gr/GLES2_Texture>
#include <gr/GraphicsException>
#include <lang/Format>
#include <cstring>

// Compressed formats of GPU extensions (GLES2/gl2ext.h).
#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif
#ifndef GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG
#define GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG 0x8C00
#define GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG 0x8C01
#define GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG 0x8C02
#define GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG 0x8C03
#endif

namespace gr
{

namespace
{

const char* const ETC1_EXTENSION = "GL_OES_compressed_ETC1_RGB8_texture";
const char* const PVRTC_EXTENSION = "GL_IMG_texture_compression_pvrtc";

bool isPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

int levelSize(int size, int level)
{
    return (size >> level) > 1 ? size >> level : 1;
}

} // namespace

// Matches name only as a whole space-separated token of GL_EXTENSIONS. For the list "GL_X_foobar
// GL_X_foo" and the name "GL_X_foo", the first hit is followed by 'b' and skipped; the second ends
// at the terminator and matches. Empty names, names containing a space and a null extension string
// all give false.
bool GLES2_Texture::hasExtension(const char* name)
{
    const size_t n = std::strlen(name);
    if (n == 0 || std::strchr(name, ' '))
        return false;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    for (const char* p = extensions; p && (p = std::strstr(p, name)) != nullptr; p += n)
    {
        if ((p == extensions || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0))
            return true;
    }
    return false;
}

// Returns false and leaves both outputs untouched for formats it has no entry for. Compressed
// formats get a format but a type of 0, which createDeviceObject uses to skip preallocating their
// levels.
bool GLES2_Texture::glFormat(SurfaceFormat format, GLenum* glFormat, GLenum* glType)
{
    GLenum f = 0;
    GLenum t = 0;
    switch (format.type())
    {
    case SurfaceFormat::SURFACE_R8G8B8:
    case SurfaceFormat::SURFACE_B8G8R8: f = GL_RGB; t = GL_UNSIGNED_BYTE; break;
    case SurfaceFormat::SURFACE_A8R8G8B8:
    case SurfaceFormat::SURFACE_A8B8G8R8: f = GL_RGBA; t = GL_UNSIGNED_BYTE; break;
    case SurfaceFormat::SURFACE_R5G6B5: f = GL_RGB; t = GL_UNSIGNED_SHORT_5_6_5; break;
    case SurfaceFormat::SURFACE_P8:
    case SurfaceFormat::SURFACE_L8: f = GL_LUMINANCE; t = GL_UNSIGNED_BYTE; break;
    case SurfaceFormat::SURFACE_A8L8: f = GL_LUMINANCE_ALPHA; t = GL_UNSIGNED_BYTE; break;
    case SurfaceFormat::SURFACE_R4G4B4A4: f = GL_RGBA; t = GL_UNSIGNED_SHORT_4_4_4_4; break;
    case SurfaceFormat::SURFACE_R5G5B5A1: f = GL_RGBA; t = GL_UNSIGNED_SHORT_5_5_5_1; break;
    case SurfaceFormat::SURFACE_RGB_PVRTC_GL_2BPP: f = GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG; break;
    case SurfaceFormat::SURFACE_RGBA_PVRTC_GL_2BPP: f = GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG; break;
    case SurfaceFormat::SURFACE_RGB_PVRTC_GL_4BPP: f = GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG; break;
    case SurfaceFormat::SURFACE_RGBA_PVRTC_GL_4BPP: f = GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG; break;
    case SurfaceFormat::SURFACE_ETC1_RGB_4BPP: f = GL_ETC1_RGB8_OES; break;
    default: return false;
    }
    *glFormat = f;
    *glType = t;
    return true;
}

// Picks the layout pixels are converted to before upload. B8G8R8 and A8B8G8R8 keep red in the
// lowest mask bits, so when read little-endian their first byte is red, which is the byte order
// GL_RGB and GL_RGBA take. Palette formats are expanded to A8B8G8R8.
SurfaceFormat GLES2_Texture::deviceFormat(SurfaceFormat requested)
{
    switch (requested.type())
    {
    case SurfaceFormat::SURFACE_R8G8B8: return SurfaceFormat::SURFACE_B8G8R8;
    case SurfaceFormat::SURFACE_A8R8G8B8:
    case SurfaceFormat::SURFACE_P4:
    case SurfaceFormat::SURFACE_P8: return SurfaceFormat::SURFACE_A8B8G8R8;
    case SurfaceFormat::SURFACE_ETC1_RGB_4BPP:
        // Decoded in software where the GPU cannot.
        return hasExtension(ETC1_EXTENSION) ? requested : SurfaceFormat(SurfaceFormat::SURFACE_R5G6B5);
    default:
        break;
    }
    // Pixels GL has no upload format for (X8R8G8B8 of BMP files, R5G5B5 of 16-bit BMP and TGA
    // files, A8, the float formats, ...) are converted rather than left undrawable.
    GLenum f, t;
    // Formats that are not convertible (compressed, depth, unknown) come back unchanged and are
    // checked later, as init does for PVRTC.
    if (requested.convertible() && !glFormat(requested, &f, &t))
        return SurfaceFormat::SURFACE_A8B8G8R8;
    return requested;
}

GLES2_Texture::GLES2_Texture(GLES2_Context* context, int width, int height, int lastLevel, SurfaceFormat format,
                             int usage)
    : m_context(context), m_width(width), m_height(height), m_lastLevel(lastLevel), m_format(format), m_usage(usage)
{
    init();
}

GLES2_Texture::GLES2_Texture(GLES2_Context* context, int width, int height, int usage)
    : m_context(context), m_width(width), m_height(height), m_lastLevel(0),
      m_format(SurfaceFormat::SURFACE_A8B8G8R8), m_usage(usage)
{
    init();
}

void GLES2_Texture::init()
{
    m_texture = m_framebuffer = m_depthBuffer = 0;
    // True only for USAGE_RENDERTARGET without USAGE_RENDERTARGET_UNROTATED; setting both flags
    // gives false.
    m_screenOriented = (m_usage & (USAGE_RENDERTARGET | USAGE_RENDERTARGET_UNROTATED)) == USAGE_RENDERTARGET;
    m_replaying = false;
    // The check runs before any GL object exists, so a throw here leaves nothing to release and
    // the texture stays unregistered.
    if (m_format.isPVRTC() && !hasExtension(PVRTC_EXTENSION))
        throw GraphicsException(lang::Format("Can't create a {0} texture: the GPU has no {1}", m_format.toString(),
                                             PVRTC_EXTENSION));
    createDeviceObject();
    // Reached only if createDeviceObject did not throw.
    m_context->registerTexture(this);
}

GLES2_Texture::~GLES2_Texture()
{
    // With a null context, as after forgetContext, nothing is unregistered or deleted.
    if (m_context)
    {
        m_context->unregisterTexture(this);
        releaseDeviceObject();
    }
}

void GLES2_Texture::forgetContext()
{
    m_context = nullptr;
    m_texture = m_framebuffer = m_depthBuffer = 0;
}

void GLES2_Texture::createDeviceObject()
{
    // Releasing first lets this run again on a live texture without leaking the previous names.
    releaseDeviceObject();

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize < m_width || maxSize < m_height)
        throw GraphicsException(lang::Format("Texture is too large: {0}x{1}, maximum supported size: {2}x{3}",
                                             m_width, m_height, maxSize, maxSize));

    GLES2_State& state = GLES2_State::sm_current;
    glGenTextures(1, &m_texture);
    state.setActiveTexture(GL_TEXTURE0);
    state.bindTexture(m_texture);

    // The mipmapping min filter is chosen only when the levels reach 1x1. lastMipLevel halves the
    // larger side, so a 256x64 texture needs lastLevel 8; any shorter chain gets plain GL_LINEAR.
    const bool fullChain = m_lastLevel == SurfaceFormat::lastMipLevel(m_width, m_height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, fullChain ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL ES 2 treats non-power-of-two textures as incomplete unless both wrap modes are
    // GL_CLAMP_TO_EDGE.
    if (!isPowerOfTwo(m_width) || !isPowerOfTwo(m_height))
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    // Compressed levels are allocated by their uploads.
    GLenum format = 0, type = 0;
    glFormat(m_format, &format, &type);
    if (type != 0)
    {
        // Allocates every level with null data so later sub-image uploads have storage. levelSize
        // keeps each side at least 1, so level 7 of 256x64 is 2x1.
        for (int level = 0; level <= m_lastLevel; ++level)
            glTexImage2D(GL_TEXTURE_2D, level, GLint(format), levelSize(m_width, level), levelSize(m_height, level),
                         0, format, type, nullptr);
    }

    if (m_usage & (USAGE_RENDERTARGET | USAGE_RENDERTARGET_UNROTATED))
    {
        glGenFramebuffers(1, &m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
        glGenRenderbuffers(1, &m_depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, m_width, m_height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
        glCheckFramebufferStatus(GL_FRAMEBUFFER);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

        // Depth writes must be on for glClear to reset the depth buffer. The new target starts as
        // transparent magenta with cleared depth. The shared cache is left with depth writes off
        // and that clear colour.
        state.setDepthMask(true);
        state.setClearColor(1.f, 0.f, 1.f, 0.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        state.setDepthMask(false);

        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        // Back to what the context draws into (it may be another render target).
        glBindFramebuffer(GL_FRAMEBUFFER, m_context->currentFramebuffer());
    }

    // Unbinds from unit 0, which was made active above, so the cache no longer points at this
    // texture.
    state.bindTexture(0);

    // After a resume: the pixels the texture had.
    m_replaying = true;
    for (const lang::Ptr<ShadowingSurfaceData>& u : m_uploads)
        upload(u->x, u->y, u->data.begin(), u->pitch, u->level, u->width, u->height, u->format, nullptr,
               u->paletteFormat);
    m_replaying = false;
}

void GLES2_Texture::releaseDeviceObject()
{
    if (!m_texture && !m_framebuffer && !m_depthBuffer)
        return;

    GLES2_State& state = GLES2_State::sm_current;
    GLint units = 0;
    // Capped at TEXTURE_UNITS because the cache has entries for only that many units.
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    if (units > GLES2_State::TEXTURE_UNITS)
        units = GLES2_State::TEXTURE_UNITS;
    // Each cached unit still holding this texture is unbound before deletion. Otherwise the cache
    // could hold a name that glGenTextures hands out again, and bindTexture would skip a needed
    // bind. The active unit ends at the lowest unit that held the texture.
    for (int unit = units - 1; unit >= 0; --unit)
    {
        if (m_texture && state.boundTexture[unit] == m_texture)
        {
            state.setActiveTexture(GL_TEXTURE0 + unit);
            state.bindTexture(0);
        }
    }

    if (m_texture)
        glDeleteTextures(1, &m_texture);
    if (m_framebuffer)
        glDeleteFramebuffers(1, &m_framebuffer);
    if (m_depthBuffer)
        glDeleteRenderbuffers(1, &m_depthBuffer);
    m_texture = m_framebuffer = m_depthBuffer = 0;
}

void GLES2_Texture::upload(int x, int y, const void* data, int pitch, int level, int w, int h, SurfaceFormat format,
                           const void* palette, SurfaceFormat paletteFormat)
{
    (void)palette;
    // Size of a w by h block in the texture's own format. For compressed formats this is the byte
    // count passed to GL.
    const int64_t bytes = m_format.getMemoryUsage(w, h);
    if (m_context && m_context->restoreResources() && !m_replaying)
    {
        lang::Ptr<ShadowingSurfaceData> u = new ShadowingSurfaceData;
        u->x = x;
        u->y = y;
        u->pitch = pitch;
        u->level = level;
        u->width = w;
        u->height = h;
        u->format = format;
        u->paletteFormat = paletteFormat;
        // Rows pitch bytes apart: the copy holds what GL reads, up to the last row's end.
        const int64_t span = m_format.compressed() || h <= 0 ? bytes : int64_t(h - 1) * pitch + m_format.getMemoryUsage(w, 1);
        u->data.resize(int(span));
        std::memcpy(u->data.begin(), data, size_t(span));
        m_uploads.add(u);
    }
    // Without GL objects, either not yet created or dropped by forgetContext, the pixels are only
    // recorded.
    if (!m_texture)
        return;

    GLES2_State& state = GLES2_State::sm_current;
    // Uploads always go through unit 0, which is left as the active unit.
    state.setActiveTexture(GL_TEXTURE0);
    state.bindTexture(m_texture);
    GLenum glFmt = 0, glType = 0;
    glFormat(m_format, &glFmt, &glType);
    if (m_format.compressed())
        glCompressedTexImage2D(GL_TEXTURE_2D, level, glFmt, w, h, 0, GLsizei(bytes), data);
    else
    {
        // Rows of pitch bytes: GL's unpack alignment cannot say every pitch, so rows that are
        // not packed go up one at a time.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // A8B8G8R8 rows of w 10 are 40 bytes. A pitch of 40 goes in one call; a pitch of 64 takes
        // h calls of one row each. The unpack alignment stays at 1 afterwards.
        if (pitch == m_format.getMemoryUsage(w, 1) || h <= 1)
            glTexSubImage2D(GL_TEXTURE_2D, level, x, y, w, h, glFmt, glType, data);
        else
        {
            for (int row = 0; row < h; ++row)
                glTexSubImage2D(GL_TEXTURE_2D, level, x, y + row, w, 1, glFmt, glType,
                                static_cast<const char*>(data) + int64_t(row) * pitch);
        }
    }
    state.bindTexture(0);
}

} // gr
