/*
 * Draws an effect's optional pre pass and state passes and keeps the targets they write. The
 * caller runs the pre pass first, because the state passes sample the picture it has just made.
 * Both go through one shared draw, which binds the inputs and sets the common uniforms. Targets
 * are made by the first frame that needs them, and an empty stored size marks one that could not
 * be made, so its texture reads as 0.
 */
#include "framework/EffectMemories.h"

#include <algorithm>

#include "framework/FrameValues.h"

namespace fx {

void EffectMemories::Uniforms::find(ffglex::FFGLShader& program, const ffglqs::Plugin& plugin) {
    program.find(inputTexture, maskField, motionField, preTex, physField, stateTex, stateIter, maxUV, fieldTexel,
                 preTexel, stateTexel, beatClock, stateDt);
    defaults.find(program, plugin);
}

bool EffectMemories::compilePre(const ffglqs::Plugin& plugin, const std::string& vertex,
                                const std::string& fragment) {
    if (!preProgram_.compileProgram(vertex, fragment)) return false;
    preU_.find(preProgram_, plugin);
    return true;
}

bool EffectMemories::compileState(const ffglqs::Plugin& plugin, const std::string& vertex,
                                  const std::string& fragment) {
    if (!stateProgram_.compileProgram(vertex, fragment)) return false;
    stateU_.find(stateProgram_, plugin);
    return true;
}

// The width and height go to the default uniforms and may differ from the target's own size: a
// half-scale state target still gets the full viewport size here.
template <class SetUniforms>
void EffectMemories::draw(const ffglqs::Plugin& plugin, const FrameContext& frame, const ffglex::FFGLScreenQuad& quad,
                          ffglex::FFGLShader& program, const Uniforms& u, const ffglex::FFGLFBO& target, float width,
                          float height, const Fields& fields, GLuint preTexture, GLuint stateTexture,
                          SetUniforms&& setUniforms) {
    const GLuint zero = fields.zero;
    // The units match the positions in FXBase::mainInputs' texture list, hence the gaps at 2, 6
    // and 7.
    drawPass(program, target, quad,
             {{u.inputTexture, 0, frame.currentInput},
              {u.maskField, 1, fields.mask},
              {u.motionField, 3, fields.motion ? fields.motion : zero},
              {u.preTex, 4, preTexture ? preTexture : zero},
              {u.physField, 5, fields.physics},
              {u.stateTex, 8, stateTexture ? stateTexture : zero}},
             [&] {
                 plugin.SendDefaultUniforms(u.defaults, width, height);
                 u.maxUV.set({frame.maxU, frame.maxV});
                 u.fieldTexel.set({frame.texelX, frame.texelY});
                 u.beatClock.set(fields.beatClock);
                 setUniforms();
             });
}

void EffectMemories::runPre(const ffglqs::Plugin& plugin, const FrameContext& frame,
                            const ffglex::FFGLScreenQuad& quad, const Fields& fields, int rawRenderHeight) {
    if (!pre_) return;
    const Size size = pre_->atFieldSize ? frame.field
                                        : fx::preSize(frame.renderSize, rawRenderHeight, pre_->scale,
                                                      pre_->pixelBudget, pre_->fixedSize);
    // A failed creation leaves preSize_ empty, so the sizes differ again and the next frame
    // retries.
    if (size != preSize_ || !preTarget_.IsReady()) {
        // A fixed size holds per-cell data that must not lose precision.
        const GLenum format = pre_->fixedSize.width > 0 ? GL_RGBA32F : GL_RGBA16F;
        preSize_ = preTarget_.Initialise(size.width, size.height, format) ? size : Size{};
        if (preSize_.width == 0) return;
    }
    // The two zeros bind the zero texture as preTex and stateTex, so the pass does not sample the
    // target it is drawing into.
    draw(plugin, frame, quad, preProgram_, preU_, preTarget_, float(frame.renderSize.width),
         float(frame.renderSize.height), fields, 0, 0,
         [&] { preU_.preTexel.set({1.0f / float(size.width), 1.0f / float(size.height)}); });
}

void EffectMemories::runState(const ffglqs::Plugin& plugin, const FrameContext& frame,
                              const ffglex::FFGLScreenQuad& quad, const Fields& fields,
                              const ffglqs::HostInstant& now) {
    if (!state_) return;
    const Size size = memorySize(frame.viewport[2], frame.viewport[3], state_->scale);
    bool recreated = false;
    // Checking the first target is enough, since a failure on either one releases both.
    if (size != stateSize_ || !stateTargets_.targets[0].IsReady()) {
        stateTargets_.release();
        const bool ok = stateTargets_.targets[0].Initialise(size.width, size.height, GL_RGBA16F) &&
                        stateTargets_.targets[1].Initialise(size.width, size.height, GL_RGBA16F);
        if (!ok) stateTargets_.release();
        stateSize_ = ok ? size : Size{};
        recreated = ok;
    }
    const std::optional<double> elapsed = now.since(lastState_);
    // No earlier pass, a clock that ran back or a long pause restarts the state from transparent
    // with a nominal step.
    if (recreated || !elapsed || *elapsed < 0.0 || *elapsed > 1.0) {
        stateDt_ = 1.0f / 60.0f;
        if (stateSize_.width > 0) {
            stateTargets_.targets[0].ClearToTransparent();
            stateTargets_.targets[1].ClearToTransparent();
        }
    } else {
        // A 0.5 s hitch counts as 1/15 s and a 1 ms frame as 1/240 s.
        stateDt_ = float(std::clamp(*elapsed, 1.0 / 240.0, 1.0 / 15.0));
    }
    // Recorded before the early return, so frames that draw nothing still move the clock on.
    lastState_ = now;
    if (stateSize_.width == 0 || state_->iterations <= 0) return;

    const GLuint pre = preTexture();
    // Each iteration reads the result of the one before, and all of them get the same full time
    // step.
    for (int it = 0; it < state_->iterations; ++it) {
        draw(plugin, frame, quad, stateProgram_, stateU_, stateTargets_.next(), float(frame.viewport[2]),
             float(frame.viewport[3]), fields, pre, stateTargets_.newest().GetTextureName(), [&] {
                 stateU_.stateIter.set(it);
                 stateU_.stateTexel.set({1.0f / float(stateSize_.width), 1.0f / float(stateSize_.height)});
                 stateU_.stateDt.set(stateDt_);
                 // Without a pre result preSize_ is zero and cannot be divided by.
                 if (pre) stateU_.preTexel.set({1.0f / float(preSize_.width), 1.0f / float(preSize_.height)});
             });
        stateTargets_.flip();
    }
}

// The settings stay, so the programs can be compiled again; the emptied sizes and time make the
// next frame start afresh.
void EffectMemories::release() {
    stateProgram_.releaseProgram();
    stateTargets_.release();
    stateSize_ = {};
    preProgram_.releaseProgram();
    preTarget_.Release();
    preSize_ = {};
    lastState_ = {};
}

} // namespace fx
