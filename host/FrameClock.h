// The clock and tempo qor-host hands the plugin each frame.
#pragma once

namespace qor {

// The unit a host sends its clock in (set-time, code 20): seconds, as the headers say, or
// milliseconds, as the most used host does.
enum class HostTimeUnit { Seconds, Milliseconds };

// The host's clock and tempo for one frame.
struct FrameClock {
    double seconds = 0.0;  // time into the run; the input's frame time
    double hostTime = 0.0; // the value sent with set-time, in the host's unit
    float bpm = 120.0f;
    float barPhase = 0.0f; // position within a 4-beat bar, 0..1

    // Frame `index` (0-based) of a run at `fps`: seconds = index / fps, bar phase =
    // fract(seconds × bpm / 240), host time = start + seconds, in `unit`.
    static FrameClock at(int index, double fps, double bpm, double start = 0.0,
                         HostTimeUnit unit = HostTimeUnit::Seconds);
    // The same for a frame `seconds` into the run (a clip's own timestamps).
    static FrameClock atTime(double seconds, double bpm, double start = 0.0,
                             HostTimeUnit unit = HostTimeUnit::Seconds);
};

} // namespace qor
