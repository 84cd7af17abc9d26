#include "framework/FXBase.h"

#include <algorithm>
#include <cstdio>

#include "ffgl/FFGLScopedBindings.h"
#include "framework/ProgramAssembly.h"

namespace {

// Fixed texture units of the framework samplers in every effect program.
struct SamplerUnit {
    const char* name;
    GLuint unit;
};
constexpr SamplerUnit kFieldSamplers[] = {
    {"maskField", 1},  {"brandTex", 2},   {"motionField", 3}, {"preTex", 4},    {"physField", 5},
    {"revealField", 6}, {"brandLogo", 7}, {"stateTex", 8},    {"echoTex0", 9},  {"echoTex1", 10},
    {"echoTex2", 11},  {"echoTex3", 12},  {"inertiaField", 15},
};
constexpr GLuint kInputUnit = 0;

} // namespace

FXBase::FXBase() = default;
FXBase::~FXBase() = default;

float FXBase::ParamValue(const char* name, float fallback) const {
    const ffglqs::Param* param = FindParam(name);
    return param ? param->GetValue() : fallback;
}

// ---------------------------------------------------------------------------------------------
// Set-up

void FXBase::EnableState(float scale, int iterations) {
    state_ = true;
    stateScale_ = scale;
    stateIterations_ = std::max(1, iterations);
}

void FXBase::EnablePre(float scale, float pixelBudget, int fixedWidth, int fixedHeight) {
    pre_ = true;
    preScale_ = scale;
    preBudget_ = pixelBudget;
    preFixedSize_ = {std::max(0, fixedWidth), std::max(0, fixedHeight)};
}

void FXBase::EnableHistory(int echoCount, float scale, float defaultDelay) {
    echoCount_ = std::clamp(echoCount, 0, 4);
    echoScale_ = scale;
    echoDelay_ = defaultDelay;
}

void FXBase::registerFrameworkParams(bool offerStudio3D, int maskDefaultKind) {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;

    if (!FindParam("Motion_Sens")) {
        AddParam(ParamOption::Create("Motion_Mode", {"No Motion", "Motion"}, 0));
        AddParam(ParamRange::Create("Motion", 1.0f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
        motionField_ = true;
        motionReveal_ = true;
    }
    if (offerStudio3D) AddParam(ParamRange::Create("Studio_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Debris", 0.35f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Collide", 1.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Ground", 1.0f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Material",
                                 {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                                  "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"},
                                 0));
    AddParam(ParamRange::Create("Edge_Smooth", 0.8f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f}));
    AddParam(ParamOption::Create("Scope", {"Full Frame", "Person"}, maskDefaultKind == 2 ? 0 : 1));
    AddParam(ParamOption::Create("Mask_Source", {"Alpha (QorAlpha)", "Luma Key"}, maskDefaultKind == 1 ? 1 : 0));
    AddParam(ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));

    for (uint32_t i = 0; i < GetNumParams(); ++i)
        SetParamDisplayName(i, fx::replaceAll(GetParam(i)->GetName(), "_", " "));
}

void FXBase::SetupEffect(const std::string& body, bool offerStudio3D, int autoDebrisMaterial, int maskDefaultKind) {
    autoDebrisMaterial_ = std::clamp(autoDebrisMaterial, 0, 9);
    genericInertia_ = !fx::bodyRidesItself(body);
    registerFrameworkParams(offerStudio3D, maskDefaultKind);

    fx::MainProgramFlags flags;
    flags.genericInertia = genericInertia_;
    flags.make3D = offerStudio3D;
    flags.motionReveal = motionReveal_;
    flags.brand = brand_;
    SetFragmentShader(fx::assembleMainFragment(body, flags));
    if (pre_) preText_ = fx::assemblePreFragment(body);
    if (state_) stateText_ = fx::assembleStateFragment(body);
}

// ---------------------------------------------------------------------------------------------
// GL life cycle

bool FXBase::Init() {
    if (state_ && !stateProgram_.compileProgram(GetVertexShader(), CompleteFragment(stateText_))) return false;
    if (pre_ && !preProgram_.compileProgram(GetVertexShader(), CompleteFragment(preText_))) return false;
    const unsigned char zero[4] = {0, 0, 0, 0};
    return zeroTexture_.create(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, zero);
}

void FXBase::Clean() {
    // Runs after a failed Init too, so every release must cope with objects never made.
    stateProgram_.releaseProgram();
    preProgram_.releaseProgram();
    zeroTexture_.release();
    lastEchoTime_ = -1.0;
    lastStateTime_ = -1.0;
    lastPhysicsTime_ = -1.0;
}

bool FXBase::Render(const ProcessOpenGLStruct& frame) {
    if (frame.numInputTextures < 1 || !frame.inputTextures || !frame.inputTextures[0]) return false;
    const FFGLTextureStruct& input = *frame.inputTextures[0];
    if (input.Handle == 0 || input.Width == 0 || input.Height == 0 || input.HardwareWidth == 0 ||
        input.HardwareHeight == 0)
        return false;
    return drawMain(input, frame.HostFBO);
}

bool FXBase::drawMain(const FFGLTextureStruct& input, GLuint hostFramebuffer) {
    GLint hostViewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, hostViewport);
    const fx::Size field = fx::fieldResolution(int(viewport_.width), int(viewport_.height));

    ffglex::ScopedFBOBinding target(hostFramebuffer);
    ffglex::ScopedShaderBinding program(shader.GetGLID());
    shader.Set("maxUV", std::min(1.0f, float(input.Width) / float(input.HardwareWidth)),
               std::min(1.0f, float(input.Height) / float(input.HardwareHeight)));
    shader.Set("fieldTexel", 1.0f / float(field.width), 1.0f / float(field.height));
    shader.Set("beatClock", barClock_.advance(GetBarPhase()));
    shader.Set("fxInertiaPre", 0.0f);
    shader.Set("inputTexture", int(kInputUnit));

    glActiveTexture(GL_TEXTURE0 + kInputUnit);
    glBindTexture(GL_TEXTURE_2D, input.Handle);
    for (const SamplerUnit& sampler : kFieldSamplers) {
        shader.Set(sampler.name, int(sampler.unit));
        glActiveTexture(GL_TEXTURE0 + sampler.unit);
        glBindTexture(GL_TEXTURE_2D, zeroTexture_.name());
    }

    beforeMainDraw();
    quad.Draw();
    afterMainDraw();

    for (const SamplerUnit& sampler : kFieldSamplers) {
        glActiveTexture(GL_TEXTURE0 + sampler.unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0 + kInputUnit);
    glBindTexture(GL_TEXTURE_2D, 0);
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    return true;
}
