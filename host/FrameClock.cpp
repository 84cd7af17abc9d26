/*
 * Turns a frame index or a time into the clock and tempo values for one frame; at() only divides
 * by fps and leaves the rest to atTime().
 */
#include "FrameClock.h"

#include <cmath>

namespace qor {

FrameClock FrameClock::at(int index, double fps, double bpm, double start, HostTimeUnit unit) {
    return atTime(double(index) / fps, bpm, start, unit);
}

FrameClock FrameClock::atTime(double seconds, double bpm, double start, HostTimeUnit unit) {
    FrameClock clock;
    clock.seconds = seconds;
    clock.hostTime = start + clock.seconds;
    // Scales the sum, so `start` is in seconds for either unit.
    if (unit == HostTimeUnit::Milliseconds) clock.hostTime *= 1000.0;
    clock.bpm = float(bpm);
    // At 120 bpm, 3 seconds are 1.5 bars, so the phase is 0.5.
    const double bars = clock.seconds * bpm / 240.0;
    clock.barPhase = float(bars - std::floor(bars));
    return clock;
}

} // namespace qor
