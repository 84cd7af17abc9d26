#include "effects/key/KeyEffect.h"

#include <algorithm>
#include <cmath>

#include "framework/RenderPass.h"
#include "gl/ShaderSources.h"

namespace {

// The key colours of "Key Colour": a lit green screen and a lit blue screen, saturated enough
// that a grey (whose chroma is 0) is farther from them than the default Similarity and
// Smoothness reach; "Custom" takes the three colour parameters.
constexpr fx::Vec4 kGreenScreen{0.05f, 0.8f, 0.15f, 1.0f};
constexpr fx::Vec4 kBlueScreen{0.05f, 0.15f, 0.85f, 1.0f};

} // namespace

KeyEffect::KeyEffect() {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;

    AddParam(ParamOption::Create("Mode", {"Person", "Chroma"}, 0));
    AddParam(ParamRange::Create("Threshold", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Softness", 0.25f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Smoothing", 0.3f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Show", {"Picture", "Matte"}, 0));
    AddParam(ParamOption::Create("Model", {"Auto", "General", "Landscape"}, 0));
    AddParam(ParamOption::Create("Key_Colour", {"Green", "Blue", "Custom"}, 0));
    AddParam(ParamRange::Create("Key_Red", kGreenScreen[0], {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Key_Green", kGreenScreen[1], {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Key_Blue", kGreenScreen[2], {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Similarity", 0.25f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Smoothness", 0.08f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Spill", 1.0f, {0.0f, 1.0f}));
    SetParamDisplayName(KeyColour, "Key Colour");
    SetParamDisplayName(KeyRed, "Key Red");
    SetParamDisplayName(KeyGreen, "Key Green");
    SetParamDisplayName(KeyBlue, "Key Blue");

    SetFragmentShader(std::string(fx::shaderSource("key_composite")));
}

float KeyEffect::value(Param p) const {
    const ffglqs::Param* param = GetParam(p);
    return param ? param->GetValue() : 0.0f;
}

int KeyEffect::option(Param p) const { return int(std::lround(value(p))); }

bool KeyEffect::Init() {
    shader.find(composite_.inputTexture, composite_.maxUV, composite_.keyMode, composite_.keyColour);
    return true;
}

void KeyEffect::Clean() {}

bool KeyEffect::Render(const ProcessOpenGLStruct& frame) {
    if (frame.numInputTextures < 1 || !frame.inputTextures || !frame.inputTextures[0]) return false;
    const FFGLTextureStruct& input = *frame.inputTextures[0];
    if (input.Handle == 0 || input.Width == 0 || input.Height == 0 || input.HardwareWidth == 0 ||
        input.HardwareHeight == 0)
        return false;
    const float maxU = std::min(1.0f, float(input.Width) / float(input.HardwareWidth));
    const float maxV = std::min(1.0f, float(input.Height) / float(input.HardwareHeight));

    const KeyMode mode = option(Mode) == 1 ? KeyMode::Chroma : KeyMode::Person;
    fx::Vec4 key = kGreenScreen;
    if (option(KeyColour) == 1) key = kBlueScreen;
    if (option(KeyColour) == 2) key = {value(KeyRed), value(KeyGreen), value(KeyBlue), 1.0f};

    fx::bindHostTarget(frame.HostFBO, fx::GLState::get().hostViewport().data());
    fx::drawBound(shader, quad, {{composite_.inputTexture, 0, input.Handle}}, [&] {
        composite_.maxUV.set({maxU, maxV});
        composite_.keyMode.set(int(mode));
        composite_.keyColour.set(key);
    });
    return true;
}
