#include "framework/FXBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "framework/ProgramAssembly.h"
#include "gl/GLState.h"
#include "gl/ShaderSources.h"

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
    stateIterations_ = iterations;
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

bool FXBase::offersMotionGroup() const {
    // The framework offers its motion parameters (Motion Mode, Motion, Motion Sens, Motion Decay)
    // and the motion reveal only to an effect that brings no motion sensitivity of its own: an
    // effect that registers "Motion_Sens" drives its motion field itself.
    return FindParam("Motion_Sens") == nullptr;
}

void FXBase::registerFrameworkParams(bool offerStudio3D, int maskDefaultKind) {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;

    if (offersMotionGroup()) {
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
    // Found once: a frame reads them through these pointers, not by name.
    frameworkParams_ = {FindParam("Render_Scale"), FindParam("Edge_Smooth"), FindParam("Scope"),
                        FindParam("Motion_Mode"),  FindParam("Motion"),      FindParam("Motion_Sens"),
                        FindParam("Motion_Decay"), FindParam("Mask_Source"), FindParam("Luma_Key"),
                        FindParam("Inertia"),      FindParam("Material"),    FindParam("Debris"),
                        FindParam("Collide"),      FindParam("Ground")};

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
    // The programs of features a VJ may turn on mid-show start first, in the background where the
    // driver compiles in parallel, and are waited for only when first needed.
    // Only the embedded texts: programs an effect or a test substituted are built when needed.
    fx::DebrisSystem::startPrograms(fx::DebrisSystem::Sources::embedded());
    fx::OutputComposite::startBlit(v);
    // The order in which a broken program shows first; every one of them is needed.
    auto compileMemory = [&](ffglex::FFGLShader& program, MemoryUniforms& uniforms, const std::string& text) {
        if (!program.compileProgram(GetVertexShader(), CompleteFragment(text))) return false;
        uniforms.find(program);
        uniforms.defaults.find(program, *this);
        return true;
    };
    bool ok = mask_.compileMask(v) && mask_.compileBlur(v) && (!motionField_ || motion_.compile(v)) &&
              (!state_ || compileMemory(stateProgram_, stateU_, stateText_)) &&
              (!pre_ || compileMemory(preProgram_, preU_, preText_)) && (echoCount_ <= 0 || echo_.compile(v)) &&
              physics_.compilePhysics(v) && stab_.compile(v) && mask_.compileSmoothing(v) &&
              (!genericInertia_ || physics_.compileInertia(v));
    if (!ok) return false;
    mainU_.find(shader);
    const unsigned char zero[4] = {0, 0, 0, 0};
    return zeroTexture_.create(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, zero);
}

void FXBase::Clean() {
    // Runs after a failed Init too, so every release copes with objects never made.
    ffglex::FFGLShader::DropStartedPrograms();
    mask_.release();
    motion_.release();
    physics_.release();
    reveal_.release();
    stab_.release();
    composite_.release();
    debris_.release();
    echo_.release();
    stateProgram_.releaseProgram();
    stateTargets_.release();
    stateSize_ = {};
    preProgram_.releaseProgram();
    preTarget_.Release();
    preSize_ = {};
    zeroTexture_.release();
    perf_.release();
    fieldSize_ = {};
    lastState_ = {};
    lastPhysics_ = {};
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
    lastPhysics_ = {};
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
    f.field = fx::fieldResolution(int64_t(viewport_.width), int64_t(viewport_.height));
    f.texelX = 1.0f / float(f.field.width);
    f.texelY = 1.0f / float(f.field.height);
    if (!ensureFieldTargets(f.field)) return false;

    // The host's viewport, as read when the call began.
    const std::array<GLint, 4>& hostViewport = fx::GLState::get().hostViewport();
    std::copy(hostViewport.begin(), hostViewport.end(), f.viewport);
    perf_.frameBegin();
    f.renderScale = fx::renderScale(int(std::lroundf(valueOf(frameworkParams_.renderScale, 0.0f))), f.viewport[2], f.viewport[3]);
    f.renderSize = fx::renderSize(f.viewport[2], f.viewport[3], f.renderScale);
    rawRenderHeight_ = int(std::lroundf(float(f.viewport[3]) * f.renderScale));
    f.bigOutput = genericInertia_ && int64_t(f.renderSize.width) * f.renderSize.height > 4000000;
    f.previousStep = frameStep_;
    f.edgeSmooth = valueOf(frameworkParams_.edgeSmooth, 0.8f);
    f.retention = fx::smoothingRetention(f.edgeSmooth, f.previousStep);

    fx::PassTimer& timer = fx::PassTimer::instance();
    timer.begin(fx::kSlotStab);
    runStabStage();
    timer.begin(fx::kSlotFields);
    runFieldsStage();
    beforeMemoryPasses();
    timer.begin(fx::kSlotHist);
    if (echoCount_ > 0) runEchoCapture();
    timer.begin(fx::kSlotPre);
    if (pre_) runPrePass();
    timer.begin(fx::kSlotState);
    if (state_) runStatePasses();
    timer.begin(fx::kSlotMain);
    const MainRoute route = drawMain(frame.HostFBO);
    timer.begin(fx::kSlotBlit);
    if (route == MainRoute::Scaled) composite_.blit(frame_, quad, frame.HostFBO);
    timer.begin(fx::kSlotDebris);
    if (route == MainRoute::Debris) runDebris(frame.HostFBO);
    timer.report();
    perf_.frameEnd(f.viewport[2], f.viewport[3], f.renderScale);
    return true;
}

void FXBase::runStabStage() {
    fx::InputStabiliser::Settings settings;
    settings.person = valueOf(frameworkParams_.scope, 1.0f) >= 0.5f;
    settings.edgeSmooth = frame_.edgeSmooth;
    settings.reveal = motionReveal_ && valueOf(frameworkParams_.motionMode, 0.0f) > 0.5f && valueOf(frameworkParams_.motion, 1.0f) > 0.001f;
    settings.amin = float(1.0 - frame_.retention);
    settings.revealSensitivity = valueOf(frameworkParams_.motionSens, 0.6f);
    settings.revealDecay = fx::motionDecay(valueOf(frameworkParams_.motionDecay, 0.92f), frame_.previousStep);
    stab_.run(frame_, quad, passVertex_, settings, reveal_);
}

void FXBase::runFieldsStage() {
    float maskMode = valueOf(frameworkParams_.maskSource, 0.0f);
    if (frameworkParams_.scope && valueOf(frameworkParams_.scope, 1.0f) < 0.5f) maskMode = 2.0f;
    const float amin = frame_.edgeSmooth > 0.001f ? float(1.0 - frame_.retention) : 1.0f;
    mask_.run(frame_, quad, maskMode, valueOf(frameworkParams_.lumaKey, 0.12f), amin);

    if (motionField_)
        motion_.run(frame_, quad, valueOf(frameworkParams_.motionSens, 0.5f),
                    fx::motionDecay(valueOf(frameworkParams_.motionDecay, 0.9f), frame_.previousStep));

    frameStep_ = fx::frameStep(HostNow().since(lastPhysics_));
    lastPhysics_ = HostNow();
    frame_.frameStep = frameStep_;

    const float inertia = valueOf(frameworkParams_.inertia, 1.0f);
    physics_.run(frame_, quad, mask_.texture(), inertia);
    if (frame_.bigOutput && inertia > 0.0f && physics_.hasInertiaTarget()) physics_.runInertia(frame_, quad);
}

// ---------------------------------------------------------------------------------------------
// Effect memories

void FXBase::MemoryUniforms::find(ffglex::FFGLShader& program) {
    program.find(inputTexture, maskField, motionField, preTex, physField, stateTex, stateIter, maxUV, fieldTexel,
                 preTexel, stateTexel, beatClock, stateDt);
}

template <class SetUniforms>
void FXBase::drawMemoryPass(ffglex::FFGLShader& program, const MemoryUniforms& u, const ffglex::FFGLFBO& target,
                            float width, float height, GLuint preTexture, GLuint stateTexture,
                            SetUniforms&& setUniforms) {
    const GLuint zero = zeroTexture_.name();
    fx::drawPass(program, target, quad,
                 {{u.inputTexture, 0, frame_.currentInput},
                  {u.maskField, 1, mask_.texture()},
                  {u.motionField, 3, motionField_ ? motion_.texture() : zero},
                  {u.preTex, 4, preTexture ? preTexture : zero},
                  {u.physField, 5, physics_.texture()},
                  {u.stateTex, 8, stateTexture ? stateTexture : zero}},
                 [&] {
                     SendDefaultUniforms(u.defaults, width, height);
                     u.maxUV.set({frame_.maxU, frame_.maxV});
                     u.fieldTexel.set({frame_.texelX, frame_.texelY});
                     u.beatClock.set(barClock_.peek(GetBarPhase()));
                     setUniforms();
                 });
}

void FXBase::runEchoCapture() {
    const fx::Size size = fx::memorySize(frame_.viewport[2], frame_.viewport[3], echoScale_);
    const ffglqs::Param* delay = FindParam("Delay");
    const double interval = delay ? std::max(0.02, double(delay->GetValue())) : double(echoDelay_);
    echo_.capture(frame_, quad, echoCount_, size, HostNow(), interval);
}

void FXBase::runPrePass() {
    const fx::Size size = fx::preSize(frame_.renderSize, rawRenderHeight_, preScale_, preBudget_, preFixedSize_);
    if (size != preSize_ || !preTarget_.IsReady()) {
        // A fixed size holds per-cell data that must not lose precision.
        const GLenum format = preFixedSize_.width > 0 ? GL_RGBA32F : GL_RGBA16F;
        preSize_ = preTarget_.Initialise(size.width, size.height, format) ? size : fx::Size{};
        if (preSize_.width == 0) return;
    }
    drawMemoryPass(preProgram_, preU_, preTarget_, float(frame_.renderSize.width), float(frame_.renderSize.height),
                   0, 0, [&] { preU_.preTexel.set({1.0f / float(size.width), 1.0f / float(size.height)}); });
}

void FXBase::runStatePasses() {
    const fx::Size size = fx::memorySize(frame_.viewport[2], frame_.viewport[3], stateScale_);
    bool recreated = false;
    if (size != stateSize_ || !stateTargets_.targets[0].IsReady()) {
        stateTargets_.release();
        const bool ok = stateTargets_.targets[0].Initialise(size.width, size.height, GL_RGBA16F) &&
                        stateTargets_.targets[1].Initialise(size.width, size.height, GL_RGBA16F);
        if (!ok) stateTargets_.release();
        stateSize_ = ok ? size : fx::Size{};
        recreated = ok;
    }
    const std::optional<double> elapsed = HostNow().since(lastState_);
    if (recreated || !elapsed || *elapsed < 0.0 || *elapsed > 1.0) {
        stateDt_ = 1.0f / 60.0f;
        if (stateSize_.width > 0) {
            stateTargets_.targets[0].ClearToTransparent();
            stateTargets_.targets[1].ClearToTransparent();
        }
    } else {
        stateDt_ = float(std::clamp(*elapsed, 1.0 / 240.0, 1.0 / 15.0));
    }
    lastState_ = HostNow();
    if (stateSize_.width == 0 || stateIterations_ <= 0) return;

    const GLuint pre = pre_ && preSize_.width > 0 ? preTarget_.GetTextureName() : 0;
    for (int it = 0; it < stateIterations_; ++it) {
        drawMemoryPass(stateProgram_, stateU_, stateTargets_.next(), float(frame_.viewport[2]),
                       float(frame_.viewport[3]), pre, stateTargets_.newest().GetTextureName(), [&] {
                           stateU_.stateIter.set(it);
                           stateU_.stateTexel.set({1.0f / float(stateSize_.width), 1.0f / float(stateSize_.height)});
                           stateU_.stateDt.set(stateDt_);
                           if (pre) stateU_.preTexel.set({1.0f / float(preSize_.width), 1.0f / float(preSize_.height)});
                       });
        stateTargets_.flip();
    }
}

// ---------------------------------------------------------------------------------------------
// Main pass and debris

void FXBase::MainUniforms::find(ffglex::FFGLShader& program) {
    for (fx::Uniform<int>& sampler : samplers) program.find(sampler);
    program.find(maxUV, fieldTexel, resolution, preTexel, stateTexel, beatClock, fxInertiaPre, stateDt, echoAge,
                 echoCount);
}

void FXBase::bindMainTextures() {
    // Every framework sampler gets its field or, when the field is not built, a transparent
    // texel: an effect that reads a field it did not ask for sees zero, not the input picture.
    const bool revealBound = motionReveal_ && reveal_.hasTexture();
    const bool inertiaBound = genericInertia_ && frame_.bigOutput && physics_.hasInertiaTarget();
    const bool echoBound = echoCount_ > 0 && echo_.ready();
    const bool preBound = pre_ && preSize_.width > 0;
    const bool stateBound = state_ && stateSize_.width > 0;
    const GLuint zero = zeroTexture_.name();
    // One texture per sampler of the table, in its order.
    const GLuint textures[] = {
        frame_.currentInput,
        mask_.texture(),
        zero, // brandTex
        motionField_ ? motion_.texture() : zero,
        preBound ? preTarget_.GetTextureName() : zero,
        physics_.texture(),
        revealBound ? reveal_.texture() : zero,
        zero, // brandLogo
        stateBound ? stateTargets_.newest().GetTextureName() : zero,
        echoBound ? echo_.texture(0) : zero,
        echoBound ? echo_.texture(1) : zero,
        echoBound ? echo_.texture(2) : zero,
        echoBound ? echo_.texture(3) : zero,
        inertiaBound ? physics_.inertiaTexture() : zero,
    };
    static_assert(sizeof textures / sizeof textures[0] == fx::kMainSamplerCount, "one texture per sampler");
    fx::GLState& gl = fx::GLState::get();
    for (size_t i = 0; i < fx::kMainSamplerCount; ++i) {
        const int unit = fx::kMainSamplers[i].unit;
        gl.bindTexture(GLuint(unit), textures[i]);
        mainU_.samplers[i].set(unit);
    }
    if (genericInertia_) mainU_.fxInertiaPre.set(inertiaBound ? 1.0f : 0.0f);
    if (echoBound) {
        const ffglqs::HostInstant& now = HostNow();
        mainU_.echoAge.set({echo_.age(0, now), echo_.age(1, now), echo_.age(2, now), echo_.age(3, now)});
        mainU_.echoCount.set(echo_.count());
    }
    if (preBound) mainU_.preTexel.set({1.0f / float(preSize_.width), 1.0f / float(preSize_.height)});
    if (stateBound) {
        mainU_.stateTexel.set({1.0f / float(stateSize_.width), 1.0f / float(stateSize_.height)});
        mainU_.stateDt.set(stateDt_);
    }
}

FXBase::MainRoute FXBase::drawMain(GLuint hostFramebuffer) {
    // Where the main pass draws: the debris source target while debris runs, the render-scale
    // target when the effect is drawn smaller, otherwise straight into the host's framebuffer.
    debrisRow_ = fx::debrisMaterialRow(valueOf(frameworkParams_.material, 0.0f), autoDebrisMaterial_);
    const bool debris = debrisRow_ && valueOf(frameworkParams_.debris, 0.0f) > 0.001f &&
                        debris_.prepare(debrisSources_, frame_.renderSize.width, frame_.renderSize.height);
    const ffglex::FFGLFBO* target =
        debris ? &debris_.sourceTarget()
               : frame_.renderScale < 0.999f ? composite_.acquireScaledTarget(passVertex_, frame_.renderSize)
                                             : nullptr;
    if (target) {
        target->ClearToTransparent();
        fx::bindTarget(target->GetGLID(), target->GetWidth(), target->GetHeight());
    } else {
        fx::bindHostTarget(hostFramebuffer, frame_.viewport);
    }
    fx::GLState::get().useProgram(shader.GetGLID());
    mainU_.maxUV.set({frame_.maxU, frame_.maxV});
    mainU_.fieldTexel.set({frame_.texelX, frame_.texelY});
    if (target) mainU_.resolution.set({float(target->GetWidth()), float(target->GetHeight())});
    mainU_.beatClock.set(barClock_.advance(GetBarPhase()));
    bindMainTextures();
    if (brand_) brandUniforms(shader.GetGLID());
    beforeMainDraw();
    quad.Draw();
    afterMainDraw();
    if (brand_) afterBrand();
    return debris ? MainRoute::Debris : target ? MainRoute::Scaled : MainRoute::Direct;
}

void FXBase::runDebris(GLuint hostFramebuffer) {
    const fx::DebrisMaterial& material = fx::kDebrisMaterials[*debrisRow_];
    fx::DebrisSystem::Inputs inputs;
    inputs.physics = physics_.texture();
    inputs.mask = mask_.texture();
    inputs.motion = motionField_ ? motion_.texture() : 0;
    inputs.dt = frameStep_;
    inputs.amount = valueOf(frameworkParams_.debris, 0.0f);
    inputs.inertia = valueOf(frameworkParams_.inertia, 1.0f);
    inputs.collide = valueOf(frameworkParams_.collide, 1.0f);
    inputs.ground = valueOf(frameworkParams_.ground, 1.0f);
    debris_.simulate(quad, material, inputs);
    debris_.draw(quad, material, frameStep_, frame_, hostFramebuffer);
}
