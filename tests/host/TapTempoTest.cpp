// Tap tempo as qor-live hands it to the plugins: the tempo from a run of taps, the bar's downbeat
// on the run's first tap, runs broken by a pause, and a tempo set by value keeping the beat.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/TapTempo.h"

namespace {

using qor::TapTempo;

TapTempo tapped(const std::vector<double>& taps, double bpm = 120.0) {
    TapTempo tempo(bpm);
    for (double t : taps) tempo.tap(t);
    return tempo;
}

TEST(TapTempo, ARunSetsTheTempoAndItsFirstTapIsADownbeat) {
    struct Case {
        const char* name;
        std::vector<double> taps;
        double bpm;
    };
    const Case cases[] = {
        {"steady", {10.0, 10.4, 10.8, 11.2}, 150.0},
        {"uneven: the mean interval", {10.0, 10.5, 11.1}, 60.0 / 0.55},
        {"faster than the range", {10.0, 10.05, 10.1}, TapTempo::kMaxBpm},
        // Only the last eight intervals count: 0.5 s at first, then 0.4 s.
        {"a change of tempo in a run", {0.0, 0.5, 1.0, 1.5, 1.9, 2.3, 2.7, 3.1, 3.5, 3.9, 4.3, 4.7}, 150.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TapTempo tempo = tapped(c.taps);
        EXPECT_NEAR(tempo.bpm(), c.bpm, 1e-9);
        // The newest tap is beat k of the run (k taps before it), so a whole bar after the first.
        const double k = double(c.taps.size() - 1);
        EXPECT_NEAR(tempo.beats(c.taps.back()), k, 1e-9);
        EXPECT_NEAR(tempo.barPhase(c.taps.back()), (k / 4.0) - double(int(k / 4.0)), 1e-9);
    }
    // The beat goes on from the last tap at the tapped tempo.
    const TapTempo tempo = tapped({10.0, 10.4, 10.8, 11.2});
    EXPECT_NEAR(tempo.barPhase(11.6), 0.0, 1e-9);
    EXPECT_NEAR(tempo.barPhase(11.7), 0.0625, 1e-9);
}

// A pause longer than the run's gap, or a clock that went back, starts a run: the tempo stays
// until the new run's second tap, and the downbeat moves to its first.
TEST(TapTempo, APauseStartsANewRun) {
    for (double restart : {13.5, 9.0}) {
        SCOPED_TRACE(restart);
        TapTempo tempo = tapped({10.0, 10.4, 10.8});
        tempo.tap(restart);
        EXPECT_NEAR(tempo.bpm(), 150.0, 1e-9);
        EXPECT_NEAR(tempo.beats(restart), 0.0, 1e-9);
        tempo.tap(restart + 0.5);
        EXPECT_NEAR(tempo.bpm(), 120.0, 1e-9);
        EXPECT_NEAR(tempo.beats(restart + 0.5), 1.0, 1e-9);
    }
}

// A tempo set by value keeps the beat where it is at that moment and goes on at the new tempo;
// out-of-range values are clamped, values that are not numbers change nothing.
TEST(TapTempo, ATempoSetByValueKeepsTheBeat) {
    TapTempo tempo = tapped({0.0, 0.5, 1.0});
    const double before = tempo.beats(1.25);
    tempo.setBpm(90.0, 1.25);
    EXPECT_DOUBLE_EQ(tempo.bpm(), 90.0);
    EXPECT_NEAR(tempo.beats(1.25), before, 1e-9);
    EXPECT_NEAR(tempo.beats(1.25 + 60.0 / 90.0), before + 1.0, 1e-9);
    tempo.setBpm(1000.0, 2.0);
    EXPECT_DOUBLE_EQ(tempo.bpm(), TapTempo::kMaxBpm);
    tempo.setBpm(0.0, 2.0);
    EXPECT_DOUBLE_EQ(tempo.bpm(), TapTempo::kMinBpm);
    tempo.setBpm(std::nan(""), 2.0);
    EXPECT_DOUBLE_EQ(tempo.bpm(), TapTempo::kMinBpm);
    // Setting the tempo ends the run: the next tap starts one.
    tempo.tap(2.1);
    EXPECT_NEAR(tempo.beats(2.1), 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(TapTempo(std::nan("")).bpm(), 120.0);
}

// A beat handed over by another clock: at that moment the grid stands at the beat given, and goes
// on at the tempo given; a run of taps before it is over. What is not a number changes nothing.
TEST(TapTempo, TakesTheBeatFromAnotherClock) {
    TapTempo tempo = tapped({0.0, 0.5, 1.0});
    tempo.setBeat(150.0, 6.5, 20.0);
    EXPECT_DOUBLE_EQ(tempo.bpm(), 150.0);
    EXPECT_NEAR(tempo.beats(20.0), 6.5, 1e-9);
    EXPECT_NEAR(tempo.barPhase(20.0), 0.625, 1e-9);
    EXPECT_NEAR(tempo.beats(20.4), 7.5, 1e-9);
    tempo.tap(20.5); // a new run: its first tap is a downbeat
    EXPECT_NEAR(tempo.barPhase(20.5), 0.0, 1e-9);
    for (const double bad : {std::nan(""), HUGE_VAL}) {
        tempo.setBeat(bad, 1.0, 21.0);
        tempo.setBeat(90.0, bad, 21.0);
        tempo.setBeat(90.0, 1.0, bad);
        EXPECT_DOUBLE_EQ(tempo.bpm(), 150.0);
        EXPECT_NEAR(tempo.barPhase(20.5), 0.0, 1e-9);
    }
}

} // namespace
