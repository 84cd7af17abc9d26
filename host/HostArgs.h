// The command line of qor-host, parsed and checked before anything is loaded.
#pragma once

#include <string>
#include <vector>

#include "host/CommonOptions.h"
#include "host/FitMode.h"
#include "host/FrameClock.h"
#include "host/OptionTable.h"
#include "host/ParameterAssignment.h"
#include "host/ParameterKeys.h"

namespace qor {

// A change of the output size from one frame on (--resize-at FRAME:WxH).
struct ResizeAt {
    int frame = 0; // 1-based, as in the frame file names
    int width = 0, height = 0;

    bool operator==(const ResizeAt& o) const {
        return frame == o.frame && width == o.width && height == o.height;
    }
};

class HostArgs {
public:
    enum class Command { Help, Info, Render, PerfFolder };

    Command command = Command::Help;
    std::vector<std::string> libraries; // LIB ..., the chain in the order it draws
    std::string input;               // --input; empty: the built-in performer
    int width = 640, height = 360;   // --size (default: the input's own size, 640x360 for the performer)
    bool sizeGiven = false;
    FitMode fit = FitMode::Fit;      // --fit: how an input of another shape goes into --size
    int frames = 48;                 // --frames (default: a video's every frame, 48 otherwise)
    bool framesGiven = false;
    double fps = 30.0;               // --fps (default: a video's own timestamps)
    bool fpsGiven = false;
    double start = 0.0;              // --start, seconds into the input
    double duration = 0.0;           // --duration, seconds; 0: not given
    std::string codec;               // --codec h264|prores|vp9 for a video --out; empty: by extension
    double bpm = 120.0;              // --bpm
    std::vector<ParameterAssignment> params; // --param [P:]Name=value, in the order given
    std::vector<ParameterKey> keys;          // --key [P:]T:Name=value, in the order given
    std::string outDir = "out";      // --out: a folder of PNGs, or a video file by its extension
    int instances = 1;               // --instances
    std::vector<ResizeAt> resizes;   // --resize-at, sorted by frame, at most one per frame
    bool passTimes = false;          // --pass-times
    bool liveClock = false;          // --live-clock: `time` from the system clock
    HostTimeUnit hostTime = HostTimeUnit::Seconds; // --host-time
    double hostTimeStart = 0.0;      // --host-time-start, seconds

    // Parses argv[1..argc-1]. On failure returns false with one line in `error`. Options take
    // their value as the next argument or after "=" (--size=160x90); --pass-times and --live-clock
    // take none. A --resize-at past the last frame (--frames) is refused, since it would change
    // nothing.
    // perf-folder takes no library and no options. info and render take one library or more (a
    // chain, at most kMaxPlugins); a plugin position on --param or --key past the chain's end is
    // refused here.
    static bool parse(int argc, const char* const* argv, HostArgs& args, std::string& error);

    // The text --help prints; its options part is renderOptions' help.
    static std::string usage();
    // render's options, each reading into `args`.
    static OptionTable renderOptions(HostArgs& args);

    static constexpr int kMaxSize = options::kMaxSize;
    static constexpr int kMaxFrames = options::kMaxFrames;
    static constexpr int kMaxInstances = 16;
    static constexpr int kMaxPlugins = options::kMaxPlugins;
    static constexpr double kMaxHostTimeStart = 1e6;
};

} // namespace qor
