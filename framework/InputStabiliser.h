// The stab stage: smooths the input's keyed alpha over time before anything else looks at the
// picture, and keeps the previous input frame the reveal history compares against. When it runs,
// its output replaces the host's texture as the current input of every later pass.
#pragma once

#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "framework/FrameContext.h"
#include "framework/RenderPass.h"
#include "framework/RevealField.h"

namespace fx {

// The size the stage works at: the whole input texture, reduced to the render size when the
// render scale is below 0.999.
Size stabSize(const FrameContext& frame);

class InputStabiliser {
public:
    struct Settings {
        bool person = true;       // "Scope" is "Person"
        float edgeSmooth = 0.8f;  // "Edge_Smooth"
        bool reveal = false;      // motion reveal active this frame
        float amin = 0.28f;       // 1 − smoothing retention
        float revealSensitivity = 0.6f;
        float revealDecay = 0.92f;
    };

    bool compile(const std::string& vertex);

    // Runs the stage (when it is wanted) and points frame.currentInput at its output.
    void run(FrameContext& frame, const ffglex::FFGLScreenQuad& quad, const std::string& vertex,
             const Settings& settings, RevealField& reveal);

    void release();

private:
    ffglex::FFGLShader program_;
    struct {
        Uniform<int> inputTexture{"inputTexture"}, prevTex{"prevTex"};
        Uniform<float> amin{"amin"}, warm{"warm"};
    } u_;
    TargetPair pair_;
    Size storedSize_;
    int warmup_ = 2;
    bool active_ = false;
    bool revealWasActive_ = false;
};

} // namespace fx
