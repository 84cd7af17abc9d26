// FXBase: the framework base of every effect. One object is one effect instance in the host (the
// prototype that answers parameter queries, or a GL instance that draws). The effect's
// constructor registers its parameters and ends by calling SetupEffect; the framework then
// drives the GL life cycle through the boundary layer's hooks.
//
// No GL call is made by construction or destruction; GL objects live between the GL-initialise
// hook (Init) and the GL de-initialise hook (Clean), both called with the host's context current.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLShader.h"
#include "framework/DebrisSystem.h"
#include "framework/EchoHistory.h"
#include "framework/PassTimer.h"
#include "framework/PerfLog.h"
#include "framework/FrameContext.h"
#include "framework/FrameValues.h"
#include "gl/GLTexture.h"
#include "framework/InputStabiliser.h"
#include "framework/MainSamplers.h"
#include "framework/MaskField.h"
#include "framework/MotionField.h"
#include "framework/OutputComposite.h"
#include "framework/PhysicsField.h"
#include "framework/RevealField.h"

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    // --- what the set-up decided, for the pipeline and for tests -------------------------------
    int GetAutoDebrisMaterial() const { return autoDebrisMaterial_; }
    bool GetMotionField() const { return motionField_; }
    bool GetMotionReveal() const { return motionReveal_; }
    bool GetGenericInertia() const { return genericInertia_; }
    bool GetBrand() const { return brand_; }
    const std::string& GetPreText() const { return preText_; }
    const std::string& GetStateText() const { return stateText_; }

    // The value of the parameter named `name`, or `fallback` when the effect has none.
    float ParamValue(const char* name, float fallback) const;

    // The bar clock the main pass sends as beatClock.
    const fx::BarClock& GetBarClock() const { return barClock_; }

protected:
    // --- hooks the boundary layer calls -------------------------------------------------------
    bool Init() override;
    bool Render(const ProcessOpenGLStruct& frame) override;
    void Clean() override;

    // --- hooks for effects, empty here -----------------------------------------------------
    virtual void beforeMainDraw() {}
    virtual void afterMainDraw() {}
    virtual void beforeMemoryPasses() {}
    // Sets the brand kit's uniforms of the main program (in use): through handles found in
    // `shader`, like every uniform, so that the values the program holds stay known.
    virtual void brandUniforms(GLuint /*mainProgram*/) {}
    virtual void afterBrand() {}

    // --- effect set-up, called from the effect's constructor ---------------------------------
    // Registers the framework's parameters after the effect's own, gives every parameter its
    // display name and assembles the fragment texts of the effect's programs from `body`.
    void SetupEffect(const std::string& body, bool offerStudio3D, int autoDebrisMaterial, int maskDefaultKind);

    // Effect memories; call before SetupEffect. Scales are fractions of the output size.
    void EnableState(float scale = 1.0f, int iterations = 1);
    void EnablePre(float scale = 0.5f, float pixelBudget = 1036800.0f, int fixedWidth = 0, int fixedHeight = 0);
    void EnableHistory(int echoCount, float scale = 0.5f, float defaultDelay = 0.1f);

    void SetMotionField(bool on) { motionField_ = on; }

    // (Re)creates every field target when the field resolution changed or a target is missing;
    // false when a target cannot be made (the frame then fails and the next one tries again).
    bool ensureFieldTargets(fx::Size size);

    // The frame values this call works with, for effects that look at them in their hooks.
    const fx::FrameContext& GetFrameContext() const { return frame_; }

    // The debris programs' texts (the embedded ones, set by the GL-initialise hook).
    fx::DebrisSystem::Sources debrisSources_;
    const fx::DebrisSystem& GetDebris() const { return debris_; }

private:
    // Whether the framework adds its motion group: see the rule in FXBase.cpp.
    bool offersMotionGroup() const;
    void registerFrameworkParams(bool offerStudio3D, int maskDefaultKind);
    // The parameters a frame of the framework reads, found when the effect is set up (null when
    // the effect has none of that name).
    struct FrameworkParams {
        const ffglqs::Param *renderScale, *edgeSmooth, *scope, *motionMode, *motion, *motionSens, *motionDecay,
            *maskSource, *lumaKey, *inertia, *material, *debris, *collide, *ground;
    };
    FrameworkParams frameworkParams_{};
    static float valueOf(const ffglqs::Param* param, float fallback) { return param ? param->GetValue() : fallback; }
    enum class MainRoute { Direct, Scaled, Debris };

    void runStabStage();
    void runFieldsStage();
    void runEchoCapture();
    void runPrePass();
    void runStatePasses();
    MainRoute drawMain(GLuint hostFramebuffer);
    void runDebris(GLuint hostFramebuffer);
    void bindMainTextures();

    // The uniforms the framework sets in the main program besides the defaults.
    struct MainUniforms {
        MainUniforms() : MainUniforms(std::make_index_sequence<fx::kMainSamplerCount>()) {}
        void find(ffglex::FFGLShader& program);

        std::array<fx::Uniform<int>, fx::kMainSamplerCount> samplers; // in the order of kMainSamplers
        fx::Uniform<fx::Vec2> maxUV{"maxUV"}, fieldTexel{"fieldTexel"}, resolution{"resolution"};
        fx::Uniform<fx::Vec2> preTexel{"preTexel"}, stateTexel{"stateTexel"};
        fx::Uniform<float> beatClock{"beatClock"}, fxInertiaPre{"fxInertiaPre"}, stateDt{"stateDt"};
        fx::Uniform<fx::Vec4> echoAge{"echoAge"};
        fx::Uniform<int> echoCount{"echoCount"};

    private:
        template <size_t... I>
        explicit MainUniforms(std::index_sequence<I...>) : samplers{fx::Uniform<int>(fx::kMainSamplers[I].name)...} {}
    };
    // The uniforms of an effect memory program (pre or state) besides the defaults.
    struct MemoryUniforms {
        void find(ffglex::FFGLShader& program);

        fx::Uniform<int> inputTexture{"inputTexture"}, maskField{"maskField"}, motionField{"motionField"},
            preTex{"preTex"}, physField{"physField"}, stateTex{"stateTex"}, stateIter{"stateIter"};
        fx::Uniform<fx::Vec2> maxUV{"maxUV"}, fieldTexel{"fieldTexel"}, preTexel{"preTexel"}, stateTexel{"stateTexel"};
        fx::Uniform<float> beatClock{"beatClock"}, stateDt{"stateDt"};
        DefaultUniforms defaults;
    };
    // Draws an effect memory program (pre or state) into `target` with the frame's default and
    // parameter uniforms, `resolution` as given, and the framework fields it may read.
    template <class SetUniforms>
    void drawMemoryPass(ffglex::FFGLShader& program, const MemoryUniforms& uniforms, const ffglex::FFGLFBO& target,
                        float width, float height, GLuint preTexture, GLuint stateTexture, SetUniforms&& setUniforms);

    // Set-up.
    int autoDebrisMaterial_ = 0;
    bool brand_ = false;
    bool motionField_ = false;
    bool motionReveal_ = false;
    bool genericInertia_ = false;

    // Effect memories.
    bool state_ = false;
    bool pre_ = false;
    int echoCount_ = 0;
    float echoScale_ = 0.5f;
    float echoDelay_ = 0.1f;
    float preScale_ = 0.5f;
    float preBudget_ = 1036800.0f;
    fx::Size preFixedSize_;
    float stateScale_ = 1.0f;
    int stateIterations_ = 1;
    std::string preText_;
    std::string stateText_;

    // Timing.
    float frameStep_ = 1.0f / 60.0f;
    float stateDt_ = 1.0f / 60.0f;
    ffglqs::HostInstant lastState_;   // the host's moment at the last state pass; none yet
    ffglqs::HostInstant lastPhysics_; // the host's moment at the last physics pass; none yet

    fx::BarClock barClock_;

    // Pipeline.
    fx::FrameContext frame_;
    fx::Size fieldSize_;             // the field resolution the field targets were made for
    std::string passVertex_;         // the full-screen vertex program of the helper passes
    fx::MaskField mask_;
    fx::MotionField motion_;
    fx::PhysicsField physics_;
    fx::RevealField reveal_;
    fx::InputStabiliser stab_;
    fx::OutputComposite composite_;
    fx::DebrisSystem debris_;
    std::optional<int> debrisRow_;
    fx::EchoHistory echo_;
    MainUniforms mainU_;
    ffglex::FFGLShader preProgram_;
    MemoryUniforms preU_;
    ffglex::FFGLFBO preTarget_;
    fx::Size preSize_;
    ffglex::FFGLShader stateProgram_;
    MemoryUniforms stateU_;
    fx::TargetPair stateTargets_;
    fx::Size stateSize_;
    int rawRenderHeight_ = 0;
    fx::GLFrameClock perfClock_;
    fx::PerfLog perf_{fx::PerfSwitch::instance(), fx::PerfSystem::real(), perfClock_};
    // A transparent black texel bound to every framework sampler whose field is not built, so
    // the effect reads zero there rather than an incomplete texture's opaque black.
    fx::GLTexture zeroTexture_;
};
