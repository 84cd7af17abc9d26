// Qor Key's person matte as a host gets it, against the truth: the built-in performer composited
// opaque over backgrounds of different kinds, keyed through plugMain with the default settings;
// the matte (alpha >= 0.5) against the performer's own alpha (>= 0.5).
#include <gtest/gtest.h>

#include <cstdint>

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
    // four frames at 30 fps leading up to it, as in a clip: at the default "Smoothing" a frame's
    // matte keeps 0.27 of the last one's, so the pose before weighs 0.5 % by the fourth.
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

} // namespace
