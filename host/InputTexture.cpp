/*
 * Copies each picture, converts the copy to premultiplied, bottom-first pixels and sends it to a
 * single texture object. The texture's name stays the same across size changes, while record_
 * follows the current size.
 */
#include "InputTexture.h"

namespace qor {

InputTexture::~InputTexture() {
    if (texture_) glDeleteTextures(1, &texture_);
}

void InputTexture::upload(const RgbaImage& picture) {
    RgbaImage pixels = picture;
    pixels.premultiply();
    pixels.flipRows();
    // record_ still describes the previous upload here. An equal size reuses the storage; 320x180
    // after 640x360 allocates anew.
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
        // GL's default minifying filter expects mipmaps, and only level 0 is filled, so without
        // this the texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // Puts back GL's default alignment for later uploads elsewhere.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    record_.Width = record_.HardwareWidth = uint32_t(pixels.width());
    record_.Height = record_.HardwareHeight = uint32_t(pixels.height());
    record_.Handle = texture_;
}

} // namespace qor
