#include "framework/FXBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "framework/ProgramAssembly.h"
#include "gl/GLState.h"
#include "gl/ShaderSources.h"

namespace {
bool gWarmUp = true;
} // namespace

void FXBase::useWarmUp(bool on) { gWarmUp = on; }

FXBase::FXBase() = default;
FXBase::~FXBase() = default;

float FXBase::ParamValue(const char* name, float fallback) const {
    const ffglqs::Param* param = FindParam(name);
    return param ? param->GetValue() : fallback;
}

// ---------------------------------------------------------------------------------------------
// Set-up

void FXBase::EnableState(float scale, int iterations) { memories_.enableState({scale, iterations}); }

void FXBase::EnablePre(float scale, float pixelBudget, int fixedWidth, int fixedHeight) {
    memories_.enablePre({scale, pixelBudget, {std::max(0, fixedWidth), std::max(0, fixedHeight)}});
}

void FXBase::EnablePreAtFieldSize() {
    fx::EffectMemories::PreSettings settings;
    settings.atFieldSize = true;
    memories_.enablePre(settings);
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
    const bool motionGroup = offersMotionGroup();
    for (const fx::FrameworkParamRow& row : fx::kFrameworkParams) {
        if ((row.offered == fx::OfferedWith::MotionGroup && !motionGroup) ||
            (row.offered == fx::OfferedWith::Studio3D && !offerStudio3D))
            continue;
        const float value = fx::frameworkDefault(row, maskDefaultKind);
        if (row.options)
            AddParam(ffglqs::ParamOption::Create(row.name, std::vector<std::string>(row.options, row.options + row.optionCount),
                                                 int(value)));
        else
            AddParam(ffglqs::ParamRange::Create(row.name, value, {row.min, row.max}));
    }
    if (motionGroup) motionField_ = motionReveal_ = true;

    for (uint32_t i = 0; i < GetNumParams(); ++i)
        SetParamDisplayName(i, fx::replaceAll(GetParam(i)->GetName(), "_", " "));
}

void FXBase::SetupEffect(const std::string& body, bool offerStudio3D, int autoDebrisMaterial, int maskDefaultKind) {
    autoDebrisMaterial_ = std::clamp(autoDebrisMaterial, 0, 9);
    genericInertia_ = !fx::bodyRidesItself(body);
    registerFrameworkParams(offerStudio3D, maskDefaultKind);
    // Found once: a frame reads them through these pointers, not by name. An effect's own
    // parameter of a row's name (its "Motion_Sens") stands in for the row.
    for (size_t i = 0; i < fx::kFrameworkParamCount; ++i) frameworkParams_[i] = FindParam(fx::kFrameworkParams[i].name);
    delayParam_ = FindParam("Delay"); // the echo delay of an effect with a history

    fx::MainProgramFlags flags;
    flags.genericInertia = genericInertia_;
    flags.make3D = offerStudio3D;
    flags.motionReveal = motionReveal_;
    flags.brand = brand_;
    SetFragmentShader(fx::assembleMainFragment(body, flags));
    if (memories_.hasPre()) preText_ = fx::assemblePreFragment(body);
    if (memories_.hasState()) stateText_ = fx::assembleStateFragment(body);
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
    const std::string& effectVertex = GetVertexShader();
    // The first instance in a context made the programs; the ones after it share them, warmed.
    warmUpDue_ = gWarmUp && shader.Built();
    return mask_.compileMask(v) && mask_.compileBlur(v) && (!motionField_ || motion_.compile(v)) &&
           (!memories_.hasState() || memories_.compileState(*this, effectVertex, CompleteFragment(stateText_))) &&
           (!memories_.hasPre() || memories_.compilePre(*this, effectVertex, CompleteFragment(preText_))) &&
           (echoCount_ <= 0 || echo_.compile(v)) && physics_.compilePhysics(v) && stab_.compile(v) &&
           mask_.compileSmoothing(v) && (!genericInertia_ || physics_.compileInertia(v)) && main_.create(shader);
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
    memories_.release();
    main_.release();
    perf_.release();
    fieldSize_ = {};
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
    const std::optional<InputPicture> input = FirstInput(frame);
    if (!input) return false;

    fx::FrameContext& f = frame_;
    f.hostInput = f.currentInput = input->texture;
    f.imageWidth = input->width;
    f.imageHeight = input->height;
    f.textureWidth = input->textureWidth;
    f.textureHeight = input->textureHeight;
    f.maxU = input->maxU;
    f.maxV = input->maxV;
    f.field = fx::fieldResolution(int64_t(viewport_.width), int64_t(viewport_.height));
    f.texelX = 1.0f / float(f.field.width);
    f.texelY = 1.0f / float(f.field.height);
    if (!ensureFieldTargets(f.field)) return false;

    // The host's viewport, as read when the call began.
    const std::array<GLint, 4>& hostViewport = fx::GLState::get().hostViewport();
    std::copy(hostViewport.begin(), hostViewport.end(), f.viewport);
    perf_.frameBegin();
    f.renderScale = fx::renderScale(int(std::lroundf(value(fx::FrameworkParam::RenderScale, 0.0f))), f.viewport[2], f.viewport[3]);
    f.renderSize = fx::renderSize(f.viewport[2], f.viewport[3], f.renderScale);
    rawRenderHeight_ = int(std::lroundf(float(f.viewport[3]) * f.renderScale));
    f.bigOutput = genericInertia_ && int64_t(f.renderSize.width) * f.renderSize.height > 4000000;
    f.previousStep = frameStep_;
    f.edgeSmooth = value(fx::FrameworkParam::EdgeSmooth, 0.8f);
    f.retention = fx::smoothingRetention(f.edgeSmooth, f.previousStep);

    fx::PassTimer& timer = fx::PassTimer::instance();
    timer.begin(fx::kSlotStab);
    runStabStage();
    timer.begin(fx::kSlotFields);
    runFieldsStage();
    if (warmUpDue_) {
        warmUpDue_ = false;
        warmUp(frame.HostFBO);
    }
    beforeMemoryPasses();
    timer.begin(fx::kSlotHist);
    if (echoCount_ > 0) runEchoCapture();
    timer.begin(fx::kSlotPre);
    memories_.runPre(*this, frame_, quad, memoryFields(barClock_.peek(GetBarPhase())), rawRenderHeight_);
    timer.begin(fx::kSlotState);
    memories_.runState(*this, frame_, quad, memoryFields(barClock_.peek(GetBarPhase())), HostNow());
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
    settings.person = value(fx::FrameworkParam::Scope, 1.0f) >= 0.5f;
    settings.edgeSmooth = frame_.edgeSmooth;
    settings.reveal = motionReveal_ && value(fx::FrameworkParam::MotionMode, 0.0f) > 0.5f && value(fx::FrameworkParam::Motion, 1.0f) > 0.001f;
    settings.amin = float(1.0 - frame_.retention);
    settings.revealSensitivity = value(fx::FrameworkParam::MotionSens, 0.6f);
    settings.revealDecay = fx::motionDecay(value(fx::FrameworkParam::MotionDecay, 0.92f), frame_.previousStep);
    stab_.run(frame_, quad, passVertex_, settings, reveal_);
}

void FXBase::runFieldsStage() {
    float maskMode = value(fx::FrameworkParam::MaskSource, 0.0f);
    if (param(fx::FrameworkParam::Scope) && value(fx::FrameworkParam::Scope, 1.0f) < 0.5f) maskMode = 2.0f;
    const float amin = frame_.edgeSmooth > 0.001f ? float(1.0 - frame_.retention) : 1.0f;
    mask_.run(frame_, quad, maskMode, value(fx::FrameworkParam::LumaKey, 0.12f), amin);

    if (motionField_)
        motion_.run(frame_, quad, value(fx::FrameworkParam::MotionSens, 0.5f),
                    fx::motionDecay(value(fx::FrameworkParam::MotionDecay, 0.9f), frame_.previousStep));

    frameStep_ = fx::frameStep(HostNow().since(lastPhysics_));
    lastPhysics_ = HostNow();
    frame_.frameStep = frameStep_;

    const float inertia = value(fx::FrameworkParam::Inertia, 1.0f);
    physics_.run(frame_, quad, mask_.texture(), inertia);
    if (frame_.bigOutput && inertia > 0.0f && physics_.hasInertiaTarget()) physics_.runInertia(frame_, quad);
}

// ---------------------------------------------------------------------------------------------
// Effect memories

fx::EffectMemories::Fields FXBase::memoryFields(float beatClock) const {
    fx::EffectMemories::Fields fields;
    fields.mask = mask_.texture();
    fields.motion = motionField_ ? motion_.texture() : 0;
    fields.physics = physics_.texture();
    fields.zero = main_.zeroTexture();
    fields.beatClock = beatClock;
    return fields;
}

void FXBase::runEchoCapture() {
    const fx::Size size = fx::memorySize(frame_.viewport[2], frame_.viewport[3], echoScale_);
    const ffglqs::Param* delay = delayParam_;
    const double interval = delay ? std::max(0.02, double(delay->GetValue())) : double(echoDelay_);
    echo_.capture(frame_, quad, echoCount_, size, HostNow(), interval);
}

// ---------------------------------------------------------------------------------------------
// Main pass and debris

fx::MainPass::Inputs FXBase::mainInputs(const ffglex::FFGLFBO* target, float beatClock) {
    const bool revealBound = motionReveal_ && reveal_.hasTexture();
    const bool inertiaBound = genericInertia_ && frame_.bigOutput && physics_.hasInertiaTarget();
    const bool echoBound = echoCount_ > 0 && echo_.ready();
    fx::MainPass::Inputs in;
    // One texture per sampler of kMainSamplers, in its order; 0 for a field not built.
    in.textures = {
        frame_.currentInput,
        mask_.texture(),
        0, // brandTex
        motionField_ ? motion_.texture() : 0,
        memories_.preTexture(),
        physics_.texture(),
        revealBound ? reveal_.texture() : 0,
        0, // brandLogo
        memories_.stateTexture(),
        echoBound ? echo_.texture(0) : 0,
        echoBound ? echo_.texture(1) : 0,
        echoBound ? echo_.texture(2) : 0,
        echoBound ? echo_.texture(3) : 0,
        inertiaBound ? physics_.inertiaTexture() : 0,
    };
    if (target) in.resolution = fx::Vec2{float(target->GetWidth()), float(target->GetHeight())};
    in.beatClock = beatClock;
    if (genericInertia_) in.inertiaPre = inertiaBound ? 1.0f : 0.0f;
    if (echoBound) {
        const ffglqs::HostInstant& now = HostNow();
        in.echoAge = fx::Vec4{echo_.age(0, now), echo_.age(1, now), echo_.age(2, now), echo_.age(3, now)};
        in.echoCount = echo_.count();
    }
    if (const fx::Size pre = memories_.preSize(); pre.width > 0)
        in.preTexel = fx::Vec2{1.0f / float(pre.width), 1.0f / float(pre.height)};
    if (const fx::Size state = memories_.stateSize(); state.width > 0) {
        in.stateTexel = fx::Vec2{1.0f / float(state.width), 1.0f / float(state.height)};
        in.stateDt = memories_.stateDt();
    }
    return in;
}

FXBase::MainRoute FXBase::drawMain(GLuint hostFramebuffer) {
    // Where the main pass draws: the debris source target while debris runs, the render-scale
    // target when the effect is drawn smaller, otherwise straight into the host's framebuffer.
    debrisRow_ = fx::debrisMaterialRow(value(fx::FrameworkParam::Material, 0.0f), autoDebrisMaterial_);
    const bool debris = debrisRow_ && value(fx::FrameworkParam::Debris, 0.0f) > 0.001f &&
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
    main_.prepare(shader, frame_, mainInputs(target, barClock_.advance(GetBarPhase())));
    if (brand_) brandUniforms(shader.GetGLID());
    beforeMainDraw();
    quad.Draw();
    afterMainDraw();
    if (brand_) afterBrand();
    return debris ? MainRoute::Debris : target ? MainRoute::Scaled : MainRoute::Direct;
}

fx::DebrisSystem::Inputs FXBase::debrisInputs() const {
    fx::DebrisSystem::Inputs inputs;
    inputs.physics = physics_.texture();
    inputs.mask = mask_.texture();
    inputs.motion = motionField_ ? motion_.texture() : 0;
    inputs.dt = frameStep_;
    inputs.amount = value(fx::FrameworkParam::Debris, 0.0f);
    inputs.inertia = value(fx::FrameworkParam::Inertia, 1.0f);
    inputs.collide = value(fx::FrameworkParam::Collide, 1.0f);
    inputs.ground = value(fx::FrameworkParam::Ground, 1.0f);
    return inputs;
}

void FXBase::runDebris(GLuint hostFramebuffer) {
    const fx::DebrisMaterial& material = fx::kDebrisMaterials[*debrisRow_];
    const fx::DebrisSystem::Inputs inputs = debrisInputs();
    debris_.simulate(quad, material, inputs);
    debris_.draw(quad, material, frameStep_, frame_, hostFramebuffer);
}

// ---------------------------------------------------------------------------------------------
// Warm-up

// Drivers finish a program for the state of its draw (the formats of its target and textures,
// their filtering and sizes) when it first draws that way, which on a software driver takes a
// large part of a second for the main program. What a VJ can switch on mid-show is therefore
// drawn once here, one pixel each, into targets this frame or a later one draws whole before
// anything reads them: the host's picture unstabilised ("Edge Smooth" 0 or "Scope" Full Frame)
// through the mask, motion and main programs; the debris programs into their own targets (made
// here, as their first frame would); the main program into an 8-bit target like the render-scale
// and debris ones, and the blit from one. Nothing the frame reads is changed: the pixels this
// writes into the host's framebuffer and the mask and motion targets are drawn again later in
// this frame or the next before they are read, and the debris pieces and clock are left alone.
// A failure keeps its usual rule (debris or the blit off and remembered) and never fails the
// frame.
void FXBase::warmUp(GLuint hostFramebuffer) {
    mask_.warmUp(frame_, quad, frame_.hostInput);
    if (motionField_) motion_.warmUp(frame_, quad, frame_.hostInput);

    const float beat = barClock_.peek(GetBarPhase());
    fx::MainPass::Inputs in = mainInputs(nullptr, beat);
    const GLuint inputs[2] = {frame_.currentInput, frame_.hostInput};
    auto drawMainPixel = [&](GLuint input) {
        in.textures[0] = input;
        main_.prepare(shader, frame_, in);
        quad.Draw();
    };
    for (GLuint input : inputs) {
        fx::bindHostPixel(hostFramebuffer, frame_.viewport);
        drawMainPixel(input);
    }
    if (!debris_.prepare(debrisSources_, frame_.renderSize.width, frame_.renderSize.height)) return;
    debris_.warmUp(quad, debrisInputs(), frame_, hostFramebuffer);
    const ffglex::FFGLFBO& eightBit = debris_.sourceTarget();
    for (GLuint input : inputs) {
        fx::bindTarget(eightBit.GetGLID(), 1, 1);
        drawMainPixel(input);
    }
    composite_.warmUp(passVertex_, frame_, quad, eightBit.GetTextureName(), hostFramebuffer);
}
