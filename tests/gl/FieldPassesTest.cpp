// The framework's helper passes run one at a time on tiny float fixtures: each fragment program
// with the full-screen vertex program, its samplers on units 0, 1, 2 and its uniforms set by name,
// drawn with the screen quad into a float target that is read back. Every case checks a value the
// pass promises at an edge of its behaviour.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>

#include "ffgl/FFGLShader.h"
#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "framework/RenderPass.h"
#include "gl/ShaderSources.h"
#include "support/PassFixture.h"

namespace {

using qor::test::Image;
using qor::test::Vec4;
// A float texture with its own framebuffer: a pass's source, its target, or both in turn.
using Field = qor::test::PassTexture;

// The field passes and the stems of their fragment programs.
constexpr const char* kPassStems[] = {"mask_fs",    "blur_fs",      "field_smooth_fs",
                                      "motion_fs",  "reveal_fs",    "physics_fs",
                                      "inertia_fs", "stabilise_fs", "blit_fs"};

using FieldPassTest = qor::test::PassFixture;

// Each test group below is its own suite name; they share the fixture.
using FieldPassPrograms = FieldPassTest;
using FieldPassMask = FieldPassTest;
using FieldPassBlur = FieldPassTest;
using FieldPassSmoothing = FieldPassTest;
using FieldPassMotion = FieldPassTest;
using FieldPassInertia = FieldPassTest;
using FieldPassStabilise = FieldPassTest;
using FieldPassBlit = FieldPassTest;

void expectTexel(const Vec4& actual, const Vec4& expected, float tolerance,
                 const std::string& where) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[size_t(c)], expected[size_t(c)], tolerance)
            << where << ", channel " << "rgba"[c];
}

bool finite(const Vec4& v) {
    for (float c : v)
        if (!std::isfinite(c)) return false;
    return true;
}

// A few float32 operations on values near 1.
constexpr float kFloatOps = 1e-5f;

// ---------------------------------------------------------------------------------------------

TEST_F(FieldPassPrograms, EveryPassIsACompleteGlsl410Program) {
    EXPECT_EQ(fx::shaderSource("fullscreen_vs").rfind("#version 410 core", 0), 0u);
    for (const char* stem : kPassStems) {
        EXPECT_EQ(fx::shaderSource(stem).rfind("#version 410 core", 0), 0u) << stem;
        EXPECT_TRUE(program(stem).IsReady()) << stem;
    }
}

// ---------------------------------------------------------------------------------------------
// Mask pass

struct MaskCase {
    const char* name;
    Vec4 input; // premultiplied, the whole picture
    float maskMode;
    float lumaKey;
    float r; // coverage
    float a; // alpha-weighted luma
    float tolerance;
};

// Tolerance of cases whose luma lands exactly on a smoothstep edge: y is a sum of three rounded
// products and may sit an ulp inside the ramp.
constexpr float kOnEdge = 1e-4f;

const MaskCase kMaskCases[] = {
    {"full frame on transparent input", {0, 0, 0, 0}, 2, 0.12f, 1, 0, kFloatOps},
    {"full frame keeps the luma", {0.25f, 0.25f, 0.25f, 0.5f}, 2, 0.12f, 1, 0.25f, kFloatOps},
    {"alpha mode gives alpha", {0.2f, 0.1f, 0.05f, 0.5f}, 0, 0.12f, 0.5f, 0.1242f, kFloatOps},
    {"alpha mode, opaque", {0.3f, 0.6f, 0.9f, 1}, 0, 0.12f, 1, 0.5445f, kFloatOps},
    {"luma key: 0.08 is out", {0.08f, 0.08f, 0.08f, 1}, 1, 0.12f, 0, 0.08f, kOnEdge},
    {"luma key: 0.05 is out", {0.05f, 0.05f, 0.05f, 1}, 1, 0.12f, 0, 0.05f, kFloatOps},
    {"luma key: 0.12 is half in", {0.12f, 0.12f, 0.12f, 1}, 1, 0.12f, 0.5f, 0.12f, kOnEdge},
    {"luma key: 0.16 is in", {0.16f, 0.16f, 0.16f, 1}, 1, 0.12f, 1, 0.16f, kOnEdge},
    {"luma key reads straight colour", {0.1f, 0.1f, 0.1f, 0.25f}, 1, 0.12f, 1, 0.1f, kFloatOps},
    {"luma key: alpha below 1e-4 is out", {5e-5f, 5e-5f, 5e-5f, 5e-5f}, 1, 0.12f, 0, 0, 0},
    // With the key at 0 even black is half in, so only the alpha guard keeps these pixels out.
    {"luma key 0: alpha below 1e-4 is out", {0, 0, 0, 5e-5f}, 1, 0, 0, 0, 0},
    {"luma key 0: alpha 2e-4 is keyed", {0, 0, 0, 2e-4f}, 1, 0, 0.5f, 0, kFloatOps},
    {"luma key follows lumaKey", {0.3f, 0.3f, 0.3f, 1}, 1, 0.5f, 0, 0.3f, kFloatOps},
    {"maskMode rounds to nearest (0.4 is alpha)", {0.1f, 0.1f, 0.1f, 0.5f}, 0.4f, 0.12f, 0.5f,
     0.1f, kFloatOps},
    {"maskMode rounds to nearest (1.6 is full frame)", {0, 0, 0, 0}, 1.6f, 0.12f, 1, 0, 0},
};

TEST_F(FieldPassMask, CoverageAndLumaPerMode) {
    for (const MaskCase& c : kMaskCases) {
        Field input(Image(16, 8, c.input));
        Image out = run("mask_fs", 8, 4, {{"inputTexture", &input}}, [&](ffglex::FFGLShader& s) {
            s.Set("maxUV", 1.0f, 1.0f);
            s.Set("fieldTexel", 1.0f / 8, 1.0f / 4);
            s.Set("maskMode", c.maskMode);
            s.Set("lumaKey", c.lumaKey);
        });
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                expectTexel(out.at(x, y), {c.r, 0, 0, c.a}, c.tolerance, c.name);
    }
}

// A field texel covering 2 x 2 input pixels averages all four, and only the image part of a
// larger texture (0..maxUV) is looked at: the padding is opaque white and must never show.
TEST_F(FieldPassMask, AveragesFourSubSamplesWithinTheImage) {
    const int imageW = 16, imageH = 8;
    Image picture(32, 16, {1, 1, 1, 1});
    for (int y = 0; y < imageH; ++y)
        for (int x = 0; x < imageW; ++x) {
            // Alpha and grey level differ per pixel; each 2 x 2 block has its own mean.
            float alpha = float((x * 3 + y * 5) % 4) / 4.0f;
            float grey = float(x % 3) / 4.0f;
            picture.at(x, y) = {grey * alpha, grey * alpha, grey * alpha, alpha};
        }
    Field input(picture);
    for (float maskMode : {0.0f, 2.0f}) {
        Image out = run("mask_fs", 8, 4, {{"inputTexture", &input}}, [&](ffglex::FFGLShader& s) {
            s.Set("maxUV", float(imageW) / 32, float(imageH) / 16);
            s.Set("fieldTexel", 1.0f / 8, 1.0f / 4);
            s.Set("maskMode", maskMode);
            s.Set("lumaKey", 0.12f);
        });
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                float alpha = 0, luma = 0;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i) {
                        const Vec4& p = picture.at(2 * x + i, 2 * y + j);
                        alpha += p[3] / 4;
                        luma += p[0] / 4; // grey: luma of the premultiplied colour
                    }
                float r = maskMode < 1 ? alpha : 1.0f;
                expectTexel(out.at(x, y), {r, 0, 0, luma}, kFloatOps,
                            "mode " + std::to_string(int(maskMode)) + " at " + std::to_string(x) +
                                "," + std::to_string(y));
            }
    }
}

// ---------------------------------------------------------------------------------------------
// Blur passes

// Values of the 9-tap kernel (sigma 2) one texel either side of a 0/1 step.
constexpr float kSmallBeside1 = 0.602082f;
constexpr float kSmallBeside0 = 0.397918f;
// And of the 15-tap kernel (sigma 12), whose taps fall 3 texels apart.
constexpr float kLargeBeside1 = 0.553058f;
constexpr float kLargeBeside0 = 0.446942f;
// The kernel weights are exp() values summed in float32.
constexpr float kKernel = 2e-5f;

struct StepCase {
    const char* name;
    bool vertical; // the step edge runs vertically (r varies along x)
};

TEST_F(FieldPassBlur, StepEdgeSmallAndLargeKernels) {
    const StepCase cases[] = {{"vertical edge", true}, {"horizontal edge", false}};
    for (const StepCase& c : cases) {
        // 64 texels across the edge, 4 along it; the edge lies between texels 31 and 32.
        const int w = c.vertical ? 64 : 4, h = c.vertical ? 4 : 64;
        Image mask(w, h, [&](int x, int y) {
            int along = c.vertical ? x : y;
            return Vec4{along >= 32 ? 1.0f : 0.0f, 0.9f, 0.8f, 0.3f};
        });
        Field maskTarget(mask);
        Field blurTarget(w, h);
        draw("blur_fs", blurTarget, {{"src", &maskTarget}}, [&](ffglex::FFGLShader& s) {
            s.Set("dir", 1.0f / float(w), 0.0f);
            s.Set("passIndex", 0.0f);
        });
        draw("blur_fs", maskTarget, {{"src", &blurTarget}}, [&](ffglex::FFGLShader& s) {
            s.Set("dir", 0.0f, 1.0f / float(h));
            s.Set("passIndex", 1.0f);
        });
        Image out = maskTarget.read();

        for (int along = 0; along < 64; ++along)
            for (int across = 0; across < 4; ++across) {
                const Vec4& t = c.vertical ? out.at(along, across) : out.at(across, along);
                std::string where = std::string(c.name) + ", texel " + std::to_string(along);
                // r and a pass through both passes untouched.
                EXPECT_EQ(t[0], along >= 32 ? 1.0f : 0.0f) << where;
                EXPECT_EQ(t[3], 0.3f) << where;
                // Small kernel: 0.60 / 0.40 beside the edge, untouched 5 or more texels away.
                if (along == 31) {
                    EXPECT_NEAR(t[1], kSmallBeside0, kKernel) << where;
                }
                if (along == 32) {
                    EXPECT_NEAR(t[1], kSmallBeside1, kKernel) << where;
                }
                if (along <= 27) {
                    EXPECT_NEAR(t[1], 0.0f, kKernel) << where;
                }
                if (along >= 36) {
                    EXPECT_NEAR(t[1], 1.0f, kKernel) << where;
                }
                if (along >= 28 && along <= 35) {
                    EXPECT_GT(t[1], 1e-3f) << where;
                    EXPECT_LT(t[1], 1.0f - 1e-3f) << where;
                }
                // Large kernel: reaches 21 texels either side and no further.
                if (along == 31) {
                    EXPECT_NEAR(t[2], kLargeBeside0, kKernel) << where;
                }
                if (along == 32) {
                    EXPECT_NEAR(t[2], kLargeBeside1, kKernel) << where;
                }
                if (along <= 10) {
                    EXPECT_NEAR(t[2], 0.0f, kKernel) << where;
                }
                if (along >= 53) {
                    EXPECT_NEAR(t[2], 1.0f, kKernel) << where;
                }
                if (along >= 11 && along <= 52) {
                    EXPECT_GT(t[2], 1e-4f) << where;
                    EXPECT_LT(t[2], 1.0f - 1e-4f) << where;
                }
                // Both kernels are symmetric about the edge.
                const Vec4& mirror =
                    c.vertical ? out.at(63 - along, across) : out.at(across, 63 - along);
                EXPECT_NEAR(t[1] + mirror[1], 1.0f, kKernel) << where;
                EXPECT_NEAR(t[2] + mirror[2], 1.0f, kKernel) << where;
            }
    }
}

// Beyond the border the edge texel repeats: a mask touching the frame edge keeps its full value
// there instead of fading towards the border.
TEST_F(FieldPassBlur, ConstantFieldStaysConstantUpToTheBorder) {
    Image mask(24, 12, Vec4{0.7f, 0, 0, 0.2f});
    Field maskTarget(mask);
    Field blurTarget(24, 12);
    draw("blur_fs", blurTarget, {{"src", &maskTarget}}, [&](ffglex::FFGLShader& s) {
        s.Set("dir", 1.0f / 24, 0.0f);
        s.Set("passIndex", 0.0f);
    });
    draw("blur_fs", maskTarget, {{"src", &blurTarget}}, [&](ffglex::FFGLShader& s) {
        s.Set("dir", 0.0f, 1.0f / 12);
        s.Set("passIndex", 1.0f);
    });
    Image out = maskTarget.read();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x)
            expectTexel(out.at(x, y), {0.7f, 0.7f, 0.7f, 0.2f}, kKernel,
                        std::to_string(x) + "," + std::to_string(y));
}

// ---------------------------------------------------------------------------------------------
// Field smoothing

struct SmoothCase {
    const char* name;
    Vec4 current, previous;
    float amin, warm;
    Vec4 expected;
};

const SmoothCase kSmoothCases[] = {
    {"warm 0 copies the current field", {0.2f, 0.4f, 0.6f, 0.8f}, {1, 0, 1, 0}, 0.28f, 0,
     {0.2f, 0.4f, 0.6f, 0.8f}},
    {"amin 1 copies the current field", {0.2f, 0.4f, 0.6f, 0.8f}, {0.22f, 0.41f, 0.5f, 0.7f}, 1,
     1, {0.2f, 0.4f, 0.6f, 0.8f}},
    {"differences of 0.35 and more are taken at once", {1, 0, 0.9f, 0.05f},
     {0.6f, 0.4f, 0.5f, 0.45f}, 0.0f, 1, {1, 0, 0.9f, 0.05f}},
    // Each channel decides on its own: a small step (0.05) is eased at amin, the mid-point of the
    // ramp (0.205) at amin + 0.5, steps beyond 0.35 at once.
    {"per-channel rates", {0.55f, 0.705f, 0.9f, 0.45f}, {0.5f, 0.5f, 0.5f, 0.5f}, 0.28f, 1,
     {0.5f + 0.28f * 0.05f, 0.5f + 0.78f * 0.205f, 0.9f, 0.5f - 0.28f * 0.05f}},
    {"amin 0 holds a small difference", {0.55f, 0.55f, 0.55f, 0.55f}, {0.5f, 0.5f, 0.5f, 0.5f},
     0, 1, {0.5f, 0.5f, 0.5f, 0.5f}},
};

TEST_F(FieldPassSmoothing, EasesSmallDifferencesAndTakesLargeOnes) {
    for (const SmoothCase& c : kSmoothCases) {
        Field current(Image(4, 4, c.current));
        Field previous(Image(4, 4, c.previous));
        Image out = run("field_smooth_fs", 4, 4, {{"curTex", &current}, {"prevTex", &previous}},
                        [&](ffglex::FFGLShader& s) {
                            s.Set("amin", c.amin);
                            s.Set("warm", c.warm);
                        });
        for (const Vec4& t : out.texels) expectTexel(t, c.expected, kFloatOps, c.name);
    }
}

// ---------------------------------------------------------------------------------------------
// Motion pass

// The picture: a 16 x 16 image in a 24 x 20 texture whose padding is white, so a pass that reads
// beyond maxUV sees a luma of 1.
Image paddedPicture(Vec4 colour) {
    return Image(24, 20, [&](int x, int y) {
        return x < 16 && y < 16 ? colour : Vec4{1, 1, 1, 1};
    });
}

struct MotionUniforms {
    float sens = 0.5f;
    float decay = 0.9f;
    float warm = 1.0f;
};

struct MotionCase {
    const char* name;
    Vec4 input;     // premultiplied colour of the whole image
    Vec4 previous;  // last frame's motion field, everywhere
    MotionUniforms u;
    Vec4 expected;  // (hist, raw, luma, 1)
    float tolerance;
};

// A luma as a grey, opaque picture.
constexpr Vec4 grey(float luma) { return {luma, luma, luma, 1}; }

// The sens-1 ramp is only 0.038 wide: a rounding of the sampled luma (the border texels' taps sit
// next to the padding) moves raw about 40 times as much.
constexpr float kNarrowRamp = 5e-5f;

// smoothstep reaches its end values only outside the ramp; these cases stay 0.002 outside it.
const MotionCase kMotionCases[] = {
    {"warm 0: no raw motion, history decays", grey(0.8f), {0.5f, 0, 0.1f, 1}, {0.5f, 0.9f, 0},
     {0.45f, 0, 0.8f, 1}, kFloatOps},
    {"cleared history, warm 0", grey(0.6f), {0, 0, 0, 0}, {0.5f, 0.9f, 0}, {0, 0, 0.6f, 1},
     kFloatOps},
    {"sens 0: a change just below 0.14 is still", grey(0.5f + 0.138f), {0, 0, 0.5f, 1},
     {0, 0.9f, 1}, {0, 0, 0.638f, 1}, kFloatOps},
    {"sens 0: ramp mid-point", grey(0.5f + 0.255f), {0, 0, 0.5f, 1}, {0, 0.9f, 1},
     {0.5f, 0.5f, 0.755f, 1}, kFloatOps},
    {"sens 0: a change of 0.372 is full motion", grey(0.5f + 0.372f), {0, 0, 0.5f, 1},
     {0, 0.9f, 1}, {1, 1, 0.872f, 1}, kFloatOps},
    {"sens 1: a change just below 0.012 is still", grey(0.5f - 0.010f), {0, 0, 0.5f, 1},
     {1, 0.9f, 1}, {0, 0, 0.49f, 1}, kFloatOps},
    {"sens 1: ramp mid-point, luma falling", grey(0.5f - 0.031f), {0, 0, 0.5f, 1}, {1, 0.9f, 1},
     {0.5f, 0.5f, 0.469f, 1}, kNarrowRamp},
    {"sens 1: a change of 0.052 is full motion", grey(0.5f - 0.052f), {0, 0, 0.5f, 1},
     {1, 0.9f, 1}, {1, 1, 0.448f, 1}, kFloatOps},
    {"sens 0.5: ramp mid-point", grey(0.2f + 0.143f), {0, 0, 0.2f, 1}, {0.5f, 0.9f, 1},
     {0.5f, 0.5f, 0.343f, 1}, kFloatOps},
    {"decay 0 on a still picture: history is raw (0)", grey(0.4f), {0.7f, 0, 0.4f, 1},
     {0.5f, 0, 1}, {0, 0, 0.4f, 1}, kFloatOps},
    {"decayed history above raw wins", grey(0.5f + 0.143f), {0.8f, 0, 0.5f, 1}, {0.5f, 0.9f, 1},
     {0.72f, 0.5f, 0.643f, 1}, kFloatOps},
    {"raw above decayed history wins", grey(0.9f), {0.3f, 0, 0.2f, 1}, {0.5f, 0.9f, 1},
     {1, 1, 0.9f, 1}, kFloatOps},
    // Rec. 601 weights on the premultiplied colour: 0.299 * 0.5 + 0.587 * 0.2 + 0.114 * 0.1.
    {"luma of premultiplied colour", {0.5f, 0.2f, 0.1f, 0.5f}, {0, 0, 0.2783f, 1},
     {0.5f, 0.9f, 1}, {0, 0, 0.2783f, 1}, kFloatOps},
};

TEST_F(FieldPassMotion, ThresholdsHistoryAndLuma) {
    for (const MotionCase& c : kMotionCases) {
        Field input(paddedPicture(c.input));
        Field previous(Image(8, 8, c.previous));
        Image out = run("motion_fs", 8, 8, {{"inputTexture", &input}, {"prevTex", &previous}},
                        [&](ffglex::FFGLShader& s) {
                            s.Set("maxUV", 16.0f / 24, 16.0f / 20);
                            s.Set("fieldTexel", 1.0f / 8, 1.0f / 8);
                            s.Set("sens", c.u.sens);
                            s.Set("decay", c.u.decay);
                            s.Set("warm", c.u.warm);
                        });
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                expectTexel(out.at(x, y), c.expected, c.tolerance,
                            std::string(c.name) + " at " + std::to_string(x) + "," +
                                std::to_string(y));
    }
}

// A field texel's luma is the mean over the 2 x 2 picture pixels it covers, and the taps of the
// border texels stay inside the image (the padding is white).
TEST_F(FieldPassMotion, LumaAveragesFourSubSamplesWithinTheImage) {
    Image picture = paddedPicture(grey(0));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) picture.at(x, y) = grey(float((x * 7 + y * 3) % 5) / 8.0f);
    Field input(picture);
    Field previous(Image(8, 8));
    Image out = run("motion_fs", 8, 8, {{"inputTexture", &input}, {"prevTex", &previous}},
                    [&](ffglex::FFGLShader& s) {
                        s.Set("maxUV", 16.0f / 24, 16.0f / 20);
                        s.Set("fieldTexel", 1.0f / 8, 1.0f / 8);
                        s.Set("sens", 0.5f);
                        s.Set("decay", 0.9f);
                        s.Set("warm", 0.0f);
                    });
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            float mean = 0;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) mean += picture.at(2 * x + i, 2 * y + j)[0] / 4;
            EXPECT_NEAR(out.at(x, y)[2], mean, kFloatOps) << x << "," << y;
        }
}

// On a still picture half of a texel's history stays and half spreads evenly to its four direct
// neighbours, all of it multiplied by decay: the total fades by exactly decay per frame.
TEST_F(FieldPassMotion, HistorySpreadsToTheFourNeighbours) {
    Field input(paddedPicture(grey(0.5f)));
    Image history(8, 8, Vec4{0, 0, 0.5f, 1});
    history.at(4, 3)[0] = 1.0f;
    Field previous(history);
    const float decay = 0.8f;
    Image out = run("motion_fs", 8, 8, {{"inputTexture", &input}, {"prevTex", &previous}},
                    [&](ffglex::FFGLShader& s) {
                        s.Set("maxUV", 16.0f / 24, 16.0f / 20);
                        s.Set("fieldTexel", 1.0f / 8, 1.0f / 8);
                        s.Set("sens", 0.5f);
                        s.Set("decay", decay);
                        s.Set("warm", 1.0f);
                    });
    float total = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int distance = std::abs(x - 4) + std::abs(y - 3);
            float expected = distance == 0   ? 0.5f * decay
                             : distance == 1 ? 0.125f * decay
                                             : 0.0f;
            EXPECT_NEAR(out.at(x, y)[0], expected, kFloatOps) << x << "," << y;
            EXPECT_EQ(out.at(x, y)[1], 0.0f) << x << "," << y;
            total += out.at(x, y)[0];
        }
    EXPECT_NEAR(total, decay, kFloatOps);
}

// ---------------------------------------------------------------------------------------------
// Reveal pass

// The 3 x 3 neighbourhood of the centre texel (4, 4), in the order changed pixels are added.
constexpr int kNeighbourhood[9][2] = {{0, 0},  {1, 0},  {-1, 0}, {0, 1}, {0, -1},
                                      {1, 1},  {-1, -1}, {1, -1}, {-1, 1}};

struct RevealUniforms {
    float thr = 0.074f; // "Motion_Sens" 0.6
    float decay = 0.9f;
    float warm = 1.0f;
};

struct NeighbourCase {
    int changed; // pixels of the 3 x 3 neighbourhood whose luma changed by 0.3
    float raw;
};

// n <= 2 is noise; 3 gives smoothstep(2.5, 5, 3) = 0.104, 4 gives 0.648, 5 or more full change.
const NeighbourCase kNeighbourCases[] = {{0, 0},      {1, 0},      {2, 0}, {3, 0.104f},
                                         {4, 0.648f}, {5, 1.0f},   {9, 1.0f}};

class RevealPassTest : public FieldPassTest {
protected:
    Image reveal(const Field& cur, const Field& prev, const Field& hist, const RevealUniforms& u) {
        return run("reveal_fs", 8, 8, {{"curTex", &cur}, {"prevTex", &prev}, {"histTex", &hist}},
                   [&](ffglex::FFGLShader& s) {
                       s.Set("texel", 1.0f / 8, 1.0f / 8);
                       s.Set("thr", u.thr);
                       s.Set("decay", u.decay);
                       s.Set("warm", u.warm);
                   });
    }
};

using FieldPassReveal = RevealPassTest;

TEST_F(FieldPassReveal, RawChangeNeedsThreeChangedNeighbours) {
    for (const NeighbourCase& c : kNeighbourCases) {
        Image previous(8, 8, grey(0.5f));
        Image current = previous;
        for (int k = 0; k < c.changed; ++k)
            current.at(4 + kNeighbourhood[k][0], 4 + kNeighbourhood[k][1]) = grey(0.8f);
        Field cur(current), prev(previous), hist(Image(8, 8));
        for (float warm : {1.0f, 0.0f}) {
            RevealUniforms u;
            u.warm = warm;
            Vec4 centre = reveal(cur, prev, hist, u).at(4, 4);
            // smoothstep in float32 at n = 3 and 4.
            expectTexel(centre, {c.raw * warm, c.raw * warm, 0, 1}, 1e-5f,
                        std::to_string(c.changed) + " changed, warm " + std::to_string(int(warm)));
        }
    }
}

struct ChangeCase {
    const char* name;
    Vec4 current, previous;
    float thr;
    bool counts;
};

// Every pixel of the picture changes the same way; the centre's raw value is 1 when the change
// counts and 0 when it does not.
const ChangeCase kChangeCases[] = {
    {"alpha change 0.1 counts as 0.08, above 0.074", {0.3f, 0.3f, 0.3f, 0.9f},
     {0.3f, 0.3f, 0.3f, 0.8f}, 0.074f, true},
    {"alpha change 0.1 counts as 0.08, below 0.09", {0.3f, 0.3f, 0.3f, 0.9f},
     {0.3f, 0.3f, 0.3f, 0.8f}, 0.09f, false},
    // 0.25 × 0.8f is exactly the float 0.2f: a change equal to thr counts.
    {"alpha change equal to thr", {0, 0, 0, 0.5f}, {0, 0, 0, 0.25f}, 0.2f, true},
    {"luma change below thr", grey(0.57f), grey(0.5f), 0.074f, false},
    {"luma change above thr", grey(0.576f), grey(0.5f), 0.074f, true},
    {"luma falls", grey(0.3f), grey(0.5f), 0.14f, true},
    // Rec. 601 weights: pure green 0.2 -> 0.1174, pure blue 0.2 -> 0.0228 in luma.
    {"a green change weighs more than a blue one", {0, 0.2f, 0, 1}, {0, 0, 0, 1}, 0.1f, true},
    {"a blue change of the same size", {0, 0, 0.2f, 1}, {0, 0, 0, 1}, 0.1f, false},
    {"thr 0.03 (Motion_Sens 1)", grey(0.535f), grey(0.5f), 0.03f, true},
};

TEST_F(FieldPassReveal, WhatCountsAsAChange) {
    for (const ChangeCase& c : kChangeCases) {
        Field cur(Image(8, 8, c.current)), prev(Image(8, 8, c.previous)), hist(Image(8, 8));
        RevealUniforms u;
        u.thr = c.thr;
        Vec4 centre = reveal(cur, prev, hist, u).at(4, 4);
        EXPECT_EQ(centre[1], c.counts ? 1.0f : 0.0f) << c.name;
    }
}

// The history keeps half of itself and takes an eighth from each texel two steps away, times
// decay, unless this frame's raw change is larger.
TEST_F(FieldPassReveal, HistoryFadesAndSpreadsTwoTexels) {
    Image still(8, 8, grey(0.5f));
    Image history(8, 8, Vec4{0, 0, 0, 1});
    history.at(4, 4)[0] = 1.0f;
    Field cur(still), prev(still), hist(history);
    RevealUniforms u;
    u.decay = 0.6f;
    Image out = reveal(cur, prev, hist, u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int dx = std::abs(x - 4), dy = std::abs(y - 4);
            float expected = dx == 0 && dy == 0                          ? 0.5f * 0.6f
                             : (dx == 2 && dy == 0) || (dx == 0 && dy == 2) ? 0.125f * 0.6f
                                                                            : 0.0f;
            expectTexel(out.at(x, y), {expected, 0, 0, 1}, kFloatOps,
                        std::to_string(x) + "," + std::to_string(y));
        }

    // A full change replaces a weaker history.
    Image moved(8, 8, grey(0.9f));
    Field now(moved);
    Image revealed = reveal(now, prev, hist, u);
    expectTexel(revealed.at(4, 4), {1, 1, 0, 1}, 0, "full change");
    expectTexel(revealed.at(0, 0), {1, 1, 0, 1}, 0, "full change at the corner");
}

// ---------------------------------------------------------------------------------------------
// Physics passes

struct PhysicsUniforms {
    float dt = 1.0f / 60;
    float warm = 1.0f;
    float inertia = 1.0f;
};

class PhysicsPassTest : public FieldPassTest {
protected:
    // The size of most physics fixtures.
    static constexpr int kW = 32, kH = 32;

    // One stage over the given previous-frame textures, into a fresh target of the field's size.
    Image stage(int which, const Field& field, const Field& phys, const Field& spring,
                const PhysicsUniforms& u) {
        Field target(field.width(), field.height());
        stageInto(which, target, field, phys, spring, u);
        return target.read();
    }
    void stageInto(int which, Field& target, const Field& field, const Field& phys,
                   const Field& spring, const PhysicsUniforms& u) {
        draw("physics_fs", target,
             {{"fieldTex", &field}, {"physTex", &phys}, {"physVTex", &spring}},
             [&](ffglex::FFGLShader& s) {
                 s.Set("fieldTexel", 1.0f / float(target.width()), 1.0f / float(target.height()));
                 s.Set("dt", u.dt);
                 s.Set("warm", u.warm);
                 s.Set("inertia", u.inertia);
                 s.Set("stage", float(which));
             });
    }
};

using FieldPassPhysics = PhysicsPassTest;

// A soft body: a disc of soft mask with a luma inside it, on the fixture's grid, optionally
// shifted by (dx, dy) texels.
Image body(float dx = 0, float dy = 0) {
    return Image(32, 32, [&](int x, int y) {
        float d = std::hypot(float(x) - 16 - dx, float(y) - 16 - dy);
        float mask = std::fmin(std::fmax((10.0f - d) / 6.0f, 0.0f), 1.0f);
        return Vec4{mask, mask, mask, 0.4f * mask};
    });
}

// The spring target as stage 0 stores it: spring velocity, then soft mask and luma.
Image springOf(const Image& field, float vx = 0, float vy = 0) {
    return Image(field.width, field.height, [&](int x, int y) {
        return Vec4{vx, vy, field.at(x, y)[1], field.at(x, y)[3]};
    });
}

// A body at rest with no history stays at rest, exactly.
TEST_F(FieldPassPhysics, StillBodyAtRestStaysAtRest) {
    Image picture = body();
    Field field(picture), phys(Image(kW, kH)), spring(springOf(picture));
    Image s0 = stage(0, field, phys, spring, {});
    Image s1 = stage(1, field, phys, spring, {});
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Vec4& f = picture.at(x, y);
            expectTexel(s0.at(x, y), {0, 0, f[1], f[3]}, 0, "stage 0");
            expectTexel(s1.at(x, y), {0, 0, 0, 0}, 0, "stage 1");
        }
}

// The first frames after the targets are made: whatever the stale content, the physics field is
// zero and the spring target records only the field signal.
TEST_F(FieldPassPhysics, WarmZeroGivesZerosAndRecordsTheSignal) {
    Image picture = body(2, -1);
    Field field(picture);
    Field phys(Image(kW, kH, Vec4{3, -2, 0.05f, -0.07f}));
    Field spring(Image(kW, kH, Vec4{-1, 4, 0.9f, 0.2f}));
    PhysicsUniforms u;
    u.warm = 0;
    Image s0 = stage(0, field, phys, spring, u);
    Image s1 = stage(1, field, phys, spring, u);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Vec4& f = picture.at(x, y);
            expectTexel(s0.at(x, y), {0, 0, f[1], f[3]}, 0, "stage 0");
            expectTexel(s1.at(x, y), {0, 0, 0, 0}, 0, "stage 1");
        }
}

// The spring displacement never leaves ±0.08 uv, however fast the spring moves.
TEST_F(FieldPassPhysics, DisplacementIsClampedTo008) {
    struct Case {
        Vec4 phys, spring;
        float dx, dy;
    };
    const Case cases[] = {
        {{0, 0, 0.079f, -0.079f}, {5, -5, 0, 0}, 0.08f, -0.08f},
        {{0, 0, -0.079f, 0.079f}, {-5, 5, 0, 0}, -0.08f, 0.08f},
        {{0, 0, 0, 0}, {40, -40, 0, 0}, 0.08f, -0.08f},
    };
    Image flat(kW, kH, Vec4{0, 0, 0, 0});
    Field field(flat);
    for (float dt : {1.0f / 240, 1.0f / 60, 1.0f / 15})
        for (const Case& c : cases) {
            Field phys(Image(kW, kH, c.phys)), spring(Image(kW, kH, c.spring));
            PhysicsUniforms u;
            u.dt = dt;
            Image s1 = stage(1, field, phys, spring, u);
            for (const Vec4& t : s1.texels) {
                EXPECT_EQ(t[2], c.dx) << "dt " << dt;
                EXPECT_EQ(t[3], c.dy) << "dt " << dt;
            }
        }
}

// A sudden stop of the whole body (velocity 3 uv/s falling by the retention of one frame, about
// 11.6 uv/s²) drives the spring with at most 6 uv/s², scaled by 3 × inertia: from rest the spring
// velocity after one 1/60 s frame is 6 × 3 × inertia / 60.
TEST_F(FieldPassPhysics, AccelerationIsClampedTo6) {
    struct Case {
        float inertia;
        float sv; // |spring velocity| after the frame
    };
    const Case cases[] = {{1, 0.3f}, {2, 0.6f}, {0.5f, 0.15f}, {0, 0}};
    // No structure (no flow) and no soft mask: the velocity only fades, at 4 per second.
    Image flat(kW, kH, Vec4{0, 0, 0, 0});
    Field field(flat), spring(springOf(flat));
    Field phys(Image(kW, kH, Vec4{3, -3, 0, 0}));
    for (const Case& c : cases) {
        PhysicsUniforms u;
        u.inertia = c.inertia;
        Image s0 = stage(0, field, phys, spring, u);
        for (const Vec4& t : s0.texels) {
            // The spring is pushed against the acceleration: velocity falls in x, rises in y.
            EXPECT_NEAR(t[0], c.sv, kFloatOps) << "inertia " << c.inertia;
            EXPECT_NEAR(t[1], -c.sv, kFloatOps) << "inertia " << c.inertia;
        }
    }
}

// The flow estimate follows the body: a soft edge that moved one texel in a frame gives a
// velocity in the direction of the move, in uv per second, and none across it.
TEST_F(FieldPassPhysics, VelocityFollowsTheMove) {
    struct Case {
        const char* name;
        int dx, dy;
    };
    const Case cases[] = {{"right", 1, 0}, {"left", -1, 0}, {"up", 0, 1}, {"down", 0, -1}};
    // 64 x 64 texels and a linear ramp 12 texels wide that covers the whole flow window (and its
    // gradient taps) before and after the move, so that the solve sees exact derivatives.
    const int size = 64;
    auto ramp = [&](float shift, bool alongX) {
        return Image(size, size, [=](int x, int y) {
            float s = float(alongX ? x : y) - 32.0f - shift;
            float v = std::fmin(std::fmax(s / 12.0f + 0.5f, 0.0f), 1.0f);
            return Vec4{v, v, 0, v};
        });
    };
    // One texel (1/64 uv) per 1/60 s. The window has plenty of structure (weight 1); the
    // regularisation λ = 0.02 tr shrinks the solve to 1/1.02 of the truth, and 60 % of it is
    // taken in one frame from a body at rest.
    const float expected = 0.6f * (60.0f / 64.0f) / 1.02f;
    for (const Case& c : cases) {
        bool alongX = c.dx != 0;
        float shift = float(alongX ? c.dx : c.dy);
        Image before = ramp(0, alongX), after = ramp(shift, alongX);
        Field field(after), phys(Image(size, size)), spring(springOf(before));
        Vec4 v = stage(1, field, phys, spring, {}).at(32, 32);
        float along = alongX ? v[0] : v[1], across = alongX ? v[1] : v[0];
        // Linear filtering may place the half-texel taps a little off, and the constant 0.001 of
        // λ is left out of `expected`.
        EXPECT_NEAR(along, expected * shift, 2e-3f) << c.name;
        // Constant across the move, up to filter weights that sum to 1 within a rounding.
        EXPECT_NEAR(across, 0.0f, 1e-6f) << c.name;
    }
}

// Without flow, a texel keeps 35 % of its own velocity and takes 65 % from eight neighbours on a
// circle 2.5 texels wide, all of it fading at 4 per second outside the body and 1.5 inside.
TEST_F(FieldPassPhysics, NeighboursSpreadTheVelocity) {
    struct Case {
        const char* name;
        float softMask;
        float rate;
    };
    const Case cases[] = {{"outside the body", 0, 4.0f}, {"inside the body", 1, 1.5f}};
    for (const Case& c : cases) {
        // No structure: the field is uniform, so only the spread acts. One texel moves.
        Image flat(kW, kH, Vec4{0, c.softMask, 0, 0});
        Field field(flat), spring(springOf(flat));
        Image velocity(kW, kH);
        velocity.at(16, 16) = {1, -0.5f, 0, 0};
        Field phys(velocity);
        Image out = stage(1, field, phys, spring, {});
        const float keep = std::exp(-c.rate / 60);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                int dx = std::abs(x - 16), dy = std::abs(y - 16);
                // The moving texel itself lies between the taps of its own circle; a texel two
                // steps away along an axis meets it with half of one tap (1/16 of the mean).
                float share = dx == 0 && dy == 0                         ? 0.35f
                              : (dx == 2 && dy == 0) || (dx == 0 && dy == 2) ? 0.65f / 16
                              : (dx == 1 && dy == 0) || (dx == 0 && dy == 1) ? 0.0f
                              : std::max(dx, dy) >= 4                      ? 0.0f
                                                                           : -1.0f;
                if (share < 0) continue; // taps between texels: covered by the cases above
                std::string where = std::string(c.name) + " at " + std::to_string(x) + "," +
                                    std::to_string(y);
                // A linear sample half-way between texels is exact up to a rounding.
                EXPECT_NEAR(out.at(x, y)[0], share * keep, 1e-6f) << where;
                EXPECT_NEAR(out.at(x, y)[1], -0.5f * share * keep, 1e-6f) << where;
            }
    }
}

// The pipeline draws the physics program once into both targets (outputs 0 and 1 of one pass):
// bit for bit what the two single-target stages give, on a moving body and a driven spring.
TEST_F(FieldPassPhysics, OnePassIntoBothTargetsEqualsTheTwoStages) {
    Image before = body(), after = body(1.5f, -1.0f);
    Field field(after), phys(Image(kW, kH, Vec4{0.2f, -0.1f, 0.01f, -0.02f})), spring(springOf(before));
    PhysicsUniforms u;
    u.dt = 1.0f / 50;
    const Image s0 = stage(0, field, phys, spring, u);
    const Image s1 = stage(1, field, phys, spring, u);

    ffglex::FFGLFBO springOut, physicsOut;
    ASSERT_TRUE(springOut.Initialise(kW, kH, GL_RGBA32F));
    ASSERT_TRUE(physicsOut.Initialise(kW, kH, GL_RGBA32F));
    fx::DualTarget both;
    ASSERT_TRUE(both.attach(springOut, physicsOut));
    ffglex::FFGLScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    ffglex::FFGLShader& p = program("physics_fs");
    fx::Uniform<int> fieldTex("fieldTex"), physTex("physTex"), physVTex("physVTex");
    p.find(fieldTex, physTex, physVTex);
    {
        fx::GLCall call;
        fx::drawPass(p, both, quad,
                     {{fieldTex, 0, field.texture()}, {physTex, 1, phys.texture()}, {physVTex, 2, spring.texture()}},
                     [&] {
                         p.Set("fieldTexel", 1.0f / kW, 1.0f / kH);
                         p.Set("dt", u.dt);
                         p.Set("warm", u.warm);
                         p.Set("inertia", u.inertia);
                         p.Set("stage", 0.0f);
                     });
    }
    auto read = [](const ffglex::FFGLFBO& target) {
        return qor::test::readFramebuffer(target.GetGLID(), 0, 0, kW, kH);
    };
    const Image a = read(springOut), b = read(physicsOut);
    float moving = 0;
    for (size_t i = 0; i < s0.texels.size(); ++i) {
        EXPECT_EQ(a.texels[i], s0.texels[i]) << "spring, texel " << i;
        EXPECT_EQ(b.texels[i], s1.texels[i]) << "physics, texel " << i;
        moving = std::fmax(moving, std::fabs(s1.texels[i][0]) + std::fabs(s0.texels[i][0]));
    }
    EXPECT_GT(moving, 0.01f) << "the body and the spring move: the comparison is not vacuous";
    both.release();
    springOut.Release();
    physicsOut.Release();
    quad.Release();
}

// "Inertia" 0: however the body moves, a spring at rest is not driven and stays at rest.
TEST_F(FieldPassPhysics, InertiaZeroLeavesARestingSpringAtRest) {
    Image before = body(), after = body(1.5f, -1.0f);
    Field field(after), phys(Image(kW, kH)), spring(springOf(before));
    PhysicsUniforms u;
    u.inertia = 0;
    Image s0 = stage(0, field, phys, spring, u);
    Image s1 = stage(1, field, phys, spring, u);
    float fastest = 0;
    for (size_t i = 0; i < s0.texels.size(); ++i) {
        EXPECT_EQ(s0.texels[i][0], 0.0f);
        EXPECT_EQ(s0.texels[i][1], 0.0f);
        EXPECT_EQ(s1.texels[i][2], 0.0f);
        EXPECT_EQ(s1.texels[i][3], 0.0f);
        fastest = std::fmax(fastest, std::hypot(s1.texels[i][0], s1.texels[i][1]));
    }
    // The body did move: the test is not vacuous.
    EXPECT_GT(fastest, 0.1f);
}

// Chained frames of a still body: a displaced spring swings back past zero (damping ratio 0.35,
// about 1.6 Hz) and settles, at the smallest, the usual and the largest frame step, in the
// half-float targets the pipeline uses.
TEST_F(FieldPassPhysics, SpringSwingsBackAndSettlesAtEveryFrameStep) {
    // The spring is the same in every texel of a uniform body; 8 x 8 texels keep 720 frames cheap.
    Image picture(8, 8, Vec4{0.5f, 0.5f, 0.5f, 0.2f});
    Field field(picture);
    for (float dt : {1.0f / 240, 1.0f / 60, 1.0f / 15}) {
        Field phys[2] = {Field(Image(8, 8, Vec4{0, 0, 0.05f, -0.03f}), GL_RGBA16F),
                         Field(8, 8, GL_RGBA16F)};
        Field spring[2] = {Field(springOf(picture), GL_RGBA16F), Field(8, 8, GL_RGBA16F)};
        int p = 0;
        int firstCrossing = -1;
        const int frames = int(std::lround(3.0 / double(dt)));
        for (int frame = 0; frame < frames; ++frame) {
            stageInto(0, spring[p ^ 1], field, phys[p], spring[p], {dt, 1, 1});
            stageInto(1, phys[p ^ 1], field, phys[p], spring[p], {dt, 1, 1});
            p ^= 1;
            if (firstCrossing < 0 && phys[p].read().at(4, 4)[2] < 0) firstCrossing = frame + 1;
        }
        // From rest at a displacement, x(t) = e^(-ζω t)(cos ωd t + ζω/ωd sin ωd t) first crosses
        // zero at 0.205 s; the crossing is seen at frame ends, 1/15 s apart at the largest step.
        ASSERT_GT(firstCrossing, 0) << "dt " << dt;
        EXPECT_NEAR(float(firstCrossing) * dt, 0.205f, 0.07f) << "dt " << dt;
        // After 3 s the amplitude has fallen by e^(-3.5 × 3) ≈ 3e-5 of 0.05; the bound leaves
        // room for half-float rounding of the spring velocity near zero.
        for (const Vec4& t : phys[p].read().texels) {
            EXPECT_TRUE(finite(t)) << "dt " << dt;
            EXPECT_LT(std::fabs(t[2]), 1e-4f) << "dt " << dt;
            EXPECT_LT(std::fabs(t[3]), 1e-4f) << "dt " << dt;
        }
    }
}

TEST_F(FieldPassPhysics, JumpingBodyStaysFiniteAndBounded) {
    for (float dt : {1.0f / 240, 1.0f / 15}) {
        // Two sharp-edged pictures far apart, swapped every frame: the largest temporal
        // derivative the signal can have.
        Image a(kW, kH, [](int x, int) { return x < 16 ? Vec4{1, 1, 1, 1} : Vec4{0, 0, 0, 0}; });
        Image b(kW, kH, [](int x, int) { return x < 16 ? Vec4{0, 0, 0, 0} : Vec4{1, 1, 1, 1}; });
        Field fields[2] = {Field(a, GL_RGBA16F), Field(b, GL_RGBA16F)};
        Field phys[2] = {Field(kW, kH, GL_RGBA16F), Field(kW, kH, GL_RGBA16F)};
        Field spring[2] = {Field(springOf(a), GL_RGBA16F), Field(kW, kH, GL_RGBA16F)};
        int p = 0;
        for (int frame = 0; frame < 40; ++frame) {
            const Field& field = fields[(frame + 1) % 2];
            stageInto(0, spring[p ^ 1], field, phys[p], spring[p], {dt, 1, 2});
            stageInto(1, phys[p ^ 1], field, phys[p], spring[p], {dt, 1, 2});
            p ^= 1;
            for (const Vec4& t : phys[p].read().texels) {
                ASSERT_TRUE(finite(t)) << "dt " << dt << ", frame " << frame;
                // Flow is clamped to 4 uv/s per component; mixing never leaves that range.
                ASSERT_LE(std::fabs(t[0]), 4.0f) << "dt " << dt;
                ASSERT_LE(std::fabs(t[1]), 4.0f) << "dt " << dt;
                ASSERT_LE(std::fabs(t[2]), 0.08f) << "dt " << dt;
                ASSERT_LE(std::fabs(t[3]), 0.08f) << "dt " << dt;
            }
            for (const Vec4& t : spring[p].read().texels) ASSERT_TRUE(finite(t)) << "dt " << dt;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Inertia pass

// The mean offset of the nine taps: (Σ cos(2.39996 k) r_k, Σ sin(2.39996 k) r_k) / 10, r_k =
// 0.04 √(k/8). A field linear in uv is shifted by exactly the mean offset times its slope.
std::array<double, 2> meanTapOffset() {
    double x = 0, y = 0;
    for (int k = 1; k < 9; ++k) {
        double r = 0.04 * std::sqrt(k / 8.0);
        x += std::cos(2.39996 * k) * r;
        y += std::sin(2.39996 * k) * r;
    }
    return {x / 10, y / 10};
}

TEST_F(FieldPassInertia, ConstantDisplacementIsKept) {
    Field phys(Image(64, 36, Vec4{1.5f, -2.0f, 0.03f, -0.05f}));
    for (float aspYX : {0.5625f, 1.7778f}) {
        Image out = run("inertia_fs", 64, 36, {{"physTex", &phys}},
                        [&](ffglex::FFGLShader& s) { s.Set("aspYX", aspYX); });
        for (const Vec4& t : out.texels) expectTexel(t, {0.03f, -0.05f, 0, 1}, 1e-7f, "constant");
    }
}

// aspYX stretches the taps along x only: a displacement field rising along x is shifted in
// proportion to aspYX, one rising along y is not affected by it.
TEST_F(FieldPassInertia, AspectScalesTheTapsAlongX) {
    // b rises 0.064 across the width, a 0.036 across the height: 0.001 per texel in both.
    Image field(64, 36, [](int x, int y) {
        return Vec4{0, 0, 0.001f * (float(x) + 0.5f), 0.001f * (float(y) + 0.5f)};
    });
    Field phys(field);
    const auto mean = meanTapOffset();
    for (float aspYX : {0.0f, 0.5625f, 1.0f, 1.7778f}) {
        Image out = run("inertia_fs", 64, 36, {{"physTex", &phys}},
                        [&](ffglex::FFGLShader& s) { s.Set("aspYX", aspYX); });
        // Interior texels only: every tap (at most 0.072 uv across, 0.04 up) inside the field.
        for (int y = 3; y < 33; ++y)
            for (int x = 6; x < 58; ++x) {
                float expectedB = field.at(x, y)[2] + float(0.064 * mean[0] * aspYX);
                float expectedA = field.at(x, y)[3] + float(0.036 * mean[1]);
                // Linear filtering places a tap to 1/256 texel: ≤ 4e-6 per tap here.
                EXPECT_NEAR(out.at(x, y)[0], expectedB, 5e-6f) << aspYX << " at " << x << "," << y;
                EXPECT_NEAR(out.at(x, y)[1], expectedA, 5e-6f) << aspYX << " at " << x << "," << y;
            }
    }
}

// ---------------------------------------------------------------------------------------------
// Input stabilisation

struct StabiliseCase {
    const char* name;
    Vec4 input, previous; // premultiplied
    float amin, warm;
    Vec4 expected;
};

const StabiliseCase kStabiliseCases[] = {
    {"warm 0 passes the input", {0.3f, 0.2f, 0.1f, 0.6f}, {0.6f, 0.6f, 0.6f, 0.62f}, 0.28f, 0,
     {0.3f, 0.2f, 0.1f, 0.6f}},
    {"amin 1 takes the input's alpha", {0.3f, 0.2f, 0.1f, 0.6f}, {0.5f, 0.5f, 0.5f, 0.62f}, 1, 1,
     {0.3f, 0.2f, 0.1f, 0.6f}},
    // Straight (0.5, 0.4, 0.2) at alpha 0.95 after 1.0: alpha moves 28 % of the way, 0.986.
    {"flicker of 0.05 eased at amin", {0.475f, 0.38f, 0.19f, 0.95f}, {0.5f, 0.4f, 0.2f, 1}, 0.28f,
     1, {0.5f * 0.986f, 0.4f * 0.986f, 0.2f * 0.986f, 0.986f}},
    {"step of 0.5 taken at once", {0.15f, 0.09f, 0.03f, 0.3f}, {0.4f, 0.4f, 0.4f, 0.8f}, 0.28f, 1,
     {0.15f, 0.09f, 0.03f, 0.3f}},
    // With amin 0 the ramp alone decides: 0.09 is held, 0.275 half taken, 0.46 taken at once.
    {"amin 0: a change of 0.09 is held", {0.41f, 0.41f, 0.41f, 0.41f}, {0.5f, 0.5f, 0.5f, 0.5f},
     0, 1, {0.5f, 0.5f, 0.5f, 0.5f}},
    {"amin 0: a change of 0.275 is half taken", {0.775f, 0.775f, 0.775f, 0.775f},
     {0.5f, 0.5f, 0.5f, 0.5f}, 0, 1, {0.6375f, 0.6375f, 0.6375f, 0.6375f}},
    {"amin 0: a change of 0.46 is taken at once", {0.96f, 0, 0, 0.96f}, {0.5f, 0, 0, 0.5f}, 0, 1,
     {0.96f, 0, 0, 0.96f}},
    {"step of 0.5 upwards", {0.4f, 0.4f, 0.4f, 0.8f}, {0.15f, 0.09f, 0.03f, 0.3f}, 0.28f, 1,
     {0.4f, 0.4f, 0.4f, 0.8f}},
    // Straight previous colour (0.6, 0.4, 0.2) carried into the nearly transparent pixel.
    {"alpha 1 -> 0.01 keeps the previous colour", {0.001f, 0.002f, 0.003f, 0.01f},
     {0.6f, 0.4f, 0.2f, 1}, 0.28f, 1, {0.006f, 0.004f, 0.002f, 0.01f}},
    {"colour kept where alpha <= 0.02", {0.0f, 0.0f, 0.0f, 0.015f}, {0.01f, 0.005f, 0.0f, 0.02f},
     0.28f, 1, {0.5f * 0.0186f, 0.25f * 0.0186f, 0.0f, 0.0186f}},
    {"this frame's colour above 0.02", {0.009f, 0.006f, 0.003f, 0.03f},
     {0.02f, 0.02f, 0.02f, 0.02f}, 1, 1, {0.009f, 0.006f, 0.003f, 0.03f}},
    // A history that is not warm holds a new target's leftovers: it lends no colour.
    {"warm 0 lends no colour to a faint pixel", {0.0f, 0.0f, 0.0f, 0.015f}, {0.6f, 0.4f, 0.2f, 1}, 0.28f, 0,
     {0, 0, 0, 0.015f}},
    // Until the history is warm a faint pixel keeps its own colour, as every other pixel does.
    {"warm 0 keeps a faint pixel's own colour", {0.006f, 0.003f, 0.0015f, 0.015f}, {0.6f, 0.4f, 0.2f, 1}, 0.28f, 0,
     {0.006f, 0.003f, 0.0015f, 0.015f}},
    {"warm 0 and alpha below 1e-4 gives black", {0.00005f, 0.00002f, 0, 0.00005f}, {0.6f, 0.4f, 0.2f, 1}, 0.28f,
     0, {0, 0, 0, 0.00005f}},
    {"both nearly transparent gives black", {0.0001f, 0.0001f, 0.0001f, 0.01f},
     {0.0005f, 0.0005f, 0.0005f, 0.0005f}, 1, 1, {0, 0, 0, 0.01f}},
};

TEST_F(FieldPassStabilise, SmoothsAlphaAndKeepsColour) {
    for (const StabiliseCase& c : kStabiliseCases) {
        Field input(Image(8, 8, c.input)), previous(Image(8, 8, c.previous));
        Image out =
            run("stabilise_fs", 8, 8, {{"inputTexture", &input}, {"prevTex", &previous}},
                [&](ffglex::FFGLShader& s) {
                    s.Set("amin", c.amin);
                    s.Set("warm", c.warm);
                });
        for (const Vec4& t : out.texels) expectTexel(t, c.expected, kFloatOps, c.name);
    }
}

// ---------------------------------------------------------------------------------------------
// Blit

TEST_F(FieldPassBlit, CopiesPremultipliedColourUnchanged) {
    // Whole multiples of 1/255 with rgb below alpha: exact in 8 bits, valid premultiplied colour.
    Image picture(8, 6, [](int x, int y) {
        int a = 32 * (x + 1) - 1;
        return Vec4{float(y * 5) / 255, float(x * 3) / 255, float(a / 2) / 255, float(a) / 255};
    });

    // 8-bit, as the render-scale target and the host's framebuffer: byte for byte.
    Field src8(picture, GL_RGBA8);
    Image out8 = run("blit_fs", 8, 6, {{"src", &src8}}, [](ffglex::FFGLShader&) {}, GL_RGBA8);
    for (size_t i = 0; i < picture.texels.size(); ++i)
        for (size_t c = 0; c < 4; ++c)
            EXPECT_EQ(std::lround(out8.texels[i][c] * 255), std::lround(picture.texels[i][c] * 255))
                << "texel " << i << ", channel " << "rgba"[c];

    // Float: a linear sample at a texel centre may weigh in a rounding's worth of the next texel.
    Field src(picture);
    Image out = run("blit_fs", 8, 6, {{"src", &src}}, [](ffglex::FFGLShader&) {});
    for (size_t i = 0; i < picture.texels.size(); ++i)
        expectTexel(out.texels[i], picture.texels[i], 2e-7f, "float, texel " + std::to_string(i));
}

} // namespace
