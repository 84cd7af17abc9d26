// What --out names, and the checks that keep the user's files safe: an output never replaces or
// lands inside the input, and an input is only what can be read as frames.
#pragma once

#include <string>

namespace qor {

struct OutputPath {
    enum class Kind { Folder, Video };
    Kind kind = Kind::Folder;
    std::string path; // as given; a folder's without trailing separators

    // Reads --out: a video by its extension (.mp4, .m4v, .mkv, .avi, .mov, .webm, any case); a
    // folder when the path has no extension, is an existing folder or ends in a separator.
    // Another extension, a video name that is an existing folder, or a folder name that is an
    // existing file is refused: false with one line in `error`.
    // `program` is the one whose output it is, for the message ("qor-live" for a recording).
    static bool plan(const std::string& out, OutputPath& plan, std::string& error,
                     const std::string& program = "qor-host");

    // Refuses an output that would write over or into the input (`input` empty: the performer):
    // a video that is the input file (the same path, a symlink or a hard link to it); a folder
    // that is the input folder, lies inside it or contains it; a folder where the input file is
    // one of the names a render writes or removes. False with one line in `error`.
    bool checkAgainstInput(const std::string& input, std::string& error) const;

    // The sentence for the extensions `program` writes.
    static std::string formatsText(const std::string& program = "qor-host");
};

// An input is a regular file or a folder (after symbolic links); a FIFO, a socket or a device is
// refused before it is opened, as is a path that does not exist. False with one line in `error`.
bool checkInputKind(const std::string& input, std::string& error);

// Names a render writes into an output folder and removes from it as an earlier render's:
// frame_NNNN.png, instK_frame_NNNN.png and the contact sheets (contact_sheet.png,
// instK_contact_sheet.png). Nothing else.
bool isRenderOutputName(const std::string& fileName);

// Names read from an input folder as frames: a .png (any case) whose name ends in digits before
// the extension ("shot_0001.png", "12.png").
bool isNumberedFrameName(const std::string& fileName);

} // namespace qor
