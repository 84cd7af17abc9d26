// What qor-host reads off a file name.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace qor {

// The extension of `path` with its dot, in lower case ("" when it has none): ".mp4", ".png".
inline std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::u8path(path).extension().u8string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// ".partial-PID": what the names of a render's temporary files and folders carry until the render
// completes, so that two processes never share one.
inline std::string partialTag() {
#ifdef _WIN32
    return ".partial-" + std::to_string(_getpid());
#else
    return ".partial-" + std::to_string(getpid());
#endif
}

} // namespace qor
