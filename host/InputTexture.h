// The host-owned input texture handed to the plugin: GL_TEXTURE_2D, RGBA8, premultiplied, rows
// bottom first, exactly the size of the picture (so hardware size = size). Create, upload and
// destroy with the host's GL context current; uploads leave no texture bound on unit 0.
#pragma once

#include <GL/glew.h>

#include "RgbaImage.h"
#include "ffgl/FFGL.h"

namespace qor {

class InputTexture {
public:
    InputTexture() = default;
    ~InputTexture();
    InputTexture(const InputTexture&) = delete;
    InputTexture& operator=(const InputTexture&) = delete;

    // Uploads a straight-alpha, top-row-first picture; reallocates when the size changes.
    void upload(const RgbaImage& picture);

    // The record the plugin receives through the process-OpenGL request.
    const FFGLTextureStruct& record() const { return record_; }
    GLuint name() const { return texture_; }

private:
    GLuint texture_ = 0;
    FFGLTextureStruct record_{};
};

} // namespace qor
