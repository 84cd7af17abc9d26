/*
 * Takes one effect through a host's sequence of calls: parameter defaults, InitGL, then for each
 * frame the clock, the output binding and ProcessOpenGL, and finally DeInitGL. The harness owns
 * both the effect and the float texture it draws into, so the GL context has to stay current until
 * the harness is destroyed.
 */
#include "support/EffectHarness.h"

#include <gtest/gtest.h>

#include "support/HostFrame.h"

namespace qor::test {

ProbeEffect::ProbeEffect(const std::string& body, const Options& options) {
    if (options.ownMotionParams) {
        AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        AddParam(ffglqs::ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
        // options.motionField is read only on this branch; with ownMotionParams false it has no
        // effect.
        SetMotionField(options.motionField);
    }
    SetupEffect(body, options.studio3D, 0, options.maskDefaultKind);
}

std::string probeBody(const std::string& expression) {
    // The clamp applies even with a float output: an expression that yields 1.5 reads back as 1.0.
    return "void main() {\n    vec2 uv = fxUV0 / maxUV;\n    fragColor = vec4(clamp(" + expression +
           ", 0.0, 1.0), 1.0);\n}\n";
}

EffectHarness::EffectHarness(std::unique_ptr<FXBase> effect, int width, int height)
    : effect_(std::move(effect)), output_(width, height, GL_RGBA32F) {
    // Hosts hand every new instance the defaults before the GL initialisation.
    for (uint32_t i = 0; i < effect_->GetNumParams(); ++i)
        effect_->SetFloatParameter(i, effect_->GetParam(i)->GetDefault());
    initialised_ = effect_->InitGL(FFGLViewportStruct{0, 0, uint32_t(width), uint32_t(height)});
}

EffectHarness::~EffectHarness() {
    if (initialised_) effect_->DeInitGL();
}

void EffectHarness::setParam(const char* name, float value) {
    ffglqs::Param* param = effect_->FindParam(name);
    // ASSERT_NE returns from this function alone, so an unknown name records a fatal failure while
    // the calling test carries on.
    ASSERT_NE(param, nullptr) << name;
    param->SetValue(value);
}

void EffectHarness::resize(int width, int height) {
    // The move assignment deletes the old texture and framebuffer, so names fetched earlier
    // through framebuffer() are stale after a resize.
    output_ = PassTexture(width, height, GL_RGBA32F);
    effect_->Resize(FFGLViewportStruct{0, 0, uint32_t(width), uint32_t(height)});
}

bool EffectHarness::frame(GLuint input, int textureWidth, int textureHeight, double seconds, int imageWidth,
                          int imageHeight) {
    FrameRecord record(output_, input, textureWidth, textureHeight, imageWidth, imageHeight);
    effect_->SetTime(seconds);
    bindAsHost(output_);
    const bool ok = effect_->ProcessOpenGL(record.frame);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok;
}

Vec4 EffectHarness::pixel(int x, int y) const {
    return readFramebuffer(output_.framebuffer(), x, y, 1, 1).at(0, 0);
}

} // namespace qor::test
