// A render target: one framebuffer with one colour texture, no depth, linear filtering and
// clamp-to-edge. Building and destroying the object make no GL call; Initialise and Release run
// with the GL context current.
#pragma once

#include <GL/glew.h>

#include "gl/GLTexture.h"

namespace ffglex {

class FFGLFBO {
public:
    FFGLFBO() = default;
    ~FFGLFBO() = default; // GL objects go through Release, never here
    FFGLFBO(const FFGLFBO&) = delete;
    FFGLFBO& operator=(const FFGLFBO&) = delete;

    // Creates the texture (GL_RGBA8 takes unsigned bytes, float formats take floats) and the
    // framebuffer, and checks completeness. On failure everything made is released and false
    // returned. Releases what the object held before.
    bool Initialise(GLsizei width, GLsizei height, GLenum internalFormat);
    void Release();

    bool IsReady() const { return framebuffer_ != 0; }
    GLuint GetGLID() const { return framebuffer_; }
    GLuint GetTextureName() const { return texture_.name(); }
    GLsizei GetWidth() const { return width_; }
    GLsizei GetHeight() const { return height_; }
    GLenum GetInternalFormat() const { return format_; }

    // Clears the whole target to transparent black, leaving the caller's framebuffer bindings,
    // viewport and clear colour as they were (the clear colour is not used).
    void ClearToTransparent() const;

private:
    GLuint framebuffer_ = 0;
    fx::GLTexture texture_;
    GLsizei width_ = 0, height_ = 0;
    GLenum format_ = 0;
};

} // namespace ffglex
