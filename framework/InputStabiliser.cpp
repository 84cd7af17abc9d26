/*
 * Blends each host frame with the stage's own previous output, using two targets that swap roles
 * every frame, and hands the result on through frame.currentInput. The same pair then gives the
 * reveal field its current and previous pictures. The stage therefore also runs for reveal alone,
 * and restarts both histories whenever it resumes or its size changes.
 */
#include "framework/InputStabiliser.h"

#include <algorithm>

#include "gl/ShaderSources.h"

namespace fx {

Size stabSize(const FrameContext& frame) {
    Size size{std::max(1, frame.textureWidth), std::max(1, frame.textureHeight)};
    if (frame.renderScale < 0.999f) {
        // The minimum keeps a small input at its own size: the stage reduces the picture but never
        // enlarges it.
        size.width = std::min(size.width, frame.renderSize.width);
        size.height = std::min(size.height, frame.renderSize.height);
    }
    return size;
}

bool InputStabiliser::compile(const std::string& vertex) {
    if (!program_.compileProgram(vertex, std::string(shaderSource("stabilise_fs")))) return false;
    program_.find(u_.inputTexture, u_.prevTex, u_.amin, u_.warm);
    return true;
}

void InputStabiliser::run(FrameContext& frame, const ffglex::FFGLScreenQuad& quad, const std::string& vertex,
                          const Settings& settings, RevealField& reveal) {
    // When skipped, frame.currentInput is left as the caller set it. Clearing both flags makes the
    // next active frame count as a resume.
    if (!((settings.person && settings.edgeSmooth > 0.001f) || settings.reveal)) {
        active_ = false;
        revealWasActive_ = false;
        return;
    }
    // A history that paused starts afresh rather than blending in stale frames.
    if (!active_) {
        warmup_ = 2;
        reveal.restartHistory();
    }
    // Reveal can be switched on while the smoothing has been running all along; then only the
    // reveal history is stale, and the warm-up here goes on undisturbed.
    if (settings.reveal && !revealWasActive_) reveal.restartHistory();
    revealWasActive_ = settings.reveal;
    active_ = true;

    const Size size = stabSize(frame);
    if (size != storedSize_ || !pair_.targets[0].IsReady()) {
        pair_.release();
        bool ok = pair_.targets[0].Initialise(size.width, size.height, GL_RGBA8) &&
                  pair_.targets[1].Initialise(size.width, size.height, GL_RGBA8);
        // The reveal targets were made for the old size, so they go too; prepare below is given
        // the new one.
        reveal.releaseTargets();
        storedSize_ = size;
        warmup_ = 2;
        reveal.restartHistory();
        if (!ok) {
            pair_.release();
            return; // tried again next frame; this one reads the host's texture
        }
    }

    const bool revealReady = settings.reveal && reveal.prepare(vertex, size);

    // Reads the newest target and writes the other, since a texture must not be sampled while it
    // is being drawn into.
    drawPass(program_, pair_.next(), quad,
             {{u_.inputTexture, 0, frame.hostInput}, {u_.prevTex, 1, pair_.newest().GetTextureName()}}, [&] {
                 u_.amin.set(settings.amin);
                 u_.warm.set(warmValue(warmup_));
             });
    pair_.flip();
    coolDown(warmup_);
    frame.currentInput = pair_.newest().GetTextureName();

    // After the flip, newest is this frame's output and next still holds the previous one, until
    // the coming frame draws over it.
    if (revealReady)
        reveal.run(quad, pair_.newest().GetTextureName(), pair_.next().GetTextureName(), size,
                   settings.revealSensitivity, settings.revealDecay, warmup_ <= 0);
}

void InputStabiliser::release() {
    program_.releaseProgram();
    pair_.release();
    storedSize_ = {};
    warmup_ = 2;
    active_ = false;
    revealWasActive_ = false;
}

} // namespace fx
