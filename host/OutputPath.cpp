/*
 * Decides whether an output path means a video or a folder, and refuses one whose writing would
 * hit what is read as input. The plan settles kind and path first, and the check against the input
 * relies on both. That check compares whole files or folders, then gathers the files read and
 * tests each against the names a render writes. Paths are compared in two forms, the entry's own
 * name and the file it leads to, because replacing a link and writing through it harm different
 * files.
 */
#include "OutputPath.h"

#include <cctype>
#include <filesystem>
#include <regex>
#include <system_error>
#include <utility>
#include <vector>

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
    // The output often does not exist yet; weakly_canonical resolves the part that does and only
    // normalizes the rest. Should that fail, the path is still made absolute and normal, without
    // following links.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(fs::u8path(path), ec), ec);
    if (ec) p = fs::absolute(fs::u8path(path), ec).lexically_normal();
    // "a/b/" and "a/b" are one folder.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

// Whether `inner` is `outer` or lies inside it, by their path components.
bool within(const fs::path& inner, const fs::path& outer) {
    // Going by components keeps "/a/bc" out of "/a/b", which a comparison of plain text would take
    // for its parent. Equal paths count as within.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue; // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// Where the entry `path` names is: its folder with links resolved, and its own name as it is (a
// symbolic link itself, not what it leads to).
fs::path entryOf(const fs::path& path) {
    const fs::path p = folderPath(path.u8string());
    if (!p.has_filename()) return p;
    // Only the parent is resolved. For a link "in/1.png" leading to "/data/x.png" this ends in
    // "in/1.png", while resolving the whole path gives "/data/x.png".
    return resolved(p.parent_path().u8string()) / p.filename();
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Compares the files themselves, so two hard links match although their resolved paths differ.
    // A path that does not exist gives false, which is the usual case for a new output.
    return fs::equivalent(fs::u8path(a), fs::u8path(b), ec) && !ec;
}

} // namespace

std::string OutputPath::formatsText(const std::string& program) {
    return program + " writes .mp4, .m4v, .mkv, .avi (H.264), .mov (ProRes 4444), .webm (VP9) or a folder of "
           "PNG frames (a path without an extension, or ending in /)";
}

bool OutputPath::plan(const std::string& out, OutputPath& plan, std::string& error, const std::string& program) {
    plan = OutputPath();
    std::error_code ec;
    const fs::file_status status = fs::status(fs::u8path(out), ec);
    const bool isFolder = fs::is_directory(status);
    std::string path = out;
    // The separator is tested before the extension, so "take.mp4/" means a folder named
    // "take.mp4". The loop stops at one character to keep the root "/" from becoming empty.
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
            // An existing folder may have any other extension: "shots.v2" is accepted if it is
            // already a folder and refused otherwise.
            plan.kind = Kind::Video;
        } else if (!ext.empty() && !isFolder) {
            error = "--out " + out + ": " + ext + " is not a format " + program + " writes; " + formatsText(program);
            return false;
        } else {
            plan.kind = Kind::Folder;
        }
    }
    // Also catches a file named with a trailing separator stripped or without an extension; a path
    // that does not exist passes.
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
    if (kind == Kind::Video && !inputIsFolder && sameFile(path, input)) {
        error = "--out " + path + " is the input file " + input + "; a render never writes over its input";
        return false;
    }
    if (kind == Kind::Folder && inputIsFolder) {
        const fs::path out = resolved(path), in = resolved(input);
        // The order matters: equal paths also satisfy both containment tests, so "is" has to be
        // tried first for the message to be right.
        const char* how = sameFile(path, input) || out == in ? "is"
                          : within(out, in)                  ? "lies inside"
                          : within(in, out)                  ? "contains"
                                                             : nullptr;
        if (how) {
            error = "--out " + path + " " + how + " the input folder " + input +
                    "; give an output folder outside it";
            return false;
        }
    }

    // What is read: the input file, or the frames of the input folder.
    std::vector<fs::path> read;
    if (inputIsFolder) {
        for (fs::directory_iterator it(fs::u8path(input), ec), end; !ec && it != end; it.increment(ec)) {
            // Other files in the folder are not read as frames, so they do not restrict the choice
            // of output.
            if (isNumberedFrameName(it->path().filename().u8string())) read.push_back(it->path());
        }
    } else {
        read.push_back(fs::u8path(input));
    }
    // Every name the render writes, replaces or removes. A file read is lost when its own name
    // (a symbolic link itself) or the file it leads to is one of them, or when a file is written
    // through a link to it.
    struct Written {
        fs::path path, entry;
        const char* what;
    };
    // Stays empty for a folder output, whose names are tested by pattern further down.
    std::vector<Written> written;
    if (kind == Kind::Video) {
        const std::pair<fs::path, const char*> names[] = {
            {fs::u8path(videoSheetPath(path)), "its contact sheet "},
            {temporaryVideoPath(fs::u8path(path)), "its temporary file "},
            {temporarySheetPath(fs::u8path(path)), "its temporary contact sheet "},
        };
        // The entry is resolved once here, as it is the same for every file compared below.
        for (const auto& [name, what] : names) written.push_back({name, entryOf(name), what});
    }
    const fs::path folder = resolved(path), temporary = entryOf(temporaryFolderPath(folderPath(path)));
    for (const fs::path& file : read) {
        const fs::path name = entryOf(file), target = resolved(file.u8string());
        if (kind == Kind::Video) {
            for (const Written& w : written) {
                // Three ways to lose a file: its own name is replaced, the file it leads to is
                // replaced, or both names already lead to one file, as hard links do.
                if (name == w.entry || target == w.entry || sameFile(w.path.u8string(), file.u8string())) {
                    error = "--out " + path + ": " + w.what + w.path.u8string() + " would be " +
                            (inputIsFolder ? "the input frame " + file.u8string() : "the input file " + input) +
                            "; give the video another name";
                    return false;
                }
            }
            continue;
        }
        // With --out "shots", the input "shots/frame_0001.png" is refused and "shots/logo.png" is
        // not. Both the link's place and its target's are tested, since either may be in the
        // output folder.
        const bool frameName = (name.parent_path() == folder && isRenderOutputName(name.filename().u8string())) ||
                               (target.parent_path() == folder && isRenderOutputName(target.filename().u8string()));
        // Anything at or below the temporary folder counts too, whatever its name.
        if (frameName || within(name, temporary) || within(target, temporary)) {
            error = (inputIsFolder ? "--input " + input + " holds " + file.filename().u8string() + ", which"
                                   : "--input " + input) +
                    " is a frame name the render writes in --out " + path + "; give another output folder";
            return false;
        }
    }
    return true;
}

bool checkInputKind(const std::string& input, std::string& error) {
    std::error_code ec;
    // Follows links and asks only for the type, without opening the path; opening a FIFO could
    // block until a writer appears.
    const fs::file_status status = fs::status(fs::u8path(input), ec);
    if (!fs::exists(status)) {
        error = "cannot read " + input + ": no such file or folder";
        return false;
    }
    if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
        error = input + " is not a regular file or folder";
        return false;
    }
    return true;
}

bool isRenderOutputName(const std::string& fileName) {
    // The whole name has to match, in lower case: "frame_0001.png" and "inst2_frame_10000.png" do,
    // "frame_123.png" has too few digits and "my_frame_0001.png" a foreign prefix.
    static const std::regex pattern("(inst[0-9]+_)?(frame_[0-9]{4,}|contact_sheet)\\.png");
    return std::regex_match(fileName, pattern);
}

bool isNumberedFrameName(const std::string& fileName) {
    if (lowerExtension(fileName) != ".png") return false;
    // The 4 is the length of ".png", just confirmed: "shot_0001.png" leaves "shot_0001", whose
    // last character decides.
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    // The cast is needed because isdigit is undefined for negative values, which bytes of UTF-8
    // names can have as plain char.
    return !stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back())) != 0;
}

} // namespace qor
