/*
 * Owns one texture and the framebuffer it is attached to, and moves pixels in, out and on to the
 * next plugin. resize must succeed before the other calls have anything to work on, since it makes
 * the GL names and sets the size they use. Pixels stay premultiplied and bottom row first on the
 * GPU; read converts both for the caller.
 */
#include "RenderTarget.h"

#include <cstdio>

namespace qor {

RenderTarget::~RenderTarget() {
    // A target that was never resized has names of 0 and makes no GL call here.
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
}

bool RenderTarget::resize(int width, int height, std::string& error) {
    if (!texture_) glGenTextures(1, &texture_);
    if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // GL's default minifying filter expects mipmaps; with only level 0 allocated, the texture
    // would count as incomplete and not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", status);
        error = "cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
                " RGBA8 output framebuffer (status " + code + ")";
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void RenderTarget::copyFrom(GLuint from, int width, int height, FitMode mode) {
    const Placement place = placePicture(width, height, width_, height_, mode);
    const PixelRect& s = place.source;
    const PixelRect& d = place.destination;
    bindAndClear();
    // Must follow bindAndClear, which binds the target for reading as well as drawing; this
    // replaces the reading side alone.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    // Blits take opposite corners, not sizes: x 10 with width 100 spans 10 to 110.
    glBlitFramebuffer(s.x, s.y, s.x + s.width, s.y + s.height, d.x, d.y, d.x + d.width, d.y + d.height,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderTarget::bindAndClear() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

FFGLTextureStruct RenderTarget::record() const {
    FFGLTextureStruct record{};
    record.Width = record.HardwareWidth = uint32_t(width_);
    record.Height = record.HardwareHeight = uint32_t(height_);
    record.Handle = texture_;
    return record;
}

RgbaImage RenderTarget::read() const {
    RgbaImage image(width_, height_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    // Back to GL's default, so later reads elsewhere see the usual packing.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    image.flipRows();
    image.unpremultiply();
    return image;
}

} // namespace qor
