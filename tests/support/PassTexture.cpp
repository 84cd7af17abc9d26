/*
 * Owns a texture together with a framebuffer that draws into it, so one object can be filled,
 * rendered to, sampled and read back as floats. Creating, uploading and reading put the previous
 * bindings back, so they can happen in the middle of other GL work. Ownership moves with the
 * object and the source is left with names 0. A context must be current whenever an object that
 * still holds names is destroyed or assigned to.
 */
#include "support/PassTexture.h"

#include <gtest/gtest.h>

#include <utility>

namespace qor::test {

namespace {

// The active unit's 2D texture and the framebuffer bindings, put back when it ends.
class KeepBindings {
public:
    KeepBindings() {
        // This query concerns the active unit only, and the destructor binds to whichever unit is
        // active then, so the active unit must not change in between.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
    }
    ~KeepBindings() {
        glBindTexture(GL_TEXTURE_2D, GLuint(texture_));
        // Draw and read are restored separately because the host may have had two different
        // framebuffers bound, while binding GL_FRAMEBUFFER replaces both.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_));
    }
    KeepBindings(const KeepBindings&) = delete;
    KeepBindings& operator=(const KeepBindings&) = delete;

private:
    GLint texture_ = 0, draw_ = 0, read_ = 0;
};

} // namespace

PassTexture::PassTexture(const Image& image, GLenum format, Sampling sampling)
    : width_(image.width), height_(image.height) {
    KeepBindings keep;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // The source is float RGBA whatever the format, and GL converts it: with GL_RGBA8 a channel of
    // 2.0 is stored as 1.0.
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width_, height_, 0, GL_RGBA, GL_FLOAT, image.texels.data());
    // Only level 0 exists, so the filter has to be GL_NEAREST or GL_LINEAR; a mipmapped one would
    // leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(sampling.filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(sampling.filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(sampling.wrap));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(sampling.wrap));
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
}

// Goes through a zero-filled image, so a fresh target starts as transparent black, not with
// undefined contents.
PassTexture::PassTexture(int width, int height, GLenum format, Sampling sampling)
    : PassTexture(Image(width, height), format, sampling) {}

PassTexture::~PassTexture() {
    release();
}

void PassTexture::release() {
    // With both names 0 no GL call is made, so a moved-from object can be destroyed without a
    // context.
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
    framebuffer_ = texture_ = 0;
}

PassTexture::PassTexture(PassTexture&& other) noexcept
    : width_(other.width_), height_(other.height_), texture_(std::exchange(other.texture_, 0)),
      framebuffer_(std::exchange(other.framebuffer_, 0)) {}

PassTexture& PassTexture::operator=(PassTexture&& other) noexcept {
    // Without this check, a self-move would delete the texture and framebuffer and keep zeros.
    if (this != &other) {
        release();
        width_ = other.width_;
        height_ = other.height_;
        texture_ = std::exchange(other.texture_, 0);
        framebuffer_ = std::exchange(other.framebuffer_, 0);
    }
    return *this;
}

void PassTexture::upload(const Image& image) {
    // The sizes have to match: the upload reads width_ × height_ texels from the image whatever
    // its own size, and a failed expectation does not stop it.
    EXPECT_EQ(image.width, width_);
    EXPECT_EQ(image.height, height_);
    KeepBindings keep;
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_FLOAT, image.texels.data());
}

Image PassTexture::read() const {
    return readFramebuffer(framebuffer_, 0, 0, width_, height_);
}

PassTexture inputTexture(const Image& image) {
    Image steps = image;
    // Rounds each channel to an 8-bit level before the upload, so the stored value follows unorm8:
    // 0.5 gives 127.5, rounds to 128 and is uploaded as 128/255.
    for (Vec4& texel : steps.texels)
        for (float& channel : texel) channel = float(unorm8(channel)) / 255.0f;
    return PassTexture(steps, GL_RGBA8, Sampling{GL_LINEAR, GL_REPEAT});
}

Image readFramebuffer(GLuint framebuffer, int x, int y, int width, int height) {
    Image image(width, height);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // A float RGBA texel takes 16 bytes, so no pack alignment can add padding between rows and
    // none is set here.
    glReadPixels(x, y, width, height, GL_RGBA, GL_FLOAT, image.texels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    return image;
}

} // namespace qor::test
