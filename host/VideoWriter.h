// A video file written with FFmpeg's libraries: H.264 in MP4 (and MKV, AVI), ProRes 4444 in MOV,
// VP9 in WebM, chosen by the file's extension or by name. The file is written under a temporary
// name in the same folder and takes its own name only at commit(), so an interrupted or failed
// render leaves nothing that looks complete. The audio of another file goes with it (AudioTrack).
// H.264 needs even sides: odd-sized pictures are padded by repeating their last column or row.
#pragma once

#include <memory>
#include <string>

#include "RgbaImage.h"

namespace qor {

class VideoWriter {
public:
    struct Options {
        std::string codec; // "h264", "prores", "vp9"; empty: by the extension
        int width = 0, height = 0;
        double fps = 30.0;       // the nominal rate (frames carry their own times)
        std::string audioFrom;   // a file whose audio is copied through; empty: none
        double audioStart = 0.0; // seconds of that file that become time 0
        double audioEnd = 0.0;   // seconds of that file where the audio stops (0: its end)
        // Encoder settings that keep up with a live show on a small machine, paid for in size and
        // quality (H.264 and VP9; ProRes is fast as it is). Renders keep the slower, better ones.
        bool realtime = false;
    };

    // Whether this qor-host is built with FFmpeg's libraries (VideoWriter_ffmpeg.cpp) or without
    // (VideoIO_none.cpp, where open() always fails).
    static bool available();
    // Whether a file named `path` can hold `codec` ("h264", "prores", "vp9"; empty: the one its
    // extension picks), asked of FFmpeg's muxer before anything is opened. False with one line in
    // `error` that says which extensions hold that codec.
    static bool canHold(const std::string& path, const std::string& codec, std::string& error);

    // Makes the encoder and the temporary file. On failure returns null with one line in `error`;
    // nothing is left on disk.
    static std::unique_ptr<VideoWriter> open(const std::string& path, const Options& options, std::string& error);
    // Removes the temporary file unless finish() succeeded.
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Whether the codec keeps the picture's alpha; without it frames are composited over black.
    bool keepsAlpha() const;
    // "H.264", "ProRes 4444", "VP9".
    std::string codecTitle() const;
    // The size of the encoded pictures (the frames' size, made even for H.264).
    int encodedWidth() const;
    int encodedHeight() const;
    // What there is to say, once each: the padding to even sides, how the audio goes (or why it
    // is left out), that a frame with transparent parts lost its alpha, that audio packets were
    // left out. Empty when nothing new.
    std::string takeNotice();

    // Adds a straight-alpha, top-row-first frame shown from `seconds` on.
    bool write(const RgbaImage& frame, double seconds, std::string& error);
    // Flushes the encoder, writes the audio up to `endSeconds` (the end of the last frame) and
    // closes the temporary file.
    bool finish(std::string& error, double endSeconds);
    // Gives the finished file its name, replacing any file of that name.
    bool commit(std::string& error);
    // Drops the temporary file.
    void abort();

    struct Impl;

private:
    explicit VideoWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace qor
