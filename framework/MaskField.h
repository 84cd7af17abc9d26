// The person mask field: coverage, a soft and a wide blur of it, and the picture's luma, at field
// resolution, smoothed over time. Rebuilt every frame from the current input in four passes.
#pragma once

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "framework/FrameContext.h"
#include "framework/RenderPass.h"

namespace fx {

class MaskField {
public:
    // Programs, compiled by the GL-initialise hook (context current).
    bool compileMask(const std::string& vertex);
    bool compileBlur(const std::string& vertex);
    bool compileSmoothing(const std::string& vertex);

    // (Re)creates the mask, blur and smoothed targets at `size`; the next two frames start the
    // smoothing afresh.
    bool createTargets(Size size);
    bool targetsReady() const { return mask_.IsReady() && blur_.IsReady(); }

    // `maskMode`: 0 alpha, 1 luma key, 2 full frame. `amin`: the smoothing rate of small changes.
    void run(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, float maskMode, float lumaKey,
             float amin);

    // Draws the mask program's first pixel with `input` as its picture (into the mask target,
    // which the next run draws whole), so that a later frame reading that kind of texture does
    // not wait for the driver.
    void warmUp(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, GLuint input);

    // The newest smoothed field (maskField).
    GLuint texture() const { return smoothed_.targets[smoothed_.index].GetTextureName(); }

    void release();

private:
    ffglex::FFGLShader maskProgram_, blurProgram_, smoothProgram_;
    struct {
        Uniform<int> inputTexture{"inputTexture"};
        Uniform<Vec2> maxUV{"maxUV"}, fieldTexel{"fieldTexel"};
        Uniform<float> maskMode{"maskMode"}, lumaKey{"lumaKey"};
    } maskU_;
    struct {
        Uniform<int> src{"src"};
        Uniform<Vec2> dir{"dir"};
        Uniform<float> passIndex{"passIndex"};
    } blurU_;
    struct {
        Uniform<int> curTex{"curTex"}, prevTex{"prevTex"};
        Uniform<float> amin{"amin"}, warm{"warm"};
    } smoothU_;
    ffglex::FFGLFBO mask_, blur_;
    TargetPair smoothed_;
    int warmup_ = 2;
};

} // namespace fx
