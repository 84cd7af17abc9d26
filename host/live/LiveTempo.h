// The beat qor-live hands the plugins each frame (their bpm and bar phase): the tap tempo (T, the
// panel's Tap and BPM, OSC's /qor/tap and /qor/bpm, a mapped control, a preset), or a MIDI clock
// while one runs (MidiClock::running: playing, its tempo measured, a pulse within half a second).
//
// While the clock runs it wins: taps and tempos from anywhere else change nothing (tap() and
// setBpm() say so, OscServer::holdTempo refuses OSC's), and the tap tempo waits. When the clock
// stops (Stop, or its pulses cease), the tap tempo takes over at the clock's last tempo and from
// the beat where the clock left it, so the bar phase goes on without a jump.
//
// Two clocks are asked: a MIDI clock's pulses are stamped as they arrive, in `wall` seconds since
// the show began, while the tap tempo runs on the show's clock, `show` (the same seconds live;
// frame / rate in a run of --frames N, where a MIDI clock therefore follows the wall clock and
// such a run is no longer repeatable). Pure, no threads.
#pragma once

#include <string>

#include "host/TapTempo.h"
#include "host/live/MidiClock.h"
#include "host/live/MidiParser.h"

namespace qor {

class LiveTempo {
public:
    // Why a tap or a tempo from elsewhere is refused while the clock runs.
    static constexpr const char* kHeld = "the tempo follows MIDI clock";

    explicit LiveTempo(double bpm = 120.0) : taps_(bpm) {}

    // A MIDI clock's message (Clock, Start, Continue, Stop, SongPosition) that arrived at `wall`;
    // other messages are left alone.
    void handle(const MidiMessage& message, double wall) { clock_.handle(message, wall); }

    // At a frame boundary, after the messages that came before it: whether the clock gives the
    // beat from now. The line to say when that changed, else empty: "the tempo follows MIDI clock
    // at 150.0 bpm", "MIDI clock stopped: tap tempo again at 150.0 bpm".
    std::string update(double wall, double show);
    bool followsClock() const { return following_; }

    // The tempo and the bar phase (0..1) to send: the clock's while it has the beat, else the tap
    // tempo's.
    double bpm() const { return following_ ? clock_.bpm() : taps_.bpm(); }
    double barPhase(double wall, double show) const {
        return following_ ? clock_.barPhase(wall) : taps_.barPhase(show);
    }

    // The tap tempo's own inputs. False, changing nothing, while the clock has the beat.
    bool tap(double show);
    bool setBpm(double bpm, double show);
    // The tap tempo, for OSC and the MIDI mappings (which the show holds back while the clock has
    // the beat).
    TapTempo& taps() { return taps_; }
    const MidiClock& clock() const { return clock_; }

private:
    TapTempo taps_;
    MidiClock clock_;
    bool following_ = false;
};

} // namespace qor
