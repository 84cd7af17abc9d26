// An owned 2D texture name. Empty until create() runs in a GL context; release() deletes it. The
// destructor makes no GL call: the owner releases it from its GL de-initialise hook.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <utility>

namespace fx {

class GLTexture {
public:
    GLTexture() = default;
    ~GLTexture() = default;
    GLTexture(const GLTexture&) = delete;
    GLTexture& operator=(const GLTexture&) = delete;
    GLTexture(GLTexture&& other) noexcept : name_(other.name_), bytes_(other.bytes_) {
        other.name_ = 0;
        other.bytes_ = 0;
    }
    GLTexture& operator=(GLTexture&& other) noexcept {
        std::swap(name_, other.name_);
        std::swap(bytes_, other.bytes_);
        return *this;
    }

    // Creates a linear, clamp-to-edge texture with `pixels` (may be null) in the current
    // context; leaves texture unit bindings as they were. A size the context cannot hold
    // (sizeFits) is refused before any GL call, so it leaves no GL error behind.
    bool create(GLsizei width, GLsizei height, GLenum internalFormat, GLenum format, GLenum type,
                const void* pixels);

    // Whether the current context can make a texture of `width` × `height`: both sides from 1 to
    // GL_MAX_TEXTURE_SIZE.
    static bool sizeFits(int64_t width, int64_t height);
    void release();
    GLuint name() const { return name_; }

    // The bytes of texel storage of the textures made through this type and not yet released,
    // in the whole process (every context); what a frame's targets take on the GPU.
    static int64_t liveBytes();
    // Bytes per texel of the colour formats the framework uses; 4 for any other.
    static int bytesPerTexel(GLenum internalFormat);
    explicit operator bool() const { return name_ != 0; }

private:
    GLuint name_ = 0;
    int64_t bytes_ = 0;
};

} // namespace fx
