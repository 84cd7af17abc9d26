/*
 * Builds the mask field from the frame's current input in four draws: keying into mask_, a
 * horizontal blur into blur_, a vertical blur back into mask_, and a blend with the previous
 * result into the smoothed pair. Only the smoothed pair carries over between frames; mask_ and
 * blur_ are redrawn each time. The programs must be compiled and the targets created before run.
 */
#include "framework/MaskField.h"

#include "gl/ShaderSources.h"

namespace fx {

bool MaskField::compileMask(const std::string& vertex) {
    if (!maskProgram_.compileProgram(vertex, std::string(shaderSource("mask_fs")))) return false;
    maskProgram_.find(maskU_.inputTexture, maskU_.maxUV, maskU_.fieldTexel, maskU_.maskMode, maskU_.lumaKey);
    return true;
}
bool MaskField::compileBlur(const std::string& vertex) {
    if (!blurProgram_.compileProgram(vertex, std::string(shaderSource("blur_fs")))) return false;
    blurProgram_.find(blurU_.src, blurU_.dir, blurU_.passIndex);
    return true;
}
bool MaskField::compileSmoothing(const std::string& vertex) {
    if (!smoothProgram_.compileProgram(vertex, std::string(shaderSource("field_smooth_fs")))) return false;
    smoothProgram_.find(smoothU_.curTex, smoothU_.prevTex, smoothU_.amin, smoothU_.warm);
    return true;
}

bool MaskField::createTargets(Size size) {
    // 16-bit float: the smoothing accumulates differences too small for 8 bits.
    bool ok = mask_.Initialise(size.width, size.height, GL_RGBA16F) &&
              blur_.Initialise(size.width, size.height, GL_RGBA16F) &&
              smoothed_.targets[0].Initialise(size.width, size.height, GL_RGBA16F) &&
              smoothed_.targets[1].Initialise(size.width, size.height, GL_RGBA16F);
    // New targets hold no usable history, so the warm-up starts over along with them.
    warmup_ = 2;
    return ok;
}

// amin is the new frame's minimum share in the smoothing, 1 − retention: 0.28 when the retention
// is 0.72.
void MaskField::run(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, float maskMode, float lumaKey,
                    float amin) {
    drawPass(maskProgram_, mask_, quad, {{maskU_.inputTexture, 0, frame.currentInput}}, [&] {
        maskU_.maxUV.set({frame.maxU, frame.maxV});
        maskU_.fieldTexel.set({frame.texelX, frame.texelY});
        maskU_.maskMode.set(maskMode);
        maskU_.lumaKey.set(lumaKey);
    });
    // The blur is split into two one-dimensional passes, which need far fewer samples than a
    // square kernel; dir steps along one axis at a time.
    drawPass(blurProgram_, blur_, quad, {{blurU_.src, 0, mask_.GetTextureName()}}, [&] {
        blurU_.dir.set({frame.texelX, 0.0f});
        blurU_.passIndex.set(0.0f);
    });
    // mask_ can be the target again because its keyed picture has already been consumed by the
    // horizontal pass.
    drawPass(blurProgram_, mask_, quad, {{blurU_.src, 0, blur_.GetTextureName()}}, [&] {
        blurU_.dir.set({0.0f, frame.texelY});
        blurU_.passIndex.set(1.0f);
    });
    // The previous result is read from newest while next is written, so the history is never
    // sampled and drawn at once.
    drawPass(smoothProgram_, smoothed_.next(), quad,
             {{smoothU_.curTex, 0, mask_.GetTextureName()}, {smoothU_.prevTex, 1, smoothed_.newest().GetTextureName()}},
             [&] {
                 smoothU_.amin.set(amin);
                 smoothU_.warm.set(warmValue(warmup_));
             });
    // The flip must follow the draw: it makes the result just written the newest, which is also
    // the history the coming frame blends with.
    smoothed_.flip();
    coolDown(warmup_);
}

void MaskField::warmUp(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, GLuint input) {
    // Without a target there is nothing to draw into, so the warm-up is skipped.
    if (!mask_.IsReady()) return;
    // The pixel lands in mask_, which the next run redraws before reading, so the smoothed history
    // is untouched. maskMode and lumaKey keep the values they already have.
    drawOnePixel(maskProgram_, mask_.GetGLID(), quad, {{maskU_.inputTexture, 0, input}}, [&] {
        maskU_.maxUV.set({frame.maxU, frame.maxV});
        maskU_.fieldTexel.set({frame.texelX, frame.texelY});
    });
}

void MaskField::release() {
    maskProgram_.releaseProgram();
    blurProgram_.releaseProgram();
    smoothProgram_.releaseProgram();
    mask_.Release();
    blur_.Release();
    smoothed_.release();
    // Matches the member's initial value, so a later set-up on the same object starts without
    // history.
    warmup_ = 2;
}

} // namespace fx
