// The host's side of one frame, shared by the two ways tests drive a frame: an effect built on
// FXBase in this process (EffectHarness) and a plugin library through plugMain (PluginInstance).
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>

#include "ffgl/FFGL.h"
#include "support/PassTexture.h"

namespace qor::test {

// The process-GL record a host hands over: one input texture of textureWidth × textureHeight whose
// image is imageWidth × imageHeight (0: the whole texture), drawn into the framebuffer of `output`.
struct FrameRecord {
    FFGLTextureStruct texture{};
    FFGLTextureStruct* list[1] = {&texture};
    ProcessOpenGLStruct frame{};

    FrameRecord(const PassTexture& output, GLuint input, int textureWidth, int textureHeight, int imageWidth = 0,
                int imageHeight = 0) {
        texture = FFGLTextureStruct{uint32_t(imageWidth ? imageWidth : textureWidth),
                                    uint32_t(imageHeight ? imageHeight : textureHeight), uint32_t(textureWidth),
                                    uint32_t(textureHeight), input};
        frame = ProcessOpenGLStruct{1, list, output.framebuffer()};
    }
    FrameRecord(const FrameRecord&) = delete;
    FrameRecord& operator=(const FrameRecord&) = delete;
};

// Binds `output` for drawing and reading with a viewport covering it, as a host has its
// framebuffer bound when it calls.
inline void bindAsHost(const PassTexture& output) {
    glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
    glViewport(0, 0, output.width(), output.height());
}

// What a host had bound when it called: its draw and read framebuffers and its viewport.
struct HostBindings {
    GLuint draw = 0, read = 0;
    std::array<GLint, 4> viewport{};
};

// Expects GL to hold `host`'s framebuffers and viewport, as a call must hand them back.
void expectHostBindings(const HostBindings& host);

// Expects what a call hands back of its own bindings: no program, no vertex array, unit 0 active
// and no 2D texture on units 0 to 15. Leaves unit 0 active.
void expectNoPluginBindings();

} // namespace qor::test
