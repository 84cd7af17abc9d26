// Small video files made at test time with FFmpeg's libraries, the same ones qor-host reads and
// writes with, so that nothing large is kept in the tree.
#pragma once

#include <string>
#include <vector>

#include "host/RgbaImage.h"

namespace qor::test {

struct Clip {
    std::vector<RgbaImage> frames; // straight alpha, top row first; sizes may differ (encoder "png")
    std::vector<double> times;     // seconds of each frame
    // "libx264" (yuv420p), "prores_ks" (ProRes 4444 with alpha), "libvpx-vp9" (with alpha),
    // "qtrle" (QuickTime Animation with alpha), "png" (PNG pictures, any size per frame), "mjpeg"
    // (a JPEG picture, in a .jpg file), or
    // "raw:avs2": packets of a codec this FFmpeg cannot decode.
    std::string encoder = "libx264";
    bool audio = false;            // a sine tone for the length of the clip (and 0.1 s past its last frame)
    // The tone's encoder: "aac", "ac3" or "pcm_s16le" (these two in .mkv or .mov files).
    std::string audioEncoder = "aac";
    // A damaged timestamp (Matroska files only): the audio packet of this index (from 0) is
    // stamped `audioBackMs` milliseconds earlier than it is, the others keep theirs.
    int audioPacketBack = -1;
    int audioBackMs = 512;
    bool videoStream = true;       // false: audio only
};

// Writes `clip` to `path` (the container by its extension). False with the reason in `error`.
bool makeClip(const std::string& path, const Clip& clip, std::string& error);
// makeClip into FOLDER/NAME, as a test expectation; returns the path.
std::string makeTestClip(const std::string& folder, const std::string& name, const Clip& clip);

// What a file holds, read back with the same libraries.
struct ClipInfo {
    int frames = 0;
    int width = 0, height = 0;
    std::vector<double> times;
    std::vector<RgbaImage> pictures; // straight alpha
    bool audio = false;
    std::string codec;
    // The best audio stream, from its packets: codec ("aac", "opus", ...), sample rate, samples
    // per packet (the first packet's), and where its first packet starts and its last one ends,
    // in seconds of the file.
    std::string audioCodec;
    int audioRate = 0;
    int audioFrameSize = 0;
    double audioStart = 0.0, audioEnd = 0.0;
    int audioPackets = 0;
    bool audioInOrder = true; // every audio packet's time after the one before
    double audioSeconds() const { return audioEnd - audioStart; }
};
bool readClip(const std::string& path, ClipInfo& info, std::string& error);

// Frames of the built-in performer at the given times, `width` × `height`.
Clip performerClip(int width, int height, const std::vector<double>& times);
std::vector<double> evenTimes(int count, double fps);

} // namespace qor::test
