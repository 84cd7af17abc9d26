#include "gl/GLTexture.h"

namespace fx {

bool GLTexture::create(GLsizei width, GLsizei height, GLenum internalFormat, GLenum format, GLenum type,
                       const void* pixels) {
    release();
    if (!sizeFits(width, height)) return false;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, format, type, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return name_ != 0;
}

bool GLTexture::sizeFits(int64_t width, int64_t height) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    return width >= 1 && height >= 1 && width <= largest && height <= largest;
}

void GLTexture::release() {
    if (name_) glDeleteTextures(1, &name_);
    name_ = 0;
}

} // namespace fx
