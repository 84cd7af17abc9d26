#include "framework/PerfLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "ffgl/FFGLPluginInfo.h"
#include "platform/Platform.h"

namespace fx {

namespace {

class RealPerfSystem : public PerfSystem {
public:
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    std::optional<std::string> environment(const char* name) override { return platform::environment(name); }
    bool fileExists(const std::string& path) override { return platform::fileExists(path); }
    std::string documentsFolder() override { return platform::documentsFolder(); }
    char separator() override { return platform::pathSeparator(); }
    std::string localTime() override { return platform::localDateTime(); }
    void appendLine(const std::string& path, const std::string& line) override {
        // Binary mode: every line ends in a single line feed on every system.
        if (std::FILE* file = platform::openFile(path, "ab")) {
            std::fwrite(line.data(), 1, line.size(), file);
            std::fclose(file);
        }
    }
    bool makeFolder(const std::string& path, std::string& error) override { return platform::makeFolder(path, error); }
};

std::string pluginName() {
    const PluginInfoStruct* info = CFFGLPluginInfo::Get().GetPluginInfo();
    if (!info) return {};
    return std::string(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
}

} // namespace

PerfSystem& PerfSystem::real() {
    static RealPerfSystem system;
    return system;
}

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

// --- the switch ---------------------------------------------------------------------------------

PerfSwitch& PerfSwitch::instance() {
    static PerfSwitch perfSwitch(PerfSystem::real());
    return perfSwitch;
}

const std::vector<std::string>& PerfSwitch::candidates() {
    if (!candidates_.empty()) return candidates_;
    const std::string sep(1, system_.separator());
    if (!documentsAsked_) {
        documents_ = system_.documentsFolder();
        documentsAsked_ = true;
    }
    if (!documents_.empty()) {
        std::string folder = documents_;
        if (folder.back() != sep[0]) folder += sep;
        candidates_.push_back(folder + "QorFX" + sep);
    }
    for (const char* variable : {"OneDrive", "USERPROFILE", "PUBLIC"})
        if (auto value = system_.environment(variable))
            candidates_.push_back(*value + sep + "Documents" + sep + "QorFX" + sep);
    // The marker paths are made once with the list, so a re-read builds no string.
    markers_.clear();
    for (const std::string& candidate : candidates_) markers_.push_back(candidate + "perf_on");
    return candidates_;
}

bool PerfSwitch::check(double now, std::string& folder) {
    // Also when the clock went back by more than the interval.
    if (now >= nextCheck_ || nextCheck_ > now + 10.0) {
        nextCheck_ = now + 3.0;
        enabled_ = system_.environment("FX_PERF").has_value();
        const std::vector<std::string>& folders = candidates();
        size_t found = folders.size();
        for (size_t i = 0; i < folders.size() && found == folders.size(); ++i)
            if (system_.fileExists(markers_[i])) found = i;
        if (found < folders.size()) enabled_ = true;
        // Assigned only when it changes: the steady re-read of a switched-off log allocates nothing.
        const std::string& chosen = found < folders.size() ? folders[found]
                                    : enabled_ && !folders.empty() ? folders.front()
                                                                   : kNoFolder;
        if (folder_ != chosen) folder_ = chosen;
        folderError_.clear();
        if (enabled_ && !folder_.empty() && !system_.makeFolder(folder_, folderError_) && folderError_.empty())
            folderError_ = "cannot be made";
    }
    if (folder != folder_) folder = folder_;
    return enabled_;
}

// --- the log ------------------------------------------------------------------------------------

void PerfLog::resetWindow(double now) {
    cpuCount_ = gpuCount_ = 0;
    cpuSum_ = cpuMax_ = gpuSum_ = gpuMax_ = 0.0;
    nextWrite_ = now + 5.0;
    windowStart_ = now;
}

void PerfLog::addGpuSample(void* self, double milliseconds) {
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
            on_ = false;
            return;
        }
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
    const double now = system_.now();
    gpu_.frameEnd();
    const double cpu = (now - frameStart_) * 1000.0;
    cpuSum_ += cpu;
    cpuMax_ = std::max(cpuMax_, cpu);
    ++cpuCount_;
    if (now < nextWrite_) return;

    const double fps = cpuCount_ / std::max(now - windowStart_, 0.001);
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
