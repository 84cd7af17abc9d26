// Where the plugins' performance log is written, and whether it is on: FX_PERF, or a "perf_on"
// marker in one of the per-user folders searched in a fixed order. Both the plugins (which write
// the log) and the host programs (which show where it would go) read it from here.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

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

} // namespace platform
