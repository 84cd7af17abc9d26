// The debris life cycle inside the frame pipeline.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/pyrella/IMAG_Pyrella.h"
#include "framework/DebrisSystem.h"
#include "framework/SharedTargetRegistry.h"
#include "support/EffectHarness.h"
#include "support/GLTest.h"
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

// A probe effect whose debris can be watched (and broken).
class DebrisProbe : public ProbeEffect {
public:
    explicit DebrisProbe(const std::string& expression) : ProbeEffect(probeBody(expression), Options{}) {}
    const fx::DebrisSystem& debris() const { return GetDebris(); }
    void breakSimulation() {
        debrisSources_ = fx::DebrisSystem::Sources::embedded();
        debrisSources_.simulation = "#version 410 core\nvoid main() { nonsense; }\n";
    }
};

// All 96 pieces of the current set, four values each per state texture.
std::vector<Rgba> readState(const fx::DebrisSystem& debris) {
    std::vector<Rgba> state;
    for (int k = 0; k < 4; ++k) {
        const Image row = qor::test::readFramebuffer(debris.stateTarget(debris.currentSet(), k).GetGLID(), 0, 0, 96, 1);
        state.insert(state.end(), row.texels.begin(), row.texels.end());
    }
    return state;
}
// Puts `state` (as readState gives it) into the current set, as the next frame's simulation
// reads it.
void writeState(const fx::DebrisSystem& debris, const std::vector<Rgba>& state) {
    GLint previousFramebuffer = 0, previousTexture = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    for (int k = 0; k < 4; ++k) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, debris.stateTarget(debris.currentSet(), k).GetGLID());
        GLint texture = 0;
        glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &texture);
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 96, 1, GL_RGBA, GL_FLOAT, state.data() + 96 * k);
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousFramebuffer));
}

int living(const std::vector<Rgba>& state) {
    int n = 0;
    for (int i = 0; i < 96; ++i) n += state[size_t(96 + i)][0] > 0.0f;
    return n;
}

class Debris : public qor::test::GLTest {
protected:
    void TearDown() override {
        textures_.clear();
        qor::test::GLTest::TearDown();
    }
    // An opaque block that moves right by `step` pixels a frame: its edges move fast enough to
    // throw pieces.
    GLuint block(int frame, int step = 5) {
        const int left = 30 + frame * step;
        textures_.push_back(qor::test::inputTexture(Image(kW, kH, [left](int x, int y) {
            const bool in = x >= left && x < left + 40 && y >= 20 && y < 70;
            return in ? Rgba{0.8f, 0.5f, 0.3f, 1.0f} : Rgba{};
        })));
        return textures_.back().texture();
    }
    std::vector<PassTexture> textures_;
};

// Pyrella with its debris in view.
class PyrellaDebris : public IMAG_Pyrella {
public:
    const fx::DebrisSystem& debris() const { return GetDebris(); }
};

// The binned render (each tile visits only the pieces that can reach it) composites exactly what
// the render visiting all 96 pieces at every pixel composites, frame after frame, in materials of
// every kind of shape (flutter, stretch, swelling, glow, pixel blocks), with pieces crossing tile
// borders, the frame's edges and the floor strip.
TEST_F(Debris, BinnedRenderEqualsVisitingEveryPiece) {
    struct Material {
        const char* name;
        float value;
    } materials[] = {{"Leaf Paper", 4}, {"Water", 5}, {"Gas Fire", 7}, {"Sparks", 9}, {"Digital", 11}};
    for (const Material& m : materials) {
        std::vector<std::vector<Rgba>> runs[2];
        int alive = 0;
        for (int binned = 0; binned < 2; ++binned) {
            fx::DebrisSystem::useReferenceRender(binned == 0);
            auto effect = std::make_unique<PyrellaDebris>();
            PyrellaDebris* pyrella = effect.get();
            EffectHarness h(std::move(effect), kW, kH);
            h.setParam("Debris", 1.0f);
            h.setParam("Material", m.value);
            h.setParam("Speed", 0.0f); // the flames' own clock is the system's: held still
            double t = 0;
            for (int f = 0; f < 16; ++f) {
                ASSERT_TRUE(h.frame(block(f, 6), kW, kH, t += kStep)) << m.name;
                runs[binned].push_back(h.read().texels);
            }
            alive = living(readState(pyrella->debris()));
        }
        fx::DebrisSystem::useReferenceRender(false);
        EXPECT_GT(alive, 5) << m.name << ": pieces are flying";
        for (size_t f = 0; f < runs[0].size(); ++f)
            EXPECT_TRUE(runs[0][f] == runs[1][f]) << m.name << ", frame " << f + 1;
    }
}

// In the last half of its life a spark melts into a soft blob round its head that reaches
// further than the streak: the binned render must still visit it wherever its faint rim falls.
// 96 large sparks, all melting, set down on a grid that straddles the tile edges every way.
TEST_F(Debris, BinnedRenderKeepsTheRimOfMeltingSparks) {
    constexpr int kWide = 320, kHigh = 180;
    std::vector<Rgba> frames[2];
    for (int binned = 0; binned < 2; ++binned) {
        fx::DebrisSystem::useReferenceRender(binned == 0);
        auto effect = std::make_unique<PyrellaDebris>();
        PyrellaDebris* pyrella = effect.get();
        EffectHarness h(std::move(effect), kWide, kHigh);
        h.setParam("Debris", 1.0f);
        h.setParam("Material", 9.0f); // "Sparks"
        h.setParam("Speed", 0.0f);
        double t = 0;
        for (int f = 0; f < 3; ++f) ASSERT_TRUE(h.frame(block(f, 6), kW, kH, t += kStep));
        std::vector<Rgba> state(96 * 4, Rgba{});
        for (int i = 0; i < 96; ++i) {
            const float x = 0.08f + 0.84f * float(i % 12) / 11.0f + 0.003f * float(i % 5);
            const float y = 0.15f + 0.7f * float(i / 12) / 7.0f + 0.004f * float(i % 7);
            state[size_t(i)] = {x, y, 0.0f, 0.0f};                           // pos, vel
            state[size_t(96 + i)] = {0.3f, 1.0f, 0.0f, 0.0f};                // life, grav, ang, spin
            state[size_t(192 + i)] = {0.03f, 0.37f * float(i), 1.0f, 1.0f};  // size, sd, spawned, lifeS
            state[size_t(288 + i)] = {0.0f, 0.0f, 0.0f, 0.0f};               // z, vz, tilt, tspd
        }
        writeState(pyrella->debris(), state);
        ASSERT_TRUE(h.frame(block(3, 6), kW, kH, t += kStep));
        EXPECT_GT(living(readState(pyrella->debris())), 80);
        frames[binned] = h.read().texels;
    }
    fx::DebrisSystem::useReferenceRender(false);
    ASSERT_EQ(frames[0].size(), frames[1].size());
    int differ = 0;
    for (size_t i = 0; i < frames[0].size(); ++i) differ += frames[0][i] != frames[1][i];
    EXPECT_EQ(differ, 0) << "pixels where the binned render differs";
}

// An instance that does not warm up (the second in a context; here every one, by the switch).
TEST_F(Debris, NothingIsMadeUntilWantedAndTheStateStandsStillWhileOff) {
    FXBase::useWarmUp(false);
    struct WarmUpBack {
        ~WarmUpBack() { FXBase::useWarmUp(true); }
    } back;
    auto effect = std::make_unique<DebrisProbe>("srcPM(uv).rgb + vec3(0.2)");
    DebrisProbe* probe = effect.get();
    EffectHarness h(std::move(effect), kW, kH);
    ASSERT_TRUE(h.initialised());
    const size_t targets = fx::sharedTargetCount();
    double t = 0;
    int f = 0;
    // Defaults: "Material" None, "Debris" 0.35: no debris.
    for (; f < 3; ++f) ASSERT_TRUE(h.frame(block(f), kW, kH, t += kStep));
    EXPECT_FALSE(probe->debris().hasState());
    EXPECT_EQ(fx::sharedTargetCount(), targets);

    h.setParam("Material", 2); // "Fragment"
    h.setParam("Debris", 1.0f);
    for (int end = f + 10; f < end; ++f) ASSERT_TRUE(h.frame(block(f), kW, kH, t += kStep));
    ASSERT_TRUE(probe->debris().hasState());
    EXPECT_EQ(probe->debris().frameCount(), 10);
    const std::vector<Rgba> alive = readState(probe->debris());
    EXPECT_GT(living(alive), 0) << "a moving body throws pieces";

    for (auto [material, amount] : {std::pair{0.0f, 1.0f}, {2.0f, 0.001f}}) {
        h.setParam("Material", material);
        h.setParam("Debris", amount);
        for (int end = f + 3; f < end; ++f) ASSERT_TRUE(h.frame(block(f), kW, kH, t += kStep));
        EXPECT_EQ(readState(probe->debris()), alive) << "the pieces stand still while debris is off";
        EXPECT_EQ(probe->debris().frameCount(), 10);
    }
}

TEST_F(Debris, ResizeKeepsThePieces) {
    auto effect = std::make_unique<DebrisProbe>("srcPM(uv).rgb + vec3(0.2)");
    DebrisProbe* probe = effect.get();
    EffectHarness h(std::move(effect), kW, kH);
    h.setParam("Material", 3); // "Solid"
    h.setParam("Debris", 1.0f);
    double t = 0;
    for (int f = 0; f < 10; ++f) ASSERT_TRUE(h.frame(block(f), kW, kH, t += kStep));
    const std::vector<Rgba> before = readState(probe->debris());
    ASSERT_GT(living(before), 0);
    h.resize(200, 100);
    ASSERT_TRUE(h.frame(block(10), kW, kH, t += kStep));
    const std::vector<Rgba> after = readState(probe->debris());
    for (int i = 0; i < 96; ++i) {
        const Rgba& p = before[size_t(i)];
        const float life = before[size_t(96 + i)][0];
        // Well inside the frame and far from the end of its life, a piece cannot die in one frame.
        if (life > 0.1f && p[0] > 0.1f && p[0] < 0.9f && p[1] > 0.1f && p[1] < 0.9f) {
            EXPECT_GT(after[size_t(96 + i)][0], 0.0f) << "piece " << i;
        }
    }
}

// With no piece alive the debris composite shows exactly the effect's own picture.
TEST_F(Debris, WithEveryPieceDeadTheOutputIsTheMainPass) {
    GLuint still = block(0);
    std::vector<Rgba> plain, withDebris;
    for (float material : {0.0f, 2.0f}) {
        EffectHarness h(std::make_unique<DebrisProbe>("vec3(uv, 0.5) * srcPM(uv).a"), kW, kH);
        h.setParam("Material", material);
        h.setParam("Debris", 1.0f);
        h.setParam("Render_Scale", 1.0f);
        for (int f = 0; f < 3; ++f) ASSERT_TRUE(h.frame(still, kW, kH, f * kStep));
        (material == 0 ? plain : withDebris) = h.read().texels;
    }
    // A still body throws nothing; the composite goes through an 8-bit debris source target.
    ASSERT_EQ(plain.size(), withDebris.size());
    for (size_t i = 0; i < plain.size(); ++i)
        for (int c = 0; c < 4; ++c) ASSERT_NEAR(plain[i][size_t(c)], withDebris[i][size_t(c)], 0.5 / 255 + 1e-6) << i;
}

// A debris program that does not build turns debris off for the instance until GL is
// de-initialised; the frames go on without it.
TEST_F(Debris, BuildFailureTurnsDebrisOffUntilReinitialised) {
    auto effect = std::make_unique<DebrisProbe>("srcPM(uv).rgb");
    DebrisProbe* probe = effect.get();
    EffectHarness h(std::move(effect), kW, kH);
    probe->breakSimulation();
    h.setParam("Material", 2);
    h.setParam("Debris", 1.0f);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(h.frame(block(0), kW, kH, kStep));
    const std::string first = testing::internal::GetCapturedStderr();
    qor::test::takeGLErrors(); // the deliberate compile error
    EXPECT_NE(first.find("Fragment Shader error: "), std::string::npos);
    EXPECT_TRUE(probe->debris().compileFailed());
    EXPECT_FALSE(probe->debris().hasState());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(h.frame(block(1), kW, kH, 2 * kStep));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no second attempt";
    EXPECT_GT(h.pixel(50, 45)[3], 0.9f) << "the frame is drawn without debris";

    h.effect().DeInitGL();
    EXPECT_FALSE(probe->debris().compileFailed());
    ASSERT_TRUE(h.effect().InitGL(FFGLViewportStruct{0, 0, kW, kH}));
}

} // namespace
