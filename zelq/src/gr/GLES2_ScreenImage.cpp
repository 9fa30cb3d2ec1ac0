/*
 * Shows an RGBA picture over the whole default framebuffer. drawScreenImage drops any pending 2D
 * batch and render target, builds a throwaway program and texture, draws one full-screen quad and
 * deletes them. It then rebuilds the cached GL state so that later draws reapply everything. A
 * null picture or a non-positive size does nothing.
 */
#include <gr/GLES2_Context>
#include <gr/GLES2_State>
#include <gr/GraphicsException>

namespace gr
{

namespace
{

// Maps clip positions -1..1 to texture coordinates 0..1 with v flipped, so y = 1 at the top
// samples v = 0, which is the picture's first row.
const char* const VERTEX_SHADER = "attribute vec2 a_position;\n"
                                  "varying vec2 v_uv;\n"
                                  "void main() {\n"
                                  "  v_uv = vec2(a_position.x * 0.5 + 0.5, 0.5 - a_position.y * 0.5);\n"
                                  "  gl_Position = vec4(a_position, 0.0, 1.0);\n"
                                  "}\n";
const char* const FRAGMENT_SHADER = "precision mediump float;\n"
                                    "varying vec2 v_uv;\n"
                                    "uniform sampler2D u_image;\n"
                                    "void main() { gl_FragColor = texture2D(u_image, v_uv); }\n";

GLuint compile(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // The failed shader is deleted before throwing, and the caller deletes any shader it has
    // already made.
    if (!ok)
    {
        glDeleteShader(shader);
        throw GraphicsException("The screen picture's shader does not compile");
    }
    return shader;
}

} // namespace

void GLES2_Context::drawScreenImage(const unsigned char* rgba, int width, int height)
{
    if (!rgba || width <= 0 || height <= 0)
        return;
    discardBatch();
    if (m_renderTarget)
        setRenderTarget(nullptr);

    const GLuint vertex = compile(GL_VERTEX_SHADER, VERTEX_SHADER);
    GLuint fragment = 0;
    try
    {
        fragment = compile(GL_FRAGMENT_SHADER, FRAGMENT_SHADER);
    }
    catch (...)
    {
        glDeleteShader(vertex);
        throw;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Bound before linking so that attribute array 0 below feeds a_position.
    glBindAttribLocation(program, 0, "a_position");
    glLinkProgram(program);
    // Deleting the shaders after linking only flags them; GL frees them along with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);

    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The viewport is widened to the full surface, and scissor, blending, depth test and culling
    // are switched off so the quad covers the screen unaltered.
    glViewport(0, 0, this->width(), this->height());
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "u_image"), 0);
    // The corners are in strip order: bottom-left, bottom-right, top-left, top-right.
    static const GLfloat QUAD[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, QUAD);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);

    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteTextures(1, &texture);
    // Whatever the cache believed is gone: begin again from GL's defaults.
    GLES2_State::sm_current = GLES2_State();
    // Front faces are set clockwise and a default render state is applied with force, so that GL
    // matches the rebuilt cache; the context's viewport is then restored.
    glFrontFace(GL_CW);
    GLES2_State::sm_current.apply(GLES2_RenderState(), true);
    setViewport(m_viewport);
}

} // gr
