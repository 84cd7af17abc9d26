// Where the frames fed to the effect come from: one PNG, a folder of numbered PNGs, or the
// built-in performer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RgbaImage.h"

namespace qor {

class InputSource {
public:
    // `path` empty: the performer, drawn at `width` × `height`. A file: that PNG for every frame.
    // A folder: its *.png files in natural order ("2" before "10"), cycled. The first picture is
    // read here, so that an unreadable input fails before any GL work; on failure returns null
    // with one line in `error`.
    static std::unique_ptr<InputSource> open(const std::string& path, int width, int height,
                                             std::string& error);

    // The picture for frame `index` at `seconds` (straight alpha, top row first). `changed` tells
    // whether it differs from the picture of the previous call (the first call: true). Returns
    // null with one line in `error` when a file of the folder cannot be read.
    const RgbaImage* frame(int index, double seconds, bool& changed, std::string& error);

    // The output size changed: the performer is drawn at `width` × `height` from the next frame
    // on. Pictures from files keep their own size.
    void resize(int width, int height);

    // "the built-in performer", "picture.png (320x180)", "folder/ (12 PNG files)"
    std::string describe() const;

    // Natural order of file names: runs of digits compare by value.
    static bool naturalLess(const std::string& a, const std::string& b);

private:
    enum class Kind { Performer, File, Folder };

    InputSource() = default;

    Kind kind_ = Kind::Performer;
    std::string path_;
    int width_ = 0, height_ = 0;
    std::vector<std::string> files_;
    RgbaImage current_;
    size_t currentFile_ = 0;  // folder: the file current_ was read from
    bool handedOver_ = false; // current_ went out through frame() at least once
};

} // namespace qor
