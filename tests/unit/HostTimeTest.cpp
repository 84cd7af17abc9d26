// The host's clock: its unit learnt from the advances, the moments in seconds and the frame step
// derived from them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ffgl/FFGLClock.h"
#include "ffgl/FFGLHostTime.h"
#include "framework/FrameValues.h"

namespace {

using ffglqs::HostClock;
using ffglqs::HostInstant;
using ffglqs::TimeUnit;

constexpr double kUninitialised = -6.27744e+66;
constexpr float kNone = -1.0f; // "no usable previous time" in the tables below

// A host's set-time values for `frames` frames at `fps`, from `start` seconds, in `unit`.
std::vector<double> hostClock(double fps, int frames, double start, TimeUnit unit) {
    std::vector<double> values;
    for (int i = 0; i < frames; ++i) {
        const double seconds = start + i / fps;
        values.push_back(unit == TimeUnit::Milliseconds ? seconds * 1000.0 : seconds);
    }
    return values;
}

struct ClockRun {
    std::vector<float> steps;   // the frame step of each frame
    std::vector<float> advance; // seconds since the previous frame, kNone when there is none
    std::vector<TimeUnit> units;
};

ClockRun run(const std::vector<double>& values, std::optional<TimeUnit> forced = std::nullopt) {
    HostClock clock(forced);
    HostInstant previous;
    ClockRun r;
    for (double v : values) {
        const HostInstant now = clock.tick(v);
        const std::optional<double> since = now.since(previous);
        r.steps.push_back(fx::frameStep(since));
        r.advance.push_back(since ? float(*since) : kNone);
        r.units.push_back(clock.unit());
        previous = now;
    }
    return r;
}

std::vector<double> concat(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(HostClock, ParsesTheOverride) {
    struct Case {
        std::optional<std::string> value;
        std::optional<TimeUnit> unit;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},       {std::string("s"), TimeUnit::Seconds},
        {std::string("seconds"), TimeUnit::Seconds}, {std::string("ms"), TimeUnit::Milliseconds},
        {std::string("milliseconds"), TimeUnit::Milliseconds}, {std::string(""), std::nullopt},
        {std::string("MS"), std::nullopt},  {std::string("auto"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ffglqs::parseTimeUnit(c.value), c.unit) << c.value.value_or("(unset)");
}

TEST(HostClock, TypicalAdvanceIsTheMedian) {
    const double one[] = {16.7};
    const double two[] = {10.0, 20.0};
    const double odd[] = {30000.0, 16.0, 17.0};
    const double even[] = {16.0, 17.0, 0.001, 30000.0};
    EXPECT_EQ(HostClock::typicalAdvance(one, 0), 0.0);
    EXPECT_DOUBLE_EQ(HostClock::typicalAdvance(one, 1), 16.7);
    EXPECT_DOUBLE_EQ(HostClock::typicalAdvance(two, 2), 15.0);
    EXPECT_DOUBLE_EQ(HostClock::typicalAdvance(odd, 3), 17.0);
    EXPECT_DOUBLE_EQ(HostClock::typicalAdvance(even, 4), 16.5);
}

// Seconds and milliseconds at several rates give the same frame steps from the first frame on;
// the millisecond host is known from its first advance.
TEST(HostClock, SecondsAndMillisecondsGiveTheSameSteps) {
    for (double fps : {60.0, 25.0, 144.0, 30.0, 1.5}) {
        for (double start : {0.0, 57.9452, 4100.25}) {
            const ClockRun s = run(hostClock(fps, 24, start, TimeUnit::Seconds));
            const ClockRun ms = run(hostClock(fps, 24, start, TimeUnit::Milliseconds));
            for (size_t i = 0; i < s.steps.size(); ++i) {
                const std::string where = std::to_string(fps) + " fps from " + std::to_string(start) + " frame " +
                                          std::to_string(i);
                EXPECT_NEAR(s.steps[i], ms.steps[i], 1e-6) << where;
                EXPECT_NEAR(s.advance[i], ms.advance[i], 1e-6) << where;
                if (i == 0) continue;
                EXPECT_NEAR(s.steps[i], std::clamp(1.0 / fps, 1.0 / 240.0, 1.0 / 15.0), 1e-6) << where;
                // 1.5 fps: 0.667 s a frame is "in between" and keeps the assumed seconds; 667 ms
                // a frame is milliseconds.
                EXPECT_EQ(s.units[i], TimeUnit::Seconds) << where;
                EXPECT_EQ(ms.units[i], TimeUnit::Milliseconds) << where;
            }
            EXPECT_FLOAT_EQ(s.steps[0], 1.0f / 60.0f);
        }
    }
}

// Clocks as hosts send them, frame by frame: the step each frame gets and the unit after it.
TEST(HostClock, HostsInTheField) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> values;
        std::vector<float> advance; // seconds since the previous frame, kNone for none
        TimeUnit unitAtEnd;
        std::optional<TimeUnit> forced = std::nullopt;
    };
    const Case cases[] = {
        {"uninitialised start, then milliseconds",
         {kUninitialised, kUninitialised, 57945.2, 58008.0, 58101.1, 58192.7},
         {kNone, kNone, kNone, 0.0628f, 0.0931f, 0.0916f},
         TimeUnit::Milliseconds},
        {"uninitialised start, then seconds", {kUninitialised, kUninitialised, 10.0, 10.02}, {kNone, kNone, kNone, 0.02f},
         TimeUnit::Seconds},
        {"not finite or beyond 1e9 breaks the clock for one frame",
         {1.0, 1.02, nan, 1.06, 1.08, inf, 1.12, 1.14, 2e9, 1.18, 1.2},
         {kNone, 0.02f, kNone, kNone, 0.02f, kNone, kNone, 0.02f, kNone, kNone, 0.02f},
         TimeUnit::Seconds},
        {"a seek of 30 s in seconds", {5.0, 5.02, 5.04, 35.04, 35.06}, {kNone, 0.02f, 0.02f, 30.0f, 0.02f},
         TimeUnit::Seconds},
        {"a seek of 30 s in milliseconds", {5000, 5020, 5040, 35040, 35060}, {kNone, 0.02f, 0.02f, 30.0f, 0.02f},
         TimeUnit::Milliseconds},
        {"a seek of 30 s as the first advance reads as milliseconds (30 s between frames is no live host)",
         {0.0, 30.0, 30.02}, {kNone, 0.03f, 0.00002f}, TimeUnit::Milliseconds},
        {"a pause repeats the time", {2.0, 2.02, 2.02, 2.02, 2.04}, {kNone, 0.02f, 0.0f, 0.0f, 0.02f},
         TimeUnit::Seconds},
        {"a pause in milliseconds", {2000, 2020, 2020, 2020, 2040}, {kNone, 0.02f, 0.0f, 0.0f, 0.02f},
         TimeUnit::Milliseconds},
        {"a clock running backwards", {9.0, 9.02, 8.5, 8.52}, {kNone, 0.02f, -0.52f, 0.02f}, TimeUnit::Seconds},
        {"milliseconds running backwards", {9000, 9020, 8500, 8520}, {kNone, 0.02f, -0.52f, 0.02f},
         TimeUnit::Milliseconds},
        {"in-between advances keep the assumed seconds", {0.0, 0.5, 1.0, 1.5}, {kNone, 0.5f, 0.5f, 0.5f},
         TimeUnit::Seconds},
        {"a clock that never moves", {0.0, 0.0, 0.0}, {kNone, 0.0f, 0.0f}, TimeUnit::Seconds},
        {"a change of unit mid-stream breaks the clock for one frame",
         {1.0, 1.02, 1.04, 1.06, 1.08, 1.1, 1100, 1120, 1140, 1160, 1180, 1200, 1220},
         // Seconds go on until the median of the last 8 advances turns: 1100 - 1.1 and 20 s
         // steps are plain seeks until then.
         {kNone, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 1098.9f, 20.0f, 20.0f, kNone, 0.02f, 0.02f, 0.02f},
         TimeUnit::Milliseconds},
        {"forced seconds ignores a millisecond clock", {1000, 1016, 1033}, {kNone, 16.0f, 17.0f}, TimeUnit::Seconds,
         TimeUnit::Seconds},
        {"forced milliseconds on a millisecond clock", {1000, 1016, 1033}, {kNone, 0.016f, 0.017f},
         TimeUnit::Milliseconds, TimeUnit::Milliseconds},
        {"forced milliseconds on a seconds clock", {1.0, 1.5, 2.0}, {kNone, 0.0005f, 0.0005f}, TimeUnit::Milliseconds,
         TimeUnit::Milliseconds},
    };
    for (const Case& c : cases) {
        const ClockRun r = run(c.values, c.forced);
        ASSERT_EQ(r.advance.size(), c.advance.size()) << c.name;
        for (size_t i = 0; i < c.advance.size(); ++i) {
            EXPECT_NEAR(r.advance[i], c.advance[i], 1e-4) << c.name << ", frame " << i;
            const float step = c.advance[i] == kNone || c.advance[i] <= 0.0f
                                   ? 1.0f / 60.0f
                                   : std::clamp(c.advance[i], 1.0f / 240.0f, 1.0f / 15.0f);
            EXPECT_NEAR(r.steps[i], step, 1e-6) << c.name << ", frame " << i;
        }
        EXPECT_EQ(r.units.back(), c.unitAtEnd) << c.name;
    }
}

// The moments a consumer keeps (an echo capture, the last state pass) keep their meaning when the
// first advance relabels the assumed seconds as milliseconds.
TEST(HostClock, MomentsBeforeTheFirstDecisionAreRelabelled) {
    HostClock clock;
    const HostInstant first = clock.tick(57945.2);
    EXPECT_EQ(clock.unit(), TimeUnit::Seconds);
    EXPECT_DOUBLE_EQ(first.seconds(), 57945.2);
    const HostInstant second = clock.tick(57961.9);
    EXPECT_EQ(clock.unit(), TimeUnit::Milliseconds);
    EXPECT_NEAR(second.seconds(), 57.9619, 1e-9);
    EXPECT_NEAR(*second.since(first), 0.0167, 1e-9);
    EXPECT_NEAR(*second.secondsOf(first), 57.9452, 1e-9);
    EXPECT_FALSE(HostInstant().usable());
    EXPECT_FALSE(second.since(HostInstant()).has_value());
    EXPECT_FALSE(HostInstant().since(HostInstant()).has_value());
}

// `time` and `deltaTime` under the host clock are the same in seconds and milliseconds, and
// frames without a usable time hold the clock still.
TEST(FrameClock, HostClockInEitherUnit) {
    for (double fps : {60.0, 25.0, 144.0}) {
        std::vector<double> s = concat({kUninitialised, kUninitialised}, hostClock(fps, 12, 4090.0, TimeUnit::Seconds));
        std::vector<double> ms =
            concat({kUninitialised, kUninitialised}, hostClock(fps, 12, 4090.0, TimeUnit::Milliseconds));
        ffglqs::FrameClock clockS, clockMs;
        HostClock hostS, hostMs;
        for (size_t i = 0; i < s.size(); ++i) {
            const auto a = clockS.advance(0.0, hostS.tick(s[i]), true);
            const auto b = clockMs.advance(0.0, hostMs.tick(ms[i]), true);
            const std::string where = std::to_string(fps) + " fps, frame " + std::to_string(i);
            if (i < 2) {
                EXPECT_EQ(a.time, 0.0f) << where;
                EXPECT_EQ(a.deltaTime, 0.0f) << where;
                EXPECT_EQ(b.deltaTime, 0.0f) << where;
                continue;
            }
            // The first usable frame cannot tell milliseconds yet: its `time` is the only value
            // that differs.
            if (i == 2) continue;
            EXPECT_NEAR(a.time, b.time, 1e-3) << where;
            EXPECT_NEAR(a.deltaTime, b.deltaTime, 1e-4) << where;
            EXPECT_NEAR(a.deltaTime, 1.0 / fps, 1e-3) << where;
        }
    }
}

} // namespace
