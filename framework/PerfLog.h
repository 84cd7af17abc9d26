// The performance log: per instance, when FX_PERF is set or a "perf_on" marker sits in one of the
// per-user folders, the CPU time of every render call and the GPU time of the frame are averaged
// and one line is appended to "perf.log" in that folder every 5 seconds. Off, it costs a clock
// read per frame and makes no GL call.
#pragma once

#include <GL/glew.h>

#include <string>

#include "platform/PerfSwitch.h"

namespace fx {

using platform::PerfSwitch;
using platform::PerfSystem;

// GPU timestamps of frames, read without waiting. Replaced in tests that have no GL.
class GpuFrameClock {
public:
    virtual ~GpuFrameClock() = default;
    // Collects finished frames (adds their milliseconds through `sample`) and starts timing this
    // frame when a query pair is free.
    virtual void frameBegin(void (*sample)(void*, double), void* context) = 0;
    virtual void frameEnd() = 0;
    virtual void release() = 0;
};

// The real clock: a ring of four timestamp query pairs.
class GLFrameClock : public GpuFrameClock {
public:
    void frameBegin(void (*sample)(void*, double), void* context) override;
    void frameEnd() override;
    void release() override;

private:
    bool made_ = false;
    GLuint queries_[4][2] = {};
    bool pending_[4] = {};
    int ring_ = 0;
};

class PerfLog {
public:
    PerfLog(PerfSwitch& perfSwitch, PerfSystem& system, GpuFrameClock& gpu)
        : switch_(perfSwitch), system_(system), gpu_(gpu) {}

    void frameBegin();
    void frameEnd(int width, int height, float renderScale);
    // GL de-initialise: the queries go, the statistics stay.
    void release() { gpu_.release(); }

    bool on() const { return on_; }
    const std::string& folder() const { return folder_; }

    // The line as written, for the values given.
    static std::string formatLine(const std::string& time, const std::string& name, int width, int height,
                                  float renderScale, double fps, double gpuAverage, double gpuMax, double cpuAverage,
                                  double cpuMax);

private:
    void resetWindow(double now);
    static void addGpuSample(void* self, double milliseconds);

    PerfSwitch& switch_;
    PerfSystem& system_;
    GpuFrameClock& gpu_;
    bool on_ = false;
    double nextCheck_ = 0.0, nextWrite_ = 0.0, windowStart_ = 0.0, frameStart_ = 0.0;
    double cpuSum_ = 0.0, cpuMax_ = 0.0, gpuSum_ = 0.0, gpuMax_ = 0.0;
    int cpuCount_ = 0, gpuCount_ = 0;
    std::string folder_;
};

} // namespace fx
