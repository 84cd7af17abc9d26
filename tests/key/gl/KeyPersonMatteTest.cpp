// Qor Key's person matte as a host gets it, against the truth: the built-in performer composited
// opaque over backgrounds of different kinds, keyed through plugMain with the default settings;
// the matte (alpha >= 0.5) against the performer's own alpha (>= 0.5).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "host/Performer.h"
#include "support/PassTexture.h"
#include "support/PluginInstance.h"
#include "support/PluginSuite.h"

namespace {

using qor::test::Image;
using qor::test::PassTexture;
using qor::test::PluginInstance;
using qor::test::Vec4;

enum class Background { Gradient, Checks, Noise };

// The background of `kind` at (x, y) of a `width` x `height` picture: a smooth gradient, stripes
// and checks with hard edges, or noise from `seed`.
Vec4 background(Background kind, int x, int y, int width, int height, uint32_t& seed) {
    const float u = float(x) / float(width), v = float(y) / float(height);
    switch (kind) {
    case Background::Gradient:
        return {0.2f + 0.6f * u, 0.5f, 0.8f - 0.5f * v, 1.0f};
    case Background::Checks: {
        const bool check = ((x / 16) + (y / 16)) % 2 == 0;
        return {check ? 0.9f : 0.1f, (x / 8) % 2 ? 0.7f : 0.3f, check ? 0.2f : 0.6f, 1.0f};
    }
    case Background::Noise:
        break;
    }
    Vec4 c{0, 0, 0, 1};
    for (int k = 0; k < 3; ++k) {
        seed = seed * 1664525u + 1013904223u;
        c[size_t(k)] = float(seed >> 8) / float(1 << 24);
    }
    return c;
}

// Matte and truth pixels, and the pixels in both.
struct Overlap {
    int truth = 0, matte = 0, both = 0;
    double iou() const { return double(both) / double(truth + matte - both); }
};

class KeyPersonMatte : public qor::test::PluginSuite {
protected:
    // The performer at three poses of the dance over `kind`, keyed by one instance of `width` x
    // `height` with the defaults; the overlap pooled over the poses. Each pose is drawn for the
    // four frames at 30 fps leading up to it, as in a clip: at the default "Temporal Smoothing" a
    // frame's matte keeps 0.27 of the last one's, so the pose before weighs 0.5 % by the fourth.
    Overlap key(Background kind, int width, int height) {
        PluginInstance instance(lib(), width, height);
        EXPECT_TRUE(instance.ok());
        Overlap o;
        if (!instance.ok()) return o;
        uint32_t seed = 12345;
        Image back(width, height,
                   [&](int x, int y) { return background(kind, x, height - 1 - y, width, height, seed); });
        for (const double pose : {0.3, 1.5, 2.7}) {
            qor::RgbaImage figure;
            for (int k = 3; k >= 0; --k) {
                const double seconds = pose - k / 30.0;
                figure = qor::Performer::draw(seconds, width, height);
                const PassTexture input = qor::test::inputTexture(Image(width, height, [&](int x, int y) {
                    const uint8_t* f = figure.pixel(x, height - 1 - y);
                    const float a = f[3] / 255.0f;
                    Vec4 c = back.at(x, y);
                    for (size_t i = 0; i < 3; ++i) c[i] = f[i] / 255.0f * a + c[i] * (1.0f - a);
                    return c;
                }));
                EXPECT_TRUE(instance.frame(input.texture(), seconds));
            }
            const Image out = instance.read();
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool t = figure.pixel(x, height - 1 - y)[3] >= 128, m = out.at(x, y)[3] >= 0.5f;
                    o.truth += t;
                    o.matte += m;
                    o.both += t && m;
                }
        }
        return o;
    }
    static const qor::PluginLibrary& lib() { return *library_; }
};

// Each floor sits about 0.05 under the IoU measured on llvmpipe (in the comment), room for another
// driver's rounding but not for a matte that slips off the figure or spreads over the background.
// 320x180 runs the landscape network (Auto, wider than 3:2), 240x240 the general one.
TEST_F(KeyPersonMatte, OverlapsThePerformer) {
    struct Case {
        const char* name;
        Background kind;
        int width, height;
        double floor;
    };
    // Over the hard checks the landscape network misses the drawn figure altogether (IoU 0, in
    // the float reference too), so that pair is left out.
    const Case cases[] = {
        {"gradient, landscape", Background::Gradient, 320, 180, 0.78}, // 0.835
        {"noise, landscape", Background::Noise, 320, 180, 0.72},       // 0.769
        {"gradient, general", Background::Gradient, 240, 240, 0.91},   // 0.959
        {"checks, general", Background::Checks, 240, 240, 0.73},       // 0.781
        {"noise, general", Background::Noise, 240, 240, 0.85},         // 0.896
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Overlap o = key(c.kind, c.width, c.height);
        EXPECT_GE(o.iou(), c.floor) << "truth " << o.truth << " px, matte " << o.matte << " px, both " << o.both;
    }
}

// A performer a fifth of the picture's height, dancing while it walks across a 640x360 picture:
// the search finds it and a region follows it, so that it is keyed within a second of appearing
// and held from there (the whole picture at the network's size shows it 29 cells tall, too small
// for the network to find). llvmpipe keys it at IoU 0.6 from its fifth frame, at 0.750 over the
// second second.
TEST_F(KeyPersonMatte, FollowsASmallPerformerAcrossThePicture) {
    constexpr int kW = 640, kH = 360, kFigure = 90; // the performer's frame: the figure ~72 px tall
    PluginInstance instance(lib(), kW, kH);
    ASSERT_TRUE(instance.ok());
    uint32_t seed = 99;
    const Image back(kW, kH, [&](int x, int y) { return background(Background::Noise, x, y, kW, kH, seed); });
    Overlap held;
    int firstKeyed = -1;
    for (int f = 0; f < 60; ++f) {
        const double seconds = f / 30.0;
        const qor::RgbaImage figure = qor::Performer::draw(seconds, kFigure, kFigure);
        // Left to right, a little up and down, its top-left corner in the picture (rows from the top).
        const int left = 80 + f * 7, top = 200 - (f % 20);
        const auto truthAt = [&](int x, int row) {
            const int fx = x - left, fy = row - top;
            return fx >= 0 && fy >= 0 && fx < kFigure && fy < kFigure ? figure.pixel(fx, fy)[3] : uint8_t(0);
        };
        const PassTexture input = qor::test::inputTexture(Image(kW, kH, [&](int x, int y) {
            const int row = kH - 1 - y;
            Vec4 c = back.at(x, y);
            const int fx = x - left, fy = row - top;
            if (fx >= 0 && fy >= 0 && fx < kFigure && fy < kFigure) {
                const uint8_t* p = figure.pixel(fx, fy);
                const float a = p[3] / 255.0f;
                for (size_t i = 0; i < 3; ++i) c[i] = p[i] / 255.0f * a + c[i] * (1.0f - a);
            }
            return c;
        }));
        ASSERT_TRUE(instance.frame(input.texture(), seconds));
        const Image out = instance.read();
        Overlap o;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool t = truthAt(x, kH - 1 - y) >= 128, m = out.at(x, y)[3] >= 0.5f;
                o.truth += t;
                o.matte += m;
                o.both += t && m;
            }
        if (firstKeyed < 0 && o.iou() >= 0.6) firstKeyed = f;
        if (f >= 30) {
            held.truth += o.truth;
            held.matte += o.matte;
            held.both += o.both;
        }
    }
    std::printf("first frame keyed at IoU 0.6: %d; IoU over the second second %.3f\n", firstKeyed, held.iou());
    EXPECT_GE(firstKeyed, 0);
    EXPECT_LE(firstKeyed, 30);
    EXPECT_GE(held.iou(), 0.70) << "truth " << held.truth << " px, matte " << held.matte << " px, both " << held.both;
}

// A moving test pattern (colour bars, a gradient and a bright box sliding over them) holds nobody:
// no search view or region may key any of it.
TEST_F(KeyPersonMatte, ATestPatternKeysNothing) {
    constexpr int kW = 320, kH = 180;
    PluginInstance instance(lib(), kW, kH);
    ASSERT_TRUE(instance.ok());
    const Vec4 bars[] = {{0.75f, 0.75f, 0.75f, 1}, {0.75f, 0.75f, 0, 1}, {0, 0.75f, 0.75f, 1}, {0, 0.75f, 0, 1},
                         {0.75f, 0, 0.75f, 1},     {0.75f, 0, 0, 1},     {0, 0, 0.75f, 1}};
    int worst = 0;
    for (int f = 0; f < 60; ++f) {
        const int boxX = (f * 9) % kW, boxY = 30 + (f * 5) % 100;
        const PassTexture input = qor::test::inputTexture(Image(kW, kH, [&](int x, int y) {
            const int row = kH - 1 - y;
            if (x >= boxX && x < boxX + 40 && row >= boxY && row < boxY + 40) return Vec4{1, 1, 1, 1};
            if (row > kH * 2 / 3) {
                const float g = float((x + f * 4) % kW) / float(kW);
                return Vec4{g, g, g, 1};
            }
            return bars[size_t(x * 7 / kW)];
        }));
        ASSERT_TRUE(instance.frame(input.texture(), f / 30.0));
        const Image out = instance.read();
        int keyed = 0;
        for (const auto& t : out.texels) keyed += t[3] >= 0.5f;
        worst = std::max(worst, keyed);
    }
    EXPECT_EQ(worst, 0) << "pixels keyed in the worst frame";
}

} // namespace
