/*
 * Makes textures and framebuffers that the caller has to release, and reads a target back as bytes
 * or floats. A target goes through create, drawing, reading and release in that order. Both
 * readers put the earlier read framebuffer back, while create leaves framebuffer 0 bound.
 */
#include "GLFixtures.h"

#include "PassTexture.h"

namespace qor::test {

GLuint makeTexture(int width, int height, const std::function<Rgba8(int x, int y)>& pixel) {
    std::vector<Rgba8> texels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) texels[size_t(y) * size_t(width) + size_t(x)] = pixel(x, y);
    // The texels lie row after row without padding, which alignment 1 declares for every width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    return createTexture(width, height, GL_RGBA8, GL_UNSIGNED_BYTE, texels.data(), GL_LINEAR, GL_REPEAT);
}

void OutputTarget::create(int w, int h, GLenum format) {
    width = w;
    height = h;
    texture =
        createTexture(w, h, format, format == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT, nullptr, GL_NEAREST, GL_REPEAT);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void OutputTarget::release() {
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    if (texture) glDeleteTextures(1, &texture);
    // Zeroed names make a second release do nothing. create overwrites the names without deleting
    // them, so release comes first when a target is reused.
    framebuffer = texture = 0;
}

std::vector<Rgba8> OutputTarget::read() const {
    std::vector<Rgba8> pixels(size_t(width) * size_t(height));
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    return pixels;
}

std::vector<std::array<float, 4>> OutputTarget::readFloats(int x, int y, int w, int h) const {
    // Zero means the full width, not what remains to the right of x. On a target 64 wide, x = 10
    // with w = 0 would ask for columns 10 to 73, so a non-zero x needs an explicit w.
    if (w == 0) w = width;
    if (h == 0) h = height;
    std::vector<std::array<float, 4>> pixels(size_t(w) * size_t(h));
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(x, y, w, h, GL_RGBA, GL_FLOAT, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    return pixels;
}

} // namespace qor::test
