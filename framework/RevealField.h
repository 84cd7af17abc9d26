// The reveal history: where the picture changes, at the stab size, laid out like the input
// texture. Built in the stab stage while motion reveal is active; the main wrapper shows the
// effect only where it is set.
#pragma once

#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "framework/FrameContext.h"
#include "framework/RenderPass.h"

namespace fx {

class RevealField {
public:
    // Builds the program on first use (a failure is remembered until release) and creates the
    // targets at `size` when they do not exist. True when the reveal pass can run.
    bool prepare(const std::string& vertex, Size size);

    // current: the stabilised input written this frame; previous: last frame's.
    void run(const ffglex::FFGLScreenQuad& quad, GLuint current, GLuint previous, Size size, float sensitivity,
             float decay, bool stabWarm);

    void releaseTargets() { pair_.release(); }
    void restartHistory() { warmup_ = 2; }
    bool hasTexture() const { return pair_.targets[pair_.index].IsReady(); }
    GLuint texture() const { return pair_.targets[pair_.index].GetTextureName(); }
    void release();

private:
    ffglex::FFGLShader program_;
    struct {
        Uniform<int> curTex{"curTex"}, prevTex{"prevTex"}, histTex{"histTex"};
        Uniform<Vec2> texel{"texel"};
        Uniform<float> thr{"thr"}, decay{"decay"}, warm{"warm"};
    } u_;
    bool programFailed_ = false;
    TargetPair pair_;
    int warmup_ = 2;
};

} // namespace fx
