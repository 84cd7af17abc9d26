/*
 * Measures frames between frameBegin and frameEnd and appends averages to a log file. CPU time
 * comes from the system clock at both ends; GPU time comes from timestamp pairs that are collected
 * in a later frameBegin, so a GPU sample belongs to an earlier frame than the CPU time beside it.
 * The switch is looked at every few seconds, and turning on starts an empty window.
 */
#include "framework/PerfLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ffgl/FFGLPluginInfo.h"

namespace fx {

namespace {

std::string pluginName() {
    const PluginInfoStruct* info = CFFGLPluginInfo::Get().GetPluginInfo();
    if (!info) return {};
    // The length is bounded by the array, so a name that fills it without a terminating zero is
    // still read correctly.
    return std::string(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
}

} // namespace

// --- GPU timestamps ---------------------------------------------------------------------------

void GLFrameClock::frameBegin(void (*sample)(void*, double), void* context) {
    if (!made_) {
        glGenQueries(8, &queries_[0][0]);
        made_ = true;
        std::fill(std::begin(pending_), std::end(pending_), false);
        ring_ = 0;
    }
    for (int pair = 0; pair < 4; ++pair) {
        if (!pending_[pair]) continue;
        GLint available = 0;
        // Asking about the end stamp is enough: it was issued after the start stamp, so once it is
        // available the start is too.
        glGetQueryObjectiv(queries_[pair][1], GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) continue;
        GLuint64 start = 0, end = 0;
        glGetQueryObjectui64v(queries_[pair][0], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(queries_[pair][1], GL_QUERY_RESULT, &end);
        pending_[pair] = false;
        if (end > start) sample(context, double(end - start) / 1e6);
    }
    // A pair still in flight means the GPU lags four frames: this one goes untimed.
    if (!pending_[ring_]) glQueryCounter(queries_[ring_][0], GL_TIMESTAMP);
}

void GLFrameClock::frameEnd() {
    // A pair still pending here was not started by frameBegin, so it must not get a new end stamp
    // before its old result is read.
    if (!made_ || pending_[ring_]) return;
    glQueryCounter(queries_[ring_][1], GL_TIMESTAMP);
    pending_[ring_] = true;
    ring_ = (ring_ + 1) % 4;
}

void GLFrameClock::release() {
    if (made_) glDeleteQueries(8, &queries_[0][0]);
    made_ = false;
    std::fill(std::begin(pending_), std::end(pending_), false);
}

// --- the log ------------------------------------------------------------------------------------

void PerfLog::resetWindow(double now) {
    cpuCount_ = gpuCount_ = 0;
    cpuSum_ = cpuMax_ = gpuSum_ = gpuMax_ = 0.0;
    nextWrite_ = now + 5.0;
    windowStart_ = now;
}

void PerfLog::addGpuSample(void* self, double milliseconds) {
    // The clock takes a plain function pointer, so the log itself travels as the context.
    auto* log = static_cast<PerfLog*>(self);
    log->gpuSum_ += milliseconds;
    log->gpuMax_ = std::max(log->gpuMax_, milliseconds);
    ++log->gpuCount_;
}

void PerfLog::frameBegin() {
    const double now = system_.now();
    if (now >= nextCheck_) {
        nextCheck_ = now + 3.0;
        if (!switch_.check(now, folder_)) {
            // The sums are left as they are; the reset on the next switch-on drops them.
            on_ = false;
            return;
        }
        // Only the change from off to on resets, so the regular checks do not cut a running window
        // short.
        if (!on_) {
            resetWindow(now);
            on_ = true;
        }
    } else if (!on_) {
        return;
    }
    frameStart_ = now;
    gpu_.frameBegin(addGpuSample, this);
}

void PerfLog::frameEnd(int width, int height, float renderScale) {
    if (!on_) return;
    // Read before the end stamp and the file write, so neither counts as CPU time of this frame.
    const double now = system_.now();
    gpu_.frameEnd();
    const double cpu = (now - frameStart_) * 1000.0;
    cpuSum_ += cpu;
    cpuMax_ = std::max(cpuMax_, cpu);
    ++cpuCount_;
    if (now < nextWrite_) return;

    // 300 frames in 5 seconds give 60 fps. The lower bound avoids a division by zero when no time
    // has passed.
    const double fps = cpuCount_ / std::max(now - windowStart_, 0.001);
    // With no GPU sample in the window the average prints as -1.00, which a real time cannot be.
    const double gpuAverage = gpuCount_ > 0 ? gpuSum_ / gpuCount_ : -1.0;
    system_.appendLine(folder_ + "perf.log",
                       formatLine(system_.localTime(), pluginName(), width, height, renderScale, fps, gpuAverage,
                                  gpuMax_, cpuSum_ / std::max(cpuCount_, 1), cpuMax_));
    resetWindow(now);
}

std::string PerfLog::formatLine(const std::string& time, const std::string& name, int width, int height,
                                float renderScale, double fps, double gpuAverage, double gpuMax, double cpuAverage,
                                double cpuMax) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n",
                  time.c_str(), name.substr(0, 16).c_str(), width, height, double(renderScale) * 100.0, fps,
                  gpuAverage, gpuMax, cpuAverage, cpuMax);
    return line;
}

} // namespace fx
