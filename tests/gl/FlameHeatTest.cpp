// Pyrella's heat gather seen on the whole effect: what rises above a moving feature inside a
// keyed body, and where the flames may reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "effects/pyrella/IMAG_Pyrella.h"
#include "support/EffectHarness.h"
#include "support/GLTest.h"
#include "support/Image.h"
#include "support/PassTexture.h"

namespace {

using qor::test::EffectHarness;
using qor::test::Image;
using qor::test::PassTexture;
using Rgba = std::array<float, 4>;

constexpr int kW = 320, kH = 180;
constexpr double kStep = 1.0 / 60.0;

// An opaque grey body over the middle of the picture, transparent around it, with a bright block
// of the rows [barY, barY + thickness) and the columns [left, right) (rows counted from the
// bottom).
struct BarPicture {
    int barY = 45;
    int thickness = 2;
    int left = 0, right = kW;
    Rgba operator()(int x, int y) const {
        if (x < kW / 8 || x >= kW - kW / 8 || y < kH / 10 || y >= kH - kH / 20) return {0, 0, 0, 0};
        const bool bar = y >= barY && y < barY + thickness && x >= left && x < right;
        return bar ? Rgba{1, 1, 1, 1} : Rgba{0.35f, 0.35f, 0.35f, 1};
    }
    BarPicture raised() const { return {barY + 1, thickness, left, right}; }
};

// Flames only, at three times the default Intensity: no picture under them, no outline glow, the
// reach and sway as asked.
struct FlameSettings {
    float reach = 1.0f;
    float turbulence = 0.0f;
};

class FlameHeat : public qor::test::GLTest {
protected:
    std::unique_ptr<EffectHarness> pyrella(const FlameSettings& s) {
        auto h = std::make_unique<EffectHarness>(std::make_unique<IMAG_Pyrella>(), kW, kH);
        h->setParam("Reach", s.reach);
        h->setParam("Turbulence", s.turbulence);
        h->setParam("Intensity", 3.0f);
        h->setParam("Body", 0.0f);
        h->setParam("Edge_Glow", 0.0f);
        h->setParam("Speed", 0.0f); // the noise as a still pattern, whatever the clock
        return h;
    }
    GLuint input(const std::function<Rgba(int, int)>& pixel) {
        textures_.push_back(qor::test::inputTexture(Image(kW, kH, pixel)));
        return textures_.back().texture();
    }
    // Frames of the bar bobbing one row up and back every frame (two rows a frame at twice the
    // size), after a still half second that lets the key and the motion history settle.
    Image bobbing(EffectHarness& h, const BarPicture& bar, int frames = 24) {
        const GLuint low = input(bar);
        const GLuint high = input(bar.raised());
        double t = 0;
        for (int f = 0; f < 30; ++f) EXPECT_TRUE(h.frame(low, kW, kH, t += kStep));
        for (int f = 0; f < frames; ++f) EXPECT_TRUE(h.frame(f % 2 ? low : high, kW, kH, t += kStep));
        return h.read();
    }
    void TearDown() override {
        textures_.clear();
        qor::test::GLTest::TearDown();
    }
    std::vector<PassTexture> textures_;
};

// The flame's brightness: the largest colour channel (the output is premultiplied and Body 0
// leaves only the flames).
float brightness(const Image& image, int x, int y) {
    const auto& p = image.at(x, y);
    return std::max({p[0], p[1], p[2]});
}

// Over the body's middle columns, the mean number of separate runs of pixels brighter than
// `threshold` among the rows [from, to).
double meanBrightRuns(const Image& image, int from, int to, float threshold) {
    int runs = 0, columns = 0;
    for (int x = kW / 4; x < kW - kW / 4; ++x, ++columns) {
        bool inRun = false;
        for (int y = from; y < to; ++y) {
            const bool bright = brightness(image, x, y) > threshold;
            if (bright && !inRun) ++runs;
            inRun = bright;
        }
    }
    return double(runs) / columns;
}

// The mean brightness of the middle columns in each row of [from, to).
std::vector<double> rowProfile(const Image& image, int from, int to) {
    std::vector<double> profile;
    for (int y = from; y < to; ++y) {
        double sum = 0;
        for (int x = kW / 4; x < kW - kW / 4; ++x) sum += brightness(image, x, y);
        profile.push_back(sum / (kW / 2));
    }
    return profile;
}

// A thin bar moving inside the body heats one column above it, bright at the bar and fading with
// height, not a stack of copies of the bar with dark gaps between them.
TEST_F(FlameHeat, AThinMovingBarHeatsOneColumnAboveIt) {
    auto h = pyrella({});
    ASSERT_TRUE(h->initialised());
    const Image out = bobbing(*h, BarPicture{});
    const int top = 47;           // the bar's highest row + 1
    const int reach = kH / 4;     // a quarter of the picture's height at Reach 1
    const double runs = meanBrightRuns(out, top, top + reach, 0.1f);
    EXPECT_LE(runs, 1.5) << "bright runs a column in the quarter height above the bar";
    EXPECT_GE(runs, 0.9) << "the column above the bar is heated";

    // The profile falls with height: each third of the reach is dimmer than the one below it.
    const std::vector<double> profile = rowProfile(out, top, top + reach);
    double thirds[3] = {0, 0, 0};
    for (size_t i = 0; i < profile.size(); ++i) thirds[i * 3 / profile.size()] += profile[i];
    EXPECT_GT(thirds[0], thirds[1]);
    EXPECT_GT(thirds[1], thirds[2]);
}

// Where the gather may and may not reach, on a bar bobbing inside the body (its motion's top row
// is 47): the flames stay on the moving parts at Reach 0, end a quarter of the picture's height ×
// Reach above the motion, and rise straight above it without the sideways sway. A row or column
// of slack is the bilinear reading of the fields.
TEST_F(FlameHeat, FlamesStayWithinTheReachAboveTheMotion) {
    struct Case {
        const char* name;
        FlameSettings settings;
        BarPicture bar;
        int highestFrom, highestTo;  // the highest lit row lies in [from, to]
        int leftmostAtLeast, rightmostAtMost; // lit columns above the bar
    };
    constexpr int kTop = 47, kQuarter = kH / 4;
    const Case cases[] = {
        {"Reach 0 keeps the flames on the bar", {0.0f, 0.6f}, {}, kTop, kTop + 1, 0, kW},
        {"Reach 0.5 ends at an eighth of the height", {0.5f, 0.6f}, {}, kTop + kQuarter / 4,
         kTop + kQuarter / 2 + 1, 0, kW},
        {"Reach 1 ends at a quarter of the height", {1.0f, 0.6f}, {}, kTop + kQuarter / 2, kTop + kQuarter + 1,
         0, kW},
        {"Turbulence 0 rises straight above the block", {1.0f, 0.0f}, {45, 2, 150, 170}, kTop + kQuarter / 2,
         kTop + kQuarter + 1, 149, 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = pyrella(c.settings);
        ASSERT_TRUE(h->initialised());
        const Image out = bobbing(*h, c.bar);
        int highest = -1, leftmost = kW, rightmost = -1;
        for (int y = kTop; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (brightness(out, x, y) > 0.5f / 255) {
                    highest = std::max(highest, y);
                    leftmost = std::min(leftmost, x);
                    rightmost = std::max(rightmost, x);
                }
        EXPECT_GE(highest, c.highestFrom) << "the flames rise from the motion";
        EXPECT_LE(highest, c.highestTo) << "no flame beyond the reach";
        if (highest > kTop) {
            EXPECT_GE(leftmost, c.leftmostAtLeast);
            EXPECT_LE(rightmost, c.rightmostAtMost);
        }
    }
}

} // namespace
