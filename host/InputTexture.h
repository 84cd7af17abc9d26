// The host-owned input texture handed to the plugin: GL_TEXTURE_2D, RGBA8, premultiplied, rows
// bottom first, hardware size = size. The picture is uploaded at its own size; the plugins take it
// at the size they draw at, through fitTo: the uploaded texture itself when the sizes agree, else
// the picture placed (FitMode) into a texture of the plugins' size. Create, upload, fit and
// destroy with the host's GL context current; uploads leave no texture bound on unit 0.
#pragma once

#include <GL/glew.h>

#include <string>

#include "FitMode.h"
#include "RenderTarget.h"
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

    // The uploaded picture at its own size, as a plugin would receive it.
    const FFGLTextureStruct& record() const { return record_; }
    GLuint name() const { return texture_; }

    // The record a plugin drawing at `width` × `height` receives: the uploaded texture when it
    // has that size (not resampled), else the picture placed by `mode` (placePicture) into a
    // texture of that size, transparent where fit leaves borders. The placement is drawn again
    // only after an upload or a change of size or mode; drawing it binds framebuffers, sets the
    // viewport to `width` × `height` and leaves framebuffer 0 bound. False with one line in
    // `error` when that texture cannot be made. Needs an upload before.
    bool fitTo(int width, int height, FitMode mode, FFGLTextureStruct& record, std::string& error);

private:
    GLuint texture_ = 0;
    FFGLTextureStruct record_{};
    // The placed picture, and a framebuffer to read the uploaded one through; made when first
    // needed (a source of another size than the output).
    RenderTarget fitted_;
    GLuint reader_ = 0;
    bool placed_ = false; // fitted_ holds the last upload at fittedMode_
    FitMode fittedMode_ = FitMode::Fit;
};

} // namespace qor
