// Frames of a video or image file, decoded with FFmpeg's libraries (libavformat, libavcodec,
// libswscale): straight-alpha RGBA, top row first, each with its presentation time. Alpha comes
// through where the codec carries it (ProRes 4444, QuickTime Animation, PNG in MOV, VP8/VP9 with
// alpha in WebM, PNG and TIFF images); other pictures are opaque. Every frame is delivered at the
// size of the first one. Input devices and FFmpeg's virtual sources (a camera through "v4l2", a
// filter graph through "lavfi") come through the same decoding.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RgbaImage.h"

namespace qor {

class VideoReader {
public:
    // Opens `path` and decodes its first frame at or after `start` seconds (from the start of the
    // clip). On failure returns null with one line in `error` naming the file and the fault. A
    // `stop` given here is watched from the start, as stopWhen() would be afterwards: another
    // thread can end an open that waits on a slow source.
    static std::unique_ptr<VideoReader> open(const std::string& path, double start, std::string& error,
                                             const std::atomic<bool>* stop = nullptr);
    // Opens `url` through FFmpeg's input format `format` ("v4l2" with a device path, "lavfi" with
    // a filter graph) with the demuxer's `options` ("video_size" = "640x480", "framerate" = "30";
    // a device takes them as far as it can), and decodes its first frame. Device formats exist
    // only once libavdevice registered them (avdevice_register_all), which the caller does: this
    // library does not link libavdevice, and an unknown format fails. A device's frames have no
    // start of their own: time() counts from its first frame. On failure returns null with one
    // line in `error` that starts with `url`. `stop` as for open(): a device that gives no first
    // frame can be given up on.
    static std::unique_ptr<VideoReader> openDevice(const std::string& format, const std::string& url,
                                                   const std::vector<std::pair<std::string, std::string>>& options,
                                                   std::string& error, const std::atomic<bool>* stop = nullptr);
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // The current frame and its time in seconds from the start of the clip.
    const RgbaImage& frame() const;
    double time() const;
    // Moves to the next frame. False at the end of the clip (then `error` stays empty) or on a
    // decoding failure (one line in `error`).
    bool next(std::string& error);
    // From now on next() gives up with an error as soon as `stop` is true, even while it waits for
    // a device that has no frame yet; `stop` must outlive the reader. Another thread sets it to
    // end a read in progress.
    void stopWhen(const std::atomic<bool>& stop);

    int width() const;
    int height() const;
    // The clip's length in seconds from its start, and its frame count from `start` on, as far as
    // the file tells (0 when it does not).
    double duration() const;
    int framesFrom(double start) const;
    // Frames per second as the file tells (its average rate), 0 when it does not.
    double frameRate() const;
    // Whether the file is one still picture (a JPEG, TIFF, ... image) rather than a clip.
    bool isStill() const;
    // Whether the decoded pictures carry alpha.
    bool hasAlpha() const;
    // "h264 1920x1080, 25 fps" and the like.
    std::string describe() const;
    // Said once when the frame size changed midway (empty otherwise); the caller prints it.
    std::string takeNotice();

    struct Impl;

private:
    explicit VideoReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace qor
