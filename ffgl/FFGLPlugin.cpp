#include "ffgl/FFGLPlugin.h"

#include <algorithm>
#include <vector>

#include "ffgl/FFGLScopedBindings.h"
#include "ffgl/FFGLShaderText.h"
#include "platform/Platform.h"

namespace ffglqs {

Plugin::Plugin() : created_(std::chrono::steady_clock::now()), hostClock_(ForcedHostTimeUnit()) {}

bool Plugin::UsesHostClock() {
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
    for (const auto& param : GetParams()) names.push_back(param->GetName());
    return ffglex::completeEffectFragment(names, text);
}

void Plugin::SetParamDisplayName(uint32_t index, std::string displayName) {
    if (Param* param = GetParam(index)) param->SetDisplayName(std::move(displayName));
}

bool Plugin::InitGL(const FFGLViewportStruct& viewport) {
    CFFGLPlugin::InitGL(viewport);
    bool ok = shader.compileProgram(vertexText_, CompleteFragment(fragmentText_));
    ok = ok && quad.Initialise();
    ok = ok && Init();
    if (!ok) DeInitGL();
    return ok;
}

void Plugin::DeInitGL() {
    shader.releaseProgram();
    quad.Release();
    Clean();
}

bool Plugin::ProcessOpenGL(const ProcessOpenGLStruct& frame) {
    if (!IsConnected()) Connect();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - created_).count();
    hostNow_ = hostClock_.tick(GetHostTime());
    now_ = clock_.advance(elapsed, hostNow_, UsesHostClock());
    ++frame_;

    ffglex::ScopedShaderBinding bind(shader.GetGLID());
    SendDefaultUniforms(shader, float(std::max<uint32_t>(viewport_.width, 1)),
                        float(std::max<uint32_t>(viewport_.height, 1)));
    return Render(frame);
}

void Plugin::SendDefaultUniforms(ffglex::FFGLShader& program, float width, float height) {
    program.Set("time", now_.time);
    program.Set("deltaTime", now_.deltaTime);
    program.Set("frame", frame_);
    program.Set("resolution", width, height);
    program.Set("bpm", GetBpm());
    program.Set("phase", GetBarPhase());
    for (const auto& param : GetParams()) program.Set(param->GetName().c_str(), param->GetValue());
}

Effect::Effect() {
    SetMinInputs(1);
    SetMaxInputs(1);
    SetVertexShader(std::string(ffglex::effectVertexShader()));
}

} // namespace ffglqs
