#ifndef MASKEDIMAGE_H
#define MASKEDIMAGE_H

#include <lang/Object>

namespace gr
{
class Context;
}

/**
 * Draws world objects that have a texture: the sprite's alpha masks the texture image, fixed
 * to the world. The objects of one frame are collected and drawn as one batch.
 *
 * Placeholder until masked drawing is built: nothing is collected or drawn.
 */
class MaskedImage : public lang::Object
{
public:
    explicit MaskedImage(gr::Context* context);
    ~MaskedImage() override;

    MaskedImage(const MaskedImage&) = delete;
    MaskedImage& operator=(const MaskedImage&) = delete;

    /** Draws and empties the batch. */
    void flush();

private:
    gr::Context* m_context;
};

#endif
