/*
 * Keeps a fading history in two half-float targets that take turns: a run reads the newest one
 * beside the input picture, draws into the other and flips, so the result becomes the newest.
 * createTargets has to succeed first, since run and warmUp return without drawing while the pair
 * is not ready. A warm-up count that starts again with the targets tells the shader when the
 * history is still too young to compare with.
 */
#include "framework/MotionField.h"

#include <algorithm>
#include <cmath>

#include "gl/ShaderSources.h"

namespace fx {

float motionDecay(float decayParameter, float frameStep) {
    const double d = std::clamp(decayParameter, 0.0f, 0.999f);
    // A parameter of 0.9 keeps 0.9 at a step of 1/60 s and 0.81 at 1/30 s, the same as two short
    // frames. The clamp stops at 0.999 because 1 would never fade.
    return float(std::pow(d, 60.0 * double(frameStep)));
}

bool MotionField::compile(const std::string& vertex) {
    if (!program_.compileProgram(vertex, std::string(shaderSource("motion_fs")))) return false;
    program_.find(u_.inputTexture, u_.prevTex, u_.maxUV, u_.fieldTexel, u_.sens, u_.decay, u_.warm);
    return true;
}

bool MotionField::createTargets(Size size) {
    pair_.release();
    bool ok = pair_.targets[0].Initialise(size.width, size.height, GL_RGBA16F) &&
              pair_.targets[1].Initialise(size.width, size.height, GL_RGBA16F);
    if (!ok) {
        pair_.release();
        return false;
    }
    // New textures hold undefined contents, and the first run already reads one of them as
    // history.
    pair_.targets[0].ClearToTransparent();
    pair_.targets[1].ClearToTransparent();
    warmup_ = 2;
    return true;
}

void MotionField::run(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, float sensitivity,
                      float decay) {
    if (!pair_.ready()) return;
    drawPass(program_, pair_.next(), quad,
             {{u_.inputTexture, 0, frame.currentInput}, {u_.prevTex, 1, pair_.newest().GetTextureName()}}, [&] {
                 u_.maxUV.set({frame.maxU, frame.maxV});
                 u_.fieldTexel.set({frame.texelX, frame.texelY});
                 u_.sens.set(sensitivity);
                 u_.decay.set(decay);
                 u_.warm.set(warmValue(warmup_));
             });
    pair_.flip();
    // Counted down after the pass, which still needs the old value for its warm uniform.
    coolDown(warmup_);
}

void MotionField::warmUp(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, GLuint input) {
    if (!pair_.ready()) return;
    // No flip and no cool-down follow, so the history and the warm-up count stay as they were.
    drawOnePixel(program_, pair_.next().GetGLID(), quad,
                 {{u_.inputTexture, 0, input}, {u_.prevTex, 1, pair_.newest().GetTextureName()}}, [&] {
                     u_.maxUV.set({frame.maxU, frame.maxV});
                     u_.fieldTexel.set({frame.texelX, frame.texelY});
                 });
}

void MotionField::release() {
    program_.releaseProgram();
    pair_.release();
    warmup_ = 2;
}

} // namespace fx
