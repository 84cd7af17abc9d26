// Where the frames fed to the effect come from: one PNG, a folder of numbered PNGs, the built-in
// performer or, where qor-host is built with FFmpeg's libraries, any video or image file they
// decode (its frames come with their own times).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RgbaImage.h"

namespace qor {

class VideoReader;

class InputSource {
public:
    // `path` empty: the performer, drawn at `width` × `height`. A file: that PNG for every frame.
    // A folder: its numbered frames (PNG files whose name ends in digits) in natural order ("2"
    // before "10"), cycled; other files are not read. A FIFO, socket or device is refused. The first picture is
    // read here, so that an unreadable input fails before any GL work; on failure returns null
    // with one line in `error`.
    // Another file is read through FFmpeg's libraries from its first frame at or after `start`
    // seconds.
    static std::unique_ptr<InputSource> open(const std::string& path, int width, int height,
                                             std::string& error, double start = 0.0);
    ~InputSource();

    // The picture for frame `index` at `seconds` (straight alpha, top row first). `changed` tells
    // whether it differs from the picture of the previous call (the first call: true). Returns
    // null with one line in `error` when a file of the folder cannot be read.
    // A video gives its frames in order (index 0, 1, 2, ...; `seconds` does not matter) and at its
    // end returns null with `error` left empty.
    const RgbaImage* frame(int index, double seconds, bool& changed, std::string& error);

    // Whether the frames carry their own times (a video), and the time of the last frame handed
    // out, in seconds from the start of the clip.
    bool timed() const;
    double frameTime() const;
    // Frames from the start on as far as the file tells (a video; 0 when unknown or not a video).
    int knownFrames() const;
    // The clip's own frame rate as far as the file tells (0 otherwise).
    double frameRate() const;
    // The clip's length in seconds from its start as its container declares it (0: unknown or
    // not a video).
    double declaredLength() const;
    // The size of the pictures themselves (0 × 0 for the performer, drawn at any size).
    int pictureWidth() const;
    int pictureHeight() const;
    // The file whose audio goes with the frames (a video), else empty.
    std::string audioPath() const;
    // What there is to say once (the frames a folder holds, a size change midway), else empty.
    std::string takeNotice();

    // The output size changed: the performer is drawn at `width` × `height` from the next frame
    // on. Pictures from files keep their own size.
    void resize(int width, int height);

    // "the built-in performer", "picture.png (320x180)", "folder/ (12 numbered frames)"
    std::string describe() const;

    // Natural order of file names: runs of digits compare by value.
    static bool naturalLess(const std::string& a, const std::string& b);

private:
    enum class Kind { Performer, File, Folder, Video };

    // The picture last read: the video's current frame, or the file's.
    const RgbaImage& picture() const;

    InputSource() = default;

    Kind kind_ = Kind::Performer;
    std::string path_;
    int width_ = 0, height_ = 0;
    std::vector<std::string> files_;
    RgbaImage current_;
    size_t currentFile_ = 0;  // folder: the file current_ was read from
    bool handedOver_ = false; // current_ went out through frame() at least once
    std::unique_ptr<VideoReader> video_;
    double videoStart_ = 0.0;
    std::string notice_;
};

} // namespace qor
