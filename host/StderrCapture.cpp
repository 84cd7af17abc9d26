#include "StderrCapture.h"

// POSIX descriptor calls; the Windows run-time offers the same names.
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qor {

StderrCapture::~StderrCapture() { stop(); }

bool StderrCapture::start(std::string& error) {
    if (capturing()) return true;
    std::fflush(stderr);
    std::FILE* file = std::tmpfile();
    if (!file) {
        error = std::string("cannot make a temporary file for standard error: ") +
                std::strerror(errno);
        return false;
    }
    const int saved = ::dup(2);
    const int forOriginal = saved >= 0 ? ::dup(saved) : -1;
    std::FILE* original = forOriginal >= 0 ? ::fdopen(forOriginal, "w") : nullptr;
    if (!original || ::dup2(::fileno(file), 2) < 0) {
        error = std::string("cannot redirect standard error: ") + std::strerror(errno);
        if (original) {
            std::fclose(original);
        } else if (forOriginal >= 0) {
            ::close(forOriginal);
        }
        if (saved >= 0) ::close(saved);
        std::fclose(file);
        return false;
    }
    // Unbuffered, like stderr itself, so a progress line shows as soon as it is written.
    std::setvbuf(original, nullptr, _IONBF, 0);
    file_ = file;
    original_ = original;
    saved_ = saved;
    return true;
}

std::string StderrCapture::stop() {
    if (!capturing()) return {};
    std::fflush(stderr);
    std::fclose(original_);
    original_ = nullptr;
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;

    std::string text;
    std::rewind(file_);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
        text.append(buffer, n);
    std::fclose(file_);
    file_ = nullptr;
    return text;
}

} // namespace qor
