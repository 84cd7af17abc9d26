// The beat a MIDI clock gives: its tempo and where in a bar of four beats it stands, as qor-live
// hands the plugins a host's beat information (bpm, and the bar phase 0..1 that FrameClock and
// TapTempo give).
//
// A clock sends 24 pulses a quarter note. Start puts the bar at its first beat and plays: the
// first pulse after it is the downbeat. Stop holds the position where it is (the phase stays
// frozen until Continue, which plays on from there, or Start). Song position moves the position
// to a sixteenth note, as a sequencer does before Continue. Pulses with no Start ever seen play
// from the first one.
//
// The tempo is the slope of a straight line fitted to the times of the last kWindow pulses
// (least squares, then again without those that lie far off the first line), which averages a
// driver's delivery jitter out and leaves a late pulse or a burst out; it is reported once
// kMinPulses have arrived since the clock (re)appeared. The clock is the tempo source, running(),
// while it plays and a pulse came within kTimeout; otherwise the app falls back to its tap tempo.
//
// Times are seconds of the caller's clock, given with every call, so the clock is deterministic;
// they are the pulses' arrival times (MidiInput stamps each on arrival) on the same clock as the
// frame times asked about. Pure, no threads.
#pragma once

#include <array>
#include <cstdint>

#include "host/live/MidiParser.h"

namespace qor {

class MidiClock {
public:
    static constexpr int kPulsesPerBeat = 24;
    static constexpr int kBeatsPerBar = 4;
    static constexpr int kWindow = 48;      // pulses the tempo is fitted to: two beats
    static constexpr int kMinPulses = 24;   // pulses of a run before a tempo is reported: a beat
    static constexpr double kTimeout = 0.5; // seconds without a pulse before the clock is lost

    // The clock's messages (Clock, Start, Continue, Stop, SongPosition) at `seconds`; others are
    // ignored. A time earlier than the last pulse is taken as that pulse's.
    void handle(const MidiMessage& message, double seconds);
    void pulse(double seconds);
    void start(double seconds);
    void resume(double seconds); // Continue
    void stop(double seconds);
    void songPosition(int sixteenths);

    // The tempo source at `seconds`: playing, a tempo known and the last pulse within kTimeout.
    bool running(double seconds) const;
    // Playing: after Start or Continue (or pulses with none seen), until Stop.
    bool playing() const { return transport_ != Transport::Stopped; }
    // A tempo has been measured in this run of pulses: kMinPulses seen since the clock appeared,
    // and not all at one moment (a burst has no tempo).
    bool hasTempo() const { return pulsesInRun_ >= kMinPulses && bpm_ > 0.0; }
    // The measured tempo, in TapTempo's range; 0 when none is known.
    double bpm() const { return bpm_; }

    // Quarter notes since the downbeat at `seconds`: the pulses counted, plus the fraction of one
    // pulse's interval that has passed since the last (never more than one pulse ahead of what
    // arrived, so the phase never runs backwards when a late pulse comes). Held while stopped.
    double beats(double seconds) const;
    // The position within the bar of four beats at `seconds`, 0..1.
    double barPhase(double seconds) const;

    // Pulses received, and how many the fit left out as lying off the line.
    uint64_t pulses() const { return pulses_; }
    uint64_t rejected() const { return rejected_; }

private:
    enum class Transport { Free, Playing, Stopped };

    void fit();

    Transport transport_ = Transport::Free;
    // Pulses of the current run: times, oldest first within the ring, and how many came.
    std::array<double, kWindow> times_{};
    int head_ = 0;         // where the next time goes
    long pulsesInRun_ = 0; // since the clock appeared (or reappeared after a timeout)
    double lastPulse_ = -1e300;
    double interval_ = 0.0; // the fitted seconds per pulse; 0 until a tempo is known
    double fitLast_ = 0.0;  // the fitted line's time for the newest pulse
    double bpm_ = 0.0;

    long position_ = -1;    // pulses since the downbeat: the newest pulse counted (-1: none yet)
    double held_ = 0.0;     // beats while stopped, and until the first pulse after a start
    bool awaiting_ = false; // Start, Continue or a song position came; no pulse since
    uint64_t pulses_ = 0, rejected_ = 0;
};

} // namespace qor
