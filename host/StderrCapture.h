// Catches what the process writes to its standard error while a plugin draws: file descriptor 2,
// which the plugin's C run-time writes to as well, is pointed at a temporary file until stop().
// The host's own messages keep reaching the real standard error through original().
#pragma once

#include <cstdio>
#include <string>

namespace qor {

class StderrCapture {
public:
    StderrCapture() = default;
    // Restores descriptor 2 when still capturing; what was caught is dropped.
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Flushes stderr and points descriptor 2 at a fresh temporary file. False with one line in
    // `error` when no file or descriptor can be had; descriptor 2 is then unchanged.
    bool start(std::string& error);

    // Flushes stderr, points descriptor 2 back where it pointed before start() and returns
    // everything written to it in between. Empty when not capturing.
    std::string stop();
    // While capturing: what was written since start() or the last drain(), leaving the capture
    // running. stop() then returns only what came after.
    std::string drain();

    bool capturing() const { return file_ != nullptr; }

    // While capturing, a stream on the real standard error (owned here, valid until stop());
    // otherwise stderr.
    std::FILE* original() const { return original_ ? original_ : stderr; }

private:
    std::string drainFile();

    std::FILE* file_ = nullptr;
    std::FILE* original_ = nullptr;
    int saved_ = -1;
    std::string path_; // the capture file where it keeps a name until stop() (Windows), else empty
    long readFrom_ = 0; // what drain() handed out already
};

} // namespace qor
