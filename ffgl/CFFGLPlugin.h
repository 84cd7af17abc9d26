// One plugin instance as the host sees it: the host's per-instance requests arrive here as
// virtual calls. Subclasses override the GL hooks; the rest keeps the host's values.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "ffgl/CFFGLPluginManager.h"
#include "ffgl/FFGL.h"

class CFFGLPlugin : public CFFGLPluginManager {
public:
    CFFGLPlugin() = default;
    ~CFFGLPlugin() override = default;

    // GL life cycle; called with the host's context current. InitGL failure leaves nothing
    // created behind (the implementation releases what it made before returning).
    virtual bool InitGL(const FFGLViewportStruct& viewport);
    virtual void DeInitGL() {}
    virtual bool ProcessOpenGL(const ProcessOpenGLStruct& frame) = 0;

    // Host values, kept for the frame pipeline.
    virtual bool SetFloatParameter(uint32_t index, float value);
    virtual bool GetFloatParameter(uint32_t index, float& value) const;
    virtual void SetTime(double seconds) { hostTime_ = seconds; }
    virtual void SetBeatInfo(float bpm, float barPhase);
    virtual void Resize(const FFGLViewportStruct& viewport) { viewport_ = viewport; }
    virtual void Connect() { connected_ = true; }
    virtual void Disconnect() { connected_ = false; }
    virtual void SetHostInfo(std::string name, std::string version);
    virtual void SetSampleRate(uint32_t rate) { sampleRate_ = rate; }

    // The host's set-parameter (code 8): SetFloatParameter, then a visibility event (flag 0x01)
    // for every parameter whose IsParamVisible answer the new value changed.
    bool SetParameterFromHost(uint32_t index, float value);
    // The events of code 46: with `events` null, how many are pending; otherwise up to `capacity`
    // of them written in parameter order and taken, the count written returned. A parameter whose
    // visibility changed and changed back before the host asked still has its event: the host
    // reads the visibility again either way.
    uint32_t TakeParamEvents(ParamEventStruct* events, uint32_t capacity);

    const FFGLViewportStruct& GetViewport() const { return viewport_; }
    // The host's last set-time value as sent (NaN before the first).
    double GetHostTime() const { return hostTime_; }
    float GetBpm() const { return bpm_; }
    float GetBarPhase() const { return barPhase_; }
    bool IsConnected() const { return connected_; }

protected:
    FFGLViewportStruct viewport_{0, 0, 0, 0};

private:
    // No time until the host sends one: frames before its first set-time have no usable time.
    double hostTime_ = std::numeric_limits<double>::quiet_NaN();
    float bpm_ = 120.0f;
    float barPhase_ = 0.0f;
    bool connected_ = false;
    std::string hostName_, hostVersion_;
    uint32_t sampleRate_ = 0;
    std::vector<uint64_t> pendingEvents_; // event flags by parameter, 0 for none
    std::vector<uint8_t> visibleBefore_;  // SetParameterFromHost's record of the answers before
};
