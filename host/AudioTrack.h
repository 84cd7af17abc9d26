// The audio of an input file carried into a video being written (FFmpeg's libraries): copied
// packet for packet where the output container can hold its codec, otherwise decoded, resampled
// (libswresample) and encoded again: Opus in WebM, AAC elsewhere. Either way it starts at the
// frame the render starts at and stops where the last frame ends. Damaged packets are left out:
// those that do not decode, and copied ones the output cannot hold (stamped out of order, or
// refused by the muxer for what they hold), said once. Audio that cannot be read at all is left
// out with one line.
#pragma once

#include <memory>
#include <string>

struct AVFormatContext;

namespace qor {

class AudioTrack {
public:
    struct Range {
        double start = 0.0; // seconds of the input that become time 0 of the output
        double end = 0.0;   // seconds of the input where the audio stops (0: its end)
    };

    // Adds an audio stream to `output` (before its header is written) for the best audio stream
    // of `input`. Null when the input has none, or when it cannot be carried: then `notice`
    // says why in one line. `outputName` names the output in what is said.
    static std::unique_ptr<AudioTrack> open(AVFormatContext* output, const std::string& outputName,
                                            const std::string& input, const Range& range, std::string& notice);
    ~AudioTrack();
    AudioTrack(const AudioTrack&) = delete;
    AudioTrack& operator=(const AudioTrack&) = delete;

    // "copied (aac)" or "converted from ac3 to Opus".
    std::string describe() const;

    // Writes the audio up to `seconds` of the output (and a packet beyond, to keep the streams
    // interleaved). False with one line in `error`, naming the audio stream, when the output
    // cannot be written (a full disk) or refuses a converted packet.
    bool writeUntil(double seconds, std::string& error);
    // Writes the rest up to `endSeconds` of the output and flushes the encoder.
    bool finish(double endSeconds, std::string& error);
    // Said once when packets were left out; empty otherwise.
    std::string takeNotice();

    struct Impl;

private:
    explicit AudioTrack(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace qor
