/*
 * Carries UTF-8 strings over to Windows' UTF-16 calls and the results back. toWide and fromWide
 * convert for a given code page, widen and narrow fix that page to UTF-8, and the ANSI conversions
 * pass through UTF-16 on the way. WideText does the same job without heap memory for short
 * strings, and serves the variable lookup and the file existence check. No state is kept between
 * calls.
 */
#include "Platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {

namespace {

// Text in a code page (CP_UTF8, CP_ACP) to UTF-16, and back. Strings may hold zero bytes, so
// lengths are passed rather than terminators.
std::wstring toWide(UINT codePage, const std::string& text) {
    if (text.empty()) return {};
    // The first call measures and the second fills. With an explicit length the count includes no
    // terminator, so n is exactly the size of the string.
    const int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), wide.data(), n);
    return wide;
}

std::string fromWide(UINT codePage, const wchar_t* wide, int length) {
    // The API treats a zero length as an error, so empty text is answered here.
    if (length == 0) return {};
    const int n = WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string text(size_t(n), '\0');
    WideCharToMultiByte(codePage, 0, wide, length, text.data(), n, nullptr, nullptr);
    return text;
}

std::wstring widen(const std::string& utf8) {
    return toWide(CP_UTF8, utf8);
}

std::string narrow(const std::wstring& wide) {
    return fromWide(CP_UTF8, wide.data(), int(wide.size()));
}

// UTF-8 text as a terminated UTF-16 string, on the stack when it fits: the calls a frame may
// make (the perf switch's re-read) allocate nothing.
class WideText {
public:
    explicit WideText(const char* utf8, int length = -1) {
        if (length < 0) length = int(std::strlen(utf8));
        // One element is held back for the terminator, so up to 511 UTF-16 units fit. Longer text
        // makes the call return 0, and the heap path below takes over.
        int n = length > 0 ? MultiByteToWideChar(CP_UTF8, 0, utf8, length, local_, kLocal - 1) : 0;
        if (n > 0 || length == 0) {
            local_[n] = L'\0';
            text_ = local_;
            return;
        }
        heap_ = toWide(CP_UTF8, std::string(utf8, size_t(length)));
        text_ = heap_.c_str();
    }
    const wchar_t* c_str() const { return text_; }

private:
    static constexpr int kLocal = 512;
    wchar_t local_[kLocal];
    std::wstring heap_;
    // Points into this same object when the text is short, so a copy would still refer to the
    // original's buffer. Use it as a named local that outlives the system call.
    const wchar_t* text_ = nullptr;
};

} // namespace

void* currentGLContext() {
    return reinterpret_cast<void*>(wglGetCurrentContext());
}

std::optional<std::string> environment(const char* name) {
    const WideText wname(name);
    // The size asked for includes the terminator, so a set but empty variable answers 1.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    // The variable may grow between two calls; then the answer is the size needed again.
    std::vector<wchar_t> buffer;
    for (;;) {
        buffer.assign(n, L'\0');
        const DWORD written = GetEnvironmentVariableW(wname.c_str(), buffer.data(), n);
        if (written == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // On success the count leaves out the terminator, so it is below n: "abc" asks for 4 and
        // writes 3. If the value has meanwhile grown to 10 characters, the call answers 11 and the
        // loop repeats with that size.
        if (written < n) return narrow(std::wstring(buffer.data(), written));
        n = written;
    }
}

void debugOutput(const std::string& message) {
    std::string line = message;
    if (line.empty() || line.back() != '\n') line += '\n';
    // The debugger reads the ANSI code page from the "A" call.
    OutputDebugStringA(ansiFromUtf8(line).c_str());
    // With no debugger attached the message also goes to standard error, there as the original
    // UTF-8 bytes.
    if (!IsDebuggerPresent()) {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
}

std::string ansiFromUtf8(const std::string& utf8) {
    // Windows has no direct conversion between two narrow code pages, so UTF-16 is the middle
    // step.
    const std::wstring wide = widen(utf8);
    return fromWide(CP_ACP, wide.data(), int(wide.size()));
}

std::string utf8FromAnsi(const std::string& ansi) {
    const std::wstring wide = toWide(CP_ACP, ansi);
    return narrow(wide);
}

std::string documentsFolder() {
    // shell32 is loaded on demand so that loading the plugin does not load the shell.
    using GetFolderPathW = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return {};
    auto getFolderPath =
        reinterpret_cast<GetFolderPathW>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    std::string folder;
    wchar_t path[MAX_PATH] = {};
    constexpr int kPersonal = 0x0005; // CSIDL_PERSONAL: the user's documents
    if (getFolderPath && SUCCEEDED(getFolderPath(nullptr, kPersonal, nullptr, 0, path))) {
        // The path has been copied into a local buffer and then into `folder`, so nothing refers
        // to shell32 when it is released below.
        folder = narrow(path);
        if (!folder.empty() && folder.back() != '\\') folder += '\\';
    }
    FreeLibrary(shell);
    return folder;
}

char pathSeparator() {
    return '\\';
}

std::FILE* openFile(const std::string& utf8Path, const char* mode) {
    if (utf8Path.empty()) return nullptr;
    return _wfopen(widen(utf8Path).c_str(), widen(mode).c_str());
}

bool fileExists(const std::string& utf8Path) {
    if (utf8Path.empty()) return false;
    // Paths of up to 511 UTF-16 units are checked without a heap allocation.
    const WideText path(utf8Path.data(), int(utf8Path.size()));
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool makeFolder(const std::string& utf8Path, std::string& error) {
    std::wstring path = widen(utf8Path);
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    if (path.empty()) {
        error = "no folder named";
        return false;
    }
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    // Read before GetFileAttributesW, which sets the last error itself when it fails.
    const DWORD reason = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // CreateDirectoryW reports this code for a plain file as well as for a folder. The attributes
    // tell the two apart, and a file goes on to the message below.
    if (reason == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    switch (reason) {
    case ERROR_ALREADY_EXISTS: error = "a file of that name is in the way"; break;
    case ERROR_PATH_NOT_FOUND: error = "its parent folder does not exist"; break;
    case ERROR_ACCESS_DENIED: error = "access denied"; break;
    default: error = "Windows error " + std::to_string(reason); break;
    }
    return false;
}

std::string localDateTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Microsoft's localtime_s takes the destination first, the reverse of POSIX localtime_r.
    localtime_s(&local, &now);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace platform
