// A texture like the pipeline's render targets (linear filtering, clamp-to-edge) with its own
// framebuffer, so it can be a pass's source, its target, or both in turn; and the texture creation
// the other test helpers share.
#pragma once

#include <GL/glew.h>

#include "Image.h"

namespace qor::test {

// A new 2D texture of `width` × `height` in `format`, filled from `texels` of `type` in GL_RGBA
// order (nullptr: left undefined), with `filter` for min and mag filter and `wrap` in s and t
// (GL_REPEAT is GL's default). Needs a current context; leaves the active unit's GL_TEXTURE_2D
// binding at 0 and the unpack state as it was. The caller owns the name.
GLuint createTexture(int width, int height, GLenum format, GLenum type, const void* texels, GLenum filter, GLenum wrap);

// Owns its texture and framebuffer from construction to destruction; both need the test's context
// current. Construction and read() leave GL_TEXTURE_2D and the framebuffer bindings at 0.
class PassTexture {
public:
    // The texture holds `image`; construction expects a complete framebuffer.
    explicit PassTexture(const Image& image, GLenum format = GL_RGBA32F);
    // Transparent black.
    PassTexture(int width, int height, GLenum format = GL_RGBA32F);
    ~PassTexture();
    PassTexture(const PassTexture&) = delete;
    PassTexture& operator=(const PassTexture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    GLuint texture() const { return texture_; }
    GLuint framebuffer() const { return framebuffer_; }

    // Every texel as floats, whatever the format.
    Image read() const;

private:
    int width_ = 0;
    int height_ = 0;
    GLuint texture_ = 0;
    GLuint framebuffer_ = 0;
};

} // namespace qor::test
