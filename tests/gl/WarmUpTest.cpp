// The first instance in a context warms up, in its first frame, every program a knob can bring
// in; the warm-up leaves no mark on any frame and the instances after it do none.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "support/EffectHarness.h"
#include "support/GLTest.h"
#include "support/HostFrame.h"
#include "support/Image.h"
#include "support/PassTexture.h"

namespace {

using qor::test::EffectHarness;
using qor::test::Image;
using qor::test::PassTexture;
using qor::test::ProbeEffect;
using Rgba = std::array<float, 4>;

constexpr int kW = 160, kH = 90;
constexpr double kStep = 1.0 / 30.0;

// A keyed figure that moves right a few pixels a frame, so that the fields and the debris have
// something to follow.
Image figureAt(int frame) {
    const int left = 30 + 3 * frame, top = 15;
    return Image(kW, kH, [&](int x, int y) {
        const bool in = x >= left && x < left + 40 && y >= top && y < top + 60;
        return in ? Rgba{0.7f, 0.5f, 0.4f, 1.0f} : Rgba{0, 0, 0, 0};
    });
}

// An effect that shows the picture it reads and its fields, on the host's clock alone (an effect
// reading `time` would follow the wall clock in this process), with debris.
std::unique_ptr<FXBase> effect() {
    return std::make_unique<ProbeEffect>(
        qor::test::probeBody("srcPM(uv).rgb * 0.6 + vec3(texture(maskField, uv).r, texture(motionField, uv).r, "
                             "0.5 + texture(physField, uv).r) * 0.3"),
        ProbeEffect::Options{});
}

// One instance through a show's changes: frames with the defaults, then debris on, Scope Full
// Frame, Edge Smooth 0, Render Scale 50 %; every frame's output.
std::vector<Image> play(EffectHarness& h) {
    struct Change {
        int frame;
        const char* name;
        float value;
    };
    const Change changes[] = {{3, "Debris", 1.0f},      {3, "Material", 9.0f},   {6, "Scope", 0.0f},
                              {8, "Scope", 1.0f},       {8, "Edge_Smooth", 0.0f}, {10, "Edge_Smooth", 0.8f},
                              {10, "Render_Scale", 3.0f}, {12, "Material", 0.0f}};
    std::vector<Image> frames;
    for (int f = 0; f < 14; ++f) {
        for (const Change& c : changes)
            if (c.frame == f) h.setParam(c.name, c.value);
        const PassTexture input = qor::test::inputTexture(figureAt(f));
        EXPECT_TRUE(h.frame(input.texture(), kW, kH, f * kStep)) << "frame " << f;
        frames.push_back(h.read());
    }
    return frames;
}

class WarmUp : public qor::test::GLTest {
protected:
    void TearDown() override {
        FXBase::useWarmUp(true);
        GLTest::TearDown();
    }
};

TEST_F(WarmUp, LeavesNoMarkAndIsDoneOncePerContext) {
    std::vector<Image> cold, warm;
    {
        FXBase::useWarmUp(false);
        EffectHarness h(effect(), kW, kH);
        ASSERT_TRUE(h.initialised());
        cold = play(h);
    }
    FXBase::useWarmUp(true);
    {
        // The instance makes the programs (the cold one released them), so it warms them up: its
        // first frame already has the debris targets, though debris is off.
        EffectHarness first(effect(), kW, kH);
        ASSERT_TRUE(first.initialised());
        const PassTexture input = qor::test::inputTexture(figureAt(0));
        ASSERT_TRUE(first.frame(input.texture(), kW, kH, 0.0));
        EXPECT_TRUE(first.effect().GetDebris().hasState()) << "the first frame warmed the debris up";
        // The host gets its state back from the warmed frame as from any.
        qor::test::expectNoPluginBindings();

        // A second instance in the same context shares the warmed programs and warms nothing.
        EffectHarness second(effect(), kW, kH);
        ASSERT_TRUE(second.initialised());
        ASSERT_TRUE(second.frame(input.texture(), kW, kH, 0.0));
        EXPECT_FALSE(second.effect().GetDebris().hasState()) << "nothing warmed in the second instance";
    }
    {
        EffectHarness h(effect(), kW, kH);
        ASSERT_TRUE(h.initialised());
        warm = play(h);
        EXPECT_TRUE(h.effect().GetDebris().hasState());
    }
    ASSERT_EQ(warm.size(), cold.size());
    for (size_t f = 0; f < cold.size(); ++f) {
        size_t differing = 0;
        for (size_t i = 0; i < cold[f].texels.size(); ++i) differing += cold[f].texels[i] != warm[f].texels[i];
        EXPECT_EQ(differing, 0u) << "frame " << f << ": the warm-up changed pixels";
    }
    // Not vacuous: debris flew.
    size_t changed = 0;
    for (size_t i = 0; i < cold[5].texels.size(); ++i) changed += cold[5].texels[i] != cold[2].texels[i];
    EXPECT_GT(changed, 0u);
}

} // namespace
