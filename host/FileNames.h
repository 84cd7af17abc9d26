// What qor-host reads off a file name.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace qor {

// The extension of `path` with its dot, in lower case ("" when it has none): ".mp4", ".png".
inline std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::u8path(path).extension().u8string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

} // namespace qor
