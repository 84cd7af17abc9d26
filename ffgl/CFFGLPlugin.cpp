/*
 * Keeps the values the host sends and turns visibility changes into events. SetParameterFromHost
 * marks them and they stay pending until TakeParamEvents hands them out; calling SetFloatParameter
 * directly marks none.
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

bool CFFGLPlugin::SetParameterFromHost(uint32_t index, float value) {
    // Made once: a host may set a knob every frame, and those calls allocate nothing after it.
    const uint32_t count = GetNumParams();
    visibleBefore_.resize(count);
    // Growing the list keeps flags not yet taken; only new entries start at 0.
    pendingEvents_.resize(count, 0);
    for (uint32_t i = 0; i < count; ++i) visibleBefore_[i] = IsParamVisible(i) ? 1 : 0;
    // The old answers must be recorded before this call changes the value; a refused set marks no
    // event.
    if (!SetFloatParameter(index, value)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if ((IsParamVisible(i) ? 1 : 0) != visibleBefore_[i]) pendingEvents_[i] |= ffgl::FF_EVENT_FLAG_VISIBILITY;
    }
    return true;
}

uint32_t CFFGLPlugin::TakeParamEvents(ParamEventStruct* events, uint32_t capacity) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < pendingEvents_.size(); ++i) {
        if (pendingEvents_[i] == 0) continue;
        if (events) {
            // What does not fit stays pending: with three events and a capacity of 2, this call
            // returns 2 and the next returns 1.
            if (count == capacity) break;
            events[count] = ParamEventStruct{i, pendingEvents_[i]};
            pendingEvents_[i] = 0;
        }
        ++count;
    }
    return count;
}

void CFFGLPlugin::SetBeatInfo(float bpm, float barPhase) {
    // A host that sends garbage keeps the last good values rather than poisoning the clocks.
    if (std::isfinite(bpm) && bpm > 0.0f) bpm_ = bpm;
    // Checked apart from the tempo: a bpm of 0 with a phase of 0.5 keeps the old tempo but takes
    // the phase.
    if (std::isfinite(barPhase)) barPhase_ = barPhase;
}

void CFFGLPlugin::SetHostInfo(std::string name, std::string version) {
    hostName_ = std::move(name);
    hostVersion_ = std::move(version);
}
