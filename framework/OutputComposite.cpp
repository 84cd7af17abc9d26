/*
 * Draws a reduced-size frame in two steps: the caller gets a shared target to draw into, then blit
 * stretches that target over the host's viewport. The blit program is built on the first request,
 * by either acquireScaledTarget or warmUp. A null target means there is nothing to blit.
 */
#include "framework/OutputComposite.h"

#include "framework/RenderPass.h"
#include "gl/ShaderSources.h"

namespace fx {

bool OutputComposite::buildBlit(const std::string& vertex) {
    if (!blitProgram_.IsReady() && !blitFailed_) {
        // The failure flag keeps a broken shader from being compiled again every frame; release
        // clears it, so the next request tries afresh.
        blitFailed_ = !blitProgram_.compileProgram(vertex, std::string(shaderSource("blit_fs")));
        blitProgram_.find(src_);
    }
    return !blitFailed_;
}

const ffglex::FFGLFBO* OutputComposite::acquireScaledTarget(const std::string& vertex, Size size) {
    if (!buildBlit(vertex)) return nullptr;
    if (!acquireSharedTarget(slot_, size.width, size.height)) {
        storedSize_ = {};
        return nullptr;
    }
    storedSize_ = size;
    return &slot_->target;
}

void OutputComposite::blit(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, GLuint hostFramebuffer) {
    // No slot is held before the first successful acquire or after release.
    if (!slot_) return;
    // drawBound takes no target of its own, so the host's framebuffer and viewport must be bound
    // first.
    bindHostTarget(hostFramebuffer, frame.viewport);
    drawBound(blitProgram_, quad, {{src_, 0, slot_->target.GetTextureName()}}, [] {});
}

void OutputComposite::warmUp(const std::string& vertex, const FrameContext& frame, const ffglex::FFGLScreenQuad& quad,
                             GLuint source, GLuint hostFramebuffer) {
    if (!buildBlit(vertex)) return;
    bindHostPixel(hostFramebuffer, frame.viewport);
    drawBound(blitProgram_, quad, {{src_, 0, source}}, [] {});
}

void OutputComposite::startBlit(const std::string& vertex) {
    ffglex::FFGLShader::StartProgram(vertex, std::string(shaderSource("blit_fs")));
}

void OutputComposite::release() {
    blitProgram_.releaseProgram();
    blitFailed_ = false;
    releaseSharedTarget(slot_);
    storedSize_ = {};
}

} // namespace fx
