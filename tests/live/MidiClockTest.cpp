// The MIDI clock as a tempo source: the tempo it measures from pulses as they arrive (steady,
// jittered, quantised to a driver's period, with late ones), the bar position that Start, Stop,
// Continue and song position give, and when it stops being the source so the app falls back to
// its tap tempo. Every time is given, so nothing here waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "host/live/MidiClock.h"

namespace {

using qor::MidiClock;
using qor::MidiMessage;

double pulseSeconds(double bpm) {
    return 60.0 / (bpm * MidiClock::kPulsesPerBeat);
}

struct TempoCase {
    const char* name;
    double bpm;
    double jitter;  // each arrival moved by up to this many seconds either way
    double quantum; // arrivals held to the end of a driver period this long (0: none)
    int lateEvery;  // every Nth pulse arrives `late` seconds late (0: none)
    double late;
    int stallEvery; // every N pulses the first `stalled` are held up and come with the next
    int stalled;
    double tolerance; // relative
};

// One tolerance, 0.5 %: the jitter and the quantisation are those of a USB controller and a JACK
// period of 256 frames at 48 kHz (5.3 ms), whose error the fit over two beats keeps under 0.2 %.
// Stalls (a thread held up for three pulses, which then come at once) put a plain fit 1 % off;
// leaving them out keeps it under 0.1 %.
const TempoCase kTempos[] = {
    {"steady 120", 120.0, 0.0, 0.0, 0, 0.0, 0, 0, 0.005},
    {"steady at the top of the range", 300.0, 0.0, 0.0, 0, 0.0, 0, 0, 0.005},
    {"steady at the bottom of the range", 20.0, 0.0, 0.0, 0, 0.0, 0, 0, 0.005},
    {"jitter of 2 ms", 120.0, 0.002, 0.0, 0, 0.0, 0, 0, 0.005},
    {"arrivals quantised to a JACK period", 120.0, 0.0, 256.0 / 48000.0, 0, 0.0, 0, 0, 0.005},
    {"quantised at a fast tempo", 174.0, 0.0005, 256.0 / 48000.0, 0, 0.0, 0, 0, 0.005},
    {"a pulse late by three quarters of an interval every 10", 120.0, 0.001, 0.0, 10, 0.016, 0, 0, 0.005},
    {"three pulses stalled every 40", 120.0, 0.001, 0.0, 0, 0.0, 40, 3, 0.005},
};

TEST(MidiClock, MeasuresTempoFromArrivals) {
    for (const TempoCase& c : kTempos) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(11);
        std::uniform_real_distribution<double> jitter(-c.jitter, c.jitter);
        MidiClock clock;
        const double interval = pulseSeconds(c.bpm);
        const double origin = 1000.0; // a show a quarter of an hour in
        double last = 0.0;
        for (int k = 0; k < 200; ++k) {
            double t = origin + k * interval + (c.jitter > 0.0 ? jitter(random) : 0.0);
            if (c.lateEvery && k % c.lateEvery == c.lateEvery - 1) t += c.late;
            // Stalls from pulse 30 on, each held pulse coming with the first after the stall.
            const int inStall = (k + c.stallEvery - 30) % std::max(c.stallEvery, 1);
            if (c.stallEvery && k >= 30 && inStall < c.stalled) t = origin + (k - inStall + c.stalled) * interval;
            if (c.quantum > 0.0) t = std::ceil(t / c.quantum) * c.quantum;
            clock.pulse(t);
            last = t;
            if (k + 1 < MidiClock::kMinPulses) {
                // Not enough pulses for a tempo yet: none is reported, and it is not a source.
                EXPECT_FALSE(clock.running(t)) << "pulse " << k;
                EXPECT_EQ(clock.bpm(), 0.0) << "pulse " << k;
            } else {
                ASSERT_TRUE(clock.running(t)) << "pulse " << k;
                // Within 2 % from the first beat, the tolerance once the window is full.
                EXPECT_NEAR(clock.bpm(), c.bpm, c.bpm * (k >= 2 * MidiClock::kMinPulses ? c.tolerance : 0.02))
                    << "pulse " << k;
            }
        }
        EXPECT_TRUE(clock.running(last + MidiClock::kTimeout * 0.99));
        EXPECT_EQ(clock.pulses(), 200u);
        if (c.lateEvery) {
            EXPECT_GE(clock.rejected(), 200u / unsigned(c.lateEvery) - 2);
        } else if (!c.stallEvery && c.jitter == 0.0 && c.quantum == 0.0) {
            EXPECT_EQ(clock.rejected(), 0u);
        }
    }
}

// A tempo change is followed within the window, and a far one too, once most pulses of the window
// are at the new tempo.
TEST(MidiClock, FollowsATempoChange) {
    for (double to : {126.0, 180.0, 90.0}) {
        SCOPED_TRACE(to);
        MidiClock clock;
        double t = 5.0;
        for (int k = 0; k < 100; ++k) clock.pulse(t += pulseSeconds(120.0));
        EXPECT_NEAR(clock.bpm(), 120.0, 0.01);
        for (int k = 0; k < MidiClock::kWindow; ++k) clock.pulse(t += pulseSeconds(to));
        EXPECT_NEAR(clock.bpm(), to, to * 0.001);
    }
}

// The bar position through Start, pulses, Stop, Continue and song position; the phase is what
// FFGL's beat information wants, 0..1 over four beats.
TEST(MidiClock, TransportMovesAndHoldsTheBar) {
    const double p = pulseSeconds(120.0); // 1/48 s
    MidiClock clock;
    double t = 10.0;
    for (int k = 0; k < 30; ++k) clock.pulse(t += p); // free-running before any Start
    ASSERT_TRUE(clock.running(t));
    EXPECT_NEAR(clock.beats(t), 29.0 / 24.0, 1e-9);

    clock.start(t + 0.001);
    // Start: the bar waits on its first beat until the first pulse, which is the downbeat.
    EXPECT_EQ(clock.barPhase(t + 0.002), 0.0);
    clock.pulse(t += p);
    EXPECT_NEAR(clock.barPhase(t), 0.0, 1e-9);
    // Half way to the next pulse: half a pulse on; a pulse that is late holds at the next one.
    EXPECT_NEAR(clock.beats(t + p / 2), 0.5 / 24.0, 1e-6);
    EXPECT_NEAR(clock.beats(t + 3 * p), 1.0 / 24.0, 1e-9);
    for (int k = 0; k < 24; ++k) clock.pulse(t += p);
    EXPECT_NEAR(clock.barPhase(t), 0.25, 1e-9); // one beat into the bar
    for (int k = 0; k < 72; ++k) clock.pulse(t += p);
    EXPECT_NEAR(clock.barPhase(t), 0.0, 1e-9); // the next bar's downbeat
    for (int k = 0; k < 36; ++k) clock.pulse(t += p);
    const double before = clock.barPhase(t + p / 4);
    EXPECT_NEAR(before, 36.25 / 96.0, 1e-6);

    // Stop: the phase is frozen where it stood, while pulses keep coming and time passes; the
    // clock is no longer the tempo source, though its tempo stays measured.
    clock.stop(t + p / 4);
    EXPECT_FALSE(clock.playing());
    for (int k = 0; k < 50; ++k) clock.pulse(t += p);
    EXPECT_FALSE(clock.running(t));
    EXPECT_NEAR(clock.bpm(), 120.0, 0.01);
    EXPECT_NEAR(clock.barPhase(t + 1.0), before, 1e-12);

    // Continue: on from where it stopped, at the next pulse.
    clock.resume(t + 0.001);
    EXPECT_NEAR(clock.barPhase(t + 0.002), before, 1e-12);
    clock.pulse(t += p);
    EXPECT_TRUE(clock.running(t));
    EXPECT_NEAR(clock.barPhase(t), 37.0 / 96.0, 1e-9);

    // Song position then Continue: from that sixteenth (six pulses each).
    clock.stop(t);
    clock.songPosition(8); // beat 2 of a bar: phase 0.5
    EXPECT_NEAR(clock.barPhase(t), 0.5, 1e-12);
    clock.handle(
        [] {
            MidiMessage m;
            m.type = MidiMessage::Type::Continue;
            return m;
        }(),
        t);
    clock.pulse(t += p);
    EXPECT_NEAR(clock.barPhase(t), 0.5, 1e-9);

    // Start again: back to the downbeat.
    clock.start(t);
    clock.pulse(t += p);
    EXPECT_NEAR(clock.barPhase(t), 0.0, 1e-9);
}

// The phase never runs backwards, however the pulses are spread, asked at any frame time.
TEST(MidiClock, PhaseNeverRunsBackwards) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> jitter(-0.004, 0.004);
    MidiClock clock;
    clock.start(0.0);
    const double p = pulseSeconds(128.0);
    double next = 0.01, frame = 0.0, previous = 0.0;
    for (int k = 0; k < 2000; ++k) {
        // Asked every millisecond (frames fall anywhere) between pulses that jitter by ±4 ms.
        const double arrival = next + jitter(random);
        while (frame < arrival) {
            const double beats = clock.beats(frame);
            ASSERT_GE(beats, previous) << "frame at " << frame;
            previous = beats;
            frame += 0.001;
        }
        clock.pulse(arrival);
        next += p;
    }
    // And the pulses kept count: 2000 pulses from the downbeat are 1999 pulses on.
    EXPECT_NEAR(clock.beats(next), 2000.0 / 24.0, 1.0 / 24.0);
}

// No pulse for kTimeout: the clock is lost and the app falls back to its tap tempo; pulses that
// come back measure their tempo afresh before the clock is the source again.
TEST(MidiClock, LostWithoutPulsesAndMeasuredAfresh) {
    MidiClock clock;
    double t = 0.0;
    for (int k = 0; k < 60; ++k) clock.pulse(t += pulseSeconds(100.0));
    EXPECT_TRUE(clock.running(t + MidiClock::kTimeout - 0.01));
    EXPECT_FALSE(clock.running(t + MidiClock::kTimeout + 0.01));

    t += 2.0;
    for (int k = 0; k < MidiClock::kMinPulses - 1; ++k) {
        clock.pulse(t += pulseSeconds(140.0));
        EXPECT_FALSE(clock.running(t));
    }
    clock.pulse(t += pulseSeconds(140.0));
    EXPECT_TRUE(clock.running(t));
    EXPECT_NEAR(clock.bpm(), 140.0, 0.01);

    // Times going backwards (a caller's mistake) are taken as the last pulse's, not as a gap.
    clock.pulse(t - 5.0);
    EXPECT_TRUE(clock.running(t));
    EXPECT_TRUE(std::isfinite(clock.bpm()));
}

// Pulses that all come at one moment (a driver's backlog) say nothing of a tempo: the clock is
// no source, rather than one at the top of the range or at none.
TEST(MidiClock, ABurstHasNoTempo) {
    MidiClock clock;
    for (int k = 0; k < 3 * MidiClock::kMinPulses; ++k) clock.pulse(7.0);
    EXPECT_FALSE(clock.hasTempo());
    EXPECT_FALSE(clock.running(7.0));
    EXPECT_EQ(clock.bpm(), 0.0);
    EXPECT_EQ(clock.pulses(), uint64_t(3 * MidiClock::kMinPulses));
}

} // namespace
