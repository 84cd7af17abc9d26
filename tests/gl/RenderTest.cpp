// Frames drawn through plugMain by the real library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "host/PluginLibrary.h"
#include "support/HostFrame.h"
#include "support/Image.h"
#include "support/PassTexture.h"
#include "support/PluginInstance.h"
#include "support/PluginSuite.h"

namespace {

using namespace ffgl;
using qor::test::FrameRecord;
using qor::test::PassTexture;
using qor::test::Rgba8;

constexpr int kW = 160, kH = 90;

// An 8-bit input picture whose texel (x, y), bottom row first, is pixel(x, y).
PassTexture input8(const std::function<Rgba8(int x, int y)>& pixel) {
    return qor::test::inputTexture(
        qor::test::Image(kW, kH, [&](int x, int y) { return qor::test::fromRgba8(pixel(x, y)); }));
}

// One instance of the suite's library, drawing into an 8-bit output of kW × kH.
class Render : public qor::test::PluginSuite {
protected:
    void SetUp() override {
        PluginSuite::SetUp();
        ASSERT_TRUE(library_);
        instance_ = std::make_unique<qor::test::PluginInstance>(*library_, kW, kH);
        ASSERT_TRUE(instance_->ok());
    }
    void TearDown() override {
        instance_.reset();
        PluginSuite::TearDown();
    }

    bool drawFrame(const PassTexture& input, double seconds) { return instance_->frame(input.texture(), seconds); }
    std::vector<Rgba8> read() const { return qor::test::toRgba8(instance_->read()); }
    GLuint outputFramebuffer() const { return instance_->output().framebuffer(); }

    std::unique_ptr<qor::test::PluginInstance> instance_;
};

// A keyed picture: an opaque orange figure on the left, a half-transparent band, and a
// transparent background, premultiplied.
Rgba8 keyedPixel(int x, int) {
    if (x < 60) return {204, 102, 51, 255};
    if (x < 100) return {51, 102, 25, 128};
    return {0, 0, 0, 0};
}

// With nothing moving and the defaults, the flames stay out: the picture shows at "Body"
// brightness (0.15) and keeps its own alpha.
TEST_F(Render, StillKeyedInputShowsAtBodyBrightness) {
    const PassTexture input = input8(keyedPixel);
    ASSERT_TRUE(drawFrame(input, 0.0));
    ASSERT_TRUE(drawFrame(input, 1.0 / 30.0));
    const std::vector<Rgba8> pixels = read();

    int worst = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const Rgba8 in = keyedPixel(x, y);
            const Rgba8& out = pixels[size_t(y) * kW + size_t(x)];
            const float a = in[3] / 255.0f;
            for (int c = 0; c < 3; ++c) {
                const float straight = a > 0 ? in[c] / 255.0f / a : 0.0f;
                const float expected = straight * 0.15f * a * 255.0f;
                worst = std::max(worst, int(std::lround(std::abs(out[c] - expected))));
            }
            worst = std::max(worst, std::abs(int(out[3]) - int(in[3])));
        }
    }
    // Two 8-bit steps: the input's own rounding plus the output's.
    EXPECT_LE(worst, 2);
}

TEST_F(Render, OutputIsValidPremultipliedColour) {
    // A bright, moving-looking input with "Studio_3D" fully on and strong settings.
    for (auto [index, value] : {std::pair{11u, 1.0f}, {1u, 3.0f}, {9u, 1.0f}, {5u, 1.0f}})
        ASSERT_TRUE(library_->setParameter(instance_->handle(), index, value));
    const PassTexture input = input8([](int x, int y) -> Rgba8 {
        const bool inside = std::hypot(x - 80, y - 45) < 30;
        return inside ? Rgba8{250, 250, 240, 255} : Rgba8{0, 0, 0, 0};
    });
    for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(drawFrame(input, frame / 30.0));
    const std::vector<Rgba8> pixels = read();
    for (const Rgba8& p : pixels) {
        ASSERT_LE(p[0], p[3]);
        ASSERT_LE(p[1], p[3]);
        ASSERT_LE(p[2], p[3]);
    }
}

// After every call that touches GL the host finds its context as it left it.
TEST_F(Render, HostStateSurvives) {
    const PassTexture readTarget(8, 8, GL_RGBA8);
    const PassTexture input = input8(keyedPixel);

    auto setHostState = [&] {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, outputFramebuffer());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readTarget.framebuffer());
        glViewport(7, 3, 101, 61);
        glActiveTexture(GL_TEXTURE3); // an odd unit: the plugin still hands back unit 0
    };
    auto expectHostState = [&](const char* after) {
        SCOPED_TRACE(after);
        qor::test::expectHostBindings({outputFramebuffer(), readTarget.framebuffer(), {7, 3, 101, 61}});
        qor::test::expectNoPluginBindings();
    };

    setHostState();
    FFInstanceID second = library_->instantiate(kW, kH);
    ASSERT_NE(second, nullptr);
    expectHostState("instantiate");
    for (int frame = 0; frame < 5; ++frame) {
        setHostState();
        FrameRecord record(instance_->output(), input.texture(), kW, kH);
        ASSERT_TRUE(library_->processOpenGL(second, record.frame));
        expectHostState("process");
    }
    setHostState();
    EXPECT_TRUE(library_->resize(second, 120, 80));
    expectHostState("resize");
    setHostState();
    EXPECT_TRUE(library_->deinstantiate(second));
    expectHostState("deinstantiate");

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace
