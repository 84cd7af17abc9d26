#include "framework/FXBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "ffgl/FFGLScopedBindings.h"
#include "framework/ProgramAssembly.h"
#include "framework/ShaderSources.h"

namespace {
using PassTextures = fx::PassTexture;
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
    passVertex_ = std::string(fx::shaderSource("fullscreen_vs"));
    if (debrisSources_.vertex.empty()) debrisSources_ = fx::DebrisSystem::Sources::embedded();
    const std::string& v = passVertex_;
    // The order in which a broken program shows first; every one of them is needed.
    bool ok = mask_.compileMask(v) && mask_.compileBlur(v) && (!motionField_ || motion_.compile(v)) &&
              (!state_ || stateProgram_.compileProgram(GetVertexShader(), CompleteFragment(stateText_))) &&
              (!pre_ || preProgram_.compileProgram(GetVertexShader(), CompleteFragment(preText_))) &&
              physics_.compilePhysics(v) && stab_.compile(v) && mask_.compileSmoothing(v) &&
              (!genericInertia_ || physics_.compileInertia(v));
    if (!ok) return false;
    const unsigned char zero[4] = {0, 0, 0, 0};
    return zeroTexture_.create(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, zero);
}

void FXBase::Clean() {
    // Runs after a failed Init too, so every release copes with objects never made.
    mask_.release();
    motion_.release();
    physics_.release();
    reveal_.release();
    stab_.release();
    composite_.release();
    debris_.release();
    stateProgram_.releaseProgram();
    preProgram_.releaseProgram();
    zeroTexture_.release();
    fieldSize_ = {};
    lastEchoTime_ = -1.0;
    lastStateTime_ = -1.0;
    lastPhysicsTime_ = -1.0;
}

bool FXBase::ensureFieldTargets(fx::Size size) {
    // Motion and physics targets that failed before are tried again with the whole set.
    if (size == fieldSize_ && mask_.targetsReady() && (!motionField_ || motion_.targetsReady()) &&
        physics_.targetsReady())
        return true;
    if (!mask_.createTargets(size)) return false;
    fieldSize_ = size;
    if (motionField_ && !motion_.createTargets(size)) return false;
    if (!physics_.createTargets(size, genericInertia_)) return false;
    lastPhysicsTime_ = -1.0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The frame

bool FXBase::Render(const ProcessOpenGLStruct& frame) {
    if (frame.numInputTextures < 1 || !frame.inputTextures || !frame.inputTextures[0]) return false;
    const FFGLTextureStruct& input = *frame.inputTextures[0];
    if (input.Handle == 0 || input.Width == 0 || input.Height == 0 || input.HardwareWidth == 0 ||
        input.HardwareHeight == 0)
        return false;

    fx::FrameContext& f = frame_;
    f.hostInput = f.currentInput = input.Handle;
    f.imageWidth = int(input.Width);
    f.imageHeight = int(input.Height);
    f.textureWidth = int(input.HardwareWidth);
    f.textureHeight = int(input.HardwareHeight);
    f.maxU = std::min(1.0f, float(input.Width) / float(input.HardwareWidth));
    f.maxV = std::min(1.0f, float(input.Height) / float(input.HardwareHeight));
    f.field = fx::fieldResolution(int(viewport_.width), int(viewport_.height));
    f.texelX = 1.0f / float(f.field.width);
    f.texelY = 1.0f / float(f.field.height);
    if (!ensureFieldTargets(f.field)) return false;

    glGetIntegerv(GL_VIEWPORT, f.viewport);
    f.renderScale = fx::renderScale(int(std::lroundf(ParamValue("Render_Scale", 0.0f))), f.viewport[2], f.viewport[3]);
    f.renderSize = fx::renderSize(f.viewport[2], f.viewport[3], f.renderScale);
    f.bigOutput = genericInertia_ && int64_t(f.renderSize.width) * f.renderSize.height > 4000000;
    f.previousStep = frameStep_;

    runStabStage();
    runFieldsStage();
    beforeMemoryPasses();
    drawMain(frame.HostFBO);
    // Hosts expect texture unit 0 active when the plugin returns.
    glActiveTexture(GL_TEXTURE0);
    return true;
}

void FXBase::runStabStage() {
    const float edgeSmooth = ParamValue("Edge_Smooth", 0.8f);
    const double retention = fx::smoothingRetention(edgeSmooth, frame_.previousStep);

    fx::InputStabiliser::Settings settings;
    settings.person = ParamValue("Scope", 1.0f) >= 0.5f;
    settings.edgeSmooth = edgeSmooth;
    settings.reveal = motionReveal_ && ParamValue("Motion_Mode", 0.0f) > 0.5f && ParamValue("Motion", 1.0f) > 0.001f;
    settings.amin = float(1.0 - retention);
    settings.revealSensitivity = ParamValue("Motion_Sens", 0.6f);
    settings.revealDecay = fx::motionDecay(ParamValue("Motion_Decay", 0.92f), frame_.previousStep);
    stab_.run(frame_, quad, passVertex_, settings, reveal_);
}

void FXBase::runFieldsStage() {
    const float edgeSmooth = ParamValue("Edge_Smooth", 0.8f);
    const double retention = fx::smoothingRetention(edgeSmooth, frame_.previousStep);
    float maskMode = ParamValue("Mask_Source", 0.0f);
    if (FindParam("Scope") && ParamValue("Scope", 1.0f) < 0.5f) maskMode = 2.0f;
    const float amin = edgeSmooth > 0.001f ? float(1.0 - retention) : 1.0f;
    mask_.run(frame_, quad, maskMode, ParamValue("Luma_Key", 0.12f), amin);

    if (motionField_)
        motion_.run(frame_, quad, ParamValue("Motion_Sens", 0.5f),
                    fx::motionDecay(ParamValue("Motion_Decay", 0.9f), frame_.previousStep));

    const double now = GetHostTime();
    frameStep_ = fx::frameStep(lastPhysicsTime_, now);
    lastPhysicsTime_ = now;
    frame_.frameStep = frameStep_;

    const float inertia = ParamValue("Inertia", 1.0f);
    physics_.run(frame_, quad, mask_.texture(), inertia);
    if (frame_.bigOutput && inertia > 0.0f && physics_.hasInertiaTarget()) physics_.runInertia(frame_, quad);
}

void FXBase::bindMainTextures(bool bind) {
    // Every framework sampler gets its field or, when the field is not built, a transparent
    // texel: an effect that reads a field it did not ask for sees zero, not the input picture.
    const bool revealBound = motionReveal_ && reveal_.hasTexture();
    const bool inertiaBound = genericInertia_ && frame_.bigOutput && physics_.hasInertiaTarget();
    const GLuint zero = zeroTexture_.name();
    const PassTextures textures[] = {
        {"inputTexture", 0, frame_.currentInput},
        {"maskField", 1, mask_.texture()},
        {"brandTex", 2, zero},
        {"motionField", 3, motionField_ ? motion_.texture() : zero},
        {"preTex", 4, zero},
        {"physField", 5, physics_.texture()},
        {"revealField", 6, revealBound ? reveal_.texture() : zero},
        {"brandLogo", 7, zero},
        {"stateTex", 8, zero},
        {"echoTex0", 9, zero},
        {"echoTex1", 10, zero},
        {"echoTex2", 11, zero},
        {"echoTex3", 12, zero},
        {"inertiaField", 15, inertiaBound ? physics_.inertiaTexture() : zero},
    };
    for (const PassTextures& t : textures) {
        glActiveTexture(GL_TEXTURE0 + t.unit);
        glBindTexture(GL_TEXTURE_2D, bind ? t.texture : 0);
        if (bind) shader.Set(t.sampler, int(t.unit));
    }
    glActiveTexture(GL_TEXTURE0);
    if (bind && genericInertia_) shader.Set("fxInertiaPre", inertiaBound ? 1.0f : 0.0f);
}

void FXBase::drawMain(GLuint hostFramebuffer) {
    // Where the main pass draws: the debris source target while debris runs, the render-scale
    // target when the effect is drawn smaller, otherwise straight into the host's framebuffer.
    const std::optional<int> row = fx::debrisMaterialRow(ParamValue("Material", 0.0f), autoDebrisMaterial_);
    const bool debris = row && ParamValue("Debris", 0.0f) > 0.001f &&
                        debris_.prepare(debrisSources_, frame_.renderSize.width, frame_.renderSize.height);
    const ffglex::FFGLFBO* target =
        debris ? &debris_.sourceTarget()
               : frame_.renderScale < 0.999f ? composite_.acquireScaledTarget(passVertex_, frame_.renderSize)
                                             : nullptr;
    {
        ffglex::ScopedFBOBinding bind(target ? target->GetGLID() : hostFramebuffer);
        ffglex::ScopedViewport viewport(frame_.viewport[0], frame_.viewport[1], frame_.viewport[2], frame_.viewport[3]);
        ffglex::ScopedShaderBinding program(shader.GetGLID());
        if (target) {
            target->ClearToTransparent();
            glViewport(0, 0, target->GetWidth(), target->GetHeight());
        }
        shader.Set("maxUV", frame_.maxU, frame_.maxV);
        shader.Set("fieldTexel", frame_.texelX, frame_.texelY);
        if (target) shader.Set("resolution", float(target->GetWidth()), float(target->GetHeight()));
        shader.Set("beatClock", barClock_.advance(GetBarPhase()));
        bindMainTextures(true);
        if (brand_) brandUniforms(shader.GetGLID());
        beforeMainDraw();
        quad.Draw();
        afterMainDraw();
        if (brand_) afterBrand();
        bindMainTextures(false);
    }
    if (debris) {
        const fx::DebrisMaterial& material = fx::kDebrisMaterials[*row];
        fx::DebrisSystem::Inputs inputs;
        inputs.physics = physics_.texture();
        inputs.mask = mask_.texture();
        inputs.motion = motionField_ ? motion_.texture() : 0;
        inputs.dt = frameStep_;
        inputs.amount = ParamValue("Debris", 0.0f);
        inputs.inertia = ParamValue("Inertia", 1.0f);
        inputs.collide = ParamValue("Collide", 1.0f);
        inputs.ground = ParamValue("Ground", 1.0f);
        debris_.simulate(quad, material, inputs);
        debris_.draw(quad, material, frameStep_, frame_, hostFramebuffer);
    } else if (target) {
        composite_.blit(frame_, quad, hostFramebuffer);
    }
}
