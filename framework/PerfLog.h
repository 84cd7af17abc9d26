// The performance log: per instance, when FX_PERF is set or a "perf_on" marker sits in one of the
// per-user folders, the CPU time of every render call and the GPU time of the frame are averaged
// and one line is appended to "perf.log" in that folder every 5 seconds. Off, it costs a clock
// read per frame and makes no GL call.
#pragma once

#include <GL/glew.h>

#include <optional>
#include <string>
#include <vector>

namespace fx {

// What the log needs from the outside world; replaced in tests.
class PerfSystem {
public:
    virtual ~PerfSystem() = default;
    virtual double now() = 0; // monotonic, seconds
    virtual std::optional<std::string> environment(const char* name) = 0;
    virtual bool fileExists(const std::string& path) = 0;
    virtual std::string documentsFolder() = 0; // the shell's, with a trailing separator, or empty
    virtual char separator() = 0;
    virtual std::string localTime() = 0; // "%Y-%m-%d %H:%M:%S"
    virtual void appendLine(const std::string& path, const std::string& line) = 0; // dropped on failure
    // Makes one folder (not its parents); true when it exists afterwards, else the reason in `error`.
    virtual bool makeFolder(const std::string& path, std::string& error) = 0;

    // The system's own clock, environment, files and folders.
    static PerfSystem& real();
};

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

// The process-wide switch: whether the log is on and where it writes, re-read at most every 3 s.
class PerfSwitch {
public:
    explicit PerfSwitch(PerfSystem& system) : system_(system) {}
    static PerfSwitch& instance();

    // Re-reads the world when due; returns whether the log is on and sets `folder`. When the log
    // is on and its folder is missing, that one folder is made (its parents are not).
    bool check(double now, std::string& folder);
    // Why the log's folder could not be made at the last re-read; empty when it is there.
    const std::string& folderError() const { return folderError_; }
    // The search order of the folders that may hold "perf_on".
    const std::vector<std::string>& candidates();

private:
    PerfSystem& system_;
    double nextCheck_ = 0.0;
    bool enabled_ = false;
    std::string folder_;
    std::string folderError_;
    std::vector<std::string> candidates_;
    std::vector<std::string> markers_; // candidates_[i] + "perf_on"
    inline static const std::string kNoFolder;
    bool documentsAsked_ = false;
    std::string documents_;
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
