#ifndef MASKEDIMAGE_H
#define MASKEDIMAGE_H

#include <lang/Array>
#include <lang/Object>
#include <lang/Ptr>
#include <math/float4>

namespace game
{
class Sprite;
}

namespace gr
{
class Context;
class Image;
class Shader;
} // namespace gr

/**
 * Draws world objects that have a texture: the sprite only gives the shape (its alpha masks),
 * and the texture image fills it, fixed to the world, so that neighbouring blocks show one
 * continuous surface. The objects of a frame's world drawing are collected and drawn as one
 * batch of triangles with the two-texture shader "2d-sprite-alpha-masked":
 *
 *   masked->add(x, y, texture, sprite);   // placed by the context's 2D state, as a sprite
 *   ...
 *   masked->flush();                      // one draw call
 *
 * A batch holds one image and sprites of one sheet; an object with another image or sheet
 * draws the batch so far and starts a new one. Without a shader for the renderer nothing is
 * collected. Main thread only; the arrays keep their capacity between frames.
 */
class MaskedImage : public lang::Object
{
public:
    explicit MaskedImage(gr::Context* context);
    ~MaskedImage() override;

    MaskedImage(const MaskedImage&) = delete;
    MaskedImage& operator=(const MaskedImage&) = delete;

    /** Queues mask (its pivot at (x, y) in world pixels, before the view's translation and
        scale) filled with image; an object entirely off-screen is dropped. */
    void add(float x, float y, gr::Image* image, game::Sprite* mask);
    /** Draws and empties the batch. */
    void flush();

    /** Queued vertices (six per object). */
    int vertexCount() const { return m_positions.size(); }
    bool hasShader() const { return m_shader != nullptr; }

private:
    gr::Context* m_context;
    lang::Ptr<gr::Shader> m_shader;
    gr::Image* m_image;
    gr::Image* m_mask;
    lang::Array<math::float4> m_positions;
    lang::Array<math::float4> m_imageCoords;
    lang::Array<math::float4> m_maskCoords;

    void clear();
};

#endif
