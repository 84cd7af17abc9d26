#include "Platform.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
    return wide;
}

std::string narrow(const wchar_t* wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string utf8(size_t(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

} // namespace

void* currentGLContext() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

std::optional<std::string> environment(const char* name) {
    std::wstring wname = widen(name);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::vector<wchar_t> buffer(n);
    GetEnvironmentVariableW(wname.c_str(), buffer.data(), n);
    return narrow(buffer.data());
}

void debugOutput(const std::string& message) {
    OutputDebugStringA(message.c_str());
    std::fputs(message.c_str(), stderr);
    if (message.empty() || message.back() != '\n') std::fputc('\n', stderr);
}

std::string documentsFolder() {
    // shell32 is loaded on demand so the plugin does not import it at load time.
    using GetFolderPathW = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (!shell) return {};
    auto getFolderPath = reinterpret_cast<GetFolderPathW>(
        reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    std::string folder;
    wchar_t path[MAX_PATH] = {};
    constexpr int kPersonal = 0x0005; // CSIDL_PERSONAL
    if (getFolderPath && SUCCEEDED(getFolderPath(nullptr, kPersonal, nullptr, 0, path))) {
        folder = narrow(path);
        if (!folder.empty() && folder.back() != '\\') folder += '\\';
    }
    FreeLibrary(shell);
    return folder;
}

char pathSeparator() { return '\\'; }

std::FILE* openFile(const std::string& utf8Path, const char* mode) {
    return _wfopen(widen(utf8Path).c_str(), widen(mode).c_str());
}

bool fileExists(const std::string& utf8Path) {
    return GetFileAttributesW(widen(utf8Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace platform
