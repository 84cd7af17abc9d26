// Small GL objects tests draw with: an RGBA8 input texture filled from a function, and an RGBA8
// output target that can be read back. Tests own and release them explicitly.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "ffgl/FFGL.h"

namespace qor::test {

using Rgba8 = std::array<uint8_t, 4>;

// A texture of `width` × `height` whose texel (x, y), bottom row first, is pixel(x, y).
GLuint makeTexture(int width, int height, const std::function<Rgba8(int x, int y)>& pixel);

struct OutputTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0, height = 0;

    // An 8-bit target by default; float formats keep what the plugin wrote unrounded.
    void create(int w, int h, GLenum format = GL_RGBA8);
    void release();
    // Every pixel, bottom row first.
    std::vector<Rgba8> read() const;
    std::vector<std::array<float, 4>> readFloats(int x = 0, int y = 0, int w = 0, int h = 0) const;
};

// A process-GL record for one input texture of the given size.
struct FrameRecord {
    FFGLTextureStruct texture{};
    FFGLTextureStruct* list[1] = {&texture};
    ProcessOpenGLStruct frame{};

    FrameRecord(GLuint name, int width, int height, GLuint hostFramebuffer) {
        texture = FFGLTextureStruct{uint32_t(width), uint32_t(height), uint32_t(width), uint32_t(height), name};
        frame = ProcessOpenGLStruct{1, list, hostFramebuffer};
    }
};

} // namespace qor::test
