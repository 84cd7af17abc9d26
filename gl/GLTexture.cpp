/*
 * Creates and deletes a 2D texture while keeping a process-wide total of texel bytes. create()
 * adds what it allocates to the total and remembers the amount in bytes_, and release() takes that
 * same amount off. A name of 0 goes with bytes_ of 0.
 */
#include "gl/GLTexture.h"

#include <atomic>

#include "gl/GLState.h"

namespace fx {

namespace {
std::atomic<int64_t> gLiveBytes{0};
} // namespace

int64_t GLTexture::liveBytes() { return gLiveBytes.load(); }

int GLTexture::bytesPerTexel(GLenum internalFormat) {
    switch (internalFormat) {
    case GL_R8: return 1;
    case GL_RG8: case GL_R16F: return 2;
    case GL_RGBA16F: return 8;
    case GL_RGBA32F: return 16;
    case GL_R32F: case GL_RG16F: return 4;
    case GL_RG32F: return 8;
    default: return 4; // GL_RGBA8
    }
}

bool GLTexture::create(GLsizei width, GLsizei height, GLenum internalFormat, GLenum format, GLenum type,
                       const void* pixels) {
    // Comes before the size check, so a refused size leaves the object empty instead of holding
    // its old texture.
    release();
    if (!sizeFits(width, height)) return false;
    glGenTextures(1, &name_);
    GLState::get().bindTexture(0, name_);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, format, type, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (name_) {
        // Widened before multiplying: 16384 × 16384 in GL_RGBA32F is 4294967296 bytes, more than
        // 32 bits hold.
        bytes_ = int64_t(width) * height * bytesPerTexel(internalFormat);
        gLiveBytes += bytes_;
    }
    return name_ != 0;
}

bool GLTexture::sizeFits(int64_t width, int64_t height) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    return width >= 1 && height >= 1 && width <= largest && height <= largest;
}

void GLTexture::release() {
    if (name_) {
        GLState::get().deletingTexture(name_);
        glDeleteTextures(1, &name_);
    }
    name_ = 0;
    // Takes off 0 when the texture is already empty.
    gLiveBytes -= bytes_;
    bytes_ = 0;
}

} // namespace fx
