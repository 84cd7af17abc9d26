// The host's output framebuffer: an RGBA8 texture in a framebuffer object (the headless context
// has no usable default framebuffer). Create, resize, read and destroy with the host's GL context
// current. In a chain the texture is the next plugin's input, so it is sampled as the input
// texture is (linear, clamped to the edge).
#pragma once

#include <GL/glew.h>

#include <string>

#include "FitMode.h"
#include "RgbaImage.h"
#include "ffgl/FFGL.h"

namespace qor {

class RenderTarget {
public:
    RenderTarget() = default;
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // (Re)allocates the target at `width` × `height`; false with one line in `error` when the
    // framebuffer is not complete. Leaves framebuffer 0 bound.
    bool resize(int width, int height, std::string& error);

    // Binds the framebuffer for drawing and reading, sets the viewport to the whole target and
    // clears it to transparent black.
    void bindAndClear();

    // Copies `from` (a framebuffer of `width` × `height`, its colour attachment 0) into the
    // cleared target, placed by `mode` (placePicture: what fit leaves is transparent), linearly
    // filtered. Sets the viewport to the target and leaves framebuffer 0 bound.
    void copyFrom(GLuint from, int width, int height, FitMode mode);
    // Reads the whole target back as straight alpha, top row first. Binds the framebuffer for
    // reading and leaves framebuffer 0 bound.
    RgbaImage read() const;

    // The target's texture as a plugin receives an input texture (premultiplied, rows bottom
    // first, hardware size = size); valid until the next resize.
    FFGLTextureStruct record() const;

    GLuint framebuffer() const { return framebuffer_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    GLuint framebuffer_ = 0, texture_ = 0;
    int width_ = 0, height_ = 0;
};

} // namespace qor
