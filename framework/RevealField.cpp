/*
 * Keeps a ping-pong history on the GPU: each run reads the current and previous pictures with the
 * newest history, writes the other target and flips. prepare must have returned true before run,
 * since it builds the program and both targets. A warm-up counter holds the warm uniform at 0
 * until both targets have been written.
 */
#include "framework/RevealField.h"

#include "gl/ShaderSources.h"

namespace fx {

bool RevealField::prepare(const std::string& vertex, Size size) {
    if (!program_.IsReady() && !programFailed_) {
        programFailed_ = !program_.compileProgram(vertex, std::string(shaderSource("reveal_fs")));
        program_.find(u_.curTex, u_.prevTex, u_.histTex, u_.texel, u_.thr, u_.decay, u_.warm);
    }
    if (programFailed_) return false;
    // The size counts only at creation, so a new size needs releaseTargets first.
    if (!pair_.targets[0].IsReady()) {
        bool ok = pair_.targets[0].Initialise(size.width, size.height, GL_RGBA8) &&
                  pair_.targets[1].Initialise(size.width, size.height, GL_RGBA8);
        if (!ok) pair_.release();
        // One run per target: warm is 0 for the first two runs and can be 1 from the third.
        warmup_ = 2;
        return ok;
    }
    return pair_.ready();
}

void RevealField::run(const ffglex::FFGLScreenQuad& quad, GLuint current, GLuint previous, Size size,
                      float sensitivity, float decay, bool stabWarm) {
    const float warm = warmup_ <= 0 && stabWarm ? 1.0f : 0.0f;
    drawPass(program_, pair_.next(), quad,
             {{u_.curTex, 0, current}, {u_.prevTex, 1, previous}, {u_.histTex, 2, pair_.newest().GetTextureName()}},
             [&] {
                 u_.texel.set({1.0f / float(size.width), 1.0f / float(size.height)});
                 // Higher sensitivity lowers the threshold: 0 gives 0.14, 0.5 gives 0.085 and 1
                 // gives 0.03.
                 u_.thr.set(0.14f - 0.11f * sensitivity);
                 u_.decay.set(decay);
                 u_.warm.set(warm);
             });
    pair_.flip();
    coolDown(warmup_);
}

void RevealField::release() {
    program_.releaseProgram();
    programFailed_ = false;
    pair_.release();
    warmup_ = 2;
}

} // namespace fx
