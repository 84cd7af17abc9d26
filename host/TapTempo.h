// The tempo a VJ taps in, and the beat it puts where the taps fall: what qor-live hands the
// plugins as a host's beat information (bpm and the phase within a 4-beat bar).
//
// Taps less than kRunGap apart make a run. The first tap of a run is a downbeat (bar phase 0);
// from the second on, the tempo is the mean of the run's last kIntervals intervals and the beat
// grid is laid through the newest tap, which keeps its count in the run (tap k is beat k), so
// the bar phase follows the taps. A single tap with no run before it keeps the tempo and moves
// the downbeat to it. Setting the tempo by value keeps the beat where it is at that moment.
#pragma once

#include <deque>

namespace qor {

class TapTempo {
public:
    static constexpr double kMinBpm = 20.0, kMaxBpm = 300.0; // a tapped or set tempo is clamped
    static constexpr double kRunGap = 2.0;                   // seconds; a longer gap starts a run
    static constexpr int kIntervals = 8;                     // intervals a tempo averages

    explicit TapTempo(double bpm = 120.0);

    // A tap at `seconds` of the caller's clock (never earlier than the last tap).
    void tap(double seconds);
    // The tempo set by value (an OSC message, the panel's field) at `seconds`; a value that is
    // not a number changes nothing.
    void setBpm(double bpm, double seconds);
    // The tempo set to `bpm` with `seconds` at beat `beats` of the grid: where another clock
    // hands the beat over (qor-live's MIDI clock, when it stops), so the bar phase goes on from
    // where that clock left it. Ends a run of taps, as setBpm does; values that are not numbers
    // change nothing.
    void setBeat(double bpm, double beats, double seconds);

    double bpm() const { return bpm_; }
    // Beats since the grid's origin at `seconds` (negative before it).
    double beats(double seconds) const;
    // The position within a bar of four beats at `seconds`, 0..1.
    double barPhase(double seconds) const;

private:
    double bpm_;
    double origin_ = 0.0;     // a downbeat: beat 0 of the grid, in seconds
    std::deque<double> taps_; // the run's last taps, newest last (at most kIntervals + 1)
    long runTaps_ = 0;        // taps in the run so far
};

} // namespace qor
