// Clocks and sizes the framework derives each frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ffgl/FFGLClock.h"
#include "framework/FrameValues.h"
#include "framework/MotionField.h"

namespace {

// The clock returns whole bars plus phase, and a fall of more than half a bar counts as a wrap.
// From 0.95 to 0.05 the phase falls by 0.9, so the result is 1.05, and the bar stays counted when
// 0.4 then gives 1.4. A fall from 0.6 to 0.3 is taken as a small step back.
TEST(BarClock, CountsWrapsOfThePhase) {
    struct Case {
        const char* name;
        std::vector<float> phases;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"wrap from near 1 to near 0", {0.2f, 0.6f, 0.95f, 0.05f, 0.4f}, {0.2f, 0.6f, 0.95f, 1.05f, 1.4f}},
        {"a fall of less than half a bar counts nothing", {0.6f, 0.3f}, {0.6f, 0.3f}},
        {"a backward jump of more than half counts one", {0.8f, 0.2f}, {0.8f, 1.2f}},
        {"no beat information", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"0.98 to 0.02 adds one bar", {0.98f, 0.02f}, {0.98f, 1.02f}},
    };
    for (const Case& c : cases) {
        // Each case needs a clock of its own, or the bars and last phase of the case before would
        // carry over.
        fx::BarClock clock;
        for (size_t i = 0; i < c.phases.size(); ++i)
            EXPECT_NEAR(clock.advance(c.phases[i]), c.expected[i], 1e-6) << c.name << " frame " << i;
    }
}

// From 0.9 to 0.1 is a fall that advance() counts as a wrap, yet peek() returns 0.1 with no bar
// added. It also leaves the remembered phase at 0.9, which is why the advance() at the end still
// sees the wrap and gives 1.1.
TEST(BarClock, PeekDoesNotCount) {
    fx::BarClock clock;
    clock.advance(0.9f);
    EXPECT_FLOAT_EQ(clock.peek(0.1f), 0.1f);
    EXPECT_FLOAT_EQ(clock.peek(0.1f), 0.1f);
    EXPECT_FLOAT_EQ(clock.advance(0.1f), 1.1f);
}

// With `false` as last argument the clock follows its first argument, and the host's constant 999
// has no effect. The first step is measured from zero and comes back whole, 0.5 s, where the host
// clock's steps are held to 0.25 s.
TEST(FrameClock, SystemClockStartsFromZero) {
    ffglqs::FrameClock clock;
    ffglqs::HostClock host;
    auto first = clock.advance(0.5, host.tick(999.0), false);
    EXPECT_FLOAT_EQ(first.time, 0.5f);
    EXPECT_FLOAT_EQ(first.deltaTime, 0.5f);
    auto second = clock.advance(0.52, host.tick(999.0), false);
    EXPECT_NEAR(second.deltaTime, 0.02f, 1e-6);
}

// Host time is taken modulo 4096 s, so 4100.5 becomes 4.5. Steps are measured between wrapped
// times and held to 0 to 0.25 s: -1 wraps to 4095, which lies ahead of the 5.0 before it, and so
// gives 0.25 rather than the 0 of a clock running backwards.
TEST(FrameClock, HostClockWrapsAndBoundsTheStep) {
    struct Step {
        double hostTime;
        float time;
        float delta;
    };
    const Step steps[] = {
        {4100.5, 4.5f, 0.25f},    // wrapped to 4.5 s; the first step from 0 is bounded
        {4100.6, 4.6f, 0.1f},     // an ordinary step
        {4102.6, 6.6f, 0.25f},    // a jump forward of 2 s
        {4102.6, 6.6f, 0.0f},     // standing still
        {4101.0, 5.0f, 0.0f},     // running backwards
        {-1.0, 4095.0f, 0.25f},   // negative host time wraps into 0..4096
    };
    // One pair of clocks runs through the whole table, so each row's delta depends on the row
    // above and the order matters.
    ffglqs::FrameClock clock;
    ffglqs::HostClock host;
    for (const Step& s : steps) {
        auto r = clock.advance(0.0, host.tick(s.hostTime), true);
        EXPECT_NEAR(r.time, s.time, 1e-3) << s.hostTime;
        EXPECT_NEAR(r.deltaTime, s.delta, 1e-3) << s.hostTime;
    }
}

// The field is 480 wide and its height follows the aspect, at least 16: 1080x1920 gives 480 * 1920
// / 1080 = 853.3, so 853, while 4000x100 gives 12 and is raised to 16. An empty 0x0 viewport
// counts as square. Of the tall cases, 480 * 4473924 = 2147483520 still just fits an int.
TEST(FrameValues, FieldResolution) {
    struct Case {
        int w, h, fieldHeight;
    };
    const Case cases[] = {
        {1920, 1080, 270}, {1080, 1920, 853}, {4000, 100, 16}, {640, 360, 270}, {0, 0, 480}, {100, 0, 16},
        // Beyond an int the height stays at INT_MAX (no texture is that tall) instead of wrapping.
        {1, 8947849, 2147483647}, {1, 4473924, 2147483520}, {3, 2147483647, 2147483647},
    };
    for (const Case& c : cases) {
        fx::Size s = fx::fieldResolution(c.w, c.h);
        EXPECT_EQ(s.width, 480);
        EXPECT_EQ(s.height, c.fieldHeight) << c.w << "x" << c.h;
    }
}

// Auto compares the viewport with the pixels of 3840x2160 and takes the square root of the ratio
// as its scale. At 5120x2880 that is sqrt(8294400 / 14745600) = 0.75. A result that is not below
// 0.92 is dropped in favour of full size.
TEST(FrameValues, RenderScaleAndSize) {
    struct Case {
        const char* name;
        int index, w, h;
        float scale;
        int rw, rh;
    };
    const Case cases[] = {
        {"Auto at 4K stays full", 0, 3840, 2160, 1.0f, 3840, 2160},
        {"Auto at 5K draws 4K", 0, 5120, 2880, 0.75f, 3840, 2160},
        {"Auto at 4096x2160: 0.968 is not below 0.92", 0, 4096, 2160, 1.0f, 4096, 2160},
        {"Auto on an empty viewport", 0, 0, 0, 1.0f, 16, 16},
        {"Full", 1, 1280, 720, 1.0f, 1280, 720},
        {"75%", 2, 1280, 720, 0.75f, 960, 540},
        {"50%", 3, 1280, 720, 0.5f, 640, 360},
        {"50% keeps the 16-pixel minimum", 3, 20, 20, 0.5f, 16, 16},
        {"unknown index counts as Auto", 7, 640, 360, 1.0f, 640, 360},
    };
    for (const Case& c : cases) {
        float s = fx::renderScale(c.index, c.w, c.h);
        EXPECT_NEAR(s, c.scale, 1e-6) << c.name;
        // The scale just computed goes in here, so a wrong scale shows up in the size checks too.
        fx::Size size = fx::renderSize(c.w, c.h, s);
        EXPECT_EQ(size.width, c.rw) << c.name;
        EXPECT_EQ(size.height, c.rh) << c.name;
    }
}

// Zero and negative steps count as unusable and become 1/60 s; they are not raised to the lower
// bound. Positive ones are held between 1/240 and 1/15 s, so 1 ms becomes 1/240.
TEST(FrameValues, FrameStepIsClamped) {
    EXPECT_FLOAT_EQ(fx::frameStep(std::nullopt), 1.0f / 60.0f); // no usable earlier time
    EXPECT_FLOAT_EQ(fx::frameStep(0.0), 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(fx::frameStep(-1.0), 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(fx::frameStep(5.0), 1.0f / 15.0f);
    EXPECT_FLOAT_EQ(fx::frameStep(0.001), 1.0f / 240.0f);
    EXPECT_FLOAT_EQ(fx::frameStep(0.02), 0.02f);
}

// Both values are rates per frame at 60 fps, raised to the power step * 60. At 30 fps that power
// is 2, so a decay of 0.8 becomes 0.64 and the same time passes with the same fading.
TEST(FrameValues, SmoothingAndDecayFollowTheFrameStep) {
    struct Case {
        const char* name;
        float value, step;
        double retention;
        float decay;
    };
    const Case cases[] = {
        // Edge_Smooth 0.8 keeps 72 % per frame at 60 fps (amin 0.28), 0.72² at 30 fps.
        {"60 fps", 0.8f, 1.0f / 60.0f, 0.72, 0.8f},
        {"30 fps", 0.8f, 1.0f / 30.0f, 0.72 * 0.72, 0.64f},
        {"off", 0.0f, 1.0f / 60.0f, 0.0, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(fx::smoothingRetention(c.value, c.step), c.retention, 1e-6) << c.name;
        EXPECT_NEAR(fx::motionDecay(c.value, c.step), c.decay, 1e-6) << c.name;
    }
    // "Motion_Decay" 0.92 at 30 fps: 0.92² per frame, the same per second as 0.92 at 60 fps.
    EXPECT_NEAR(fx::motionDecay(0.92f, 1.0f / 30.0f), 0.92 * 0.92, 1e-5);
    // The decay is held below 1 so a history always fades.
    EXPECT_NEAR(fx::motionDecay(5.0f, 1.0f / 60.0f), 0.999, 1e-6);
}

} // namespace

namespace {

// The scale applies to the raw height but does not take it below 720 rows: 1080 * 0.5 = 540 is
// raised to 720. The budget then caps the pixels: 4K at 0.5 is 1920x1080, twice the budget, so
// each side shrinks by sqrt(0.5) to 1357.6x763.7, and the fractions are cut off. An empty `fixed`
// size leaves the choice to these rules.
TEST(MemorySizes, PreSizeRules) {
    struct Case {
        const char* name;
        fx::Size render;
        int rawHeight;
        float scale, budget;
        fx::Size fixed, expected;
    };
    const Case cases[] = {
        {"1080p at 0.5 keeps 720 rows", {1920, 1080}, 1080, 0.5f, 1036800, {}, {1280, 720}},
        {"720p is not reduced", {1280, 720}, 720, 0.5f, 1036800, {}, {1280, 720}},
        {"4K is capped by the budget", {3840, 2160}, 2160, 0.5f, 1036800, {}, {1357, 763}},
        {"a small budget stops at 4096 pixels", {640, 360}, 360, 1.0f, 100, {}, {85, 48}},
        {"a tiny render stays at least 8", {16, 16}, 4, 0.5f, 1036800, {}, {16, 16}},
        {"a fixed size wins", {1920, 1080}, 1080, 0.5f, 1036800, {64, 32}, {64, 32}},
    };
    for (const Case& c : cases) {
        fx::Size s = fx::preSize(c.render, c.rawHeight, c.scale, c.budget, c.fixed);
        EXPECT_EQ(s.width, c.expected.width) << c.name;
        EXPECT_EQ(s.height, c.expected.height) << c.name;
    }
}

// The scaled size is capped at 2073600 pixels with its aspect kept, then held to at least 8 a
// side. 3840x2160 has four times that many, so each side halves; 4000x4000 shrinks by sqrt(2073600
// / 16000000) = 0.36 to 1440.
TEST(MemorySizes, EchoAndStateSizes) {
    EXPECT_EQ(fx::memorySize(1920, 1080, 0.5f), (fx::Size{960, 540}));
    EXPECT_EQ(fx::memorySize(3840, 2160, 1.0f), (fx::Size{1920, 1080}));
    EXPECT_EQ(fx::memorySize(10, 10, 0.5f), (fx::Size{8, 8}));
    EXPECT_EQ(fx::pixelCap({4000, 4000}, 2073600.0), (fx::Size{1440, 1440}));
}

// `next` is the slot to be written next, so the newest echo sits just before it, and each higher
// `i` goes one slot further back around the ring. With next 2 of 4 that gives 1, 0, 3, 2. Past the
// oldest slot the index stays there; wrapping on would return the newest picture as an old one.
TEST(MemorySizes, EchoSlotsNewestFirst) {
    struct Case {
        int next, count;
        int slots[4];
    };
    const Case cases[] = {
        {1, 2, {0, 1, 1, 1}}, // slot 0 written last; the older one repeats
        {0, 2, {1, 0, 0, 0}},
        {2, 4, {1, 0, 3, 2}},
        {0, 1, {0, 0, 0, 0}},
        {0, 4, {3, 2, 1, 0}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(fx::echoSlot(c.next, i, c.count), c.slots[i]) << c.next << "/" << c.count << " i " << i;
}

} // namespace
