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

#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLShader.h"
#include "framework/DebrisSystem.h"
#include "framework/EchoHistory.h"
#include "framework/EffectMemories.h"
#include "framework/PassTimer.h"
#include "framework/PerfLog.h"
#include "framework/FrameContext.h"
#include "framework/FrameworkParams.h"
#include "framework/FrameValues.h"
#include "framework/InputStabiliser.h"
#include "framework/MainPass.h"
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

    // Whether instances warm their programs up in their first frame (on by default); tests turn
    // it off to compare. Process-wide.
    static void useWarmUp(bool on);

    // The bar clock the main pass sends as beatClock.
    const fx::BarClock& GetBarClock() const { return barClock_; }

    // The debris pieces and their targets.
    const fx::DebrisSystem& GetDebris() const { return debris_; }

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
    // The pre pass at the fields' resolution instead, texel for texel over the mask and motion
    // fields (for a pass that gathers from them at their own detail).
    void EnablePreAtFieldSize();
    void EnableHistory(int echoCount, float scale = 0.5f, float defaultDelay = 0.1f);

    void SetMotionField(bool on) { motionField_ = on; }

    // (Re)creates every field target when the field resolution changed or a target is missing;
    // false when a target cannot be made (the frame then fails and the next one tries again).
    bool ensureFieldTargets(fx::Size size);

    // The frame values this call works with, for effects that look at them in their hooks.
    const fx::FrameContext& GetFrameContext() const { return frame_; }

    // The debris programs' texts (the embedded ones, set by the GL-initialise hook).
    fx::DebrisSystem::Sources debrisSources_;

private:
    // Whether the framework adds its motion group: see the rule in FXBase.cpp.
    bool offersMotionGroup() const;
    void registerFrameworkParams(bool offerStudio3D, int maskDefaultKind);
    // The framework's parameters, by their rows of kFrameworkParams; null where the effect has
    // no parameter of that name.
    std::array<const ffglqs::Param*, fx::kFrameworkParamCount> frameworkParams_{};
    const ffglqs::Param* param(fx::FrameworkParam id) const { return frameworkParams_[size_t(id)]; }
    // The parameter's value, or `fallback` when the effect has none of that name.
    float value(fx::FrameworkParam id, float fallback) const {
        const ffglqs::Param* p = param(id);
        return p ? p->GetValue() : fallback;
    }
    enum class MainRoute { Direct, Scaled, Debris };

    void runStabStage();
    void runFieldsStage();
    void runEchoCapture();
    MainRoute drawMain(GLuint hostFramebuffer);
    void runDebris(GLuint hostFramebuffer);
    // The memories' view of the fields this frame.
    fx::EffectMemories::Fields memoryFields(float beatClock) const;
    // What the main pass reads this frame, the target's size when it draws into one.
    fx::MainPass::Inputs mainInputs(const ffglex::FFGLFBO* target, float beatClock);
    fx::DebrisSystem::Inputs debrisInputs() const;
    // The first frame of the first instance in a context, after the fields: draws one pixel of
    // every program a knob can bring in, with the textures and targets it will have then (see
    // FXBase.cpp), so that turning it on costs no more than its frames.
    void warmUp(GLuint hostFramebuffer);

    // Set-up.
    int autoDebrisMaterial_ = 0;
    bool brand_ = false;
    bool motionField_ = false;
    bool motionReveal_ = false;
    bool genericInertia_ = false;

    // The echo history.
    int echoCount_ = 0;
    float echoScale_ = 0.5f;
    float echoDelay_ = 0.1f;
    const ffglqs::Param* delayParam_ = nullptr;

    // The memories' fragment texts, assembled at set-up.
    std::string preText_;
    std::string stateText_;

    // Timing.
    float frameStep_ = 1.0f / 60.0f;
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
    fx::EffectMemories memories_;
    fx::MainPass main_;
    int rawRenderHeight_ = 0;
    bool warmUpDue_ = false; // set by Init when this instance built the main program
    fx::GLFrameClock perfClock_;
    fx::PerfLog perf_{fx::PerfSwitch::instance(), fx::PerfSystem::real(), perfClock_};
};
