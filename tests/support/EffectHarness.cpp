#include "EffectHarness.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace qor::test {

ProbeEffect::ProbeEffect(const std::string& body, const Options& options) {
    if (options.ownMotionParams) {
        AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        AddParam(ffglqs::ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
        SetMotionField(options.motionField);
    }
    SetupEffect(body, options.studio3D, 0, options.maskDefaultKind);
}

std::string probeBody(const std::string& expression) {
    return "void main() {\n    vec2 uv = fxUV0 / maxUV;\n    fragColor = vec4(clamp(" + expression +
           ", 0.0, 1.0), 1.0);\n}\n";
}

EffectHarness::EffectHarness(std::unique_ptr<FXBase> effect, int width, int height)
    : effect_(std::move(effect)), width_(width), height_(height) {
    output_.create(width, height, GL_RGBA32F);
    // Hosts hand every new instance the defaults before the GL initialisation.
    for (uint32_t i = 0; i < effect_->GetNumParams(); ++i)
        effect_->SetFloatParameter(i, effect_->GetParam(i)->GetDefault());
    initialised_ = effect_->InitGL(FFGLViewportStruct{0, 0, uint32_t(width), uint32_t(height)});
}

EffectHarness::~EffectHarness() {
    if (initialised_) effect_->DeInitGL();
    output_.release();
}

void EffectHarness::setParam(const char* name, float value) {
    ffglqs::Param* param = effect_->FindParam(name);
    ASSERT_NE(param, nullptr) << name;
    param->SetValue(value);
}

void EffectHarness::resize(int width, int height) {
    output_.release();
    width_ = width;
    height_ = height;
    output_.create(width, height, GL_RGBA32F);
    effect_->Resize(FFGLViewportStruct{0, 0, uint32_t(width), uint32_t(height)});
}

bool EffectHarness::frame(GLuint input, int textureWidth, int textureHeight, double seconds, int imageWidth,
                          int imageHeight) {
    FFGLTextureStruct texture{uint32_t(imageWidth ? imageWidth : textureWidth),
                              uint32_t(imageHeight ? imageHeight : textureHeight), uint32_t(textureWidth),
                              uint32_t(textureHeight), input};
    FFGLTextureStruct* list[] = {&texture};
    ProcessOpenGLStruct record{1, list, output_.framebuffer};
    effect_->SetTime(seconds);
    // The host's framebuffer and viewport, as a host has them bound when it calls.
    glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
    glViewport(0, 0, width_, height_);
    const bool ok = effect_->ProcessOpenGL(record);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok;
}

std::vector<std::array<float, 4>> EffectHarness::read() const { return output_.readFloats(); }

std::array<float, 4> EffectHarness::pixel(int x, int y) const { return output_.readFloats(x, y, 1, 1)[0]; }

GLuint makeInput(int width, int height, const std::function<std::array<float, 4>(int x, int y)>& pixel) {
    return makeTexture(width, height, [&](int x, int y) {
        std::array<float, 4> c = pixel(x, y);
        Rgba8 out;
        for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(std::lround(std::clamp(c[size_t(i)], 0.0f, 1.0f) * 255.0f));
        return out;
    });
}

} // namespace qor::test
