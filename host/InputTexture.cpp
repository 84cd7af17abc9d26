/*
 * Copies a picture into one GL texture and gives plugins a record of a texture at the size they
 * draw at. Each upload refreshes the record and marks the placed copy stale; fitTo then hands out
 * the uploaded texture itself, or the placed copy, redrawn first if its content, size or mode is
 * out of date. The texture name stays the same from the first upload to destruction.
 */
#include "InputTexture.h"

namespace qor {

InputTexture::~InputTexture() {
    if (reader_) glDeleteFramebuffers(1, &reader_);
    if (texture_) glDeleteTextures(1, &texture_);
}

void InputTexture::upload(const RgbaImage& picture) {
    RgbaImage pixels = picture;
    pixels.premultiply();
    pixels.flipRows();
    // Compared before the record is overwritten below: an equal size only replaces the texels,
    // another size allocates new storage under the same name.
    const bool sameSize = texture_ && record_.Width == uint32_t(pixels.width()) &&
                          record_.Height == uint32_t(pixels.height());
    if (!texture_) glGenTextures(1, &texture_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (sameSize) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pixels.width(), pixels.height(), GL_RGBA,
                        GL_UNSIGNED_BYTE, pixels.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels.width(), pixels.height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, pixels.data());
        // No mipmaps are made and GL's default minifying filter needs them, so without this the
        // texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    record_.Width = record_.HardwareWidth = uint32_t(pixels.width());
    record_.Height = record_.HardwareHeight = uint32_t(pixels.height());
    record_.Handle = texture_;
    placed_ = false;
}

bool InputTexture::fitTo(int width, int height, FitMode mode, FFGLTextureStruct& record, std::string& error) {
    if (!texture_) {
        error = "no input picture was uploaded";
        return false;
    }
    if (record_.Width == uint32_t(width) && record_.Height == uint32_t(height)) {
        record = record_;
        return true;
    }
    if (fitted_.width() != width || fitted_.height() != height) {
        if (!fitted_.resize(width, height, error)) return false;
        // The resized target does not hold the picture yet, so an unchanged mode must not skip the
        // drawing below.
        placed_ = false;
    }
    if (!placed_ || fittedMode_ != mode) {
        if (!reader_) {
            glGenFramebuffers(1, &reader_);
            glBindFramebuffer(GL_FRAMEBUFFER, reader_);
            // The attachment follows the texture through its reallocations.
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        fitted_.copyFrom(reader_, int(record_.Width), int(record_.Height), mode);
        placed_ = true;
        fittedMode_ = mode;
    }
    record = fitted_.record();
    return true;
}

} // namespace qor
