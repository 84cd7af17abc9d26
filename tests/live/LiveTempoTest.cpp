// Which tempo the plugins get: the tap tempo until a MIDI clock runs, the clock's then (taps and
// tempos from elsewhere refused), and the tap tempo again when the clock stops or goes quiet, at
// the clock's tempo and from its beat. Every time is given, so nothing here waits.
#include <gtest/gtest.h>

#include <string>

#include "host/live/LiveTempo.h"

namespace {

using qor::LiveTempo;
using qor::MidiClock;
using qor::MidiMessage;

MidiMessage of(MidiMessage::Type type) {
    MidiMessage m;
    m.type = type;
    return m;
}

// 150 bpm: a pulse every 1/60 s.
constexpr double kPulse = 60.0 / (150.0 * MidiClock::kPulsesPerBeat);

// Pulses `count` of a clock at 150 bpm from `from`, wall seconds; the time after the last.
double pulses(LiveTempo& tempo, double from, int count) {
    for (int k = 0; k < count; ++k) tempo.handle(of(MidiMessage::Type::Clock), from + k * kPulse);
    return from + count * kPulse;
}

// The clock takes the beat once it has measured a tempo, and hands it back without a jump in the
// bar phase, whether it stops (Stop) or goes quiet (no pulse for half a second). The show's clock
// runs apart from the wall clock here, as in a run of --frames N.
TEST(LiveTempo, FollowsAMidiClockWhileItRunsAndHandsTheBeatBack) {
    for (const bool stops : {true, false}) {
        SCOPED_TRACE(stops ? "Stop" : "the pulses cease");
        const double offset = -7.25; // show seconds = wall seconds + offset
        LiveTempo tempo(120.0);
        EXPECT_TRUE(tempo.tap(1.0));
        EXPECT_EQ(tempo.update(10.0, 10.0 + offset), "");
        EXPECT_FALSE(tempo.followsClock());

        tempo.handle(of(MidiMessage::Type::Start), 10.0);
        // Under a beat of pulses: no tempo yet, the tap tempo still has the beat.
        double wall = pulses(tempo, 10.0, MidiClock::kMinPulses - 1);
        EXPECT_EQ(tempo.update(wall, wall + offset), "");
        EXPECT_EQ(tempo.bpm(), 120.0);
        wall = pulses(tempo, wall, 1);
        EXPECT_EQ(tempo.update(wall, wall + offset), "the tempo follows MIDI clock at 150.0 bpm");
        EXPECT_TRUE(tempo.followsClock());
        EXPECT_EQ(tempo.update(wall, wall + offset), "") << "said once";
        EXPECT_NEAR(tempo.bpm(), 150.0, 1e-6);

        // Two bars and a beat and a half in: the clock's phase, whatever the tap tempo says.
        wall = pulses(tempo, wall, 2 * 4 * 24 + 36 - 24);
        EXPECT_NEAR(tempo.barPhase(wall - kPulse, wall + offset), tempo.clock().barPhase(wall - kPulse), 1e-12);
        EXPECT_NEAR(tempo.barPhase(wall - kPulse, 0.0), 1.5 / 4.0 - 1.0 / 96.0, 1e-6);
        EXPECT_FALSE(tempo.tap(wall + offset));
        EXPECT_FALSE(tempo.setBpm(90.0, wall + offset));
        EXPECT_EQ(tempo.taps().bpm(), 120.0) << "the refused tap and tempo changed nothing";

        double handover = wall - kPulse;
        if (stops) {
            tempo.handle(of(MidiMessage::Type::Stop), handover);
        } else {
            handover += MidiClock::kTimeout + 0.01;
        }
        const double before = tempo.barPhase(handover, handover + offset);
        EXPECT_EQ(tempo.update(handover, handover + offset), "MIDI clock stopped: tap tempo again at 150.0 bpm");
        EXPECT_FALSE(tempo.followsClock());
        EXPECT_NEAR(tempo.barPhase(handover, handover + offset), before, 1e-9) << "no jump";
        // And the beat goes on at 150 bpm on the show's clock.
        EXPECT_NEAR(tempo.taps().beats(handover + offset + 0.4) - tempo.taps().beats(handover + offset), 1.0, 1e-9);
        EXPECT_TRUE(tempo.tap(handover + offset + 1.0));
    }
}

} // namespace
