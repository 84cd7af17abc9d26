// fx_bench: what one frame of Qor Pyrella costs on the headless context, and how much of that is
// the effect's own main pass. At 640x360, 1280x720, 1920x1080 and 3840x2160 ("Render Scale" Full
// and Auto; fewer frames there) it times the median wall clock around glFinish() per frame of
//   (a) the whole pipeline through plugMain: the built library with its defaults, the built-in
//       performer as input, host time advancing at 30 fps;
//   (b) the main program alone, compiled here from the same effect and drawn over the same input
//       right after each frame of (a), with every framework field sampler on a 1x1 transparent
//       texture (interleaved, so that a/b does not drift with the machine's other load);
//   (c) a pass-through copy of the input;
//   (d) the same pipeline in-process (an instance of the effect compiled into the bench, the same
//       settings and input), right after each frame of (a), with the GPU drained just before and
//       after its main draw, and
//   (e) that main draw alone: the main pass over the fields its own frame made. It costs more
//       than (b): the effect does more where there is a body and motion than over empty fields;
// and prints a, b, c, d, e, the ratios a/b, a/c and d/e, and the 4K Auto frame over the 1080p
// one. GPU timer queries are no help for these: on llvmpipe they time the submission of
// commands, not the drawing.
//
// The plugin's pass timer (FX_PASS_TIMES in the environment when the library loads; set here
// unless given) prints "passes ms: ..." to stderr every 30 render calls. The pipeline runs a
// multiple of 30 frames at each size, so each such line covers one size; the bench catches them
// and shows the last line of each size under the table.
//
// With --debris it times instead, at 1280x720, the whole pipeline with "Debris" 1 and each of the
// ten materials, and with "Material" None, and prints each material's median as a ratio to None
// with the pieces alive when the timing starts; then Sparks against None at 1920x1080. The pieces
// are born and fly during warm-up frames before the timing (see measureDebris).
//
// With --show it plays a VJ's changes through one instance of the plugin LIB is, Pyrella or Qor
// Key, each with its own list of changes (see ShowBench.h).
//
// With --key it times Qor Key against the limits it is held to (see KeyBench.h): the first and a
// second instance's load, its Person and Chroma frames as ratios to Pyrella's at 1280x720 and
// 1920x1080, and its two networks alone, in-process, with their time by pass kind. Only in a build
// with Qor Key; without it, it says so and fails.
//
// Usage: fx_bench [--debris | --show] [LIB]    LIB defaults to the QorPyrella library of the same build.
//        fx_bench --key [PYRELLA_LIB [KEY_LIB]] the libraries default to those of the same build.
// Not a test: timings depend on the machine; read the ratios.

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "KeyBench.h"
#include "ShowBench.h"
#include "effects/pyrella/IMAG_Pyrella.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "ffgl/FFGLShaderText.h"
#include "framework/DebrisSystem.h"
#include "framework/FrameValues.h"
#include "framework/MainSamplers.h"
#include "gl/GLState.h"
#include "gl/GLTexture.h"
#include "host/HeadlessGL.h"
#include "host/InputTexture.h"
#include "host/ParameterTable.h"
#include "host/Performer.h"
#include "host/PluginLibrary.h"
#include "host/RenderSession.h"
#include "host/RenderTarget.h"
#include "host/StderrCapture.h"

namespace {

using namespace qor;
using namespace qor::bench;

// The rows of the frame-cost table: a size and the "Render Scale" option the pipeline runs with
// (Auto, the default, draws 3840x2160 at full size too; Full says so explicitly).
struct Row {
    Size size;
    const char* renderScale;
};
constexpr Row kRows[] = {{{640, 360}, "Auto"},
                         {{1280, 720}, "Auto"},
                         {{1920, 1080}, "Auto"},
                         {{3840, 2160}, "Full"},
                         {{3840, 2160}, "Auto"}};

// Above this many pixels a frame costs seconds on llvmpipe: the pipeline draws kWarmupLarge +
// kTimedLarge frames and the passes alone as many, which keeps the 4K rows within about two
// minutes. They come last, so the pass timer's lines of the smaller sizes stay whole; the 4K
// rows draw too few frames for a line of their own.
constexpr long kLargePixels = 4000000;
constexpr int kWarmupLarge = 2;
constexpr int kTimedLarge = 4;

// Frame counts. The pipeline runs 6 + 54 frames per size: a multiple of the pass timer's
// 30-call window, so its lines never mix sizes, and the last line of a size covers timed frames
// only. When the last warm-up frame says the timed frames would take longer than their budget,
// fewer are timed (6 + 24 for the pipeline, whose last pass-timer line then includes the warm-up
// frames), which keeps the whole run within about three minutes.
constexpr int kPassTimerWindow = 30;
constexpr int kWarmup = 6;
constexpr int kPipelineTimed = 54;
constexpr int kPipelineTimedSlow = 24;
constexpr double kPipelineBudgetMs = 20000.0;
constexpr int kPassWarmup = 4; // (b) and (c)
constexpr int kPassTimed = 30;
constexpr int kPassTimedSlow = 16;
constexpr double kPassBudgetMs = 8000.0;


// ---------------------------------------------------------------------------------------------
// (b): the main program without the pipeline around it

// The effect in-process: the subclass reaches what the plugin base keeps protected (the fragment
// text, the textures its main pass binds, its pieces). Constructing it makes no GL call.
class PyrellaTwin : public IMAG_Pyrella {
public:
    std::string mainFragment() const { return CompleteFragment(GetFragmentShader()); }
    const fx::DebrisSystem& debris() const { return GetDebris(); }
};

// A twin that times its own main pass inside the frame: the GPU is drained when the main draw is
// about to be issued and again when it has been, so the wall clock between covers that draw
// over the fields this very frame made (the main pass alone, (b), sees empty ones).
class SplitTwin : public PyrellaTwin {
public:
    double mainMs() const { return mainMs_; }

protected:
    void beforeMainDraw() override {
        glFinish();
        mainStart_ = Clock::now();
    }
    void afterMainDraw() override {
        glFinish();
        mainMs_ = std::chrono::duration<double, std::milli>(Clock::now() - mainStart_).count();
    }

private:
    Clock::time_point mainStart_;
    double mainMs_ = 0.0;
};

bool initialiseTwin(IMAG_Pyrella& twin, const Size& size, std::string& error) {
    const FFGLViewportStruct viewport{0, 0, uint32_t(size.width), uint32_t(size.height)};
    if (twin.InitGL(viewport)) return true;
    error = "the in-process twin did not initialise";
    return false;
}

// One frame of an in-process instance as a host draws it: the clock, then the process call over
// `input` into `target`, bound with its viewport. Leaves framebuffer 0 bound.
void drawTwinFrame(IMAG_Pyrella& twin, const FrameClock& clock, const InputTexture& input,
                   const RenderTarget& target, const Size& size) {
    twin.SetTime(clock.hostTime);
    twin.SetBeatInfo(clock.bpm, clock.barPhase);
    FFGLTextureStruct texture = input.record();
    FFGLTextureStruct* textures[1] = {&texture};
    const ProcessOpenGLStruct record{1, textures, target.framebuffer()};
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    glViewport(0, 0, size.width, size.height);
    twin.ProcessOpenGL(record);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}


constexpr int kOtherSamplerUnit = 14; // a sampler the table does not know yet

// Draws the main program over a target with the values the frame prologue and the main pass
// send (time, resolution, parameters at their defaults, maxUV, fieldTexel, beatClock), and a
// transparent texel on every framework sampler. Create, draw and release with the context
// current.
class MainPass {
public:
    bool create(std::string& error) {
        const std::string fragment = text_.mainFragment();
        const Clock::time_point start = Clock::now();
        if (!program_.compileProgram(std::string(ffglex::effectVertexShader()), fragment)) {
            error = "the main program does not compile (see the shader log above)";
            return false;
        }
        glFinish();
        compileMs_ = milliseconds(Clock::now() - start);
        const unsigned char zero[4] = {0, 0, 0, 0};
        if (!quad_.Initialise() || !zero_.create(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, zero)) {
            error = "cannot make the quad or the zero texture";
            return false;
        }
        listUniforms();
        return true;
    }

    void release() {
        program_.releaseProgram();
        quad_.Release();
        zero_.release();
    }

    void draw(const InputTexture& input, RenderTarget& target, int index) {
        const FrameClock clock = FrameClock::at(index, kFps, kBpm);
        const fx::Size field = fx::fieldResolution(target.width(), target.height());
        target.bindAndClear();
        // Drawn as the plugin draws, in a call of its own on the GL state record.
        fx::GLCall call;
        fx::GLState& gl = fx::GLState::get();
        gl.useProgram(program_.GetGLID());
        program_.Set("time", float(clock.seconds));
        program_.Set("deltaTime", float(1.0 / kFps));
        program_.Set("frame", index + 1);
        program_.Set("resolution", float(target.width()), float(target.height()));
        program_.Set("bpm", clock.bpm);
        program_.Set("phase", clock.barPhase);
        program_.Set("maxUV", 1.0f, 1.0f);
        program_.Set("fieldTexel", 1.0f / float(field.width), 1.0f / float(field.height));
        program_.Set("beatClock", float(clock.seconds * kBpm / 240.0));
        program_.Set("fxInertiaPre", 0.0f);
        for (const auto& param : text_.GetParams())
            program_.Set(param->GetName().c_str(), param->GetDefault());

        program_.Set("inputTexture", 0);
        gl.bindTexture(0, input.name());
        for (const auto& [name, unit] : samplers_) {
            program_.Set(name.c_str(), unit);
            gl.bindTexture(GLuint(unit), zero_.name());
        }
        quad_.Draw();
    }

    double compileMs() const { return compileMs_; }
    // Active uniforms draw() sets nothing for: they keep GL's initial zero.
    const std::vector<std::string>& leftAtZero() const { return leftAtZero_; }

private:
    void listUniforms() {
        std::set<std::string> known = {"time",     "deltaTime",   "frame",     "resolution",
                                       "bpm",      "phase",       "maxUV",     "fieldTexel",
                                       "beatClock", "fxInertiaPre", "inputTexture"};
        for (const auto& param : text_.GetParams())
            known.insert(param->GetName());
        GLint count = 0;
        glGetProgramiv(program_.GetGLID(), GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i) {
            char name[256];
            GLsizei length = 0;
            GLint arraySize = 0;
            GLenum type = 0;
            glGetActiveUniform(program_.GetGLID(), GLuint(i), sizeof name, &length, &arraySize,
                               &type, name);
            std::string uniform(name, size_t(length));
            const size_t bracket = uniform.find('[');
            if (bracket != std::string::npos) uniform.resize(bracket);
            if (known.count(uniform)) continue;
            if (type == GL_SAMPLER_2D) {
                int unit = kOtherSamplerUnit;
                for (const fx::MainSampler& s : fx::kMainSamplers) {
                    if (uniform == s.name) unit = s.unit;
                }
                samplers_.emplace_back(uniform, unit);
            } else {
                leftAtZero_.push_back(uniform);
            }
        }
    }

    PyrellaTwin text_;
    ffglex::FFGLShader program_;
    ffglex::FFGLScreenQuad quad_;
    fx::GLTexture zero_;
    std::vector<std::pair<std::string, int>> samplers_;
    std::vector<std::string> leftAtZero_;
    double compileMs_ = 0.0;
};

// ---------------------------------------------------------------------------------------------
// (c): the cheapest full-screen pass over the same input

class CopyPass {
public:
    bool create(std::string& error) {
        static const char* const kFragment = "#version 410 core\n"
                                             "in vec2 i_uv;\n"
                                             "uniform sampler2D inputTexture;\n"
                                             "out vec4 fragColor;\n"
                                             "void main() { fragColor = texture(inputTexture, "
                                             "i_uv); }\n";
        if (!program_.compileProgram(std::string(ffglex::effectVertexShader()), kFragment) ||
            !quad_.Initialise()) {
            error = "cannot make the copy program";
            return false;
        }
        return true;
    }

    void release() {
        program_.releaseProgram();
        quad_.Release();
    }

    void draw(const InputTexture& input, RenderTarget& target, int /*index*/) {
        target.bindAndClear();
        fx::GLCall call;
        fx::GLState::get().useProgram(program_.GetGLID());
        program_.Set("maxUV", 1.0f, 1.0f);
        program_.Set("inputTexture", 0);
        fx::GLState::get().bindTexture(0, input.name());
        quad_.Draw();
    }

private:
    ffglex::FFGLShader program_;
    ffglex::FFGLScreenQuad quad_;
};

// ---------------------------------------------------------------------------------------------
// Measurements

struct Measured {
    std::vector<double> ms; // timed frames, in order
    std::vector<std::string> passLines;
    int warmup = 0;
};

// The in-process twin's frame, (d), and its main pass inside that frame, (e).
struct Split {
    Measured whole, main;
};

bool isLarge(const Size& size) { return long(size.width) * size.height > kLargePixels; }

// (a) at one size: a fresh instance through the host's render session, with (b) drawn over the
// same picture right after each frame, so that the two share whatever else the machine is doing
// at that moment and their ratio holds steady from run to run.
bool measurePipeline(const PluginLibrary& library, const Size& size, const std::string& renderScale,
                     Measured& result, MainPass& mainPass, Measured& mainResult, Split& split, std::string& error) {
    auto session = RenderSession::create(library, size.width, size.height, error);
    if (!session) return false;
    std::vector<ParameterSetting> settings;
    if (!ParameterTable(library.describeParameters()).resolveAll({"Render Scale=" + renderScale}, settings, error) ||
        !session->setParameters(settings, error))
        return false;
    const bool large = isLarge(size);
    const int warmup = large ? kWarmupLarge : kWarmup;
    int timed = large ? kTimedLarge : kPipelineTimed;
    result.warmup = mainResult.warmup = warmup;
    InputTexture mainInput;
    RenderTarget mainTarget;
    if (!mainTarget.resize(size.width, size.height, error)) return false;
    SplitTwin twin;
    for (const ParameterSetting& s : settings) twin.SetFloatParameter(s.index, s.value);
    if (!initialiseTwin(twin, size, error)) return false;
    split.whole.warmup = split.main.warmup = warmup;
    for (int i = 0; i < warmup + timed; ++i) {
        const FrameClock clock = FrameClock::at(i, kFps, kBpm);
        const RgbaImage picture = Performer::draw(clock.seconds, size.width, size.height);
        session->setInput(picture, true);
        mainInput.upload(picture);
        bool drawn = false;
        const double ms = timeFrame([&] { drawn = session->drawFrame(clock, error); });
        if (!drawn) return false;
        const double mainMs = timeFrame([&] { mainPass.draw(mainInput, mainTarget, i); });
        const double twinMs = timeFrame([&] { drawTwinFrame(twin, clock, mainInput, mainTarget, size); });
        if (i >= warmup) {
            result.ms.push_back(ms);
            mainResult.ms.push_back(mainMs);
            split.whole.ms.push_back(twinMs);
            split.main.ms.push_back(twin.mainMs());
        } else if (!large && i == kWarmup - 1 && ms * kPipelineTimed > kPipelineBudgetMs) {
            timed = kPipelineTimedSlow;
        }
    }
    twin.DeInitGL();
    static_assert((kWarmup + kPipelineTimed) % kPassTimerWindow == 0, "whole pass-timer windows");
    static_assert((kWarmup + kPipelineTimedSlow) % kPassTimerWindow == 0,
                  "whole pass-timer windows");
    return true;
}

// (b) or (c) at one size, over the same performer frames as (a).
template <typename Pass> Measured measurePass(Pass& pass, const Size& size) {
    Measured result;
    const bool large = isLarge(size);
    const int warmup = large ? kWarmupLarge : kPassWarmup;
    result.warmup = warmup;
    InputTexture input;
    RenderTarget target;
    std::string ignored;
    target.resize(size.width, size.height, ignored);
    int timed = large ? kTimedLarge : kPassTimed;
    for (int i = 0; i < warmup + timed; ++i) {
        input.upload(Performer::draw(i / kFps, size.width, size.height));
        const double ms = timeFrame([&] { pass.draw(input, target, i); });
        if (i >= warmup) {
            result.ms.push_back(ms);
        } else if (!large && i == kPassWarmup - 1 && ms * kPassTimed > kPassBudgetMs) {
            timed = kPassTimedSlow;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// --debris: what each material adds to a frame

constexpr Size kDebrisSize = {1280, 720};
// The second size of the debris table: Material None and Sparks only.
constexpr Size kDebrisLargeSize = {1920, 1080};
// Pieces are born where the performer moves and its edge is soft, live one to three seconds and
// take some frames to fill the air. Those frames are drawn at a quarter of the width and height,
// where they cost about a sixteenth: the pieces live in the frame's uv and in frame heights, the
// fields are 480 texels wide at any size of the same shape, and a resize keeps the pieces, so the
// instance enters the timed frames with the pieces it would have had at full size.
constexpr Size kDebrisWarmupSize = {320, 180};
constexpr int kDebrisWarmup = 20;
// Timed frames of one material: as many as fit into its share of the run, within these bounds.
// A debris frame at 1280x720 costs seconds on llvmpipe, so the share keeps the whole run of
// twelve instances within about four minutes.
constexpr int kDebrisTimedMin = 3;
constexpr int kDebrisTimedMax = 7;
constexpr double kDebrisShareMs = 12000.0;
// A pixel counts as changed by the debris when a premultiplied channel differs from the frame
// with Material None by more than this many steps of 255 (a debris frame's effect picture goes
// through one more filtered read than the plain one).
constexpr int kChangedStep = 8;

const char* const kDebrisMaterials[] = {"Fragment", "Solid",    "Leaf Paper", "Water",
                                        "Viscous",  "Gas Fire", "Light",      "Sparks",
                                        "Sand Dust", "Digital"};

struct DebrisRun {
    std::string material;
    Size size{};
    std::vector<double> ms; // timed frames, in order
    RgbaImage first;        // output of the first timed frame, the same moment in every run
    int alive = -1;         // pieces alive when the timing starts
};

// Draws `frames` frames of the performer through an in-process instance at `size` (InitGL first
// when `initialise`).
bool drawTwin(IMAG_Pyrella& twin, const Size& size, int frames, std::string& error, bool still = false) {
    if (!initialiseTwin(twin, size, error)) return false;
    RenderTarget target;
    InputTexture input;
    if (!target.resize(size.width, size.height, error)) return false;
    for (int frame = 0; frame < frames; ++frame) {
        const FrameClock clock = FrameClock::at(frame, kFps, kBpm);
        input.upload(Performer::draw(still ? 0.0 : clock.seconds, size.width, size.height));
        drawTwinFrame(twin, clock, input, target, size);
    }
    return true;
}

// Pieces alive after the warm-up frames of a debris row, counted in a twin.
int piecesAfterWarmup(const std::vector<ParameterSetting>& settings, bool still, std::string& error) {
    PyrellaTwin twin;
    for (const ParameterSetting& s : settings) twin.SetFloatParameter(s.index, s.value);
    if (!drawTwin(twin, kDebrisWarmupSize, kDebrisWarmup, error, still)) return -1;
    int alive = 0;
    const fx::DebrisSystem& debris = twin.debris();
    if (debris.hasState()) {
        std::vector<float> life(96 * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, debris.stateTarget(debris.currentSet(), 1).GetGLID());
        glReadPixels(0, 0, 96, 1, GL_RGBA, GL_FLOAT, life.data());
        for (int i = 0; i < 96; ++i) alive += life[size_t(4 * i)] > 0.0f ? 1 : 0;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    twin.DeInitGL();
    return alive;
}

// GPU memory of instances: the texel storage of every texture the framework made, after two
// frames of one instance and after two more of a second one in the same context.
struct Memory {
    int64_t first = 0, second = 0; // bytes
};

bool measureMemory(const Size& size, const std::vector<ParameterSetting>& settings, Memory& memory,
                   std::string& error) {
    const int64_t before = fx::GLTexture::liveBytes();
    PyrellaTwin one, two;
    for (const ParameterSetting& s : settings) {
        one.SetFloatParameter(s.index, s.value);
        two.SetFloatParameter(s.index, s.value);
    }
    bool ok = drawTwin(one, size, 2, error);
    memory.first = fx::GLTexture::liveBytes() - before;
    ok = ok && drawTwin(two, size, 2, error);
    memory.second = fx::GLTexture::liveBytes() - before - memory.first;
    two.DeInitGL();
    one.DeInitGL();
    return ok;
}

// One material ("None" for no debris) in a fresh instance with "Debris" 1: warm-up frames at the
// small size, a resize (code 23) to kDebrisSize, then timed frames. Host time runs on through all
// of them at kFps.
bool measureDebris(const PluginLibrary& library, const std::string& material, const Size& size, DebrisRun& run,
                   std::string& error, bool still = false) {
    run.material = material;
    run.size = size;
    auto session = RenderSession::create(library, kDebrisWarmupSize.width,
                                         kDebrisWarmupSize.height, error);
    if (!session) return false;
    std::vector<ParameterSetting> settings;
    if (!ParameterTable(library.describeParameters()).resolveAll({"Debris=1", "Material=" + material}, settings,
                                                                 error) ||
        !session->setParameters(settings, error))
        return false;
    run.alive = piecesAfterWarmup(settings, still, error);
    if (run.alive < 0) return false;

    int frame = 0;
    for (; frame < kDebrisWarmup; ++frame) {
        const FrameClock clock = FrameClock::at(frame, kFps, kBpm);
        session->setInput(Performer::draw(still ? 0.0 : clock.seconds, kDebrisWarmupSize.width,
                                          kDebrisWarmupSize.height),
                          true);
        if (!session->drawFrame(clock, error)) return false;
    }
    if (!session->resize(size.width, size.height, error)) return false;
    int timed = kDebrisTimedMax;
    for (int i = 0; i < timed; ++i, ++frame) {
        const FrameClock clock = FrameClock::at(frame, kFps, kBpm);
        session->setInput(Performer::draw(still ? 0.0 : clock.seconds, size.width, size.height), true);
        bool drawn = false;
        const double ms = timeFrame([&] { drawn = session->drawFrame(clock, error); });
        if (!drawn) return false;
        run.ms.push_back(ms);
        if (i == 0) {
            run.first = session->readOutput(0);
            timed = std::clamp(int(kDebrisShareMs / std::max(ms, 1.0)), kDebrisTimedMin,
                               kDebrisTimedMax);
        }
    }
    return true;
}

// What the frame costs in which a VJ turns debris on mid-show: an instance draws kWarmup frames at
// `size` with Debris 1 and Material None, then Material Sparks; `first` is that frame, `steady`
// the median of the next five. The debris programs are built (or, where the driver compiles in
// the background, were started at GL initialisation and are waited for) in the first.
bool measureFirstDebrisFrame(const PluginLibrary& library, const Size& size, double& first, double& steady,
                             std::string& error) {
    auto session = RenderSession::create(library, size.width, size.height, error);
    if (!session) return false;
    ParameterTable table(library.describeParameters());
    std::vector<ParameterSetting> off, on;
    if (!table.resolveAll({"Debris=1", "Material=None"}, off, error) ||
        !table.resolveAll({"Material=Sparks"}, on, error) || !session->setParameters(off, error))
        return false;
    std::vector<double> after;
    for (int frame = 0; frame < kWarmup + 6; ++frame) {
        if (frame == kWarmup && !session->setParameters(on, error)) return false;
        const FrameClock clock = FrameClock::at(frame, kFps, kBpm);
        session->setInput(Performer::draw(clock.seconds, size.width, size.height), true);
        bool drawn = false;
        const double ms = timeFrame([&] { drawn = session->drawFrame(clock, error); });
        if (!drawn) return false;
        if (frame == kWarmup) first = ms;
        if (frame > kWarmup) after.push_back(ms);
    }
    steady = median(after);
    return true;
}

// Share of the pixels of `a` and `b` (the same size) that differ by more than kChangedStep in a
// premultiplied channel; -1 when the sizes differ.
double changedShare(const RgbaImage& a, const RgbaImage& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.width() == 0) return -1.0;
    long changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const uint8_t* p = a.pixel(x, y);
            const uint8_t* q = b.pixel(x, y);
            bool differs = std::abs(int(p[3]) - int(q[3])) > kChangedStep;
            for (int c = 0; c < 3 && !differs; ++c) {
                const int pc = (int(p[c]) * p[3] + 127) / 255;
                const int qc = (int(q[c]) * q[3] + 127) / 255;
                differs = std::abs(pc - qc) > kChangedStep;
            }
            changed += differs ? 1 : 0;
        }
    }
    return double(changed) / (double(a.width()) * a.height());
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string ratioText(double a, double b) {
    char text[32];
    if (b > 0.0) {
        std::snprintf(text, sizeof text, "%.2f", a / b);
    } else {
        std::snprintf(text, sizeof text, "-");
    }
    return text;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "fx_bench: %s\n", message.c_str());
    return 1;
}

int usage(std::FILE* out, int status) {
    std::fprintf(out,
                 "usage: fx_bench [--debris | --show] [LIB]\n"
                 "       fx_bench --key [PYRELLA_LIB [KEY_LIB]]\n"
                 "Times the Qor Pyrella pipeline (LIB, default %s), its main pass alone and a\n"
                 "copy of the input at 640x360, 1280x720, 1920x1080 and 3840x2160 (Render Scale\n"
                 "Full and Auto) on the headless GL context. With --debris: the pipeline at\n"
                 "1280x720 with each debris material against Material None, and Sparks against\n"
                 "None at 1920x1080. With --show: a VJ's changes through one instance of LIB's\n"
                 "plugin (Qor Pyrella or Qor Key) at 1280x720 and 640x360, each change's first\n"
                 "frame against the frames after it. With --key (a build with Qor Key; KEY_LIB\n"
                 "defaults to its QorKey library): Qor Key's first and second instance's load,\n"
                 "its Person and Chroma frames against Pyrella's at 1280x720 and 1920x1080, and\n"
                 "its two networks alone, in-process, with their time by pass kind.\n",
                 QOR_PLUGIN_PATH);
    return status;
}

int runDebris(const PluginLibrary& library, const HeadlessGL& context,
              const std::string& libraryPath, Clock::time_point runStart) {
    std::printf("Qor Pyrella debris cost on %s\n", context.describe().c_str());
    std::printf("library %s\n", libraryPath.c_str());
    std::printf("median wall clock per frame around glFinish(), in ms, of the whole pipeline "
                "through plugMain at %s with Debris 1, host time at %.0f fps; input: the built-in "
                "performer, drawn on the CPU and uploaded outside the timing\n",
                sizeText(kDebrisSize).c_str(), kFps);
    std::printf("each row a fresh instance that first draws %d frames at %s, so that pieces are "
                "born and fly, and is then resized to %s, which keeps them\n",
                kDebrisWarmup, sizeText(kDebrisWarmupSize).c_str(), sizeText(kDebrisSize).c_str());
    std::printf("ratio: the row's median / Material None's (the frames of both None rows, first "
                "and last, pooled; their own ratios show the drift over the run)\n");
    std::printf("changed: pixels of the first timed frame that differ from None's by more than "
                "%d/255 in a premultiplied channel (the pieces on screen)\n\n",
                kChangedStep);
    std::fflush(stdout);

    std::vector<std::string> order = {"None"};
    order.insert(order.end(), std::begin(kDebrisMaterials), std::end(kDebrisMaterials));
    order.push_back("None");
    std::vector<DebrisRun> runs;
    std::string error;
    for (const std::string& material : order) {
        std::fprintf(stderr, "measuring %s ...\n", material.c_str());
        DebrisRun run;
        if (!measureDebris(library, material, kDebrisSize, run, error)) return fail(material + ": " + error);
        runs.push_back(std::move(run));
    }
    // The larger size: None and Sparks.
    std::vector<DebrisRun> large;
    for (const char* material : {"None", "Sparks"}) {
        std::fprintf(stderr, "measuring %s at %s ...\n", material, sizeText(kDebrisLargeSize).c_str());
        DebrisRun run;
        if (!measureDebris(library, material, kDebrisLargeSize, run, error))
            return fail(std::string(material) + ": " + error);
        large.push_back(std::move(run));
    }

    // No piece alive: the performer stands still (the first picture of the dance on every frame),
    // so nothing moves and no piece is born.
    std::vector<DebrisRun> still;
    for (const char* material : {"None", "Sparks"}) {
        std::fprintf(stderr, "measuring %s, performer still ...\n", material);
        DebrisRun run;
        if (!measureDebris(library, material, kDebrisSize, run, error, true))
            return fail(std::string(material) + ", still: " + error);
        still.push_back(std::move(run));
    }

    double firstFrame = 0.0, steadyFrame = 0.0;
    std::fprintf(stderr, "measuring the first frame with debris turned on ...\n");
    if (!measureFirstDebrisFrame(library, kDebrisSize, firstFrame, steadyFrame, error))
        return fail("first debris frame: " + error);

    std::vector<double> offFrames = runs.front().ms;
    offFrames.insert(offFrames.end(), runs.back().ms.begin(), runs.back().ms.end());
    const double off = median(offFrames);
    std::printf("%-14s %9s %7s %8s %6s   %s\n", "material", "ms", "ratio", "changed", "alive",
                "timed frames");
    for (size_t i = 0; i < runs.size(); ++i) {
        const DebrisRun& run = runs[i];
        const double ms = median(run.ms);
        std::string changed = "-";
        if (run.material != "None") {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f%%",
                          100.0 * changedShare(run.first, runs.front().first));
            changed = text;
        }
        const std::string name = run.material + (i == 0 ? " (first)" : "") +
                                 (i + 1 == runs.size() ? " (last)" : "");
        std::printf("%-14s %9.1f %7s %8s %6d   %zu\n", name.c_str(), ms, ratioText(ms, off).c_str(),
                    changed.c_str(), run.alive, run.ms.size());
    }
    const double largeOff = median(large[0].ms), largeSparks = median(large[1].ms);
    std::printf("\nat %s: None %.1f ms, Sparks %.1f ms (%d pieces alive), %zu/%zu timed frames\n",
                sizeText(kDebrisLargeSize).c_str(), largeOff, largeSparks, large[1].alive, large[0].ms.size(),
                large[1].ms.size());
    const double stillOff = median(still[0].ms), stillSparks = median(still[1].ms);
    std::printf("at %s, performer still: None %.1f ms, Sparks %.1f ms (%d pieces alive), %zu/%zu timed frames\n",
                sizeText(kDebrisSize).c_str(), stillOff, stillSparks, still[1].alive, still[0].ms.size(),
                still[1].ms.size());
    double sparks = 0.0;
    for (const DebrisRun& run : runs)
        if (run.material == "Sparks") sparks = median(run.ms);
    std::printf("ratios: Debris 1 with Sparks / Material None: %s at %s, %s at %s; with no piece alive: %s\n",
                ratioText(sparks, off).c_str(), sizeText(kDebrisSize).c_str(), ratioText(largeSparks, largeOff).c_str(),
                sizeText(kDebrisLargeSize).c_str(), ratioText(stillSparks, stillOff).c_str());
    std::printf("turning Sparks on mid-show at %s: the first frame %.1f ms, the next five %.1f ms (median)\n",
                sizeText(kDebrisSize).c_str(), firstFrame, steadyFrame);
    std::printf("\nwhole run %.0f s\n", milliseconds(Clock::now() - runStart) / 1000.0);
    return 0;
}

int runFrameCost(const PluginLibrary& library, const HeadlessGL& context,
                 const std::string& libraryPath, bool passTimesGiven,
                 Clock::time_point runStart) {
    std::string error;

    std::printf("Qor Pyrella frame cost on %s\n", context.describe().c_str());
    std::printf("library %s\n", libraryPath.c_str());
    std::printf("median wall clock per frame around glFinish(), in ms; input: the built-in "
                "performer, drawn on the CPU and uploaded outside the timing\n");
    std::printf("  (a) whole pipeline through plugMain: defaults, host time at %.0f fps\n", kFps);
    std::printf("  (b) main pass alone: the effect's main program with every field sampler on a "
                "1x1 zero texture, drawn right after each frame of (a)\n");
    std::printf("  (c) pass-through copy of the input\n");
    std::printf("  (d) the same pipeline in-process, right after each frame of (a), with the GPU drained just "
                "before and after its main draw\n");
    std::printf("  (e) that main draw: the main pass over the fields its own frame made\n");

    MainPass mainPass;
    CopyPass copyPass;
    if (!mainPass.create(error) || !copyPass.create(error)) return fail(error);
    std::printf("main program compiled in %.0f ms", mainPass.compileMs());
    if (!mainPass.leftAtZero().empty()) {
        std::string names;
        for (const std::string& name : mainPass.leftAtZero())
            names += (names.empty() ? "" : ", ") + name;
        std::printf("; uniforms left at 0 in (b): %s", names.c_str());
    }
    std::printf("\n\n");
    std::fflush(stdout);

    struct Result {
        Row row;
        Measured a, b, c;
        Split split;
        std::string name() const { return sizeText(row.size) + " " + row.renderScale; }
    };
    std::vector<Result> rows;
    for (const Row& spec : kRows) {
        const Size size = spec.size;
        std::fprintf(stderr, "measuring %s %s ...\n", sizeText(size).c_str(), spec.renderScale);
        Result row{spec, {}, {}, {}, {}};
        StderrCapture capture;
        std::string ignored; // without a capture the lines go to stderr and the table says none
        capture.start(ignored);
        const bool ok = measurePipeline(library, size, spec.renderScale, row.a, mainPass, row.b, row.split, error);
        const std::string said = capture.stop();
        for (const std::string& line : splitLines(said)) {
            if (line.rfind("passes ms:", 0) == 0) {
                row.a.passLines.push_back(line);
            } else if (!line.empty()) {
                std::fprintf(stderr, "%s\n", line.c_str());
            }
        }
        if (!ok) return fail(row.name() + ": " + error);
        row.c = measurePass(copyPass, size);
        rows.push_back(std::move(row));
    }
    mainPass.release();
    copyPass.release();

    std::printf("%-15s %9s %9s %9s %7s %7s %9s %9s %7s   %s\n", "size, scale", "a ms", "b ms", "c ms", "a/b",
                "a/c", "d ms", "e ms", "d/e", "timed frames a/b/c");
    double hd = 0.0, uhdAuto = 0.0;
    for (const Result& row : rows) {
        const double a = median(row.a.ms), b = median(row.b.ms), c = median(row.c.ms);
        const double d = median(row.split.whole.ms), e = median(row.split.main.ms);
        std::printf("%-15s %9.2f %9.2f %9.2f %7s %7s %9.2f %9.2f %7s   %zu/%zu/%zu\n", row.name().c_str(), a, b, c,
                    ratioText(a, b).c_str(), ratioText(a, c).c_str(), d, e, ratioText(d, e).c_str(),
                    row.a.ms.size(), row.b.ms.size(), row.c.ms.size());
        if (row.row.size.width == 1920) hd = a;
        if (row.row.size.width == 3840 && std::string(row.row.renderScale) == "Auto") uhdAuto = a;
    }
    std::printf("\nratios: whole frame / main pass per row above, against the main program over empty fields (a/b) "
                "and against the main pass inside the same frame (d/e); 3840x2160 Auto / 1920x1080 frame: %s\n",
                ratioText(uhdAuto, hd).c_str());

    std::printf("\nGPU memory (texel storage of the framework's textures, in-process twins, MiB):\n");
    std::printf("  %-10s %-16s %9s %18s\n", "size", "settings", "instance", "a second one adds");
    const std::pair<const char*, std::vector<ParameterSetting>> memorySettings[] = {
        {"defaults", {}}, {"Debris Sparks", {{12, "Debris", 1.0f}, {15, "Material", 9.0f}}}};
    for (const Size size : {Size{1920, 1080}, Size{3840, 2160}}) {
        for (const auto& [label, settings] : memorySettings) {
            Memory memory;
            if (!measureMemory(size, settings, memory, error)) return fail(error);
            std::printf("  %-10s %-16s %9.1f %18.1f\n", sizeText(size).c_str(), label, memory.first / 1048576.0,
                        memory.second / 1048576.0);
        }
    }

    std::printf("\nper-stage times from the plugin's pass timer (FX_PASS_TIMES%s; GPU timer "
                "queries, which on llvmpipe time command submission, not drawing):\n",
                passTimesGiven ? " as given" : " set by the bench");
    bool anyLine = false;
    for (const Result& row : rows) {
        if (row.a.passLines.empty()) continue;
        anyLine = true;
        const bool timedOnly = int(row.a.ms.size()) >= kPassTimerWindow;
        std::printf("  %-15s %s   (last %d frames%s)\n", row.name().c_str(),
                    row.a.passLines.back().c_str(), kPassTimerWindow,
                    timedOnly ? ", all timed" : ", warm-up included");
    }
    if (!anyLine) {
        std::printf("  none: the plugin printed no \"passes ms:\" line (it has no pass timer, or "
                    "the timer is off)\n");
    }
    std::printf("\nwhole run %.0f s\n", milliseconds(Clock::now() - runStart) / 1000.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool debris = false, show = false, key = false;
    std::vector<std::string> libraries;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return usage(stdout, 0);
        if (arg == "--debris") {
            debris = true;
        } else if (arg == "--show") {
            show = true;
        } else if (arg == "--key") {
            key = true;
        } else if (arg.empty() || arg[0] == '-') {
            return usage(stderr, 2);
        } else {
            libraries.push_back(arg);
        }
    }
    if (int(debris) + int(show) + int(key) > 1 || libraries.size() > (key ? 2u : 1u)) return usage(stderr, 2);
    const std::string libraryPath = libraries.empty() ? std::string(QOR_PLUGIN_PATH) : libraries[0];
    const Clock::time_point runStart = Clock::now();

    // Both are read by the library once: the pass timer's switch when it loads, the clock choice
    // at its first frame. With the host's clock the plugin's time advances 1/30 s a frame,
    // however long a frame takes here. Only the frame-cost table uses the pass timer.
    const bool passTimesGiven = std::getenv("FX_PASS_TIMES") != nullptr;
    if (!debris && !show && !key) ::setenv("FX_PASS_TIMES", "1", 0);
    ::setenv("FX_DEMO_CLOCK", "1", 0);
    if (key) return qor::bench::runKey(libraryPath, libraries.size() > 1 ? libraries[1] : std::string(), runStart);

    std::string error;
    auto library = PluginLibrary::load(libraryPath, error);
    if (!library) return fail(error);
    if (!library->initialise()) return fail(libraryPath + " failed to initialise (code 34)");
    // Qor Key's show times its first instance's load as --key does, with the cache off.
    const std::string cacheNote = show && uniqueIdOf(*library) == "QK01" ? turnShaderCacheOff() : std::string();
    auto context = HeadlessGL::create(error);
    if (!context) return fail(error);
    if (!RenderSession::loadGL(error)) return fail(error);

    if (debris) return runDebris(*library, *context, libraryPath, runStart);
    if (show) return qor::bench::runShow(*library, *context, libraryPath, cacheNote) ? 0 : 1;
    return runFrameCost(*library, *context, libraryPath, passTimesGiven, runStart);
}
