// Where the main pass draws when the render scale is reduced: a shared render-scale target at the
// render size, stretched onto the host's framebuffer afterwards by the blit.
#pragma once

#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "framework/FrameContext.h"
#include "framework/SharedTargetRegistry.h"

namespace fx {

class OutputComposite {
public:
    // Builds the blit program on first use (a failure is remembered until release) and acquires
    // the render-scale target at `size`. Null when the frame must be drawn directly.
    const ffglex::FFGLFBO* acquireScaledTarget(const std::string& vertex, Size size);

    // Builds the blit program (as acquireScaledTarget) and draws its first pixel from `source`, an
    // 8-bit target like the render-scale one, into the host's framebuffer, which the frame then
    // draws whole.
    void warmUp(const std::string& vertex, const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, GLuint source,
                GLuint hostFramebuffer);

    // Stretches the render-scale target over the host viewport of the host's framebuffer.
    void blit(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, GLuint hostFramebuffer);

    void release();
    // Starts the blit program compiling in the background, where the driver can.
    static void startBlit(const std::string& vertex);

private:
    // Builds the blit program once; false when it failed (remembered until release).
    bool buildBlit(const std::string& vertex);

    ffglex::FFGLShader blitProgram_;
    Uniform<int> src_{"src"};
    bool blitFailed_ = false;
    SharedTarget* slot_ = nullptr;
    Size storedSize_;
};

} // namespace fx
