#include "EffectHarness.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "ffgl/FFGLScopedBindings.h"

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
    makeOutput();
    // Hosts hand every new instance the defaults before the GL initialisation.
    for (uint32_t i = 0; i < effect_->GetNumParams(); ++i)
        effect_->SetFloatParameter(i, effect_->GetParam(i)->GetDefault());
    initialised_ = effect_->InitGL(FFGLViewportStruct{0, 0, uint32_t(width), uint32_t(height)});
}

EffectHarness::~EffectHarness() {
    if (initialised_) effect_->DeInitGL();
    releaseOutput();
}

void EffectHarness::setParam(const char* name, float value) {
    ffglqs::Param* param = effect_->FindParam(name);
    ASSERT_NE(param, nullptr) << name;
    param->SetValue(value);
}

void EffectHarness::resize(int width, int height) {
    releaseOutput();
    width_ = width;
    height_ = height;
    makeOutput();
    effect_->Resize(FFGLViewportStruct{0, 0, uint32_t(width), uint32_t(height)});
}

bool EffectHarness::frame(GLuint input, int textureWidth, int textureHeight, double seconds, int imageWidth,
                          int imageHeight) {
    FFGLTextureStruct texture{uint32_t(imageWidth ? imageWidth : textureWidth),
                              uint32_t(imageHeight ? imageHeight : textureHeight), uint32_t(textureWidth),
                              uint32_t(textureHeight), input};
    FFGLTextureStruct* list[] = {&texture};
    ProcessOpenGLStruct record{1, list, framebuffer_};
    effect_->SetTime(seconds);
    ffglex::ScopedFBOBinding bind(framebuffer_);
    ffglex::ScopedViewport viewport(0, 0, width_, height_);
    return effect_->ProcessOpenGL(record);
}

std::vector<std::array<float, 4>> EffectHarness::read() const {
    std::vector<std::array<float, 4>> pixels(size_t(width_) * size_t(height_));
    ffglex::ScopedFBOBinding bind(framebuffer_);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, pixels.data());
    return pixels;
}

std::array<float, 4> EffectHarness::pixel(int x, int y) const {
    std::array<float, 4> value{};
    ffglex::ScopedFBOBinding bind(framebuffer_);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, value.data());
    return value;
}

void EffectHarness::makeOutput() {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width_, height_, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer_);
    ffglex::ScopedFBOBinding bind(framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
}

void EffectHarness::releaseOutput() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
    framebuffer_ = texture_ = 0;
}

GLuint makeInput(int width, int height, const std::function<std::array<float, 4>(int x, int y)>& pixel) {
    return makeTexture(width, height, [&](int x, int y) {
        std::array<float, 4> c = pixel(x, y);
        Rgba8 out;
        for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(std::lround(std::clamp(c[size_t(i)], 0.0f, 1.0f) * 255.0f));
        return out;
    });
}

} // namespace qor::test
