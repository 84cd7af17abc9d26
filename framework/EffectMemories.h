// An effect's memories, when it asks for them: the pre pass (a smaller picture made from the
// body's pre text before the main pass, which reads it) and the state passes (a texture the
// effect carries from frame to frame, iterated by its state text). Each is an effect program with
// the frame prologue's uniforms and the framework fields; both are made by the GL-initialise hook
// and their targets when a frame first needs them.
#pragma once

#include <optional>
#include <string>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLHostTime.h"
#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "framework/FrameContext.h"
#include "framework/RenderPass.h"

namespace fx {

class EffectMemories {
public:
    // What the effect asked for at set-up. Scales are fractions of the output size.
    struct PreSettings {
        float scale = 0.5f;
        float pixelBudget = 1036800.0f;
        Size fixedSize; // a fixed size in texels (holding per-cell data), or none
        bool atFieldSize = false; // the fields' size instead of the render size's rule
    };
    struct StateSettings {
        float scale = 1.0f;
        int iterations = 1;
    };
    void enablePre(const PreSettings& settings) { pre_ = settings; }
    void enableState(const StateSettings& settings) { state_ = settings; }
    bool hasPre() const { return pre_.has_value(); }
    bool hasState() const { return state_.has_value(); }

    // The programs, from the effect's vertex text and its completed fragment texts, with the
    // prologue's uniforms of `plugin`.
    bool compilePre(const ffglqs::Plugin& plugin, const std::string& vertex, const std::string& fragment);
    bool compileState(const ffglqs::Plugin& plugin, const std::string& vertex, const std::string& fragment);

    // The framework's fields a memory program may read this frame; `zero` stands in for one not
    // built.
    struct Fields {
        GLuint mask = 0, motion = 0, physics = 0, zero = 0;
        float beatClock = 0.0f;
    };
    // The pre pass at the render size (`rawRenderHeight`: the output height times the render
    // scale, before rounding to a target), or at the fields' size when asked.
    void runPre(const ffglqs::Plugin& plugin, const FrameContext& frame, const ffglex::FFGLScreenQuad& quad,
                const Fields& fields, int rawRenderHeight);
    // The state passes: the state's time step follows the host's clock (`now`), starting afresh
    // after a pause of over a second or a new target.
    void runState(const ffglqs::Plugin& plugin, const FrameContext& frame, const ffglex::FFGLScreenQuad& quad,
                  const Fields& fields, const ffglqs::HostInstant& now);

    // The newest results, 0 when there are none yet.
    GLuint preTexture() const { return preSize_.width > 0 ? preTarget_.GetTextureName() : 0; }
    GLuint stateTexture() const { return stateSize_.width > 0 ? stateTargets_.targets[stateTargets_.index].GetTextureName() : 0; }
    Size preSize() const { return preSize_; }
    Size stateSize() const { return stateSize_; }
    float stateDt() const { return stateDt_; }

    void release();

private:
    struct Uniforms {
        void find(ffglex::FFGLShader& program, const ffglqs::Plugin& plugin);

        Uniform<int> inputTexture{"inputTexture"}, maskField{"maskField"}, motionField{"motionField"},
            preTex{"preTex"}, physField{"physField"}, stateTex{"stateTex"}, stateIter{"stateIter"};
        Uniform<Vec2> maxUV{"maxUV"}, fieldTexel{"fieldTexel"}, preTexel{"preTexel"}, stateTexel{"stateTexel"};
        Uniform<float> beatClock{"beatClock"}, stateDt{"stateDt"};
        ffglqs::Plugin::DefaultUniforms defaults;
    };
    template <class SetUniforms>
    void draw(const ffglqs::Plugin& plugin, const FrameContext& frame, const ffglex::FFGLScreenQuad& quad,
              ffglex::FFGLShader& program, const Uniforms& u, const ffglex::FFGLFBO& target, float width,
              float height, const Fields& fields, GLuint preTexture, GLuint stateTexture, SetUniforms&& setUniforms);

    std::optional<PreSettings> pre_;
    std::optional<StateSettings> state_;

    ffglex::FFGLShader preProgram_;
    Uniforms preU_;
    ffglex::FFGLFBO preTarget_;
    Size preSize_;

    ffglex::FFGLShader stateProgram_;
    Uniforms stateU_;
    TargetPair stateTargets_;
    Size stateSize_;
    float stateDt_ = 1.0f / 60.0f;
    ffglqs::HostInstant lastState_; // the host's moment at the last state pass; none yet
};

} // namespace fx
