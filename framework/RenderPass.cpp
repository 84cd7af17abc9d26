/*
 * Joins two equally sized textures into one framebuffer so that a single pass can fill both, and
 * takes that framebuffer down again. attach starts from release and falls back to it, so the
 * object holds either a complete framebuffer or nothing. A successful attach leaves the new
 * framebuffer bound.
 */
#include "framework/RenderPass.h"

namespace fx {

bool DualTarget::attach(const ffglex::FFGLFBO& first, const ffglex::FFGLFBO& second) {
    release();
    if (!first.IsReady() || !second.IsReady() || first.GetWidth() != second.GetWidth() ||
        first.GetHeight() != second.GetHeight())
        return false;
    glGenFramebuffers(1, &framebuffer_);
    GLState::get().bindFramebuffer(framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, first.GetTextureName(), 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, second.GetTextureName(), 0);
    // The draw buffers belong to the framebuffer: set once here.
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, buffers);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        release();
        return false;
    }
    width_ = first.GetWidth();
    height_ = first.GetHeight();
    return true;
}

void DualTarget::release() {
    if (framebuffer_) {
        // The record must forget the name first: GL may hand it out again, and a stale match would
        // skip the bind of the new framebuffer.
        GLState::get().deletingFramebuffer(framebuffer_);
        glDeleteFramebuffers(1, &framebuffer_);
    }
    framebuffer_ = 0;
    width_ = height_ = 0;
}

} // namespace fx
