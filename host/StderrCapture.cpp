#include "StderrCapture.h"

// POSIX descriptor calls; the Windows run-time offers the same names.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/Platform.h"

namespace qor {

StderrCapture::~StderrCapture() { stop(); }

std::string StderrCapture::drainFile() {
    std::string text;
    // Descriptor 2 shares this file's offset: reading to the end leaves it at the end, where the
    // next write belongs anyway.
    std::fseek(file_, readFrom_, SEEK_SET);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
        text.append(buffer, n);
    readFrom_ += long(text.size());
    std::clearerr(file_);
    return text;
}

std::string StderrCapture::drain() {
    if (!capturing()) return {};
    std::fflush(stderr);
    return drainFile();
}

bool StderrCapture::start(std::string& error) {
    if (capturing()) return true;
    std::fflush(stderr);
    // A file of our own in the user's temporary folder: the run-time's tmpfile() may try the drive
    // root on Windows, which a user often cannot write.
    static std::atomic<int> counter{0};
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    path_ = (folder / ("qor-host-stderr-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".txt"))
                .u8string();
    std::FILE* file = ec ? nullptr : platform::openFile(path_, "w+b");
    if (!file) {
        error = std::string("cannot make a temporary file for standard error: ") +
                std::strerror(errno);
        return false;
    }
#ifndef _WIN32
    // Nameless from the start, so that no way out of the process (a signal, an abort, SIGKILL)
    // leaves it behind; it lives on as the open descriptor.
    ::unlink(path_.c_str());
    path_.clear();
#endif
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
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove(std::filesystem::u8path(path_), ignored);
        return false;
    }
    // Unbuffered, like stderr itself, so a progress line shows as soon as it is written.
    std::setvbuf(original, nullptr, _IONBF, 0);
    file_ = file;
    readFrom_ = 0;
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

    std::string text = drainFile();
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(std::filesystem::u8path(path_), ec);
    return text;
}

} // namespace qor
