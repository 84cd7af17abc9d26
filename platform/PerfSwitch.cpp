/*
 * Decides whether the performance log is on and which folder it goes to, and supplies the real
 * clock, environment and file access behind that decision. check() re-reads the environment and
 * the marker files when its interval is due and otherwise answers from the cached result. It takes
 * its folders from candidates(), which builds the search list and the matching marker paths
 * together, so one index serves both.
 */
#include "platform/PerfSwitch.h"

#include <chrono>
#include <cstdio>

#include "platform/Platform.h"

namespace platform {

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
            // No line feed is added here, so the caller's text must already end in one.
            std::fwrite(line.data(), 1, line.size(), file);
            std::fclose(file);
        }
    }
    bool makeFolder(const std::string& path, std::string& error) override { return platform::makeFolder(path, error); }
};

} // namespace

PerfSystem& PerfSystem::real() {
    static RealPerfSystem system;
    return system;
}

PerfSwitch& PerfSwitch::instance() {
    // Calling real() first means the system outlives the switch that keeps a reference to it.
    static PerfSwitch perfSwitch(PerfSystem::real());
    return perfSwitch;
}

const std::vector<std::string>& PerfSwitch::candidates() {
    if (!candidates_.empty()) return candidates_;
    const std::string sep(1, system_.separator());
    // While the list stays empty it is rebuilt on each call, but the documents folder is asked for
    // only once.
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
        // Being set is enough, even to an empty value.
        enabled_ = system_.environment("FX_PERF").has_value();
        const std::vector<std::string>& folders = candidates();
        // The list's size stands for "no marker found"; the first marker wins.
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
        // Repeated at each re-read, so a folder deleted meanwhile comes back. The fallback text
        // keeps a failure from looking like success.
        if (enabled_ && !folder_.empty() && !system_.makeFolder(folder_, folderError_) && folderError_.empty())
            folderError_ = "cannot be made";
    }
    if (folder != folder_) folder = folder_;
    return enabled_;
}

} // namespace platform
