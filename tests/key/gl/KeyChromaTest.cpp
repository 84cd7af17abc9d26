// Chroma mode on synthetic screens whose edges are known: the matte is the foreground's shape,
// the screen's own shading keys out, spill goes toward grey and nothing else changes colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "effects/key/KeyEffect.h"
#include "support/Image.h"
#include "support/PassTexture.h"
#include "support/PluginInstance.h"
#include "support/PluginSuite.h"

namespace {

using qor::test::Image;
using qor::test::PassTexture;
using qor::test::PluginInstance;
using qor::test::Settings;
using Rgba = std::array<float, 4>;

constexpr int kW = 160, kH = 90;
// The output is 8-bit: one level of rounding.
constexpr float kLevel = 1.0f / 255.0f + 1e-4f;

class KeyChroma : public qor::test::PluginSuite {
protected:
    // The plugin's output for `picture` (straight colours, opaque unless said) after three frames.
    static Image key(const Image& picture, Settings settings) {
        settings.insert(settings.begin(), {KeyEffect::Mode, 1.0f});
        PluginInstance instance(*library_, kW, kH, settings);
        EXPECT_TRUE(instance.ok());
        const PassTexture input = qor::test::inputTexture(picture);
        for (int f = 0; f < 3; ++f) EXPECT_TRUE(instance.frame(input.texture(), f / 30.0));
        return instance.read();
    }
};

bool inFigure(int x, int y) { return x >= 60 && x < 100 && y >= 20 && y < 70; }

// A screen lit unevenly (brighter at the top, darker at the left) with a figure in front: skin,
// a grey shirt and dark hair, each with a hard edge.
Image screenWithFigure(Rgba screen) {
    return Image(kW, kH, [&](int x, int y) -> Rgba {
        if (inFigure(x, y)) {
            if (y >= 55) return {0.8f, 0.6f, 0.5f, 1.0f};
            if (y >= 35) return {0.5f, 0.5f, 0.5f, 1.0f};
            return {0.12f, 0.08f, 0.06f, 1.0f};
        }
        const float light = 0.75f + 0.25f * float(y) / kH + 0.1f * float(x) / kW;
        return {screen[0] * light, screen[1] * light, screen[2] * light, 1.0f};
    });
}

TEST_F(KeyChroma, TheMatteIsTheFigureOnEachScreen) {
    struct Case {
        const char* name;
        Rgba screen;
        Settings settings;
    };
    const Case cases[] = {
        {"green screen, Green", {0.15f, 0.7f, 0.25f, 1.0f}, {}},
        {"blue screen, Blue", {0.1f, 0.25f, 0.7f, 1.0f}, {{KeyEffect::KeyColour, 1.0f}}},
        {"cyan screen, Custom",
         {0.05f, 0.65f, 0.85f, 1.0f},
         {{KeyEffect::KeyColour, 2.0f}, {KeyEffect::KeyRed, 0.0f}, {KeyEffect::KeyGreen, 0.7f}, {KeyEffect::KeyBlue, 0.9f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image picture = screenWithFigure(c.screen);
        const Image out = key(picture, c.settings);
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float expected = inFigure(x, y) ? 1.0f : 0.0f;
                wrong += std::fabs(out.at(x, y)[3] - expected) > kLevel;
            }
        EXPECT_EQ(wrong, 0) << "pixels whose alpha is not the figure's";
        // The figure keeps its colours where no spill is (skin and hair point away from every
        // screen's chroma here, grey has none).
        for (auto [x, y] : {std::pair{80, 60}, {80, 40}, {80, 25}})
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(out.at(x, y)[ch], picture.at(x, y)[ch], kLevel) << x << "," << y << " channel " << ch;
    }
}

// A soft edge (the screen blended into the figure over 20 pixels, as a lens draws one): alpha
// never falls going into the figure and runs from 0 on the screen to 1 in the figure.
TEST_F(KeyChroma, ASoftEdgeRampsMonotonically) {
    const Rgba screen{0.15f, 0.7f, 0.25f, 1.0f}, skin{0.8f, 0.6f, 0.5f, 1.0f};
    const Image picture(kW, kH, [&](int x, int) {
        const float t = std::clamp((float(x) - 70.0f) / 20.0f, 0.0f, 1.0f);
        Rgba c;
        for (int i = 0; i < 4; ++i) c[size_t(i)] = screen[size_t(i)] + (skin[size_t(i)] - screen[size_t(i)]) * t;
        return c;
    });
    const Image out = key(picture, {});
    EXPECT_LE(out.at(60, 45)[3], kLevel);
    EXPECT_GE(out.at(100, 45)[3], 1.0f - kLevel);
    for (int x = 61; x < kW; ++x) EXPECT_GE(out.at(x, 45)[3] + kLevel, out.at(x - 1, 45)[3]) << "x " << x;
}

// Spill: a greenish grey in front of a green screen is pulled toward its luma (green down, red
// and blue up) and stays opaque; with Spill at 0 it keeps its colour; a red that points away from
// the key colour is never touched.
TEST_F(KeyChroma, SpillGoesTowardGrey) {
    const Rgba spilled{0.5f, 0.6f, 0.5f, 1.0f}, red{0.8f, 0.3f, 0.3f, 1.0f};
    const Image picture(kW, kH, [&](int x, int) { return x < kW / 2 ? spilled : red; });
    const Image removed = key(picture, {});
    const Image kept = key(picture, {{KeyEffect::Spill, 0.0f}});
    const Rgba a = removed.at(20, 45), b = kept.at(20, 45);
    EXPECT_GE(a[3], 1.0f - kLevel);
    EXPECT_LT(a[1], spilled[1] - 0.02f);
    EXPECT_GT(a[0], spilled[0] + 0.04f);
    EXPECT_GT(a[2], spilled[2] + 0.04f);
    EXPECT_NEAR(0.2126f * a[0] + 0.7152f * a[1] + 0.0722f * a[2], 0.2126f * 0.5f + 0.7152f * 0.6f + 0.0722f * 0.5f,
                2 * kLevel)
        << "the luma stays";
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_NEAR(b[size_t(ch)], spilled[size_t(ch)], kLevel);
        EXPECT_NEAR(removed.at(120, 45)[size_t(ch)], red[size_t(ch)], kLevel);
    }
}

// The output is premultiplied and takes a keyed input's own alpha along; "Show" Matte draws the
// matte as opaque grey.
TEST_F(KeyChroma, PremultipliedOutputAndTheMatteView) {
    const Rgba half{0.8f * 0.5f, 0.6f * 0.5f, 0.5f * 0.5f, 0.5f}; // skin at alpha one half
    const Image picture(kW, kH, [&](int x, int) -> Rgba { return x < kW / 2 ? half : Rgba{0.15f, 0.7f, 0.25f, 1.0f}; });
    const Image out = key(picture, {});
    EXPECT_NEAR(out.at(20, 45)[3], 0.5f, kLevel);
    EXPECT_NEAR(out.at(20, 45)[0], 0.4f, 2 * kLevel);
    EXPECT_NEAR(out.at(120, 45)[3], 0.0f, kLevel);
    EXPECT_NEAR(out.at(120, 45)[1], 0.0f, kLevel) << "premultiplied: no colour where alpha is 0";

    const Image matte = key(picture, {{KeyEffect::Show, 1.0f}});
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(matte.at(20, 45)[size_t(ch)], 0.5f, kLevel);
        EXPECT_NEAR(matte.at(120, 45)[size_t(ch)], 0.0f, kLevel);
    }
    EXPECT_NEAR(matte.at(120, 45)[3], 1.0f, kLevel);
}

} // namespace
