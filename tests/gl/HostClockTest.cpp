// Hosts that send their clock in seconds and hosts that send it in milliseconds see the same
// picture, frame for frame, through plugMain. Each suite runs on its own copies of the library
// with FX_DEMO_CLOCK set, so `time` comes from the host too and every run is repeatable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/InputTexture.h"
#include "host/Performer.h"
#include "host/PluginLibrary.h"
#include "support/GLTest.h"
#include "support/Image.h"
#include "support/PluginCopy.h"
#include "support/PluginInstance.h"

namespace {

using qor::PluginLibrary;
using qor::test::PluginInstance;
using qor::test::Rgba8;

constexpr int kW = 160, kH = 90;
constexpr double kUninitialised = -6.27744e+66; // what the most used host sends before its clock runs
const double kNaN = std::numeric_limits<double>::quiet_NaN(); // a frame without set-time

using Frame = std::vector<Rgba8>;

// One instance of a library fed the host times of one clock.
struct Clock {
    const PluginLibrary* library;
    std::vector<double> times; // set-time value of each frame; NaN sends none
};

// Draws the performer at `fps` through one instance per clock, all in step on the same input
// frames, and returns every instance's frames. The motion comes from the performer's dance, so
// flames, physics and the motion history all take part.
std::vector<std::vector<Frame>> renderInStep(const std::vector<Clock>& clocks, double fps,
                                             const qor::test::Settings& settings = {}) {
    std::vector<std::unique_ptr<PluginInstance>> instances;
    for (const Clock& c : clocks) instances.push_back(std::make_unique<PluginInstance>(*c.library, kW, kH, settings));
    const size_t frames = clocks.front().times.size();
    std::vector<std::vector<Frame>> out(clocks.size());
    qor::InputTexture input;
    for (size_t f = 0; f < frames; ++f) {
        input.upload(qor::Performer::draw(double(f) / fps, kW, kH));
        for (size_t k = 0; k < clocks.size(); ++k) {
            PluginInstance& i = *instances[k];
            if (!i.ok()) continue;
            i.bind();
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            EXPECT_TRUE(i.process(input.name(), clocks[k].times[f]));
            out[k].push_back(qor::test::toRgba8(i.read()));
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
}

int maxDifference(const Frame& a, const Frame& b) {
    int worst = 0;
    for (size_t p = 0; p < a.size(); ++p)
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(a[p][c]) - int(b[p][c])));
    return worst;
}

// Pixels that are not transparent black: the frames show something.
size_t drawnPixels(const Frame& f) {
    return size_t(std::count_if(f.begin(), f.end(), [](const Rgba8& p) { return p[3] > 0; }));
}

constexpr uint32_t kSpeed = 3, kDebris = 12, kMaterial = 15;
constexpr float kSparks = 9.0f;

// A fresh copy of the library whose once-per-process switches are read with the environment
// given here: FX_DEMO_CLOCK (set or not) and FX_HOST_TIME_UNIT (null: not set). One frame is
// drawn at once, since the host-clock switch is read by the first frame of the process.
std::unique_ptr<PluginLibrary> loadWith(const char* tag, bool demoClock, const char* unit) {
    qor::test::setEnvironment("FX_DEMO_CLOCK", demoClock ? "1" : nullptr);
    qor::test::setEnvironment("FX_HOST_TIME_UNIT", unit);
    auto library = qor::test::loadFreshCopy(tag);
    if (library) {
        EXPECT_TRUE(library->initialise());
        renderInStep({{library.get(), {0.0}}}, 60.0);
    }
    qor::test::setEnvironment("FX_DEMO_CLOCK", nullptr);
    qor::test::setEnvironment("FX_HOST_TIME_UNIT", nullptr);
    return library;
}

// A run's host times in seconds: `frames` frames at `fps` from `start`.
std::vector<double> seconds(double fps, int frames, double start) {
    std::vector<double> t;
    for (int i = 0; i < frames; ++i) t.push_back(start + i / fps);
    return t;
}

// The same clock as a millisecond host sends it; values that are no time stay as they are.
std::vector<double> inMilliseconds(std::vector<double> t) {
    for (double& v : t) {
        if (std::isfinite(v) && std::fabs(v) < 1e9) v *= 1000.0;
    }
    return t;
}

struct ClockCase {
    const char* name;
    double fps;
    std::vector<double> times; // seconds; kUninitialised and kNaN as a host sends them
    qor::test::Settings settings = {}; // every instance of the run gets them
};

// Host clocks as hosts in the field run them, each sent in seconds by one instance and in
// milliseconds by another.
std::vector<ClockCase> clockCases() {
    std::vector<ClockCase> cases = {
        {"60 fps", 60.0, seconds(60.0, 10, 57.9452)},
        {"25 fps", 25.0, seconds(25.0, 10, 57.9452)},
        {"144 fps", 144.0, seconds(144.0, 10, 57.9452)},
    };
    ClockCase c{"uninitialised start at 60 fps", 60.0, seconds(60.0, 10, 57.9452)};
    c.times[0] = c.times[1] = kUninitialised;
    cases.push_back(c);
    c = {"uninitialised start at 25 fps", 25.0, seconds(25.0, 10, 1234.5)};
    c.times[0] = c.times[1] = kUninitialised;
    cases.push_back(c);
    c = {"no set-time on the first frames", 60.0, seconds(60.0, 8, 100.0)};
    c.times[0] = c.times[1] = kNaN;
    cases.push_back(c);
    c = {"a seek of 30 s", 60.0, seconds(60.0, 10, 10.0)};
    for (size_t i = 5; i < c.times.size(); ++i) c.times[i] += 30.0;
    cases.push_back(c);
    c = {"a pause repeats the time", 60.0, seconds(60.0, 10, 10.0)};
    for (size_t i = 4; i < 7; ++i) c.times[i] = c.times[3];
    cases.push_back(c);
    c = {"a clock running backwards", 30.0, seconds(30.0, 10, 20.0)};
    for (size_t i = 5; i < c.times.size(); ++i) c.times[i] -= 3.0;
    cases.push_back(c);
    c = {"Sparks debris at 60 fps", 60.0, seconds(60.0, 10, 3.0), {{kDebris, 1.0f}, {kMaterial, kSparks}}};
    cases.push_back(c);
    return cases;
}

class HostClockPixels : public qor::test::GLTest {};

// Live (`time` from the system clock, as in a show), with the flames held still (Speed 0) so the
// system clock drops out: everything the host's clock drives (frame step, motion history, edge
// smoothing, physics spring, debris) matches from the first frame on.
TEST_F(HostClockPixels, SecondsAndMillisecondsDrawTheSame) {
    auto library = loadWith("clock_live", false, nullptr);
    ASSERT_TRUE(library);
    for (ClockCase c : clockCases()) {
        c.settings.push_back({kSpeed, 0.0f});
        const auto frames = renderInStep(
            {{library.get(), c.times}, {library.get(), inMilliseconds(c.times)}}, c.fps, c.settings);
        for (size_t f = 0; f < frames[0].size(); ++f)
            EXPECT_LE(maxDifference(frames[0][f], frames[1][f]), 1) << c.name << ", frame " << f + 1;
        EXPECT_GT(drawnPixels(frames[0].back()), size_t(kW * kH / 20)) << c.name;
    }
}

// Under the host clock (FX_DEMO_CLOCK) `time` and `deltaTime` come from the host too and match
// as well, except on a millisecond host's first frame with a usable time: its unit shows only
// with the next frame, so that one frame's `time` is its value read as seconds.
TEST_F(HostClockPixels, UnderTheHostClockFromTheSecondUsableFrame) {
    auto library = loadWith("clock_demo", true, nullptr);
    ASSERT_TRUE(library);
    // The rates and the uninitialised starts: `time` is what differs between the units.
    const std::vector<ClockCase> all = clockCases();
    for (const ClockCase& c : std::vector<ClockCase>(all.begin(), all.begin() + 5)) {
        const auto frames = renderInStep(
            {{library.get(), c.times}, {library.get(), inMilliseconds(c.times)}}, c.fps, c.settings);
        size_t firstUsable = 0;
        while (firstUsable < c.times.size() && !(std::fabs(c.times[firstUsable]) < 1e9)) ++firstUsable;
        for (size_t f = 0; f < frames[0].size(); ++f) {
            if (f == firstUsable) continue;
            EXPECT_LE(maxDifference(frames[0][f], frames[1][f]), 1) << c.name << ", frame " << f + 1;
        }
    }
}

// Two frames of the uninitialised value leave no mark: the picture is the one of a host whose
// clock ran from the start (at 60 fps every frame step is 1/60 either way).
TEST_F(HostClockPixels, UninitialisedStartLeavesNoMark) {
    auto library = loadWith("clock_uninitialised", false, nullptr);
    ASSERT_TRUE(library);
    std::vector<double> clean = seconds(60.0, 10, 57.9452);
    std::vector<double> uninitialised = inMilliseconds(clean);
    uninitialised[0] = uninitialised[1] = kUninitialised;
    const auto frames =
        renderInStep({{library.get(), clean}, {library.get(), uninitialised}}, 60.0, {{kSpeed, 0.0f}});
    for (size_t f = 0; f < frames[0].size(); ++f)
        EXPECT_LE(maxDifference(frames[0][f], frames[1][f]), 1) << "frame " << f + 1;
}

// FX_HOST_TIME_UNIT overrides the rule: the forced unit draws what the learning rule draws for a
// host of that unit, and takes a host of the other unit at its word.
TEST_F(HostClockPixels, OverrideForcesTheUnit) {
    auto learning = loadWith("clock_learning", false, nullptr);
    auto forcedSeconds = loadWith("clock_forced_s", false, "seconds");
    auto forcedMilliseconds = loadWith("clock_forced_ms", false, "ms");
    ASSERT_TRUE(learning && forcedSeconds && forcedMilliseconds);
    const std::vector<double> s = seconds(30.0, 8, 12.0);
    const std::vector<double> ms = inMilliseconds(s);
    const auto frames = renderInStep({{learning.get(), s},
                                      {forcedSeconds.get(), s},
                                      {forcedMilliseconds.get(), ms},
                                      {forcedSeconds.get(), ms},
                                      {forcedMilliseconds.get(), s}},
                                     30.0, {{kSpeed, 0.0f}});
    int wrongSeconds = 0, wrongMilliseconds = 0;
    for (size_t f = 0; f < frames[0].size(); ++f) {
        EXPECT_LE(maxDifference(frames[0][f], frames[1][f]), 1) << "forced s, frame " << f + 1;
        EXPECT_LE(maxDifference(frames[0][f], frames[2][f]), 1) << "forced ms, frame " << f + 1;
        wrongSeconds = std::max(wrongSeconds, maxDifference(frames[0][f], frames[3][f]));
        wrongMilliseconds = std::max(wrongMilliseconds, maxDifference(frames[0][f], frames[4][f]));
    }
    // Milliseconds read as seconds, and seconds read as milliseconds, are not the same run.
    EXPECT_GT(wrongSeconds, 8);
    EXPECT_GT(wrongMilliseconds, 8);
}

} // namespace
