#include "framework/MaskField.h"

#include "gl/ShaderSources.h"

namespace fx {

bool MaskField::compileMask(const std::string& vertex) {
    return maskProgram_.compileProgram(vertex, std::string(shaderSource("mask_fs")));
}
bool MaskField::compileBlur(const std::string& vertex) {
    return blurProgram_.compileProgram(vertex, std::string(shaderSource("blur_fs")));
}
bool MaskField::compileSmoothing(const std::string& vertex) {
    return smoothProgram_.compileProgram(vertex, std::string(shaderSource("field_smooth_fs")));
}

bool MaskField::createTargets(Size size) {
    // 16-bit float: the smoothing accumulates differences too small for 8 bits.
    bool ok = mask_.Initialise(size.width, size.height, GL_RGBA16F) &&
              blur_.Initialise(size.width, size.height, GL_RGBA16F) &&
              smoothed_.targets[0].Initialise(size.width, size.height, GL_RGBA16F) &&
              smoothed_.targets[1].Initialise(size.width, size.height, GL_RGBA16F);
    warmup_ = 2;
    return ok;
}

void MaskField::run(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, float maskMode, float lumaKey,
                    float amin) {
    drawPass(maskProgram_, mask_, quad, {{"inputTexture", 0, frame.currentInput}}, [&](ffglex::FFGLShader& p) {
        p.Set("maxUV", frame.maxU, frame.maxV);
        p.Set("fieldTexel", frame.texelX, frame.texelY);
        p.Set("maskMode", maskMode);
        p.Set("lumaKey", lumaKey);
    });
    drawPass(blurProgram_, blur_, quad, {{"src", 0, mask_.GetTextureName()}}, [&](ffglex::FFGLShader& p) {
        p.Set("dir", frame.texelX, 0.0f);
        p.Set("passIndex", 0.0f);
    });
    drawPass(blurProgram_, mask_, quad, {{"src", 0, blur_.GetTextureName()}}, [&](ffglex::FFGLShader& p) {
        p.Set("dir", 0.0f, frame.texelY);
        p.Set("passIndex", 1.0f);
    });
    drawPass(smoothProgram_, smoothed_.next(), quad,
             {{"curTex", 0, mask_.GetTextureName()}, {"prevTex", 1, smoothed_.newest().GetTextureName()}},
             [&](ffglex::FFGLShader& p) {
                 p.Set("amin", amin);
                 p.Set("warm", warmValue(warmup_));
             });
    smoothed_.flip();
    coolDown(warmup_);
}

void MaskField::release() {
    maskProgram_.releaseProgram();
    blurProgram_.releaseProgram();
    smoothProgram_.releaseProgram();
    mask_.Release();
    blur_.Release();
    smoothed_.release();
    warmup_ = 2;
}

} // namespace fx
