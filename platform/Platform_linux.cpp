/*
 * Answers the plugin's questions about the system with POSIX and C library calls, handing paths
 * and text over byte for byte. The functions stand alone, except that documentsFolder reads its
 * variables through environment. The state kept between calls is the pair of GL entry points
 * inside currentGLContext, looked up on its first call.
 */
#include "Platform.h"

#include <EGL/egl.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

using GetContextFn = void* (*)();

// Resolves a "get current context" entry point without linking against its library: a host uses
// EGL or GLX, and the plugin must work under either.
GetContextFn resolve(const char* library, const char* symbol) {
    // RTLD_NOLOAD gives a handle just when the library is already in the process, so asking never
    // pulls in a second GL stack. The handle is not closed, which keeps the returned function
    // pointer valid.
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    return reinterpret_cast<GetContextFn>(dlsym(handle, symbol));
}

} // namespace

void* currentGLContext() {
    static const GetContextFn egl = resolve("libEGL.so.1", "eglGetCurrentContext");
    static const GetContextFn glx = [] {
        GetContextFn fn = resolve("libGLX.so.0", "glXGetCurrentContext");
        return fn ? fn : resolve("libGL.so.1", "glXGetCurrentContext");
    }();
    if (egl) {
        // Having EGL loaded does not mean the host uses it: a null answer falls through to GLX.
        if (void* context = egl(); context != nullptr) return context;
    }
    if (glx) return glx();
    return nullptr;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

void debugOutput(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    if (message.empty() || message.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::string ansiFromUtf8(const std::string& utf8) { return utf8; }

std::string utf8FromAnsi(const std::string& ansi) { return ansi; }

std::string documentsFolder() {
    std::string folder;
    if (auto xdg = environment("XDG_DOCUMENTS_DIR"); xdg && !xdg->empty()) {
        folder = *xdg;
    } else if (auto home = environment("HOME"); home && !home->empty()) {
        folder = *home + "/Documents";
    } else {
        return {};
    }
    // Both branches above leave at least one character, so back() is valid. HOME=/home/a gives
    // /home/a/Documents/.
    if (folder.back() != '/') folder += '/';
    return folder;
}

char pathSeparator() { return '/'; }

std::FILE* openFile(const std::string& utf8Path, const char* mode) {
    return std::fopen(utf8Path.c_str(), mode);
}

bool fileExists(const std::string& utf8Path) {
    struct stat st {};
    return ::stat(utf8Path.c_str(), &st) == 0;
}

bool makeFolder(const std::string& utf8Path, std::string& error) {
    std::string path = utf8Path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) {
        error = "no folder named";
        return false;
    }
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    // Saved at once, because the stat call below may overwrite errno.
    const int reason = errno;
    struct stat st {};
    if (reason == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = reason == EEXIST ? "a file of that name is in the way" : std::strerror(reason);
    return false;
}

std::string localDateTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace platform
