// Echo history, pre-pass and state memory, seen through small effects that switch them on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>

#include "framework/PassTimer.h"
#include "support/EffectHarness.h"
#include "support/GLTest.h"
#include "support/Image.h"
#include "support/PassTexture.h"

namespace {

using qor::test::EffectHarness;
using qor::test::Image;
using qor::test::PassTexture;
using Rgba = std::array<float, 4>;

constexpr int kW = 160, kH = 90;

// An effect with memories, switched on before the set-up as effects do.
class MemoryEffect : public FXBase {
public:
    struct Memories {
        int echoes = 0;
        float echoDelay = 0.1f;
        bool pre = false;
        bool preAtFieldSize = false;
        bool state = false;
        int stateIterations = 1;
        float scale = 0.5f; // echo and state size as a share of the viewport
    };
    MemoryEffect(const std::string& body, const Memories& m) {
        AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        if (m.echoes) EnableHistory(m.echoes, m.scale, m.echoDelay);
        if (m.pre) EnablePre();
        if (m.preAtFieldSize) EnablePreAtFieldSize();
        if (m.state) EnableState(m.scale, m.stateIterations);
        SetupEffect(body, false, 0, 0);
    }
};

class Memory : public qor::test::GLTest {
protected:
    void TearDown() override {
        textures_.clear();
        qor::test::GLTest::TearDown();
    }
    GLuint grey(float level) {
        textures_.push_back(qor::test::inputTexture(Image(kW, kH, [level](int, int) {
            return Rgba{level, level, level, 1.0f};
        })));
        return textures_.back().texture();
    }
    std::vector<PassTexture> textures_;
};

// Two echo slots, a delay of 0.5 s, frames every 0.1 s: a capture every fifth frame, alternating
// slots; echoTex0 is always the latest capture and echoTex1 the one before.
TEST_F(Memory, EchoSlotsAndAges) {
    const std::string body = "void main() {\n"
                             "    vec2 uv = fxUV0 / maxUV;\n"
                             "    fragColor = vec4(texture(echoTex0, uv).r, texture(echoTex1, uv).r,\n"
                             "                     clamp(echoAge.x, 0.0, 0.5) + float(echoCount) * 0.25, 1.0);\n"
                             "}\n";
    MemoryEffect::Memories m;
    m.echoes = 2;
    m.echoDelay = 0.5f;
    EffectHarness h(std::make_unique<MemoryEffect>(body, m), kW, kH);
    ASSERT_TRUE(h.initialised());
    h.setParam("Edge_Smooth", 0.0f); // keep the stab stage out: the input reaches the echoes as it is
    float latest = 0, before = 0;
    for (int f = 0; f < 13; ++f) {
        const float level = float(f + 1) / 20.0f;
        ASSERT_TRUE(h.frame(grey(level), kW, kH, f * 0.1));
        if (f == 0) latest = before = level; // the first frame fills every slot
        else if (f % 5 == 0) before = latest, latest = level;
        const Rgba p = h.pixel(80, 45);
        // 8-bit echo targets.
        EXPECT_NEAR(p[0], latest, 1.0 / 255) << "frame " << f;
        EXPECT_NEAR(p[1], before, 1.0 / 255) << "frame " << f;
        // The age of the newest capture, plus a quarter per echo slot (two).
        EXPECT_NEAR(p[2], (f % 5) * 0.1f + 0.5f, 1e-4) << "frame " << f;
    }
    // A pause of more than 1.5 s refills every slot with the current frame.
    ASSERT_TRUE(h.frame(grey(0.9f), kW, kH, 3.0));
    EXPECT_NEAR(h.pixel(80, 45)[0], 0.9f, 1.0 / 255);
    EXPECT_NEAR(h.pixel(80, 45)[1], 0.9f, 1.0 / 255);
}

TEST_F(Memory, PrePassDrawsTheEffectsOwnPreProgram) {
    const std::string body = "vec4 fxPre(vec2 uv) { return vec4(uv.x, 0.25, 0.0, 1.0); }\n"
                             "void main() {\n"
                             "    vec2 uv = fxUV0 / maxUV;\n"
                             "    fragColor = vec4(texture(preTex, uv).rg, 160.0 * preTexel.x, 90.0 * preTexel.y);\n"
                             "}\n";
    MemoryEffect::Memories m;
    m.pre = true;
    EffectHarness h(std::make_unique<MemoryEffect>(body, m), kW, kH);
    ASSERT_TRUE(h.initialised());
    ASSERT_TRUE(h.frame(grey(0.5f), kW, kH, 0.0));
    const Rgba p = h.pixel(40, 45);
    EXPECT_NEAR(p[0], 40.5f / kW, 1e-3) << "the pre target covers the image";
    EXPECT_NEAR(p[1], 0.25f, 1e-3);
    // A render of 90 rows is not reduced: the pre target is the full 160 × 90.
    EXPECT_NEAR(p[2], 1.0f, 1e-5);
    EXPECT_NEAR(p[3], 1.0f, 1e-5);
}

// At the fields' size the pre pass covers the mask field texel for texel (the view's 160 × 90
// makes fields of 480 × 270, larger than the render): what it copies from the field by texel
// reads back as the field itself wherever the main pass samples both.
TEST_F(Memory, PrePassAtTheFieldsSizeMatchesTheirTexels) {
    const std::string body = "vec4 fxPre(vec2 uv) { return texelFetch(maskField, ivec2(gl_FragCoord.xy), 0); }\n"
                             "void main() {\n"
                             "    vec2 uv = fxUV0 / maxUV;\n"
                             "    fragColor = vec4(abs(texture(preTex, uv) - texture(maskField, uv)).rgb,\n"
                             "                     0.25 * (preTexel.x / fieldTexel.x + preTexel.y / fieldTexel.y));\n"
                             "}\n";
    MemoryEffect::Memories m;
    m.preAtFieldSize = true;
    EffectHarness h(std::make_unique<MemoryEffect>(body, m), kW, kH);
    ASSERT_TRUE(h.initialised());
    // A figure on the left half, so that the mask has an edge to sample across.
    textures_.push_back(qor::test::inputTexture(
        Image(kW, kH, [](int x, int) { return x < kW / 2 ? Rgba{0.5f, 0.5f, 0.5f, 1.0f} : Rgba{0, 0, 0, 0}; })));
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(h.frame(textures_.back().texture(), kW, kH, f / 60.0));
    const Image out = h.read();
    for (const Rgba& p : out.texels) {
        ASSERT_EQ(p[0], 0.0f);
        ASSERT_EQ(p[1], 0.0f);
        ASSERT_EQ(p[2], 0.0f);
        ASSERT_NEAR(p[3], 0.5f, 1e-6) << "one pre texel a field texel across and up";
    }
}

// Three state passes a frame, each adding 0.01 to what the previous one left; the main pass sees
// the result of the third. A pause of more than a second starts the memory afresh.
TEST_F(Memory, StateIteratesAndResets) {
    const std::string body = "vec4 fxState(vec2 uv) { return stateAt(uv) + vec4(0.01, float(stateIter) * 0.1, 0.0, 0.0); }\n"
                             "void main() {\n"
                             "    vec2 uv = fxUV0 / maxUV;\n"
                             "    fragColor = vec4(texture(stateTex, uv).rg, stateDt, 1.0);\n"
                             "}\n";
    MemoryEffect::Memories m;
    m.state = true;
    m.stateIterations = 3;
    EffectHarness h(std::make_unique<MemoryEffect>(body, m), kW, kH);
    ASSERT_TRUE(h.initialised());
    struct Step {
        double time;
        float value, iterSum, dt;
    };
    const Step steps[] = {
        {0.0, 0.03f, 0.3f, 1.0f / 60},    // cleared, then three passes (stateIter 0, 1, 2)
        {0.05, 0.06f, 0.6f, 0.05f},
        {0.15, 0.09f, 0.9f, 1.0f / 15},  // a long step is clamped
        {2.0, 0.03f, 0.3f, 1.0f / 60},   // a pause resets
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(h.frame(grey(0.5f), kW, kH, s.time));
        const Rgba p = h.pixel(80, 45);
        // 16-bit float state: about three decimal digits.
        EXPECT_NEAR(p[0], s.value, 2e-3) << s.time;
        EXPECT_NEAR(p[1], s.iterSum, 2e-3) << s.time;
        EXPECT_NEAR(p[2], s.dt, 1e-4) << s.time;
    }
}

// A memory whose target cannot be made is skipped (its sampler reads zero) and made on a later
// frame that can have it.
TEST_F(Memory, TargetsThatCannotBeMadeAreSkippedAndRetried) {
    const std::string body = "vec4 fxState(vec2 uv) { return vec4(0.5); }\n"
                             "void main() {\n"
                             "    vec2 uv = fxUV0 / maxUV;\n"
                             "    fragColor = vec4(texture(stateTex, uv).r, texture(echoTex0, uv).r, 0.0, 1.0);\n"
                             "}\n";
    MemoryEffect::Memories m;
    m.echoes = 1;
    m.state = true;
    m.scale = 10.0f; // 3000 × 10 becomes 30000 × 100, wider than any texture even after the pixel cap
    EffectHarness h(std::make_unique<MemoryEffect>(body, m), 3000, 10);
    ASSERT_TRUE(h.initialised());
    h.setParam("Edge_Smooth", 0.0f);
    ASSERT_TRUE(h.frame(grey(0.8f), kW, kH, 0.0));
    qor::test::takeGLErrors(); // the refused texture sizes
    Rgba p = h.pixel(1500, 5);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 0.0f);
    h.resize(160, 90);
    ASSERT_TRUE(h.frame(grey(0.8f), kW, kH, 0.1));
    p = h.pixel(80, 45);
    EXPECT_NEAR(p[0], 0.5f, 1e-3);
    EXPECT_NEAR(p[1], 0.8f, 1.0 / 255);
}

// The timer prints one line of eight averages every 30 render calls.
TEST_F(Memory, PassTimerPrintsEveryThirtyFrames) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    fx::PassTimer timer(true, out);
    for (int frame = 0; frame < 60; ++frame) {
        for (int slot = 0; slot < fx::kSlotCount; ++slot) timer.begin(slot);
        timer.report();
    }
    std::rewind(out);
    char line[512];
    int lines = 0;
    const std::regex format("passes ms: stab [0-9.]+ fields [0-9.]+ hist [0-9.]+ pre [0-9.]+ state [0-9.]+ "
                            "main [0-9.]+ blit [0-9.]+ debris [0-9.]+\n");
    while (std::fgets(line, sizeof line, out)) {
        ++lines;
        EXPECT_TRUE(std::regex_match(line, format)) << line;
    }
    std::fclose(out);
    EXPECT_EQ(lines, 2);

    // Off, it prints nothing and makes no GL call.
    std::FILE* silent = std::tmpfile();
    fx::PassTimer off(false, silent);
    for (int frame = 0; frame < 30; ++frame) {
        off.begin(fx::kSlotMain);
        off.report();
    }
    EXPECT_EQ(std::ftell(silent), 0);
    std::fclose(silent);
}

} // namespace
