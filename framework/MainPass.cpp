/*
 * Feeds the effect's main program its framework uniforms and textures for one draw. Create must
 * succeed first, as prepare relies on the uniforms found there and on the transparent texel that
 * stands in for absent fields.
 */
#include "framework/MainPass.h"

#include "gl/GLState.h"

namespace fx {

bool MainPass::create(ffglex::FFGLShader& program) {
    for (Uniform<int>& sampler : samplers_) program.find(sampler);
    program.find(maxUV_, fieldTexel_, resolution_, preTexel_, stateTexel_, beatClock_, fxInertiaPre_, stateDt_,
                 echoAge_, echoCount_);
    const unsigned char zero[4] = {0, 0, 0, 0};
    return zero_.create(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, zero);
}

void MainPass::release() { zero_.release(); }

void MainPass::prepare(const ffglex::FFGLShader& program, const FrameContext& frame, const Inputs& in) const {
    GLState& gl = GLState::get();
    // The program has to be current before the sets below, because uniform values go to the
    // program in use.
    gl.useProgram(program.GetGLID());
    maxUV_.set({frame.maxU, frame.maxV});
    fieldTexel_.set({frame.texelX, frame.texelY});
    if (in.resolution) resolution_.set(*in.resolution);
    beatClock_.set(in.beatClock);
    for (size_t i = 0; i < kMainSamplerCount; ++i) {
        const int unit = kMainSamplers[i].unit;
        // A missing motionField, for example, puts the transparent texel on unit 3, replacing
        // whatever an earlier pass left bound there.
        gl.bindTexture(GLuint(unit), in.textures[i] ? in.textures[i] : zero_.name());
        samplers_[i].set(unit);
    }
    if (in.inertiaPre) fxInertiaPre_.set(*in.inertiaPre);
    if (in.echoAge) {
        echoAge_.set(*in.echoAge);
        echoCount_.set(in.echoCount);
    }
    if (in.preTexel) preTexel_.set(*in.preTexel);
    if (in.stateTexel) {
        stateTexel_.set(*in.stateTexel);
        stateDt_.set(in.stateDt);
    }
}

} // namespace fx
