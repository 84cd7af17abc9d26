/*
 * Decides what an output path means and whether writing there could damage the input. plan()
 * classifies the path from its text and from what is on disk, and checkAgainstInput() relies on
 * the resulting kind and path, so plan() has to succeed first. The free functions at the end judge
 * inputs and file names, and InputSource uses two of them to accept its files.
 */
#include "OutputPath.h"

#include <cctype>
#include <filesystem>
#include <regex>
#include <system_error>

#include "FileNames.h"

namespace qor {

namespace fs = std::filesystem;

namespace {

const char* const kVideoExtensions[] = {".mp4", ".m4v", ".mkv", ".avi", ".mov", ".webm"};

bool endsWithSeparator(const std::string& path) {
    if (path.empty()) return false;
    const char last = path.back();
#ifdef _WIN32
    return last == '/' || last == '\\';
#else
    return last == '/';
#endif
}

// The path with symbolic links resolved where it exists, made absolute and normal.
fs::path resolved(const std::string& path) {
    // weakly_canonical resolves the part of the path that exists and keeps the rest, so an output
    // folder not yet created can be compared too. If that fails, the path is only normalised as
    // text, with links left in place.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(fs::u8path(path), ec), ec);
    if (ec) p = fs::absolute(fs::u8path(path), ec).lexically_normal();
    // "a/b/" and "a/b" are one folder.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

// Whether `inner` is `outer` or lies inside it, by their path components.
bool within(const fs::path& inner, const fs::path& outer) {
    // Whole components are compared, not characters: "/a/in/out" is within "/a/in", but "/a/input"
    // is not.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue; // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// Asks the file system, so two spellings or hard links of one file count as the same. An output
// that does not exist yet gives false.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(fs::u8path(a), fs::u8path(b), ec) && !ec;
}

} // namespace

std::string OutputPath::formatsText() {
    return "qor-host writes .mp4, .m4v, .mkv, .avi (H.264), .mov (ProRes 4444), .webm (VP9) or a folder of "
           "PNG frames (a path without an extension, or ending in /)";
}

bool OutputPath::plan(const std::string& out, OutputPath& plan, std::string& error) {
    plan = OutputPath();
    std::error_code ec;
    const fs::file_status status = fs::status(fs::u8path(out), ec);
    const bool isFolder = fs::is_directory(status);
    std::string path = out;
    // A trailing separator means a folder whatever the extension, so "clip.mp4/" becomes the
    // folder "clip.mp4". The size test keeps "/" from shrinking to nothing.
    if (endsWithSeparator(path)) {
        while (path.size() > 1 && endsWithSeparator(path)) path.pop_back();
        plan.kind = Kind::Folder;
    } else {
        const std::string ext = lowerExtension(path);
        bool video = false;
        for (const char* known : kVideoExtensions) video = video || ext == known;
        if (video) {
            if (isFolder) {
                error = "--out " + out + " is a folder; give the video another name, or the folder without a "
                        "video extension";
                return false;
            }
            // An unknown extension is accepted only when the folder is already there: an existing
            // folder "run.v2" passes, while a new "run.v2" is refused as a probable wrong format.
            plan.kind = Kind::Video;
        } else if (!ext.empty() && !isFolder) {
            error = "--out " + out + ": " + ext + " is not a format qor-host writes; " + formatsText();
            return false;
        } else {
            plan.kind = Kind::Folder;
        }
    }
    // A path that does not exist passes; only something present that is not a folder is refused.
    if (plan.kind == Kind::Folder && fs::exists(status) && !isFolder) {
        error = "--out " + out + " is a file, not a folder";
        return false;
    }
    plan.path = path;
    return true;
}

bool OutputPath::checkAgainstInput(const std::string& input, std::string& error) const {
    if (input.empty()) return true;
    std::error_code ec;
    const bool inputIsFolder = fs::is_directory(fs::u8path(input), ec);
    if (kind == Kind::Video) {
        // A video may lie inside the input folder, because InputSource reads nothing but PNG files
        // from it. Only writing over the input file itself is refused.
        if (!inputIsFolder && sameFile(path, input)) {
            error = "--out " + path + " is the input file " + input + "; qor-host never writes over its input";
            return false;
        }
        return true;
    }
    const fs::path out = resolved(path), in = resolved(input);
    if (inputIsFolder) {
        // The "is" test comes first because within() is also true for equal paths. Both directions
        // are refused, so frames written by the render cannot mix with those being read.
        const char* how = sameFile(path, input) || out == in ? "is"
                          : within(out, in)                  ? "lies inside"
                          : within(in, out)                  ? "contains"
                                                             : nullptr;
        if (how) {
            error = "--out " + path + " " + how + " the input folder " + input +
                    "; give an output folder outside it";
            return false;
        }
        return true;
    }
    // A single input file is in danger only when it sits directly in the output folder under a
    // name the render uses. With --out out, "out/frame_0001.png" is refused, while "out/photo.png"
    // and "out/sub/frame_0001.png" pass.
    if (within(in, out) && in.parent_path() == out && isRenderOutputName(in.filename().u8string())) {
        error = "--input " + input + " is a frame name the render writes in --out " + path +
                "; give another output folder";
        return false;
    }
    return true;
}

bool checkInputKind(const std::string& input, std::string& error) {
    std::error_code ec;
    const fs::file_status status = fs::status(fs::u8path(input), ec);
    if (!fs::exists(status)) {
        error = "cannot read " + input + ": no such file or folder";
        return false;
    }
    // fs::status follows symbolic links, so a link to a file or folder is accepted.
    if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
        error = input + " is not a regular file or folder";
        return false;
    }
    return true;
}

// The whole name must match: "frame_0001.png" and "inst2_contact_sheet.png" do, "frame_001.png"
// does not, as it has fewer than four digits. Keep the pattern in step with the names the render
// writes, since checkAgainstInput() depends on it.
bool isRenderOutputName(const std::string& fileName) {
    static const std::regex pattern("(inst[0-9]+_)?(frame_[0-9]{4,}|contact_sheet)\\.png");
    return std::regex_match(fileName, pattern);
}

// Only the last character before the extension counts, so "7.png" and "shot12.png" pass and
// "contact_sheet.png" does not. The extension test ahead of it is what makes cutting four
// characters valid.
bool isNumberedFrameName(const std::string& fileName) {
    if (lowerExtension(fileName) != ".png") return false;
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    return !stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back())) != 0;
}

} // namespace qor
