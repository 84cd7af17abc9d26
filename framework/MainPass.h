// The main pass's part of the frame: the framework's uniforms of the effect's main program (the
// program itself belongs to the boundary's plugin, which compiles it first and sends the frame
// prologue) and the textures it binds: every framework field on its unit of kMainSamplers, or a
// transparent texel where the field is not built, so that an effect reading a field it did not
// ask for sees zero rather than the input picture.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "ffgl/FFGLShader.h"
#include "framework/FrameContext.h"
#include "framework/MainSamplers.h"
#include "gl/GLTexture.h"
#include "gl/Uniform.h"

namespace fx {

class MainPass {
public:
    MainPass() : MainPass(std::make_index_sequence<kMainSamplerCount>()) {}

    // Finds the uniforms in the compiled main program and makes the transparent texel.
    bool create(ffglex::FFGLShader& program);
    void release();

    // The transparent texel, for other passes' unbuilt fields too.
    GLuint zeroTexture() const { return zero_.name(); }

    // What one draw reads besides the prologue's uniforms; 0 textures are fields not built, and
    // the optional values are sent only when there.
    struct Inputs {
        // In the order of kMainSamplers, brand textures included (0 here).
        std::array<GLuint, kMainSamplerCount> textures{};
        std::optional<Vec2> resolution; // the target's size, when not the host's
        float beatClock = 0.0f;
        std::optional<float> inertiaPre; // effects with the generic inertia: whether it was built
        std::optional<Vec4> echoAge;
        int echoCount = 0;
        std::optional<Vec2> preTexel, stateTexel;
        float stateDt = 0.0f;
    };
    // Uses the program, sets the uniforms and binds the textures for a draw into the target
    // bound.
    void prepare(const ffglex::FFGLShader& program, const FrameContext& frame, const Inputs& inputs) const;

private:
    template <size_t... I>
    explicit MainPass(std::index_sequence<I...>) : samplers_{Uniform<int>(kMainSamplers[I].name)...} {}

    std::array<Uniform<int>, kMainSamplerCount> samplers_; // in the order of kMainSamplers
    Uniform<Vec2> maxUV_{"maxUV"}, fieldTexel_{"fieldTexel"}, resolution_{"resolution"};
    Uniform<Vec2> preTexel_{"preTexel"}, stateTexel_{"stateTexel"};
    Uniform<float> beatClock_{"beatClock"}, fxInertiaPre_{"fxInertiaPre"}, stateDt_{"stateDt"};
    Uniform<Vec4> echoAge_{"echoAge"};
    Uniform<int> echoCount_{"echoCount"};
    GLTexture zero_;
};

} // namespace fx
