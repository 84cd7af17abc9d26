// The three debris programs run directly on seeded states, without the pipeline around them: the
// simulation as its four stage passes into fresh 96 x 1 float targets, the atlas pass into a
// 384 x 256 8-bit target, and the render pass into a small float target. Each program is drawn with
// the full-screen vertex program, its samplers on consecutive units and its uniforms set by name.
// Expected values come from the closed forms the simulation promises (drag, bounces, ageing) or
// from properties every frame must keep (valid premultiplied output, layers, glow).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ffgl/FFGLShader.h"
#include "framework/DebrisMaterial.h"
#include "framework/ProgramAssembly.h"
#include "gl/ShaderSources.h"
#include "support/PassFixture.h"

namespace {

using qor::test::Image;
using qor::test::Vec4;
// A float texture with its own framebuffer, a pass's source or its target.
using Texture = qor::test::PassTexture;

constexpr int kPieces = 96;
constexpr float kAspect = 16.0f / 9.0f;
// The seed of the first debris frame.
constexpr float kFirstSeed = 1.61803f;

// One piece as the four state texels hold it.
struct Piece {
    float px = 0.5f, py = 0.5f, vx = 0, vy = 0;         // s0
    float life = 0, grav = 0, ang = 0, spin = 0;        // s1
    float size = 0.02f, sd = 0, spawned = 0, lifeS = 1; // s2
    float z = 0, vz = 0, tilt = 0, tspd = 0;            // s3
};
using State = std::vector<Piece>;

State deadState() { return State(kPieces); }

Image stateImage(const State& state, int k) {
    Image image(kPieces, 1);
    for (int i = 0; i < kPieces; ++i) {
        const Piece& p = state[size_t(i)];
        const Vec4 rows[4] = {{p.px, p.py, p.vx, p.vy},
                              {p.life, p.grav, p.ang, p.spin},
                              {p.size, p.sd, p.spawned, p.lifeS},
                              {p.z, p.vz, p.tilt, p.tspd}};
        image.at(i, 0) = rows[k];
    }
    return image;
}

State stateFrom(const Image (&images)[4]) {
    State state(kPieces);
    for (int i = 0; i < kPieces; ++i) {
        const Vec4& a = images[0].at(i, 0);
        const Vec4& b = images[1].at(i, 0);
        const Vec4& c = images[2].at(i, 0);
        const Vec4& d = images[3].at(i, 0);
        state[size_t(i)] = Piece{a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3],
                                 c[0], c[1], c[2], c[3], d[0], d[1], d[2], d[3]};
    }
    return state;
}

const fx::DebrisMaterial& material(const char* name) {
    for (const fx::DebrisMaterial& m : fx::kDebrisMaterials)
        if (std::strcmp(m.name, name) == 0) return m;
    ADD_FAILURE() << "no material " << name;
    return fx::kDebrisMaterials[0];
}

// The field textures and the effect picture a simulation step reads.
struct Scene {
    Image fx;     // effect output, premultiplied
    Image field;  // r mask, g small blur, b large blur
    Image phys;   // rg body velocity
    Image motion; // r motion history
};

// Nobody there: no body to hit, nothing visible to break off.
Scene emptyScene() { return {Image(48, 27), Image(48, 27), Image(48, 27), Image(48, 27)}; }

// Everything a birth needs, everywhere: the effect solidly visible, the soft edge of the large blur
// (0.3..0.7, so every point is close enough to it) rising to the right, a fast body and motion.
// Each test changes one thing.
struct BirthScene {
    float fxAlpha = 1;
    float bodyVx = 0.5f, bodyVy = 0.3f; // physics field rg
    float motion = 1;
    enum Inside { Right, Up, Down, Nowhere } inside = Right; // where the large blur rises
    float blurLevel = 0.5f; // the large blur when inside is Nowhere

    Scene make() const {
        const BirthScene s = *this;
        auto blur = [s](float u, float v) {
            switch (s.inside) {
            case Right:
                return 0.5f + (u - 0.5f) * 0.4f;
            case Up:
                return 0.5f + (v - 0.5f) * 0.4f;
            case Down:
                return 0.5f - (v - 0.5f) * 0.4f;
            case Nowhere:
                break;
            }
            return s.blurLevel;
        };
        return {Image(48, 27, Vec4{s.fxAlpha * 0.5f, s.fxAlpha * 0.3f, 0, s.fxAlpha}),
                Image(48, 27,
                      [&](float u, float v) {
                          return Vec4{1, 0.8f, blur(u, v), 0};
                      }),
                Image(48, 27, Vec4{s.bodyVx, s.bodyVy, 0, 0}),
                Image(48, 27, Vec4{s.motion, 0, 0, 0})};
    }
};

// The host-side values of one simulation step.
struct Step {
    const fx::DebrisMaterial* m = &fx::kDebrisMaterials[0];
    float dt = 1.0f / 60.0f;
    float amount = 0; // no births unless a test wants them
    float inertia = 1;
    float seed = kFirstSeed;
    float aspect = kAspect;
    float useMotion = 1;
    float collide = 1; // the Collide parameter
    float ground = 1;  // the Ground parameter
};

// The values of one render pass.
struct Look {
    const fx::DebrisMaterial* m = &fx::kDebrisMaterials[0];
    int shape = -1000; // the material's own unless set
    float lastDt = 1.0f / 60.0f;
    float aspect = kAspect;
    float ptime = 1.25f;
};

class DebrisProgramTest : public qor::test::PassFixture {
protected:
    // One simulation step: the four stages, each into its own new target, read back.
    State simulate(const State& state, const Scene& scene, const Step& step) {
        Texture fx(scene.fx), field(scene.field), phys(scene.phys), motion(scene.motion);
        Texture s0(stateImage(state, 0)), s1(stateImage(state, 1)), s2(stateImage(state, 2)),
            s3(stateImage(state, 3));
        const fx::DebrisMaterial& m = *step.m;
        Image next[4] = {Image(0, 0), Image(0, 0), Image(0, 0), Image(0, 0)};
        for (int stage = 0; stage < 4; ++stage) {
            Texture target(kPieces, 1);
            draw("debris_sim_fs", target,
                 {{"fxTex", &fx},
                  {"s0Tex", &s0},
                  {"s1Tex", &s1},
                  {"s2Tex", &s2},
                  {"s3Tex", &s3},
                  {"physTex", &phys},
                  {"fieldTex", &field},
                  {"motionTex", &motion}},
                 [&](ffglex::FFGLShader& s) {
                     s.Set("useMotion", step.useMotion);
                     s.Set("dt", step.dt);
                     s.Set("amount", step.amount);
                     s.Set("inertia", step.inertia);
                     s.Set("seed", step.seed);
                     s.Set("stage", float(stage));
                     s.Set("aspect", step.aspect);
                     s.Set("mG", m.mG);
                     s.Set("mTau", m.mTau);
                     s.Set("mInherit", m.mInherit);
                     s.Set("mPop", m.mPop);
                     s.Set("mSpin", m.mSpin);
                     s.Set("mLife", m.mLife);
                     s.Set("mSizeMin", m.mSizeMin);
                     s.Set("mSizeMax", m.mSizeMax);
                     s.Set("mSpawn", m.mSpawn);
                     s.Set("mDrip", m.mDrip);
                     s.Set("mTurb", m.mTurb);
                     s.Set("mSizeBy", m.mSizeBy);
                     s.Set("mRest", m.mRest);
                     s.Set("mFric", m.mFric);
                     s.Set("mCollide", step.collide * m.mCollide);
                     s.Set("mFloor", step.ground);
                 });
            next[stage] = target.read();
        }
        return stateFrom(next);
    }

    Image updateAtlas(const State& state, const Image& fxImage, const Image& previous,
                      float aspect) {
        Texture fx(fxImage), prev(previous, GL_RGBA8);
        Texture s0(stateImage(state, 0)), s2(stateImage(state, 2));
        Texture target(384, 256, GL_RGBA8);
        draw("debris_atlas_fs", target,
             {{"fxTex", &fx}, {"prevAtlas", &prev}, {"s0Tex", &s0}, {"s2Tex", &s2}},
             [&](ffglex::FFGLShader& s) { s.Set("aspect", aspect); });
        return target.read();
    }

    // The render pass into a float target of the effect picture's size.
    Image render(const State& state, const Image& fxImage, const Image& atlasImage,
                 const Look& look) {
        Texture fx(fxImage), atlas(atlasImage, GL_RGBA8);
        Texture s0(stateImage(state, 0)), s1(stateImage(state, 1)), s2(stateImage(state, 2)),
            s3(stateImage(state, 3));
        Texture target(fxImage.width, fxImage.height);
        const fx::DebrisMaterial& m = *look.m;
        draw("debris_render_fs", target,
             {{"fxTex", &fx},
              {"atlasTex", &atlas},
              {"s0Tex", &s0},
              {"s1Tex", &s1},
              {"s2Tex", &s2},
              {"s3Tex", &s3}},
             [&](ffglex::FFGLShader& s) {
                 s.Set("lastDt", look.lastDt);
                 s.Set("aspect", look.aspect);
                 s.Set("ptime", look.ptime);
                 s.Set("mLife", m.mLife);
                 s.Set("mStretch", m.mStretch);
                 s.Set("mExpand", m.mExpand);
                 s.Set("mTwinkle", m.mTwinkle);
                 s.Set("mAdditive", m.mAdditive);
                 s.Set("mQuant", m.mQuant);
                 s.Set("mFlutA", m.mFlutA);
                 s.Set("mFlutW", m.mFlutW);
                 s.Set("mShape", look.shape == -1000 ? m.mShape : look.shape);
             });
        return target.read();
    }
};

using DebrisSimulation = DebrisProgramTest;
using DebrisBirth = DebrisProgramTest;
using DebrisAtlas = DebrisProgramTest;
using DebrisRender = DebrisProgramTest;

// exp() on the GPU and float32 state against a double reference, for values of order 1.
constexpr float kClosedForm = 2e-5f;

// Free flight of a piece in double precision: drag towards the terminal velocity, solved exactly.
struct Flight {
    double tau, k, vx, vy, px, py;
};
Flight freeFlight(const Piece& p, const fx::DebrisMaterial& m, double dt) {
    const double sizeMid = (double(m.mSizeMin) + double(m.mSizeMax)) / 2;
    const double tau =
        double(m.mTau) * std::clamp(double(p.size) / std::max(sizeMid, 1e-4), 0.35, 2.8);
    const double k = std::exp(-dt / tau);
    const double gvy = -double(p.grav) * tau;
    return {tau,
            k,
            double(p.vx) * k,
            gvy + (double(p.vy) - gvy) * k,
            double(p.px) + double(p.vx) * tau * (1 - k),
            double(p.py) + gvy * dt + (double(p.vy) - gvy) * tau * (1 - k)};
}

float middleSize(const fx::DebrisMaterial& m) { return (m.mSizeMin + m.mSizeMax) / 2; }

// ---------------------------------------------------------------------------------------------

TEST_F(DebrisProgramTest, EveryProgramIsACompleteGlsl410Program) {
    for (const char* stem : {"debris_sim_fs", "debris_atlas_fs", "debris_render_fs"}) {
        EXPECT_EQ(fx::shaderSource(stem).rfind("#version 410 core", 0), 0u) << stem;
        EXPECT_TRUE(program(stem).IsReady()) << stem;
    }
}

// The debris programs share one text (debris_common): none of them keeps a copy of its own.
TEST_F(DebrisProgramTest, SharedTextIsPutInOnce) {
    for (const char* stem : {"debris_sim_fs", "debris_atlas_fs", "debris_render_fs", "debris_bins_fs"}) {
        const std::string raw(fx::shaderSource(stem));
        const std::string compiled = fx::programSource(stem);
        for (const char* signature : {"vec3 unpm(vec4 c, vec3 fallback)", "float satan(float y, float x)",
                                      "float h21(vec2 p)", "PieceView viewPiece(", "const float DCAM"}) {
            EXPECT_EQ(raw.find(signature), std::string::npos) << stem << " keeps its own " << signature;
            const size_t at = compiled.find(signature);
            EXPECT_NE(at, std::string::npos) << stem << ": " << signature;
            EXPECT_EQ(compiled.find(signature, at + 1), std::string::npos) << stem << ": " << signature;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Free flight

struct FlightCase {
    const char* name;
    const char* material;
    float sizeFactor; // size / middle size: the drag time scales with it between 0.35 and 2.8
    float grav;
    float vx, vy;
    float dt;
};

const FlightCase kFlightCases[] = {
    {"Solid, middle size, 60 fps", "Solid", 1.0f, 4.9f, 0.2f, 0.5f, 1.0f / 60},
    {"Solid, tiny piece, 15 fps", "Solid", 0.1f, 4.9f, -0.4f, 1.5f, 1.0f / 15},
    {"Leaf Paper, huge piece, 240 fps", "Leaf Paper", 5.0f, 5.3f, 0.3f, -0.2f, 1.0f / 240},
    {"Leaf Paper at terminal velocity", "Leaf Paper", 1.0f, 4.9f, 0.0f, -4.9f * 0.09f, 1.0f / 15},
    {"Fragment floats", "Fragment", 1.3f, 0.08f, 0.1f, 0.0f, 1.0f / 30},
    {"Digital, upward throw", "Digital", 0.7f, 3.0f, 0.0f, 2.0f, 1.0f / 60},
};

// Velocity and position follow the exact solution of linear drag towards -grav x tau; depth,
// rotation and flip integrate their rates and then decay them.
TEST_F(DebrisSimulation, FreeFlightFollowsTheClosedForm) {
    for (const FlightCase& c : kFlightCases) {
        const fx::DebrisMaterial& m = material(c.material);
        Piece p;
        p.px = 0.5f;
        p.py = 0.6f;
        p.vx = c.vx;
        p.vy = c.vy;
        p.life = 1; // newborn: no body collision yet
        p.grav = c.grav;
        p.ang = 0.3f;
        p.spin = 2.0f;
        p.size = middleSize(m) * c.sizeFactor;
        p.sd = 42.5f;
        p.spawned = 1;
        p.lifeS = 1.2f;
        p.z = 0.2f;
        p.vz = 0.5f;
        p.tilt = 0.4f;
        p.tspd = -1.5f;
        State in = deadState();
        in[7] = p;
        Step step;
        step.m = &m;
        step.dt = c.dt;
        const Piece out = simulate(in, emptyScene(), step)[7];

        const Flight f = freeFlight(p, m, c.dt);
        const double dt = c.dt;
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(out.vx, f.vx, kClosedForm);
        EXPECT_NEAR(out.vy, f.vy, kClosedForm);
        EXPECT_NEAR(out.px, f.px, kClosedForm);
        EXPECT_NEAR(out.py, f.py, kClosedForm);
        const double vz = p.vz * f.k;
        EXPECT_NEAR(out.vz, vz, kClosedForm);
        EXPECT_NEAR(out.z, p.z + vz * dt, kClosedForm);
        EXPECT_NEAR(out.ang, p.ang + p.spin * dt, kClosedForm);
        EXPECT_NEAR(out.spin, p.spin * std::exp(-dt / 1.5), kClosedForm);
        EXPECT_NEAR(out.tilt, p.tilt + p.tspd * dt, kClosedForm);
        EXPECT_NEAR(out.tspd, p.tspd * std::exp(-dt / 2), kClosedForm);
        EXPECT_NEAR(out.life, 1 - dt / (m.mLife * p.lifeS), kClosedForm);
        // Kept as they were, except the birth flag, which lasts one frame.
        EXPECT_EQ(out.grav, p.grav);
        EXPECT_EQ(out.size, p.size);
        EXPECT_EQ(out.sd, p.sd);
        EXPECT_EQ(out.lifeS, p.lifeS);
        EXPECT_EQ(out.spawned, 0.0f);
    }
}

// Negative gravity rises, and the closed form holds for it too.
TEST_F(DebrisSimulation, GasRises) {
    const fx::DebrisMaterial& gas = material("Gas Fire");
    fx::DebrisMaterial calm = gas; // the turbulence kick has its own test
    calm.mTurb = 0;
    Piece p;
    p.life = 1;
    p.grav = gas.mG;
    p.size = middleSize(gas);
    State in = deadState();
    in[0] = p;
    Step step;
    step.m = &calm;
    step.dt = 1.0f / 30;
    const Piece out = simulate(in, emptyScene(), step)[0];
    const Flight f = freeFlight(p, calm, step.dt);
    EXPECT_GT(out.vy, 0.02f);
    EXPECT_GT(out.py, p.py);
    EXPECT_NEAR(out.vy, f.vy, kClosedForm);
    EXPECT_NEAR(out.py, f.py, kClosedForm);
}

// Turbulence kicks the velocity only (the position integrates the velocity from before the kick),
// by at most mTurb x 2 x sqrt(dt) per axis (x in true proportion), and differently for each piece.
TEST_F(DebrisSimulation, TurbulenceKickScalesWithTheRootOfTheStep) {
    const fx::DebrisMaterial& gas = material("Gas Fire");
    for (float dt : {1.0f / 240, 1.0f / 15}) {
        Piece p;
        p.life = 1;
        p.grav = -0.9f;
        p.size = middleSize(gas);
        p.vx = 0.1f;
        State in(kPieces, p);
        Step step;
        step.m = &gas;
        step.dt = dt;
        const State out = simulate(in, emptyScene(), step);
        const Flight f = freeFlight(p, gas, dt);
        const double bound = 0.5 * gas.mTurb * std::sqrt(double(dt)) * 4;
        double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
        for (const Piece& q : out) {
            EXPECT_NEAR(q.px, f.px, kClosedForm) << "dt " << dt;
            EXPECT_NEAR(q.py, f.py, kClosedForm) << "dt " << dt;
            const double kx = (q.vx - f.vx) * kAspect, ky = q.vy - f.vy;
            EXPECT_LE(std::abs(kx), bound + kClosedForm) << "dt " << dt;
            EXPECT_LE(std::abs(ky), bound + kClosedForm) << "dt " << dt;
            minX = std::min(minX, kx);
            maxX = std::max(maxX, kx);
            minY = std::min(minY, ky);
            maxY = std::max(maxY, ky);
        }
        // 96 hash values spread over most of the range, so a kick of the wrong scale shows.
        EXPECT_GT(maxX - minX, bound) << "dt " << dt;
        EXPECT_GT(maxY - minY, bound) << "dt " << dt;
    }
}

// ---------------------------------------------------------------------------------------------
// Ageing

struct AgeingCase {
    const char* name;
    float life;
    float lifeS;     // stored
    float readLifeS; // what the piece lives by (and what is written back)
    float dt;
};

const AgeingCase kAgeingCases[] = {
    {"lifeS 1", 1.0f, 1.0f, 1.0f, 1.0f / 60},
    {"short-lived piece", 0.7f, 0.6f, 0.6f, 1.0f / 60},
    {"long-lived piece", 0.7f, 1.4f, 1.4f, 1.0f / 15},
    {"lifeS 0.11 is used", 0.5f, 0.11f, 0.11f, 1.0f / 60},
    {"lifeS 0.1 reads as 1", 0.5f, 0.1f, 1.0f, 1.0f / 60},
    {"lifeS 0 (cleared) reads as 1", 0.5f, 0.0f, 1.0f, 1.0f / 60},
    {"negative lifeS reads as 1", 0.5f, -2.0f, 1.0f, 1.0f / 60},
};

TEST_F(DebrisSimulation, AgeingUsesTheMaterialLifeTimesLifeS) {
    const fx::DebrisMaterial& m = material("Fragment");
    for (const AgeingCase& c : kAgeingCases) {
        Piece p;
        p.life = c.life;
        p.lifeS = c.lifeS;
        p.size = middleSize(m);
        State in = deadState();
        in[50] = p;
        Step step;
        step.dt = c.dt;
        const Piece out = simulate(in, emptyScene(), step)[50];
        EXPECT_NEAR(out.life, c.life - c.dt / (m.mLife * c.readLifeS), kClosedForm) << c.name;
        EXPECT_EQ(out.lifeS, c.readLifeS) << c.name;
    }
}

// Life is stored clamped at 0: a piece that runs out (or was stored below 0) reads as plain dead.
TEST_F(DebrisSimulation, LifeNeverGoesBelowZero) {
    State in = deadState();
    in[0].life = 0.004f;
    in[0].size = 0.02f;
    in[1].life = -0.5f;
    Step step;
    step.dt = 1.0f / 15;
    const State out = simulate(in, emptyScene(), step);
    EXPECT_EQ(out[0].life, 0.0f);
    EXPECT_EQ(out[1].life, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Floor

struct FloorCase {
    const char* name;
    float grav;
    float vy;
    float collide;
    float ground;
    enum { Bounces, Settles, Slides, Passes } outcome;
};

const FloorCase kFloorCases[] = {
    {"a fall bounces back by mRest", 4.9f, -1.0f, 1, 1, FloorCase::Bounces},
    {"a slow fall settles", 4.9f, -0.02f, 1, 1, FloorCase::Settles},
    {"rising from below the floor keeps its speed", 4.9f, 0.5f, 1, 1, FloorCase::Slides},
    {"grav 0.06 lands", 0.06f, -1.0f, 1, 1, FloorCase::Bounces},
    {"grav 0.05 never lands", 0.05f, -1.0f, 1, 1, FloorCase::Passes},
    {"rising gas never lands", -0.9f, -1.0f, 1, 1, FloorCase::Passes},
    {"Ground 0: no floor", 4.9f, -1.0f, 1, 0, FloorCase::Passes},
    {"Ground 0.5: no floor", 4.9f, -1.0f, 1, 0.5f, FloorCase::Passes},
    {"Collide 0: no floor", 4.9f, -1.0f, 0, 1, FloorCase::Passes},
};

// Below the floor height 0.03 + size / 2 a falling piece is put back on the floor and bounces by
// mRest (bounces below 0.06 settle), loses sideways speed to friction, stops most of its spin and
// flip and lies a quarter of the way down flat.
TEST_F(DebrisSimulation, FloorBouncesSettlesAndLaysPiecesFlat) {
    const fx::DebrisMaterial& m = material("Solid");
    for (const FloorCase& c : kFloorCases) {
        SCOPED_TRACE(c.name);
        Piece p;
        p.px = 0.5f;
        p.py = 0.02f;
        p.vx = 0.4f;
        p.vy = c.vy;
        p.life = 1;
        p.grav = c.grav;
        p.size = 0.02f;
        p.spin = 2.0f;
        p.tilt = 2.8f; // nearest flat pose: face down at 3.14159
        State in = deadState();
        in[3] = p;
        Step step;
        step.m = &m;
        step.collide = c.collide;
        step.ground = c.ground;
        const Piece out = simulate(in, emptyScene(), step)[3];
        const double dt = step.dt;
        const Flight f = freeFlight(p, m, dt);
        const double floorY = 0.03 + p.size * 0.5;
        ASSERT_LT(f.py, floorY); // every case starts under the floor

        if (c.outcome == FloorCase::Passes) {
            EXPECT_NEAR(out.py, f.py, kClosedForm);
            EXPECT_NEAR(out.vy, f.vy, kClosedForm);
            EXPECT_NEAR(out.vx, f.vx, kClosedForm);
            EXPECT_NEAR(out.spin, p.spin * std::exp(-dt / 1.5), kClosedForm);
            EXPECT_NEAR(out.tilt, p.tilt, kClosedForm);
            continue;
        }
        EXPECT_NEAR(out.py, floorY, kClosedForm);
        const double slide = std::exp(-dt * 6 * m.mFric);
        if (c.outcome == FloorCase::Slides) {
            EXPECT_NEAR(out.vy, f.vy, kClosedForm);
            EXPECT_NEAR(out.vx, f.vx * slide, kClosedForm);
            EXPECT_NEAR(out.spin, p.spin * std::exp(-dt / 1.5), kClosedForm);
        } else {
            const double bounce = -f.vy * m.mRest;
            if (c.outcome == FloorCase::Settles) {
                ASSERT_LT(bounce, 0.06);
                EXPECT_EQ(out.vy, 0.0f);
            } else {
                ASSERT_GE(bounce, 0.06);
                EXPECT_NEAR(out.vy, bounce, kClosedForm);
            }
            EXPECT_NEAR(out.vx, f.vx * (1 - m.mFric * 0.7) * slide, kClosedForm);
            // The spin is cut before it turns the piece.
            EXPECT_NEAR(out.spin, p.spin * 0.4 * std::exp(-dt / 1.5), kClosedForm);
            EXPECT_NEAR(out.ang, p.spin * 0.4 * dt, kClosedForm);
        }
        EXPECT_NEAR(out.tilt, p.tilt + (3.14159 - p.tilt) * 0.25, kClosedForm);
    }
}

// ---------------------------------------------------------------------------------------------
// Side walls and leaving the scene

struct WallCase {
    const char* name;
    float px, vx;
    float collide, ground;
    float wall; // where the piece is put back, or -1 when it flies on
};

const WallCase kWallCases[] = {
    {"left side, moving out", -0.01f, -0.6f, 1, 1, 0.0f},
    {"right side, moving out", 1.01f, 0.6f, 1, 1, 1.0f},
    {"Ground 0 keeps the walls", -0.01f, -0.6f, 1, 0, 0.0f},
    {"left of the frame, moving back in", -0.01f, 0.6f, 1, 1, -1},
    {"right of the frame, moving back in", 1.01f, -0.6f, 1, 1, -1},
    {"Collide 0: no walls", -0.01f, -0.6f, 0, 1, -1},
};

TEST_F(DebrisSimulation, SideWallsBounceOnlyPiecesMovingOut) {
    const fx::DebrisMaterial& m = material("Sparks");
    for (const WallCase& c : kWallCases) {
        SCOPED_TRACE(c.name);
        Piece p;
        p.px = c.px;
        p.py = 0.5f;
        p.vx = c.vx;
        p.vy = 0.1f;
        p.life = 1;
        p.size = middleSize(m);
        State in = deadState();
        in[95] = p;
        Step step;
        step.m = &m;
        step.collide = c.collide;
        step.ground = c.ground;
        const Piece out = simulate(in, emptyScene(), step)[95];
        const Flight f = freeFlight(p, m, step.dt);
        EXPECT_NEAR(out.py, f.py, kClosedForm);
        EXPECT_NEAR(out.vy, f.vy, kClosedForm);
        if (c.wall < 0) {
            EXPECT_NEAR(out.px, f.px, kClosedForm);
            EXPECT_NEAR(out.vx, f.vx, kClosedForm);
        } else {
            EXPECT_EQ(out.px, c.wall);
            EXPECT_NEAR(out.vx, -f.vx * m.mRest, kClosedForm);
        }
        EXPECT_GT(out.life, 0.9f);
    }
}

struct LeaveCase {
    const char* name;
    float px, py;
    bool dies;
};

const LeaveCase kLeaveCases[] = {
    {"x -0.21", -0.21f, 0.5f, true}, {"x -0.19", -0.19f, 0.5f, false},
    {"x 1.21", 1.21f, 0.5f, true},   {"x 1.19", 1.19f, 0.5f, false},
    {"y -0.21", 0.5f, -0.21f, true}, {"y -0.19", 0.5f, -0.19f, false},
    {"y 1.36", 0.5f, 1.36f, true},   {"y 1.34", 0.5f, 1.34f, false},
};

// Standing still just outside the frame (so no wall, and no floor without gravity).
TEST_F(DebrisSimulation, PiecesFarOutsideTheFrameDie) {
    State in = deadState();
    for (size_t k = 0; k < std::size(kLeaveCases); ++k) {
        in[k].px = kLeaveCases[k].px;
        in[k].py = kLeaveCases[k].py;
        in[k].life = 1;
    }
    const State out = simulate(in, emptyScene(), Step{});
    for (size_t k = 0; k < std::size(kLeaveCases); ++k) {
        if (kLeaveCases[k].dies)
            EXPECT_EQ(out[k].life, 0.0f) << kLeaveCases[k].name;
        else
            EXPECT_GT(out[k].life, 0.9f) << kLeaveCases[k].name;
    }
}

// ---------------------------------------------------------------------------------------------
// Body collision

// A body filling the right half of the frame: mask 1 there, small blur 0.9, and the large blur
// rising to the right, so the outward normal is (-1, 0) everywhere; the physics field moves it.
Scene bodyOnTheRight(float bodyVx) {
    return {Image(64, 36),
            Image(64, 36,
                  [](float u, float) {
                      return Vec4{u > 0.5f ? 1.0f : 0.0f, 0.9f, 0.5f + (u - 0.5f), 0};
                  }),
            Image(64, 36, Vec4{bodyVx, 0, 0, 0}), Image(64, 36)};
}

struct HitCase {
    const char* name;
    float px;     // the body starts at 0.5
    float vx, vy; // the piece
    float bodyVx; // physics field x
    float life;   // with mLife 1.8, age 0.08 is life 0.9556
    float z;
    float collide;
    enum { Bounces, PushedOut, Passes } outcome;
};

const HitCase kHitCases[] = {
    {"moving into a still body bounces", 0.6f, 0.5f, 0.3f, 0, 0.5f, 0, 1, HitCase::Bounces},
    {"moving out of the body is only pushed", 0.6f, -0.5f, 0.3f, 0, 0.5f, 0, 1, HitCase::PushedOut},
    {"a body sweeping outwards bats the piece", 0.6f, 0, 0, -0.5f, 0.5f, 0, 1, HitCase::Bounces},
    {"a body moving away is not hit", 0.6f, 0.1f, 0, 0.5f, 0.5f, 0, 1, HitCase::PushedOut},
    {"Collide 0.5 halves the response", 0.6f, 0.5f, 0.3f, 0, 0.5f, 0, 0.5f, HitCase::Bounces},
    {"Collide 0 passes through", 0.6f, 0.5f, 0.3f, 0, 0.5f, 0, 0, HitCase::Passes},
    {"a newborn piece passes through", 0.6f, 0.5f, 0.3f, 0, 0.97f, 0, 1, HitCase::Passes},
    {"towards the camera passes in front", 0.6f, 0.5f, 0.3f, 0, 0.5f, -0.3f, 1, HitCase::Passes},
    {"away from the camera passes behind", 0.6f, 0.5f, 0.3f, 0, 0.5f, 0.3f, 1, HitCase::Passes},
    {"outside the mask nothing happens", 0.4f, 0.5f, 0.3f, 0, 0.5f, 0, 1, HitCase::Passes},
};

// Relative to the body surface, the velocity's normal part is reflected and scaled by restitution,
// its tangential part loses the friction share (which also makes the piece spin and flip), and
// the piece is pushed out along the normal by a depth-dependent step.
TEST_F(DebrisSimulation, BodyCollisionReflectsAndPushesOut) {
    const fx::DebrisMaterial& m = material("Fragment");
    for (const HitCase& c : kHitCases) {
        SCOPED_TRACE(c.name);
        Piece p;
        p.px = c.px;
        p.py = 0.5f;
        p.vx = c.vx;
        p.vy = c.vy;
        p.life = c.life;
        p.size = middleSize(m);
        p.spin = 1.0f;
        p.tspd = 0.5f;
        p.z = c.z;
        State in = deadState();
        in[20] = p;
        Step step;
        step.m = &m;
        step.collide = c.collide;
        const Piece out = simulate(in, bodyOnTheRight(c.bodyVx), step)[20];
        const double dt = step.dt, a = kAspect;
        const Flight f = freeFlight(p, m, dt);

        double vx = f.vx, vy = f.vy, px = f.px, spin = p.spin, tspd = p.tspd;
        if (c.outcome != HitCase::Passes) {
            // In true proportion, with the outward normal (-1, 0).
            const double bx = c.bodyVx * 1.6 * a;
            const double vn = -(f.vx * a - bx), vt = f.vy;
            if (c.outcome == HitCase::Bounces) {
                ASSERT_LT(vn, 0.0);
                const double r = m.mRest * c.collide, fr = m.mFric * c.collide;
                vx = (bx + r * vn) / a;
                vy = vt * (1 - fr);
                spin += vt * 40 * fr;
                tspd += std::abs(vn) * 6 * fr;
            } else {
                ASSERT_GE(vn, 0.0);
            }
            // Small blur 0.9: a step of (0.9 - 0.5) x 0.03 + 0.004.
            px -= 0.016 * c.collide / a;
        }
        EXPECT_NEAR(out.vx, vx, kClosedForm);
        EXPECT_NEAR(out.vy, vy, kClosedForm);
        EXPECT_NEAR(out.px, px, kClosedForm);
        EXPECT_NEAR(out.py, f.py, kClosedForm);
        EXPECT_NEAR(out.spin, spin * std::exp(-dt / 1.5), kClosedForm);
        EXPECT_NEAR(out.tspd, tspd * std::exp(-dt / 2), kClosedForm);
    }
}

// ---------------------------------------------------------------------------------------------
// Births

// Dead pieces carry these values; one that is not born must keep them.
Piece deadMarker(int i) {
    Piece p;
    p.px = 0.25f;
    p.py = 0.75f;
    p.vx = 0.1f;
    p.vy = -0.2f;
    p.life = i % 2 == 0 ? 0.0f : -0.25f;
    p.grav = 3;
    p.ang = 1;
    p.spin = 2;
    p.size = 0.05f;
    p.sd = float(i);
    p.spawned = 1; // a birth flag lasts one frame, whatever happens next
    p.lifeS = 0.8f;
    p.z = 0.5f;
    p.vz = 0.1f;
    p.tilt = 0.2f;
    p.tspd = 0.3f;
    return p;
}

State deadMarkers() {
    State state(kPieces);
    for (int i = 0; i < kPieces; ++i) state[size_t(i)] = deadMarker(i);
    return state;
}

bool born(const Piece& p) { return p.life == 1.0f && p.spawned == 1.0f; }

int births(const State& state) { return int(std::count_if(state.begin(), state.end(), born)); }

// A dead piece that is not born keeps everything but its birth flag, and its life reads 0.
void expectUnbornKept(const State& out, const std::string& where) {
    for (int i = 0; i < kPieces; ++i) {
        const Piece& p = out[size_t(i)];
        if (born(p)) continue;
        const Piece d = deadMarker(i);
        const std::string at = where + ", piece " + std::to_string(i);
        EXPECT_EQ(p.life, 0.0f) << at;
        EXPECT_EQ(p.spawned, 0.0f) << at;
        const float kept[] = {p.px,   p.py, p.vx,    p.vy, p.grav, p.ang,  p.spin,
                              p.size, p.sd, p.lifeS, p.z,  p.vz,   p.tilt, p.tspd};
        const float was[] = {d.px,   d.py, d.vx,    d.vy, d.grav, d.ang,  d.spin,
                             d.size, d.sd, d.lifeS, d.z,  d.vz,   d.tilt, d.tspd};
        for (size_t k = 0; k < std::size(kept); ++k) EXPECT_EQ(kept[k], was[k]) << at << ", " << k;
    }
}

// On a fast moving, solidly visible edge many dead pieces are born in one frame, every one with
// the values of a newborn of its material.
TEST_F(DebrisBirth, NewbornsOfEveryMaterial) {
    const Scene scene = BirthScene{}.make();
    for (const fx::DebrisMaterial& m : fx::kDebrisMaterials) {
        SCOPED_TRACE(m.name);
        Step step;
        step.m = &m;
        step.amount = 1;
        const State out = simulate(deadMarkers(), scene, step);
        // The gate lets through about 60 % (95 % for fast-spawning materials) of 96 pieces and
        // nearly every candidate passes here.
        EXPECT_GT(births(out), 30);
        for (const Piece& p : out) {
            if (!born(p)) continue;
            EXPECT_EQ(p.z, 0.0f);
            EXPECT_EQ(p.ang, 0.0f);
            EXPECT_EQ(p.tilt, 0.0f);
            EXPECT_GE(p.px, 0.0f);
            EXPECT_LE(p.px, 1.0f);
            EXPECT_GE(p.py, 0.0f);
            EXPECT_LE(p.py, 1.0f);
            // The size clamp in float32 on the GPU against the same bounds in float32 here.
            EXPECT_GE(p.size, m.mSizeMin * 0.4f * (1 - 1e-6f));
            EXPECT_LE(p.size, m.mSizeMax * 2.0f * (1 + 1e-6f));
            EXPECT_GE(p.lifeS, 0.6f);
            EXPECT_LE(p.lifeS, 1.4f);
            EXPECT_GE(p.sd, 0.0f);
            EXPECT_LT(p.sd, 97.0f);
            if (m.mG >= 0 && m.mG < 0.5f) {
                EXPECT_GE(p.grav, 0.02f);
                EXPECT_LE(p.grav, 0.14f);
            } else {
                // mG x 0.8..1.2, for rising materials too (bounds widened by float32 rounding).
                EXPECT_GE(p.grav * m.mG, m.mG * m.mG * 0.8f * (1 - 1e-6f));
                EXPECT_LE(p.grav * m.mG, m.mG * m.mG * 1.2f * (1 + 1e-6f));
            }
            for (float v : {p.vx, p.vy, p.vz, p.spin, p.tspd}) EXPECT_TRUE(std::isfinite(v));
        }
        expectUnbornKept(out, m.name);
    }
}

struct GateCase {
    const char* name;
    const char* material;
    BirthScene scene;
    float amount;
    float useMotion;
    bool births;
};

BirthScene with(const std::function<void(BirthScene&)>& change) {
    BirthScene s;
    change(s);
    return s;
}

// Body speed is |physics rg x 1.6| with x in true proportion.
constexpr float kSpeedToRg = 1.0f / 1.6f;

const GateCase kGateCases[] = {
    {"everything passes", "Fragment", BirthScene{}, 1, 1, true},
    {"effect alpha 0.55", "Fragment", with([](BirthScene& s) { s.fxAlpha = 0.55f; }), 1, 1, false},
    {"effect alpha 0.65", "Fragment", with([](BirthScene& s) { s.fxAlpha = 0.65f; }), 1, 1, true},
    {"motion 0.25", "Fragment", with([](BirthScene& s) { s.motion = 0.25f; }), 1, 1, false},
    {"motion 0.35", "Fragment", with([](BirthScene& s) { s.motion = 0.35f; }), 1, 1, true},
    {"motion 0.25 but no motion field", "Fragment", with([](BirthScene& s) { s.motion = 0.25f; }),
     1, 0, true},
    {"body speed 0.14 upwards", "Fragment", with([](BirthScene& s) {
         s.bodyVx = 0;
         s.bodyVy = 0.14f * kSpeedToRg;
     }),
     1, 1, false},
    {"body speed 0.16 upwards", "Fragment", with([](BirthScene& s) {
         s.bodyVx = 0;
         s.bodyVy = 0.16f * kSpeedToRg;
     }),
     1, 1, true},
    {"body speed 0.14 across", "Fragment", with([](BirthScene& s) {
         s.bodyVx = 0.14f * kSpeedToRg / kAspect;
         s.bodyVy = 0;
     }),
     1, 1, false},
    {"body speed 0.16 across", "Fragment", with([](BirthScene& s) {
         s.bodyVx = 0.16f * kSpeedToRg / kAspect;
         s.bodyVy = 0;
     }),
     1, 1, true},
    {"deep inside the body", "Fragment", with([](BirthScene& s) {
         s.inside = BirthScene::Nowhere;
         s.blurLevel = 0.9f;
     }),
     1, 1, false},
    {"far outside the body", "Fragment", with([](BirthScene& s) {
         s.inside = BirthScene::Nowhere;
         s.blurLevel = 0.1f;
     }),
     1, 1, false},
    {"amount 0", "Fragment", BirthScene{}, 0, 1, false},
    {"still underside, no drips in Fragment", "Fragment", with([](BirthScene& s) {
         s.bodyVx = s.bodyVy = 0;
         s.inside = BirthScene::Up;
     }),
     1, 1, false},
    {"still side of a body, Water", "Water", with([](BirthScene& s) { s.bodyVx = s.bodyVy = 0; }),
     1, 1, false},
    {"still top of a body, Water", "Water", with([](BirthScene& s) {
         s.bodyVx = s.bodyVy = 0;
         s.inside = BirthScene::Down;
     }),
     1, 1, false},
    {"still underside, Water drips", "Water", with([](BirthScene& s) {
         s.bodyVx = s.bodyVy = 0;
         s.inside = BirthScene::Up;
     }),
     1, 1, true},
    {"still underside but invisible, Water", "Water", with([](BirthScene& s) {
         s.bodyVx = s.bodyVy = 0;
         s.inside = BirthScene::Up;
         s.fxAlpha = 0.5f;
     }),
     1, 1, false},
};

TEST_F(DebrisBirth, EveryTestGatesBirths) {
    for (const GateCase& c : kGateCases) {
        Step step;
        step.m = &material(c.material);
        step.amount = c.amount;
        step.useMotion = c.useMotion;
        const State out = simulate(deadMarkers(), c.scene.make(), step);
        if (c.births)
            EXPECT_GT(births(out), 10) << c.name;
        else
            EXPECT_EQ(births(out), 0) << c.name;
        expectUnbornKept(out, c.name);
    }
}

// A still underside drips in about one frame in four (the lottery is per piece and frame, not per
// candidate): drops start slowly downwards, without depth speed.
TEST_F(DebrisBirth, DripsFallFromStillUndersides) {
    Step step;
    step.m = &material("Viscous");
    step.amount = 1;
    const BirthScene underside = with([](BirthScene& s) {
        s.bodyVx = s.bodyVy = 0;
        s.inside = BirthScene::Up;
    });
    int total = 0;
    const int frames = 4;
    for (int frame = 1; frame <= frames; ++frame) {
        step.seed = float(frame) * 0.61803f + 1;
        const State out = simulate(deadMarkers(), underside.make(), step);
        for (const Piece& p : out) {
            if (!born(p)) continue;
            EXPECT_EQ(p.vx, 0.0f);
            EXPECT_EQ(p.vy, -0.05f);
            EXPECT_EQ(p.vz, 0.0f);
        }
        total += births(out);
    }
    // A hash, not a model: about a quarter of the ~60 % of pieces the birth gate of Viscous lets
    // try, with generous bounds.
    const int trying = frames * 58;
    EXPECT_GT(total, trying / 10);
    EXPECT_LT(total, trying / 2);
}

// Every accepted point lies where the effect is solid and where there is motion.
TEST_F(DebrisBirth, BirthPointsLieWhereEveryTestPasses) {
    Scene scene = BirthScene{}.make();
    scene.fx = Image(48, 27, [](float u, float) {
        return u > 0.5f ? Vec4{0.5f, 0.3f, 0, 1} : Vec4{0, 0, 0, 0};
    });
    scene.motion = Image(48, 27, [](float, float v) {
        return Vec4{v > 0.5f ? 1.0f : 0.0f, 0, 0, 0};
    });
    Step step;
    step.amount = 1;
    int total = 0;
    for (int frame = 1; frame <= 3; ++frame) {
        step.seed = float(frame) * 0.61803f + 1;
        const State out = simulate(deadMarkers(), scene, step);
        for (const Piece& p : out) {
            if (!born(p)) continue;
            ++total;
            // Filtered reads blend each step over one texel: alpha reaches 0.6 at x 0.502 and
            // motion 0.3 at y 0.511.
            EXPECT_GT(p.px, 0.5f);
            EXPECT_GT(p.py, 0.5f);
        }
    }
    EXPECT_GT(total, 20);
}

// Inertia scales everything a piece is given at birth from the body and its pop, including the
// speed in depth; only the small random scatter remains at Inertia 0.
TEST_F(DebrisBirth, InertiaScalesTheBirthVelocity) {
    const Scene scene = BirthScene{}.make();
    Step step;
    step.m = &material("Solid");
    step.amount = 1;
    double meanVx[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        step.inertia = float(k);
        const State out = simulate(deadMarkers(), scene, step);
        const int n = births(out);
        ASSERT_GT(n, 10);
        for (const Piece& p : out) {
            if (!born(p)) continue;
            meanVx[k] += p.vx / n;
            if (k == 0) {
                EXPECT_EQ(p.vz, 0.0f);
                // Scatter 0.07 x 1.5 at most, flung up to 1 / sqrt(0.4) harder for small pieces.
                const float bound = 0.07f * 1.5f / std::sqrt(0.4f) + 1e-6f;
                EXPECT_LE(std::abs(p.vx) * kAspect, bound);
                EXPECT_LE(std::abs(p.vy), bound);
            }
        }
    }
    // The body moves right at 0.8 uv widths per second and Solid inherits 1.2 of it, give or take;
    // the pop along the outward normal (-1, 0) takes back about 0.3.
    EXPECT_GT(meanVx[1], 0.4);
    EXPECT_LT(std::abs(meanVx[0]), 0.05);
}

// ---------------------------------------------------------------------------------------------
// Atlas

TEST_F(DebrisAtlas, NewbornTilesCaptureTheirBirthPointOthersCarryForward) {
    // A picture that is linear in uv, so any filtered read equals the exact value.
    const Image picture(64, 36, [](float u, float v) { return Vec4{u, v, 0.25f, 1}; });
    const Image previous(384, 256, [](float u, float v) {
        const int x = int(u * 384), y = int(v * 256);
        return Vec4{float((x * 7 + y * 13) % 256) / 255, float((x * 3 + y * 5) % 256) / 255,
                    float((x + y) % 256) / 255, float((x * 11) % 256) / 255};
    });
    struct Newborn {
        int index;
        float px, py, size;
    };
    const Newborn newborns[] = {{13, 0.4f, 0.6f, 0.05f}, {95, 0.8f, 0.2f, 0.03f}};
    State state = deadState();
    for (const Newborn& n : newborns) {
        Piece& p = state[size_t(n.index)];
        p.px = n.px;
        p.py = n.py;
        p.size = n.size;
        p.spawned = 1;
        p.life = 1;
    }
    state[0].spawned = 0.49f; // not a birth
    state[0].size = 0.05f;
    const Image atlas = updateAtlas(state, picture, previous, kAspect);

    // The 8-bit target rounds by half a step; the filter weights add a little.
    constexpr float kAtlas = 1.0f / 255;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 384; ++x) {
            const int index = (y / 32) * 12 + x / 32;
            const Newborn* n = nullptr;
            for (const Newborn& candidate : newborns)
                if (candidate.index == index) n = &candidate;
            const Vec4& t = atlas.at(x, y);
            if (!n) {
                // A copy, up to how the driver turns 8-bit values into floats.
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_NEAR(t[size_t(ch)], previous.at(x, y)[size_t(ch)], 1e-6f)
                        << x << "," << y;
                continue;
            }
            const float lx = (float(x % 32) + 0.5f) / 32 * 2 - 1;
            const float ly = (float(y % 32) + 0.5f) / 32 * 2 - 1;
            const Vec4 expected{n->px + lx * n->size / kAspect, n->py + ly * n->size, 0.25f, 1};
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(t[size_t(ch)], expected[size_t(ch)], kAtlas)
                    << "piece " << index << " at " << x << "," << y;
        }
}

// ---------------------------------------------------------------------------------------------
// Render

constexpr int kRenderW = 64, kRenderH = 36;

Vec4 validPM(const Vec4& c) {
    const float a = std::clamp(c[3], 0.0f, 1.0f);
    return {std::clamp(c[0], 0.0f, a), std::clamp(c[1], 0.0f, a), std::clamp(c[2], 0.0f, a), a};
}

// A picture with every kind of pixel: transparent, opaque, half transparent and invalid
// (colour above alpha).
Image variedPicture() {
    return Image(kRenderW, kRenderH, [](float u, float v) {
        const float a = u < 0.25f ? 0.0f : u < 0.5f ? 1.0f : u < 0.75f ? 0.5f : 0.3f;
        return Vec4{a * v, a * (1 - v), std::min(0.6f, 2 * a), a};
    });
}

Image validPicture() {
    Image picture = variedPicture();
    for (Vec4& t : picture.texels) t = validPM(t);
    return picture;
}

Image opaqueAtlas(Vec4 colour) { return Image(384, 256, colour); }

// How many pixels of two outputs differ by more than `tolerance` in some channel.
int differingPixels(const Image& a, const Image& b, float tolerance) {
    int n = 0;
    for (size_t k = 0; k < a.texels.size(); ++k)
        for (int ch = 0; ch < 4; ++ch)
            if (std::abs(a.texels[k][size_t(ch)] - b.texels[k][size_t(ch)]) > tolerance) {
                ++n;
                break;
            }
    return n;
}

// Every material's look with all pieces dead: the output is the effect's picture, made valid.
// The dead pieces lie all over the frame, some on the floor, where living ones would cast shadows.
TEST_F(DebrisRender, WithEveryPieceDeadTheOutputIsTheEffect) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    State state(kPieces);
    for (Piece& p : state) {
        p.px = unit(random);
        p.py = unit(random) < 0.3f ? 0.04f : unit(random);
        p.vx = unit(random) - 0.5f;
        p.size = 0.01f + 0.05f * unit(random);
        p.z = unit(random) * 2 - 1;
        p.life = unit(random) < 0.5f ? 0.0f : -unit(random);
    }
    const Image picture = variedPicture();
    const Image expected = validPicture();
    const Image atlas = opaqueAtlas({0.9f, 0.8f, 0.7f, 1});
    for (int shape = -1; shape <= 9; ++shape) {
        Look look;
        look.m = &fx::kDebrisMaterials[std::clamp(shape, 0, 9)];
        look.shape = shape;
        const Image out = render(state, picture, atlas, look);
        EXPECT_EQ(differingPixels(out, expected, kClosedForm), 0) << "mShape " << shape;
    }
}

struct LayerCase {
    const char* name;
    float z;
    bool opaqueEffect;
    bool shows;
};

const LayerCase kLayerCases[] = {
    {"in front covers the opaque effect", -0.5f, true, true},
    {"at z -0.04 stays behind", -0.04f, true, false},
    {"on the performer's plane stays behind", 0.0f, true, false},
    {"far behind stays behind", 0.8f, true, false},
    {"in front over a transparent effect", -0.5f, false, true},
    {"behind shows where the effect is transparent", 0.8f, false, true},
};

// One red Fragment piece in the frame centre. Its colour has no green, so the green left at the
// centre tells how much of the effect it covers: 1 - m, with m its coverage after the depth-of-
// field loss 0.35 x min(|z| x 0.35, 0.6).
TEST_F(DebrisRender, PiecesInFrontCoverTheEffectPiecesBehindDoNot) {
    const Vec4 effect{0.2f, 0.4f, 0.6f, 1};
    for (const LayerCase& c : kLayerCases) {
        SCOPED_TRACE(c.name);
        State state = deadState();
        Piece& p = state[30];
        p.px = 0.5f;
        p.py = 0.5f;
        p.life = 1;
        p.size = 0.08f;
        p.z = c.z;
        const Image picture(kRenderW, kRenderH, c.opaqueEffect ? effect : Vec4{0, 0, 0, 0});
        Look look;
        look.m = &material("Fragment");
        const Image out = render(state, picture, opaqueAtlas({1, 0, 0, 1}), look);

        // Pixels out of the piece's reach are the effect as it was.
        for (int y : {0, kRenderH - 1})
            for (int x : {0, kRenderW - 1})
                EXPECT_EQ(out.at(x, y), picture.at(x, y)) << x << "," << y;

        const Vec4& centre = out.at(kRenderW / 2, kRenderH / 2);
        const float m = 1 - 0.35f * std::min(std::abs(c.z) * 0.35f, 0.6f);
        if (!c.shows) {
            EXPECT_EQ(differingPixels(out, picture, 0), 0);
        } else if (c.opaqueEffect) {
            EXPECT_NEAR(centre[1], effect[1] * (1 - m), kClosedForm);
            EXPECT_NEAR(centre[3], 1.0f, kClosedForm);
            EXPECT_GT(centre[0], centre[1]);
        } else {
            EXPECT_NEAR(centre[3], m, kClosedForm);
            EXPECT_EQ(centre[1], 0.0f);
            EXPECT_GT(centre[0], 0.1f);
        }
    }
}

struct GlowCase {
    const char* material;
    float z;
    bool emissive;
};

const GlowCase kGlowCases[] = {
    {"Light", -0.5f, true}, {"Light", 0.3f, true},       {"Sparks", -0.5f, true},
    {"Sparks", 0.3f, true}, {"Sand Dust", -0.5f, false}, {"Fragment", 0.3f, false},
};

// Emissive pieces add light and cover nothing: over a transparent effect, every pixel's alpha is
// just the brightness of its glow. A piece that covers has alpha above its (dark) colour. The
// atlas is dark grey, so a glow is not mistaken for a bright cover.
TEST_F(DebrisRender, LightAndSparksOnlyGlow) {
    for (const GlowCase& c : kGlowCases) {
        SCOPED_TRACE(std::string(c.material) + " at z " + std::to_string(c.z));
        State state = deadState();
        for (int k = 0; k < 3; ++k) {
            Piece& p = state[size_t(10 + k)];
            p.px = 0.3f + 0.2f * float(k);
            p.py = 0.5f;
            p.vy = k == 1 ? 0.6f : 0.0f;
            p.life = 0.9f;
            // Large enough that some pixel centre lies near the bright core of a star point.
            p.size = 0.08f;
            p.sd = 11.0f * float(k);
            p.z = c.z;
        }
        Look look;
        look.m = &material(c.material);
        const Image out =
            render(state, Image(kRenderW, kRenderH), opaqueAtlas({0.2f, 0.2f, 0.2f, 1}), look);
        float brightest = 0, widestGap = 0;
        for (const Vec4& t : out.texels) {
            const float peak = std::max({t[0], t[1], t[2]});
            brightest = std::max(brightest, peak);
            widestGap = std::max(widestGap, t[3] - peak);
            if (c.emissive) {
                EXPECT_NEAR(t[3], peak, kClosedForm);
            }
        }
        EXPECT_GT(brightest, 0.1f);
        if (!c.emissive) {
            EXPECT_GT(widestGap, 0.3f);
        }
    }
}

struct ShadowCase {
    const char* name;
    float py;
    float life;
    bool shadow;
};

const ShadowCase kShadowCases[] = {
    {"low over the floor", 0.1f, 1, true},
    {"0.2 over the floor, faintly", 0.2f, 1, true},
    {"0.23 over the floor is too high", 0.235f, 1, false},
    {"dead", 0.1f, 0, false},
};

// A living piece low over the floor casts a soft black shadow into the bottom 8 % of the frame
// (rows 0 to 2 of 36) and nowhere else. The piece's tile is transparent, so only its shadow shows.
TEST_F(DebrisRender, ContactShadowLiesOnTheFloorUnderLowPieces) {
    for (const ShadowCase& c : kShadowCases) {
        SCOPED_TRACE(c.name);
        State state = deadState();
        Piece& p = state[40];
        p.px = 0.5f;
        p.py = c.py;
        p.life = c.life;
        p.size = 0.05f;
        Look look;
        look.m = &material("Fragment");
        const Image out = render(state, Image(kRenderW, kRenderH), opaqueAtlas({0, 0, 0, 0}), look);
        float darkest = 0;
        for (int y = 0; y < kRenderH; ++y)
            for (int x = 0; x < kRenderW; ++x) {
                const Vec4& t = out.at(x, y);
                EXPECT_EQ(t[0] + t[1] + t[2], 0.0f) << x << "," << y;
                if (y >= 3) {
                    EXPECT_EQ(t[3], 0.0f) << x << "," << y;
                }
                darkest = std::max(darkest, t[3]);
            }
        if (c.shadow) {
            // Under the piece's centre, in the row nearest the floor line at 0.03.
            EXPECT_GT(out.at(kRenderW / 2, 1)[3], 0.02f);
            EXPECT_LE(darkest, 0.5f);
        } else {
            EXPECT_EQ(darkest, 0.0f);
        }
    }
}

// A crowd of living pieces in every state a frame can hold, over the varied picture and an atlas
// holding invalid colours too: every output pixel is a finite, valid premultiplied colour.
TEST_F(DebrisRender, OutputIsAlwaysValidPremultiplied) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0, 1);
    auto spread = [&](float lo, float hi) { return lo + (hi - lo) * unit(random); };
    State state(kPieces);
    for (Piece& p : state) {
        p.px = spread(-0.1f, 1.1f);
        p.py = unit(random) < 0.3f ? spread(0.0f, 0.1f) : spread(-0.1f, 1.2f);
        p.vx = spread(-3, 3);
        p.vy = spread(-3, 3);
        p.life = unit(random) < 0.1f ? 0.0f : spread(0.001f, 1);
        p.ang = spread(-10, 10);
        p.size = spread(0.003f, 0.09f);
        p.sd = spread(0, 97);
        p.lifeS = spread(0.6f, 1.4f);
        p.z = spread(-1.1f, 3.0f);
        p.tilt = spread(-10, 10);
    }
    state[0].vx = state[0].vy = 0; // standing still
    state[1].size = 0;             // damaged state
    state[2].tilt = 1.5707964f;    // edge-on
    const Image picture = variedPicture();
    const Image valid = validPicture();
    const Image atlas(384, 256, [](float u, float v) {
        const float a = std::fmod(u * 7 + v * 3, 1.0f);
        return Vec4{std::fmod(u * 5, 1.0f), v, a > 0.8f ? 1.0f : a * 0.5f, a};
    });
    for (int shape = -1; shape <= 9; ++shape) {
        Look look;
        look.m = &fx::kDebrisMaterials[std::clamp(shape, 0, 9)];
        look.shape = shape;
        look.ptime = 3.7f;
        const Image out = render(state, picture, atlas, look);
        for (size_t k = 0; k < out.texels.size(); ++k) {
            const Vec4& t = out.texels[k];
            const std::string at =
                "mShape " + std::to_string(shape) + ", pixel " + std::to_string(k);
            for (float ch : t) ASSERT_TRUE(std::isfinite(ch)) << at;
            ASSERT_GE(t[3], 0.0f) << at;
            ASSERT_LE(t[3], 1.0f) << at;
            for (int ch = 0; ch < 3; ++ch) {
                ASSERT_GE(t[size_t(ch)], 0.0f) << at;
                ASSERT_LE(t[size_t(ch)], t[3]) << at;
            }
        }
        // The pieces were drawn at all.
        EXPECT_GT(differingPixels(out, valid, 1e-3f), 50) << "mShape " << shape;
    }
}

// A shape number the table does not know draws the pixel blocks of Digital.
TEST_F(DebrisRender, UnknownShapesDrawLikeDigital) {
    State state = deadState();
    for (int k = 0; k < 12; ++k) {
        Piece& p = state[size_t(k * 8)];
        p.px = 0.1f + 0.07f * float(k);
        p.py = 0.3f + 0.04f * float(k % 5);
        p.vx = 0.2f;
        p.life = 0.8f;
        p.size = 0.04f;
        p.sd = 5.0f * float(k);
        p.z = k % 2 == 0 ? -0.3f : 0.2f;
    }
    const Image picture = variedPicture();
    const Image atlas(384, 256, [](float u, float v) { return Vec4{u, v, 0.5f, 1}; });
    Look look;
    look.m = &material("Digital");
    const Image digital = render(state, picture, atlas, look);
    for (int shape : {9, 42, -1, -100}) {
        look.shape = shape;
        EXPECT_EQ(differingPixels(render(state, picture, atlas, look), digital, 0), 0)
            << "mShape " << shape;
    }
    look.shape = 7; // a known shape draws differently
    EXPECT_GT(differingPixels(render(state, picture, atlas, look), digital, 1e-3f), 50);
}

} // namespace
