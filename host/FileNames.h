// What qor-host reads off a file name.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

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

// The names a render writes under until it completes, beside what they become: a video's
// ".NAME.partial-PID.EXT" (the same extension, which some muxers go by), its contact sheet's
// ".NAME.EXT.contact.partial-PID.png", a folder's ".NAME.partial-PID".
inline std::filesystem::path temporaryVideoPath(const std::filesystem::path& video) {
    return video.parent_path() / ("." + video.stem().u8string() + partialTag() + video.extension().u8string());
}
inline std::filesystem::path temporarySheetPath(const std::filesystem::path& video) {
    return video.parent_path() / ("." + video.filename().u8string() + ".contact" + partialTag() + ".png");
}
inline std::filesystem::path temporaryFolderPath(const std::filesystem::path& folder) {
    return folder.parent_path() / ("." + folder.filename().u8string() + partialTag());
}
// "/a/b" for "a/b/", "a/b/." and the like: the folder with a name of its own, as the sinks name it.
inline std::filesystem::path folderPath(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::u8path(folder), ec).lexically_normal();
    while (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}
// Where a video's contact sheet goes: NAME.EXT.contact.png beside it.
inline std::string videoSheetPath(const std::string& video) { return video + ".contact.png"; }

} // namespace qor
