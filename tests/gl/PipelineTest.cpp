// The frame pipeline seen through tiny test effects that write a field to their output.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/pyrella/IMAG_Pyrella.h"
#include "framework/PhysicsField.h"
#include "host/Performer.h"
#include "framework/SharedTargetRegistry.h"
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
using qor::test::probeBody;
using Rgba = std::array<float, 4>;

constexpr int kW = 160, kH = 90;
constexpr double kStep = 1.0 / 60.0;

std::unique_ptr<FXBase> probe(const std::string& expression, ProbeEffect::Options options = {}) {
    return std::make_unique<ProbeEffect>(probeBody(expression), options);
}

// A keyed picture: an opaque grey figure on the left half, transparent on the right.
Rgba halfKeyed(int x, int) { return x < kW / 2 ? Rgba{0.5f, 0.5f, 0.5f, 1.0f} : Rgba{0, 0, 0, 0}; }

class Pipeline : public qor::test::GLTest {
protected:
    GLuint input(const std::function<Rgba(int, int)>& pixel, int w = kW, int h = kH) {
        textures_.push_back(qor::test::inputTexture(Image(w, h, pixel)));
        return textures_.back().texture();
    }
    void TearDown() override {
        textures_.clear();
        qor::test::GLTest::TearDown();
    }
    std::vector<PassTexture> textures_;
};

TEST_F(Pipeline, MaskFieldFollowsScopeAndSource) {
    struct Case {
        const char* name;
        float scope, source, lumaKey;
        float left, right; // mask coverage deep inside the figure and far outside it
    };
    const Case cases[] = {
        {"alpha", 1, 0, 0.12f, 1, 0},
        {"full frame", 0, 0, 0.12f, 1, 1},
        {"luma key below the figure's luma", 1, 1, 0.3f, 1, 0},
        {"luma key above the figure's luma", 1, 1, 0.7f, 0, 0},
    };
    GLuint picture = input(halfKeyed);
    for (const Case& c : cases) {
        EffectHarness h(probe("texture(maskField, uv).rgb"), kW, kH);
        ASSERT_TRUE(h.initialised());
        h.setParam("Scope", c.scope);
        h.setParam("Mask_Source", c.source);
        h.setParam("Luma_Key", c.lumaKey);
        for (int f = 0; f < 3; ++f) ASSERT_TRUE(h.frame(picture, kW, kH, f * kStep));
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(h.pixel(10, 45)[size_t(channel)], c.left, 0.01) << c.name << " channel " << channel;
            EXPECT_NEAR(h.pixel(150, 45)[size_t(channel)], c.right, 0.01) << c.name << " channel " << channel;
        }
        // The soft blur sits between the two sides at the silhouette.
        if (c.left != c.right) {
            const float soft = h.pixel(kW / 2, 45)[1];
            EXPECT_GT(soft, 0.2f) << c.name;
            EXPECT_LT(soft, 0.8f) << c.name;
        }
    }
}

// Small changes of the key are eased in; with "Edge_Smooth" 0 they arrive at once.
TEST_F(Pipeline, EdgeSmoothingEasesSmallAlphaChanges) {
    GLuint before = input([](int, int) { return Rgba{0.25f, 0.25f, 0.25f, 0.5f}; });
    GLuint after = input([](int, int) { return Rgba{0.3f, 0.3f, 0.3f, 0.6f}; });
    for (float edgeSmooth : {0.8f, 0.0f}) {
        EffectHarness h(probe("vec3(texture(maskField, uv).r, srcPM(uv).a, 0.0)"), kW, kH);
        h.setParam("Edge_Smooth", edgeSmooth);
        for (int f = 0; f < 4; ++f) ASSERT_TRUE(h.frame(before, kW, kH, f * kStep));
        ASSERT_TRUE(h.frame(after, kW, kH, 4 * kStep));
        const Rgba p = h.pixel(80, 45);
        if (edgeSmooth > 0) {
            // Stab stage and field smoothing each keep about 72 % of the old value at 60 fps.
            EXPECT_GT(p[0], 0.505f);
            EXPECT_LT(p[0], 0.56f);
            EXPECT_GT(p[1], 0.51f) << "the stabilised input moves towards the new alpha";
            EXPECT_LT(p[1], 0.58f);
        } else {
            EXPECT_NEAR(p[0], 0.6f, 0.01);
            EXPECT_NEAR(p[1], 0.6f, 0.01);
        }
    }
}

// A step in alpha (a body moving in) is taken at once; a fade to nearly nothing keeps its colour.
TEST_F(Pipeline, StabilisationPassesStepsAndKeepsFadingColour) {
    GLuint opaque = input([](int, int) { return Rgba{0.8f, 0.4f, 0.2f, 1.0f}; });
    GLuint faint = input([](int, int) { return Rgba{0.0f, 0.0f, 0.0f, 0.01f}; });
    EffectHarness h(probe("vec3(srcPM(uv).a, srcPM(uv).r, 0.0)"), kW, kH);
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(h.frame(opaque, kW, kH, f * kStep));
    ASSERT_TRUE(h.frame(faint, kW, kH, 3 * kStep));
    const Rgba p = h.pixel(80, 45);
    EXPECT_NEAR(p[0], 0.01f, 0.005) << "a drop of 0.99 passes at once";
    EXPECT_NEAR(p[1], 0.8f * 0.01f, 0.005) << "the last visible colour is kept, premultiplied by the new alpha";
}

// A picture that turns white at once: raw motion 1 everywhere; afterwards the history falls by
// the decay per 1/60 s whatever the frame rate.
TEST_F(Pipeline, MotionHistoryWarmsUpAndDecaysWithTime) {
    GLuint dark = input([](int, int) { return Rgba{0, 0, 0, 1}; });
    GLuint white = input([](int, int) { return Rgba{1, 1, 1, 1}; });
    for (double fps : {60.0, 30.0}) {
        EffectHarness h(probe("texture(motionField, uv).rgb"), kW, kH);
        h.setParam("Motion_Decay", 0.92f);
        double t = 0;
        ASSERT_TRUE(h.frame(white, kW, kH, t));
        EXPECT_NEAR(h.pixel(80, 45)[0], 0.0f, 1e-3) << "warm-up: no motion on the first frames";
        for (int f = 0; f < 3; ++f) ASSERT_TRUE(h.frame(dark, kW, kH, t += 1 / fps));
        ASSERT_TRUE(h.frame(white, kW, kH, t += 1 / fps));
        const float first = h.pixel(80, 45)[0];
        EXPECT_NEAR(first, 1.0f, 1e-3) << fps;
        EXPECT_NEAR(h.pixel(80, 45)[1], 1.0f, 1e-3) << "raw motion of this frame";
        ASSERT_TRUE(h.frame(white, kW, kH, t += 1 / fps));
        const float second = h.pixel(80, 45)[0];
        // 16-bit float history: about three decimal digits.
        EXPECT_NEAR(second, std::pow(0.92, 60.0 / fps), 2e-3) << fps;
        EXPECT_NEAR(h.pixel(80, 45)[1], 0.0f, 1e-3) << "a still picture has no raw motion";
    }
}

// An effect without "Motion_Sens" gets the motion group and, with "Motion_Mode" on, shows its
// output only where the picture moves.
TEST_F(Pipeline, MotionRevealShowsTheEffectWhereThePictureMoves) {
    ProbeEffect::Options options;
    options.ownMotionParams = false;
    EffectHarness h(std::make_unique<ProbeEffect>(probeBody("vec3(1.0, 0.0, 1.0)"), options), kW, kH);
    ASSERT_TRUE(h.effect().GetMotionReveal());
    h.setParam("Motion_Mode", 1.0f);
    h.setParam("Motion", 1.0f);
    auto square = [](int left) {
        return [left](int x, int y) {
            const bool in = x >= left && x < left + 30 && y >= 30 && y < 60;
            return in ? Rgba{0.9f, 0.9f, 0.9f, 1.0f} : Rgba{0.1f, 0.1f, 0.1f, 1.0f};
        };
    };
    GLuint still = input(square(20));
    double t = 0;
    for (int f = 0; f < 4; ++f) ASSERT_TRUE(h.frame(still, kW, kH, t += kStep));
    Rgba p = h.pixel(120, 45);
    EXPECT_NEAR(p[0], 0.1f, 0.01) << "where nothing moves the input replaces the effect";
    EXPECT_NEAR(p[1], 0.1f, 0.01);
    for (int f = 1; f <= 3; ++f) ASSERT_TRUE(h.frame(input(square(20 + 6 * f)), kW, kH, t += kStep));
    p = h.pixel(20 + 18 + 29, 45); // the square's leading edge
    EXPECT_GT(p[0], 0.8f) << "the effect shows where the picture moves";
    EXPECT_LT(p[1], 0.2f);
    p = h.pixel(150, 80);
    EXPECT_NEAR(p[1], 0.1f, 0.01) << "far from the motion the input still shows";
}

// A body at rest has no velocity and no displacement; one moving right gets a positive velocity
// near its moving edge and a displacement that stays within ±0.08 uv.
TEST_F(Pipeline, PhysicsAtRestAndUnderAMovingEdge) {
    const std::string view = "vec3(0.5 + texture(physField, uv).r * 0.1, 0.5 + texture(physField, uv).b * 5.0, "
                             "0.5 + texture(physField, uv).a * 5.0)";
    EffectHarness h(probe(view), kW, kH);
    auto figure = [](int left) {
        return [left](int x, int) { return x >= left && x < left + 50 ? Rgba{0.6f, 0.6f, 0.6f, 1.0f} : Rgba{}; };
    };
    double t = 0;
    GLuint rest = input(figure(40));
    for (int f = 0; f < 6; ++f) ASSERT_TRUE(h.frame(rest, kW, kH, t += kStep));
    for (const Rgba& p : h.read().texels) {
        ASSERT_NEAR(p[0], 0.5f, 1e-3) << "no velocity at rest";
        ASSERT_NEAR(p[1], 0.5f, 1e-3) << "no displacement at rest";
    }
    float fastest = 0, widest = 0;
    for (int f = 1; f <= 12; ++f) {
        ASSERT_TRUE(h.frame(input(figure(40 + 3 * f)), kW, kH, t += kStep));
        for (const Rgba& p : h.read().texels) {
            fastest = std::max(fastest, (p[0] - 0.5f) / 0.1f);
            widest = std::max({widest, std::abs(p[1] - 0.5f) / 5.0f, std::abs(p[2] - 0.5f) / 5.0f});
        }
    }
    EXPECT_GT(fastest, 0.2f) << "the figure moves right at about 1.1 uv/s";
    EXPECT_LE(widest, 0.0801f);
    EXPECT_GT(widest, 0.001f) << "the spring is driven";
}

// The physics window read from the flow pre-pass gives the physics field of the window worked out
// in full at every point, frame after frame, for a figure that moves across the field and off its
// edges (where clamp-to-edge decides), and Pyrella's picture of the performer riding on it (the
// defaults, flames held still): the sums are only reordered (differences interpolated instead of
// interpolated signals differenced), so the fields agree to rounding, and here (160x90, 14 frames)
// the pictures to 1/255. Not everywhere: at 640x360 over 48 frames of the defaults a rounding tips
// single opaque flame pixels across a threshold, by up to 39/255 over black on 19 pixel-frames.
TEST_F(Pipeline, FlowPrePassGivesTheFullWindowsPhysics) {
    const std::string view = "vec3(0.5 + texture(physField, uv).r * 0.1, 0.5 + texture(physField, uv).g * 0.1, "
                             "0.5 + texture(physField, uv).a * 5.0)";
    auto figure = [](int left, int top) {
        return [left, top](int x, int y) {
            const bool in = x >= left && x < left + 50 && y >= top && y < top + 60;
            return in ? Rgba{0.6f, 0.5f, 0.4f, 1.0f} : Rgba{};
        };
    };
    auto run = [&](bool reference, bool pyrella) {
        fx::PhysicsField::useReferenceWindow(reference);
        std::unique_ptr<FXBase> effect = pyrella ? std::unique_ptr<FXBase>(new IMAG_Pyrella()) : probe(view);
        EffectHarness h(std::move(effect), kW, kH);
        if (pyrella) {
            h.setParam("Speed", 0.0f); // the flames' own clock is the system's: held still
        }
        std::vector<std::vector<Rgba>> frames;
        double t = 0;
        for (int f = 0; f < 14; ++f) {
            GLuint picture;
            if (pyrella) {
                // The performer: antialiased edges, as a keyed camera picture has them.
                const qor::RgbaImage dancer = qor::Performer::draw(t, kW, kH);
                picture = input([&](int x, int y) {
                    const uint8_t* p = dancer.pixel(x, kH - 1 - y);
                    const float a = p[3] / 255.0f;
                    return Rgba{p[0] / 255.0f * a, p[1] / 255.0f * a, p[2] / 255.0f * a, a};
                });
            } else {
                // Right and down, off the right and bottom edges by the end; then a jump back.
                const int left = f < 12 ? 20 + 11 * f : 5, top = f < 12 ? 5 + 4 * f : 2;
                picture = input(figure(left, top));
            }
            EXPECT_TRUE(h.frame(picture, kW, kH, t += kStep));
            frames.push_back(h.read().texels);
        }
        fx::PhysicsField::useReferenceWindow(false);
        return frames;
    };
    for (bool pyrella : {false, true}) {
        const auto reference = run(true, pyrella), fast = run(false, pyrella);
        float worst = 0, moving = 0;
        for (size_t f = 0; f < reference.size(); ++f)
            for (size_t i = 0; i < reference[f].size(); ++i)
                for (int c = 0; c < 4; ++c) {
                    worst = std::max(worst, std::abs(reference[f][i][c] - fast[f][i][c]));
                    if (!pyrella) moving = std::max(moving, std::abs(reference[f][i][c] - 0.5f));
                }
        // The physics targets are half floats: a reordered sum may round a value to the next half
        // float, a few of which the spring carries on (in the probe's units, 1e-3 is about six
        // of them). On the picture that stays within one step of 8 bits.
        EXPECT_LE(worst, pyrella ? 1.0f / 255 + 1e-6f : 1e-3f) << (pyrella ? "Pyrella" : "physics field");
        if (!pyrella) {
            EXPECT_GT(moving, 0.02f) << "the body moves and the spring is driven";
        }
    }
}

// Changing the view's aspect re-creates the fields: motion and physics start afresh.
TEST_F(Pipeline, ResizeRecreatesTheFields) {
    EffectHarness h(probe("texture(motionField, uv).rgb"), kW, kH);
    GLuint dark = input([](int, int) { return Rgba{0, 0, 0, 1}; });
    GLuint white = input([](int, int) { return Rgba{1, 1, 1, 1}; });
    double t = 0;
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(h.frame(dark, kW, kH, t += kStep));
    ASSERT_TRUE(h.frame(white, kW, kH, t += kStep));
    ASSERT_GT(h.pixel(80, 45)[0], 0.9f);
    h.resize(120, 90); // 16:9 to 4:3: a field of 480 × 360
    ASSERT_TRUE(h.frame(dark, kW, kH, t += kStep));
    EXPECT_NEAR(h.pixel(60, 45)[0], 0.0f, 1e-3) << "the history starts from zero";
    ASSERT_TRUE(h.frame(white, kW, kH, t += kStep));
    EXPECT_NEAR(h.pixel(60, 45)[0], 0.0f, 1e-3) << "and warms up for two frames";
    ASSERT_TRUE(h.frame(dark, kW, kH, t += kStep));
    EXPECT_GT(h.pixel(60, 45)[0], 0.9f);
}

TEST_F(Pipeline, RenderScaleDrawsSmallerAndStretches) {
    // The effect writes the size it is drawn at, in 8-bit steps that hold these sizes exactly.
    GLuint picture = input(halfKeyed);
    struct Case {
        float option;
        float width, height;
    };
    for (const Case c : {Case{1, 160, 90}, Case{2, 120, 68}, Case{3, 80, 45}}) {
        EffectHarness h(probe("vec3(resolution / 255.0, 0.0)"), kW, kH);
        h.setParam("Render_Scale", c.option);
        ASSERT_TRUE(h.frame(picture, kW, kH, 0.0));
        const Rgba p = h.pixel(100, 50);
        EXPECT_NEAR(p[0] * 255.0f, c.width, 0.01) << c.option;
        EXPECT_NEAR(p[1] * 255.0f, c.height, 0.01) << c.option;
    }
    EffectHarness h(probe("vec3(mod(floor(gl_FragCoord.x), 2.0))"), kW, kH);
    h.setParam("Render_Scale", 3);
    ASSERT_TRUE(h.frame(picture, kW, kH, 0.0));
    // Columns alternate 0, 1 in the half-size target; stretched bilinearly, output pixel x samples
    // the target a quarter or three quarters between two columns. One 8-bit step of tolerance.
    const float expected[] = {0.25f, 0.75f, 0.75f, 0.25f};
    for (int x = 1; x <= 4; ++x) EXPECT_NEAR(h.pixel(x, 10)[0], expected[x - 1], 1.0 / 255) << x;
}

TEST_F(Pipeline, InstancesShareOneScratchTargetPerSize) {
    GLuint picture = input(halfKeyed);
    const size_t before = fx::sharedTargetCount();
    {
        EffectHarness a(probe("vec3(0.5)"), kW, kH), b(probe("vec3(0.5)"), kW, kH), c(probe("vec3(0.5)"), 200, 100);
        for (EffectHarness* h : {&a, &b, &c}) {
            h->setParam("Render_Scale", 3);
            ASSERT_TRUE(h->frame(picture, kW, kH, 0.0));
        }
        EXPECT_EQ(fx::sharedTargetCount(), before + 2) << "one target for 80 × 45, one for 100 × 50";
        // An instance that changes size moves to another entry and leaves no orphan behind.
        for (int f = 0; f < 4; ++f) {
            c.resize(f % 2 ? 200 : 160, f % 2 ? 100 : 90);
            ASSERT_TRUE(c.frame(picture, kW, kH, 0.0));
        }
        EXPECT_EQ(fx::sharedTargetCount(), before + 2);
    }
    EXPECT_EQ(fx::sharedTargetCount(), before);
}

// The host's framebuffers, viewport, clear colour and bindings survive many frames, scaled or not.
TEST_F(Pipeline, HostStateSurvivesFrames) {
    GLuint picture = input(halfKeyed);
    EffectHarness h(probe("texture(maskField, uv).rgb"), kW, kH);
    GLuint readFbo = 0;
    glGenFramebuffers(1, &readFbo);
    for (int f = 0; f < 12; ++f) {
        h.setParam("Render_Scale", f % 2 ? 3.0f : 1.0f);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, h.framebuffer());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
        glViewport(3, 7, 141, 77);
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        FFGLTextureStruct texture{kW, kH, kW, kH, picture};
        FFGLTextureStruct* list[] = {&texture};
        ProcessOpenGLStruct record{1, list, h.framebuffer()};
        h.effect().SetTime(f * kStep);
        ASSERT_TRUE(h.effect().ProcessOpenGL(record));
        qor::test::expectHostBindings({h.framebuffer(), readFbo, {3, 7, 141, 77}});
        qor::test::expectNoPluginBindings();
        GLfloat clear[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        EXPECT_FLOAT_EQ(clear[1], 0.5f);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &readFbo);
}

// Outputs above four million pixels low-pass the spring once per frame instead of per pixel.
TEST_F(Pipeline, BigOutputsUseTheInertiaPass) {
    GLuint picture = input(halfKeyed);
    for (auto [w, h, expected] : {std::tuple{160, 90, 0.0f}, std::tuple{2100, 2000, 1.0f}}) {
        EffectHarness harness(probe("vec3(fxInertiaPre)"), w, h);
        ASSERT_TRUE(harness.frame(picture, kW, kH, 0.0));
        EXPECT_NEAR(harness.pixel(w / 2, h / 2)[0], expected, 1e-6) << w << "x" << h;
    }
}

// The effect end to end: flames rise above a moving limb, a still figure shows only its dimmed
// picture.
TEST_F(Pipeline, PyrellaFlamesRiseFromMotion) {
    EffectHarness h(std::make_unique<IMAG_Pyrella>(), kW, kH);
    ASSERT_TRUE(h.initialised());
    auto limb = [](int left) {
        return [left](int x, int y) {
            const bool in = x >= left && x < left + 20 && y >= 20 && y < 40;
            return in ? Rgba{0.7f, 0.6f, 0.5f, 1.0f} : Rgba{};
        };
    };
    double t = 0;
    GLuint still = input(limb(40));
    for (int f = 0; f < 4; ++f) ASSERT_TRUE(h.frame(still, kW, kH, t += kStep));
    float brightest = 0;
    for (const Rgba& p : h.read().texels) brightest = std::max(brightest, p[0]);
    EXPECT_LT(brightest, 0.7f * 0.15f + 0.01f) << "a still figure shows at Body brightness, no flames";

    for (int f = 1; f <= 8; ++f) ASSERT_TRUE(h.frame(input(limb(40 + 4 * f)), kW, kH, t += kStep));
    float above = 0;
    const std::vector<Rgba> pixels = h.read().texels;
    for (int y = 42; y < 60; ++y)
        for (int x = 40; x < 110; ++x) above = std::max(above, pixels[size_t(y) * kW + size_t(x)][0]);
    EXPECT_GT(above, 0.3f) << "flames above the moving limb";
}

} // namespace

namespace {

// A GL de-initialisation ends everything kept in GL: a second initialisation starts every
// history afresh, while parameters and the bar clock live on.
TEST_F(Pipeline, ReinitialisedInstanceStartsAfresh) {
    EffectHarness h(probe("texture(motionField, uv).rgb"), kW, kH);
    GLuint dark = input([](int, int) { return Rgba{0, 0, 0, 1}; });
    GLuint white = input([](int, int) { return Rgba{1, 1, 1, 1}; });
    h.setParam("Motion_Decay", 0.5f);
    double t = 0;
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(h.frame(dark, kW, kH, t += kStep));
    ASSERT_TRUE(h.frame(white, kW, kH, t += kStep));
    ASSERT_GT(h.pixel(80, 45)[0], 0.9f);

    h.effect().DeInitGL();
    ASSERT_TRUE(h.effect().InitGL(FFGLViewportStruct{0, 0, kW, kH}));
    EXPECT_FLOAT_EQ(h.effect().ParamValue("Motion_Decay", -1), 0.5f);
    ASSERT_TRUE(h.frame(dark, kW, kH, t += kStep));
    EXPECT_NEAR(h.pixel(80, 45)[0], 0.0f, 1e-3);
    ASSERT_TRUE(h.frame(white, kW, kH, t += kStep));
    EXPECT_NEAR(h.pixel(80, 45)[0], 0.0f, 1e-3) << "warming up again";
}

// A view so tall that its field would exceed the largest texture fails its frames; back at a
// usable size the next frame draws again.
TEST_F(Pipeline, FieldTargetsThatCannotBeMadeFailTheFrameUntilTheyCan) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    EffectHarness h(probe("texture(maskField, uv).rgb"), kW, kH);
    GLuint picture = input(halfKeyed);
    const int tall = int(std::ceil((maxSize + 1) / 480.0)) * 2; // field height 480 × tall / 2 > max
    h.resize(2, tall);
    EXPECT_FALSE(h.frame(picture, kW, kH, 0.0));
    qor::test::takeGLErrors(); // the refused texture sizes
    h.resize(kW, kH);
    EXPECT_TRUE(h.frame(picture, kW, kH, kStep));
    EXPECT_NEAR(h.pixel(10, 45)[0], 1.0f, 0.01);
}

} // namespace
