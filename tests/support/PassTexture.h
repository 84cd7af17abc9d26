// The one texture of the GL tests: a 2D texture with its own framebuffer, so it can be a pass's
// source, its target, or both in turn, a host's input picture or a host's output; and the one
// read-back of a framebuffer every test reads through.
#pragma once

#include <GL/glew.h>

#include "support/Image.h"

namespace qor::test {

// How a texture is sampled: `filter` for min and mag filter, `wrap` in s and t.
struct Sampling {
    GLenum filter = GL_LINEAR;
    GLenum wrap = GL_CLAMP_TO_EDGE;
};

// Owns its texture and framebuffer from construction to destruction (or until moved from); both
// need the test's context current. Construction, upload() and read() leave every binding as they
// found it.
class PassTexture {
public:
    // The texture holds `image` in `format` (GL converts the floats); the framebuffer is expected
    // complete. The default sampling is the pipeline's render targets' own.
    explicit PassTexture(const Image& image, GLenum format = GL_RGBA32F, Sampling sampling = {});
    // Transparent black.
    PassTexture(int width, int height, GLenum format = GL_RGBA32F, Sampling sampling = {});
    ~PassTexture();
    PassTexture(PassTexture&& other) noexcept;
    PassTexture& operator=(PassTexture&& other) noexcept;
    PassTexture(const PassTexture&) = delete;
    PassTexture& operator=(const PassTexture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    GLuint texture() const { return texture_; }
    GLuint framebuffer() const { return framebuffer_; }

    // Replaces every texel with `image`, which has the texture's size.
    void upload(const Image& image);

    // Every texel as floats, whatever the format.
    Image read() const;

private:
    void release();

    int width_ = 0;
    int height_ = 0;
    GLuint texture_ = 0;
    GLuint framebuffer_ = 0;
};

// A host's 8-bit input picture: an RGBA8 texture, linear filtering and repeat wrap, whose texels
// are those of `image` rounded to 8 bits (unorm8), premultiplied as the image has them.
PassTexture inputTexture(const Image& image);

// The `width` × `height` pixels at (x, y) of colour attachment 0 of `framebuffer`, bottom row
// first, as floats whatever the attachment's format. Leaves the read framebuffer binding as it was.
Image readFramebuffer(GLuint framebuffer, int x, int y, int width, int height);

} // namespace qor::test
