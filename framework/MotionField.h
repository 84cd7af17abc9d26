// The motion field: a fading, slightly diffusing history of luma change at field resolution
// (r history, g this frame's raw motion, b luma for the next comparison).
#pragma once

#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "framework/FrameContext.h"
#include "framework/RenderPass.h"

namespace fx {

// History retention per frame: pow(clamp(decay, 0, 0.999), 60 × frame step), so trails last as
// long at any frame rate.
float motionDecay(float decayParameter, float frameStep);

class MotionField {
public:
    bool compile(const std::string& vertex);
    // (Re)creates both targets cleared to transparent black; the next two frames see no motion.
    bool createTargets(Size size);

    void run(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, float sensitivity, float decay);

    // Draws the motion program's first pixel with `input` as its picture (into the target the
    // next run draws whole), as MaskField::warmUp.
    void warmUp(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, GLuint input);

    bool targetsReady() const { return pair_.ready(); }
    GLuint texture() const { return pair_.targets[pair_.index].GetTextureName(); }
    void release();

private:
    ffglex::FFGLShader program_;
    struct {
        Uniform<int> inputTexture{"inputTexture"}, prevTex{"prevTex"};
        Uniform<Vec2> maxUV{"maxUV"}, fieldTexel{"fieldTexel"};
        Uniform<float> sens{"sens"}, decay{"decay"}, warm{"warm"};
    } u_;
    TargetPair pair_;
    int warmup_ = 2;
};

} // namespace fx
