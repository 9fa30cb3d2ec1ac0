#include <gr/GLES2_Context>
#include <gr/GLES2_State>
#include <gr/GLES2_Texture>
#include <gr/GraphicsException>
#include <lang/Format>

namespace gr
{

namespace
{

bool isPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

} // namespace

GLES2_Texture::GLES2_Texture(GLES2_Context* context, int width, int height, int usage)
    : m_context(context), m_width(width), m_height(height), m_usage(usage), m_texture(0), m_framebuffer(0),
      m_depthBuffer(0),
      m_screenOriented((usage & (USAGE_RENDERTARGET | USAGE_RENDERTARGET_UNROTATED)) != 0 &&
                       (usage & USAGE_RENDERTARGET_UNROTATED) == 0)
{
    createDeviceObject();
    m_context->registerTexture(this);
}

GLES2_Texture::~GLES2_Texture()
{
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

    // Mipmapped filtering needs the full chain; this one-level texture is one only at 1x1.
    const bool fullChain = m_width <= 1 && m_height <= 1;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, fullChain ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (!isPowerOfTwo(m_width) || !isPowerOfTwo(m_height))
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_width, m_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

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

        state.setDepthMask(true);
        state.setClearColor(1.f, 0.f, 1.f, 0.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        state.setDepthMask(false);

        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        // Back to what the context draws into (it may be another render target).
        glBindFramebuffer(GL_FRAMEBUFFER, m_context->currentFramebuffer());
    }

    state.bindTexture(0);
}

void GLES2_Texture::releaseDeviceObject()
{
    if (!m_texture && !m_framebuffer && !m_depthBuffer)
        return;

    GLES2_State& state = GLES2_State::sm_current;
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    if (units > GLES2_State::TEXTURE_UNITS)
        units = GLES2_State::TEXTURE_UNITS;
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

} // gr
