/*
 * Default handling of the host's per-instance requests: parameter calls resolve their index
 * through the manager's list and return false when it is out of range, while other values are
 * stored.
 */
#include "ffgl/CFFGLPlugin.h"

#include <cmath>

bool CFFGLPlugin::InitGL(const FFGLViewportStruct& viewport) {
    viewport_ = viewport;
    return true;
}

bool CFFGLPlugin::SetFloatParameter(uint32_t index, float value) {
    ffglqs::Param* param = GetParam(index);
    return param && param->SetValue(value);
}

bool CFFGLPlugin::GetFloatParameter(uint32_t index, float& value) const {
    const ffglqs::Param* param = GetParam(index);
    if (!param) return false;
    value = param->GetValue();
    return true;
}

void CFFGLPlugin::SetBeatInfo(float bpm, float barPhase) {
    // A host that sends garbage keeps the last good values rather than poisoning the clocks.
    if (std::isfinite(bpm) && bpm > 0.0f) bpm_ = bpm;
    // Zero is a valid phase, so only finiteness is tested; bpm 0 with phase 0.5 keeps the old
    // tempo yet takes the phase.
    if (std::isfinite(barPhase)) barPhase_ = barPhase;
}

void CFFGLPlugin::SetHostInfo(std::string name, std::string version) {
    hostName_ = std::move(name);
    hostVersion_ = std::move(version);
}
