/*
 * Holds the renderer name tables and a per-context statistics array, which the constructor clears;
 * releaseContext and resumeContext do nothing here.
 */
#include <gr/Context>

namespace gr
{

namespace
{

// Both tables are indexed by renderer type and must keep the same order.
const char* const s_rendererShortNames[Context::RENDERER_COUNT] = {
    "dx", "egl", "psp", "sw", "", "gles2", "gl1", "gl2", "openvg",
};

const char* const s_rendererNames[Context::RENDERER_COUNT] = {
    "DirectX", "OpenGL ES 1.1", "Playstation Portable", "Software Renderer", "",
    "OpenGL ES 2.0", "OpenGL 1.4", "OpenGL 2.0", "OpenVG 1.1",
};

} // namespace

Context::Context() : m_restoreResources(false)
{
    resetStatistics();
}

Context::~Context()
{
}

const char* Context::rendererShortName(int type)
{
    // Out-of-range types give an empty string instead of reading past the table.
    return type >= 0 && type < RENDERER_COUNT ? s_rendererShortNames[type] : "";
}

const char* Context::rendererName(int type)
{
    return type >= 0 && type < RENDERER_COUNT ? s_rendererNames[type] : "";
}

void Context::resetStatistics()
{
    for (int& counter : m_statistics)
        counter = 0;
}

void Context::releaseContext()
{
}

void Context::resumeContext()
{
}

} // gr
