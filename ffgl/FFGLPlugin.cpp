/*
 * Carries a shader plugin from GL set-up through its frames to release. InitGL compiles the main
 * program and finds its uniform handles; ProcessOpenGL then fixes the frame's time and number,
 * sends them with the parameter values, and calls Render. SendDefaultUniforms reads the time and
 * number the prologue stored, so within a frame it belongs after that point. The parameter list's
 * order ties the declared uniforms, their handles and the values sent together.
 */
#include "ffgl/FFGLPlugin.h"

#include <algorithm>
#include <array>
#include <vector>

#include "gl/GLState.h"
#include "ffgl/FFGLShaderText.h"
#include "platform/Platform.h"

namespace ffglqs {

Plugin::Plugin() : created_(std::chrono::steady_clock::now()), hostClock_(ForcedHostTimeUnit()) {}

bool Plugin::UsesHostClock() {
    // Only the variable's presence counts; its value is not looked at.
    static const bool hostClock = platform::environment("FX_DEMO_CLOCK").has_value();
    return hostClock;
}

std::optional<TimeUnit> Plugin::ForcedHostTimeUnit() {
    static const std::optional<TimeUnit> unit = parseTimeUnit(platform::environment("FX_HOST_TIME_UNIT"));
    return unit;
}

std::string Plugin::CompleteFragment(std::string_view text) const {
    std::vector<std::string> names;
    names.reserve(GetNumParams());
    // The internal names become GLSL identifiers, so a changed display name leaves the program
    // text alone.
    for (const auto& param : GetParams()) names.push_back(param->GetName());
    return ffglex::completeEffectFragment(names, text);
}

void Plugin::SetParamDisplayName(uint32_t index, std::string displayName) {
    if (Param* param = GetParam(index)) param->SetDisplayName(std::move(displayName));
}

// Each step runs only if those before it succeeded, but a failure runs the whole of DeInitGL.
// Clean must therefore cope with an Init that failed or never ran.
bool Plugin::InitGL(const FFGLViewportStruct& viewport) {
    CFFGLPlugin::InitGL(viewport);
    fx::GLCall call;
    bool ok = shader.compileProgram(vertexText_, CompleteFragment(fragmentText_));
    if (ok) mainUniforms_.find(shader, *this);
    ok = ok && quad.Initialise();
    ok = ok && Init();
    if (!ok) DeInitGL();
    return ok;
}

void Plugin::DeInitGL() {
    fx::GLCall call;
    shader.releaseProgram();
    quad.Release();
    Clean();
}

bool Plugin::ProcessOpenGL(const ProcessOpenGLStruct& frame) {
    fx::GLCall call;
    // A view without pixels gets nothing: every pass would draw outside it (a warm-up's one pixel
    // at its corner among them). The frame fails before it counts or draws; the instance draws
    // again at its next frame of a real size.
    const std::array<GLint, 4>& bound = fx::GLState::get().hostViewport();
    if (viewport_.width == 0 || viewport_.height == 0 || bound[2] <= 0 || bound[3] <= 0) return false;
    if (!IsConnected()) Connect();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - created_).count();
    // Ticked even when `time` does not come from the host, so HostNow is current in every drawn
    // frame; advance needs the result.
    hostNow_ = hostClock_.tick(GetHostTime());
    now_ = clock_.advance(elapsed, hostNow_, UsesHostClock());
    // Counted before sending, so the first drawn frame sends 1, not 0.
    ++frame_;

    SendDefaultUniforms(mainUniforms_, float(viewport_.width), float(viewport_.height));
    return Render(frame);
}

// The handle list is built once; a later InitGL keeps it and points the same handles at the new
// program.
void Plugin::DefaultUniforms::find(ffglex::FFGLShader& program, const Plugin& plugin) {
    // The parameters are registered before the GL initialisation and never change.
    if (params_.empty())
        for (const auto& param : plugin.GetParams()) params_.emplace_back(param->GetName().c_str());
    program.find(time_, deltaTime_, bpm_, phase_, frame_, resolution_);
    for (fx::Uniform<float>& param : params_) program.find(param);
}

void Plugin::SendDefaultUniforms(const DefaultUniforms& uniforms, float width, float height) const {
    uniforms.time_.set(now_.time);
    uniforms.deltaTime_.set(now_.deltaTime);
    uniforms.frame_.set(frame_);
    uniforms.resolution_.set({width, height});
    uniforms.bpm_.set(GetBpm());
    uniforms.phase_.set(GetBarPhase());
    const auto& params = GetParams();
    // Handles that were never found have an empty list, so the second bound keeps the index inside
    // it.
    for (size_t i = 0; i < params.size() && i < uniforms.params_.size(); ++i)
        uniforms.params_[i].set(params[i]->GetValue());
}

Effect::Effect() {
    SetMinInputs(1);
    SetMaxInputs(1);
    SetVertexShader(std::string(ffglex::effectVertexShader()));
}

std::optional<Effect::InputPicture> Effect::FirstInput(const ProcessOpenGLStruct& frame) {
    if (frame.numInputTextures < 1 || !frame.inputTextures || !frame.inputTextures[0]) return std::nullopt;
    const FFGLTextureStruct& input = *frame.inputTextures[0];
    if (input.Handle == 0 || input.Width == 0 || input.Height == 0 || input.HardwareWidth == 0 ||
        input.HardwareHeight == 0)
        return std::nullopt;
    InputPicture picture;
    picture.texture = input.Handle;
    picture.width = int(input.Width);
    picture.height = int(input.Height);
    picture.textureWidth = int(input.HardwareWidth);
    picture.textureHeight = int(input.HardwareHeight);
    // An image 1920 wide in a texture 2048 wide gives maxU 0.9375. The cap holds it at 1 if the
    // image is reported larger than its texture; the zero checks above keep the divisor valid.
    picture.maxU = std::min(1.0f, float(input.Width) / float(input.HardwareWidth));
    picture.maxV = std::min(1.0f, float(input.Height) / float(input.HardwareHeight));
    return picture;
}

} // namespace ffglqs
