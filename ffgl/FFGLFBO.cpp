/*
 * Builds, clears and deletes a framebuffer with one colour texture. Binding and deletion are
 * reported to fx::GLState, which keeps the record of GL state. The size and format are stored only
 * once the framebuffer is complete, so a failed Initialise leaves the object empty.
 */
#include "ffgl/FFGLFBO.h"

#include "gl/GLState.h"

namespace ffglex {

bool FFGLFBO::Initialise(GLsizei width, GLsizei height, GLenum internalFormat) {
    Release();
    if (width <= 0 || height <= 0) return false;
    const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;

    if (!texture_.create(width, height, internalFormat, GL_RGBA, type, nullptr)) {
        Release();
        return false;
    }
    glGenFramebuffers(1, &framebuffer_);
    fx::GLState::get().bindFramebuffer(framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_.name(), 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // The framebuffer name is already stored, so Release deletes it along with the texture.
        Release();
        return false;
    }
    width_ = width;
    height_ = height;
    format_ = internalFormat;
    return true;
}

void FFGLFBO::Release() {
    if (framebuffer_) {
        // Told before the deletion, because GL drops the binding of a deleted framebuffer and may
        // hand its name out again.
        fx::GLState::get().deletingFramebuffer(framebuffer_);
        glDeleteFramebuffers(1, &framebuffer_);
    }
    texture_.release();
    framebuffer_ = 0;
    width_ = height_ = 0;
    format_ = 0;
}

void FFGLFBO::ClearToTransparent() const {
    if (!framebuffer_) return;
    // Cleared by buffer, so the host's clear colour is neither read nor changed.
    fx::GLState::get().bindFramebuffer(framebuffer_);
    const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, transparent);
}

} // namespace ffglex
