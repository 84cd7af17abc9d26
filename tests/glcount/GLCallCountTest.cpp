// The GL calls the plugin makes in a steady frame, counted through plugMain. This program puts
// itself between the plugin and the GL library: the OpenGL 1.1 entry points the plugin links
// directly are defined here (the program exports them, so the loaded plugin binds to these) and
// pass the call on to the GL library; the later entry points go through GLEW's function
// pointers, which are swapped for counting ones once the plugin has loaded them.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/PluginInstance.h"
#include "support/PluginSuite.h"

namespace {

// --- the count ----------------------------------------------------------------------------------

struct Count {
    // Gates the counting in note, noteRead and the tallies; run opens it only around
    // performer.draw, so prepare and the instance's teardown stay out of the figures.
    bool on = false;
    int calls = 0;
    std::map<std::string, int> byName;
    // State reads: the boundary's (host framebuffers and viewport) and any other.
    int boundaryReads = 0;
    // Keyed by call name and queried enum, so a failure says which state was read; a query that
    // passes no enum ends in 0x0000.
    std::map<std::string, int> otherReads;
    // Repeats are a subset of uniforms, and both are also part of calls.
    int uniforms = 0, repeatedUniforms = 0;
    int textureUnbinds = 0;

    // Starts a fresh count, dropping what an earlier run in this process left behind. The uniform
    // values live outside Count and survive it.
    void reset() {
        *this = Count();
        // The assignment above has just set `on` back to its default, false.
        on = true;
    }
};
Count gCount;

// Adds to the total and to the per-name tally together, so calls equals the sum of byName.
void note(const char* name) {
    if (!gCount.on) return;
    ++gCount.calls;
    ++gCount.byName[name];
}

// Sorts a query into boundary or other. It leaves calls alone, so a query's entry point calls note
// as well.
void noteRead(const char* name, GLenum what = 0) {
    if (!gCount.on) return;
    // Only glGetIntegerv can be a boundary read: GL_VIEWPORT through it counts as one, while the
    // same enum through glGetFloatv lands in otherReads and fails the test.
    const bool boundary = std::strcmp(name, "glGetIntegerv") == 0 &&
                          (what == GL_DRAW_FRAMEBUFFER_BINDING || what == GL_READ_FRAMEBUFFER_BINDING ||
                           what == GL_VIEWPORT);
    if (boundary) {
        ++gCount.boundaryReads;
    } else {
        char key[64];
        std::snprintf(key, sizeof key, "%s 0x%04X", name, what);
        ++gCount.otherReads[key];
    }
}

// Every uniform value each program holds, as the calls set it (tracked always, counted while on).
GLuint gProgram = 0;
// Keyed by program and location because GL keeps uniform values in the program object: they
// outlast a switch to another program and back.
std::map<std::pair<GLuint, GLint>, std::vector<uint32_t>> gUniformValues;

// Compares raw bits rather than numbers, so 0.0f and -0.0f count as different values. The values
// of one call must share one 4-byte type, as the braced list in the loop and the memcpy require.
template <class... V> void noteUniformOf(GLuint program, GLint location, V... values) {
    std::vector<uint32_t> bits;
    for (auto v : {values...}) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        bits.push_back(b);
    }
    // Int 0 and float 0.0f have the same bits; with the marker, int 0 is held as {0, 0xFFFFFFFF}
    // and float 0.0f as {0}.
    if (std::is_same_v<std::common_type_t<V...>, int>) bits.push_back(0xFFFFFFFFu); // ints differ from floats
    // A location not seen before gets an empty vector here, which never equals `bits`, so its
    // first value is not a repeat.
    auto& held = gUniformValues[{program, location}];
    if (gCount.on) {
        ++gCount.uniforms;
        if (held == bits) ++gCount.repeatedUniforms;
    }
    // Stored after the comparison and also while counting is off, so the first counted frame is
    // measured against what the warm-up frames left in the program.
    held = bits;
}
// For the glUniform calls, which name no program and act on the current one; gProgram must
// therefore follow every glUseProgram.
template <class... V> void noteUniform(GLint location, V... values) { noteUniformOf(gProgram, location, values...); }

// RTLD_NEXT looks past this program to the next library that defines the name. An ordinary lookup
// would find the definition below, which would then call itself without end.
template <class F> F next(const char* name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

} // namespace

// --- OpenGL 1.1: defined here, passed on ---------------------------------------------------------

#define PASS_ON(name, ...)                                                                                   \
    static auto real = next<decltype(&name)>(#name);                                                         \
    return real(__VA_ARGS__)

// The build hides symbols by default; these must be seen by the plugin.
#define VISIBLE __attribute__((visibility("default")))

extern "C" {
// One call adds to calls through note and to the read tallies through noteRead. The test's own
// call in run goes through here too, with counting off.
VISIBLE void GLAPIENTRY glGetIntegerv(GLenum pname, GLint* data) {
    note("glGetIntegerv");
    noteRead("glGetIntegerv", pname);
    PASS_ON(glGetIntegerv, pname, data);
}
VISIBLE void GLAPIENTRY glGetFloatv(GLenum pname, GLfloat* data) {
    note("glGetFloatv");
    noteRead("glGetFloatv", pname);
    PASS_ON(glGetFloatv, pname, data);
}
VISIBLE void GLAPIENTRY glGetBooleanv(GLenum pname, GLboolean* data) {
    note("glGetBooleanv");
    noteRead("glGetBooleanv", pname);
    PASS_ON(glGetBooleanv, pname, data);
}
// Takes no enum, so it is filed as "glGetError 0x0000"; a single error check in a counted frame
// fails expectWithin.
VISIBLE GLenum GLAPIENTRY glGetError() {
    note("glGetError");
    noteRead("glGetError");
    PASS_ON(glGetError);
}
VISIBLE const GLubyte* GLAPIENTRY glGetString(GLenum name) {
    note("glGetString");
    noteRead("glGetString", name);
    PASS_ON(glGetString, name);
}
VISIBLE GLboolean GLAPIENTRY glIsEnabled(GLenum cap) {
    note("glIsEnabled");
    noteRead("glIsEnabled", cap);
    PASS_ON(glIsEnabled, cap);
}
VISIBLE void GLAPIENTRY glBindTexture(GLenum target, GLuint texture) {
    note("glBindTexture");
    // Binding texture 0 is an unbind; it is tallied on top of the ordinary call count.
    if (gCount.on && texture == 0) ++gCount.textureUnbinds;
    PASS_ON(glBindTexture, target, texture);
}
VISIBLE void GLAPIENTRY glViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    note("glViewport");
    PASS_ON(glViewport, x, y, w, h);
}
VISIBLE void GLAPIENTRY glTexParameteri(GLenum target, GLenum pname, GLint param) {
    note("glTexParameteri");
    PASS_ON(glTexParameteri, target, pname, param);
}
VISIBLE void GLAPIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const void* pixels) {
    note("glTexImage2D");
    PASS_ON(glTexImage2D, target, level, internalformat, width, height, border, format, type, pixels);
}
VISIBLE void GLAPIENTRY glGenTextures(GLsizei n, GLuint* textures) {
    note("glGenTextures");
    PASS_ON(glGenTextures, n, textures);
}
VISIBLE void GLAPIENTRY glDeleteTextures(GLsizei n, const GLuint* textures) {
    note("glDeleteTextures");
    PASS_ON(glDeleteTextures, n, textures);
}
VISIBLE void GLAPIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    note("glDrawArrays");
    PASS_ON(glDrawArrays, mode, first, count);
}
VISIBLE void GLAPIENTRY glClear(GLbitfield mask) {
    note("glClear");
    PASS_ON(glClear, mask);
}
VISIBLE void GLAPIENTRY glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    note("glClearColor");
    PASS_ON(glClearColor, r, g, b, a);
}
VISIBLE void GLAPIENTRY glEnable(GLenum cap) {
    note("glEnable");
    PASS_ON(glEnable, cap);
}
VISIBLE void GLAPIENTRY glDisable(GLenum cap) {
    note("glDisable");
    PASS_ON(glDisable, cap);
}
VISIBLE void GLAPIENTRY glFinish() {
    note("glFinish");
    PASS_ON(glFinish);
}
VISIBLE void GLAPIENTRY glFlush() {
    note("glFlush");
    PASS_ON(glFlush);
}
VISIBLE void GLAPIENTRY glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels) {
    note("glReadPixels");
    PASS_ON(glReadPixels, x, y, w, h, format, type, pixels);
}
VISIBLE void GLAPIENTRY glPixelStorei(GLenum pname, GLint param) {
    note("glPixelStorei");
    PASS_ON(glPixelStorei, pname, param);
}
} // extern "C"

namespace {

// --- later entry points: GLEW's pointers, swapped -------------------------------------------------

// The GL library's function behind GLEW pointer `Var`, kept when the pointer is swapped.
template <auto Var> struct Real {
    // Null means not swapped yet, which is what swapIn and swapFor test. Each GLEW pointer has its
    // own copy of these statics.
    static inline std::remove_reference_t<decltype(*Var)> function = nullptr;
    static inline const char* name = "";
};

// A counting stand-in for GLEW pointer `Var`: notes the call (as a state read for queries) and
// passes it on.
template <auto Var, bool IsRead, class F = std::remove_reference_t<decltype(*Var)>> struct Stand;
// Takes the function pointer type apart into result and arguments, so that `call` gets exactly the
// signature GLEW's pointer needs.
template <auto Var, bool IsRead, class R, class... A> struct Stand<Var, IsRead, R(GLAPIENTRY*)(A...)> {
    static R GLAPIENTRY call(A... a) {
        note(Real<Var>::name);
        // The queried enum is not passed on, so these reads are all filed under the name with
        // 0x0000.
        if (IsRead) noteRead(Real<Var>::name);
        return Real<Var>::function(a...);
    }
};

// For entry points whose arguments don't matter to the count. The real function is saved before
// the pointer is overwritten.
template <auto Var, bool IsRead = false> void swapIn(const char* name) {
    if (Real<Var>::function) return;
    Real<Var>::function = *Var;
    Real<Var>::name = name;
    *Var = &Stand<Var, IsRead>::call;
}

// Stand-ins that look at their arguments.
void GLAPIENTRY countUseProgram(GLuint program) {
    note("glUseProgram");
    // Later glUniform calls are booked to this program; without it they would be compared with
    // another program's values.
    gProgram = program;
    Real<&__glewUseProgram>::function(program);
}
void GLAPIENTRY countUniform1f(GLint l, GLfloat x) {
    note("glUniform1f");
    noteUniform(l, x);
    Real<&__glewUniform1f>::function(l, x);
}
void GLAPIENTRY countUniform2f(GLint l, GLfloat x, GLfloat y) {
    note("glUniform2f");
    noteUniform(l, x, y);
    Real<&__glewUniform2f>::function(l, x, y);
}
void GLAPIENTRY countUniform4f(GLint l, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    note("glUniform4f");
    noteUniform(l, x, y, z, w);
    Real<&__glewUniform4f>::function(l, x, y, z, w);
}
void GLAPIENTRY countUniform1i(GLint l, GLint x) {
    note("glUniform1i");
    noteUniform(l, x);
    Real<&__glewUniform1i>::function(l, x);
}

// The glProgramUniform calls name their program, so gProgram is neither used nor changed. They
// share the map with the glUniform calls: a value set by one kind and sent again by the other is a
// repeat.
void GLAPIENTRY countProgramUniform1f(GLuint p, GLint l, GLfloat x) {
    note("glProgramUniform1f");
    noteUniformOf(p, l, x);
    Real<&__glewProgramUniform1f>::function(p, l, x);
}
void GLAPIENTRY countProgramUniform2f(GLuint p, GLint l, GLfloat x, GLfloat y) {
    note("glProgramUniform2f");
    noteUniformOf(p, l, x, y);
    Real<&__glewProgramUniform2f>::function(p, l, x, y);
}
void GLAPIENTRY countProgramUniform4f(GLuint p, GLint l, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    note("glProgramUniform4f");
    noteUniformOf(p, l, x, y, z, w);
    Real<&__glewProgramUniform4f>::function(p, l, x, y, z, w);
}
void GLAPIENTRY countProgramUniform1i(GLuint p, GLint l, GLint x) {
    note("glProgramUniform1i");
    noteUniformOf(p, l, x);
    Real<&__glewProgramUniform1i>::function(p, l, x);
}

template <auto Var> void swapFor(const char* name, std::remove_reference_t<decltype(*Var)> standIn) {
    if (Real<Var>::function) return;
    Real<Var>::function = *Var;
    Real<Var>::name = name;
    *Var = standIn;
}

// Must run once GLEW's pointers are loaded, as it saves what they hold. A later entry point that
// is not listed here goes uncounted, and so does a uniform setter.
void swapGlewPointers() {
    swapFor<&__glewUseProgram>("glUseProgram", countUseProgram);
    swapFor<&__glewUniform1f>("glUniform1f", countUniform1f);
    swapFor<&__glewUniform2f>("glUniform2f", countUniform2f);
    swapFor<&__glewUniform4f>("glUniform4f", countUniform4f);
    swapFor<&__glewUniform1i>("glUniform1i", countUniform1i);
    swapFor<&__glewProgramUniform1f>("glProgramUniform1f", countProgramUniform1f);
    swapFor<&__glewProgramUniform2f>("glProgramUniform2f", countProgramUniform2f);
    swapFor<&__glewProgramUniform4f>("glProgramUniform4f", countProgramUniform4f);
    swapFor<&__glewProgramUniform1i>("glProgramUniform1i", countProgramUniform1i);
    swapIn<&__glewActiveTexture>("glActiveTexture");
    swapIn<&__glewBindFramebuffer>("glBindFramebuffer");
    swapIn<&__glewBindVertexArray>("glBindVertexArray");
    swapIn<&__glewBindBuffer>("glBindBuffer");
    swapIn<&__glewFramebufferTexture2D>("glFramebufferTexture2D");
    swapIn<&__glewDrawBuffers>("glDrawBuffers");
    swapIn<&__glewClearBufferfv>("glClearBufferfv");
    swapIn<&__glewDrawArraysInstanced>("glDrawArraysInstanced");
    swapIn<&__glewVertexAttribPointer>("glVertexAttribPointer");
    swapIn<&__glewEnableVertexAttribArray>("glEnableVertexAttribArray");
    swapIn<&__glewGenFramebuffers>("glGenFramebuffers");
    swapIn<&__glewDeleteFramebuffers>("glDeleteFramebuffers");
    swapIn<&__glewGenVertexArrays>("glGenVertexArrays");
    swapIn<&__glewDeleteVertexArrays>("glDeleteVertexArrays");
    swapIn<&__glewGenBuffers>("glGenBuffers");
    swapIn<&__glewDeleteBuffers>("glDeleteBuffers");
    swapIn<&__glewBufferData>("glBufferData");
    swapIn<&__glewGenQueries>("glGenQueries");
    swapIn<&__glewDeleteQueries>("glDeleteQueries");
    swapIn<&__glewBeginQuery>("glBeginQuery");
    swapIn<&__glewEndQuery>("glEndQuery");
    swapIn<&__glewQueryCounter>("glQueryCounter");
    swapIn<&__glewCreateShader>("glCreateShader");
    swapIn<&__glewShaderSource>("glShaderSource");
    swapIn<&__glewCompileShader>("glCompileShader");
    swapIn<&__glewDeleteShader>("glDeleteShader");
    swapIn<&__glewCreateProgram>("glCreateProgram");
    swapIn<&__glewAttachShader>("glAttachShader");
    swapIn<&__glewDetachShader>("glDetachShader");
    swapIn<&__glewLinkProgram>("glLinkProgram");
    swapIn<&__glewDeleteProgram>("glDeleteProgram");
    // The `true` marks a query: from here on, a call in a counted frame is a state read that fails
    // expectWithin, not just one more call.
    swapIn<&__glewGetQueryObjectiv, true>("glGetQueryObjectiv");
    swapIn<&__glewGetQueryObjectui64v, true>("glGetQueryObjectui64v");
    swapIn<&__glewCheckFramebufferStatus, true>("glCheckFramebufferStatus");
    swapIn<&__glewIsProgram, true>("glIsProgram");
    swapIn<&__glewGetShaderiv, true>("glGetShaderiv");
    swapIn<&__glewGetProgramiv, true>("glGetProgramiv");
    swapIn<&__glewGetShaderInfoLog, true>("glGetShaderInfoLog");
    swapIn<&__glewGetProgramInfoLog, true>("glGetProgramInfoLog");
    swapIn<&__glewGetUniformLocation, true>("glGetUniformLocation");
    swapIn<&__glewGetActiveUniform, true>("glGetActiveUniform");
}

// --- the test ------------------------------------------------------------------------------------

constexpr int kW = 320, kH = 180;
// Frames 0 to 11 settle the instance and frames 12 to 19 are counted.
constexpr int kWarmUp = 12, kCounted = 8;

// The doubles are averages per frame, while the maps keep totals over all counted frames; `frames`
// is there to divide them.
struct Figures {
    double calls = 0, boundaryReads = 0, uniforms = 0, repeatedUniforms = 0, textureUnbinds = 0;
    std::map<std::string, int> byName, otherReads;
    int frames = 0;
};

class GLCalls : public qor::test::PluginSuite {
protected:
    // Draws the performer through one instance: warm-up frames, then counted ones (the host's
    // set-time and process calls of each frame).
    Figures run(const qor::test::Settings& settings) {
        Figures figures;
        {
            qor::test::PluginInstance performer(*library_, kW, kH, settings);
            if (!performer.ok()) return figures;
            // The plugin has loaded GL's entry points by now.
            swapGlewPointers();
            // A program made current before the swap never passed through countUseProgram, so
            // gProgram is read from GL once. Counting is off, so this query is not tallied.
            GLint program = 0;
            glGetIntegerv(GL_CURRENT_PROGRAM, &program);
            gProgram = GLuint(program);
            for (int f = 0; f < kWarmUp + kCounted; ++f) {
                // Done before counting opens, so any GL call made in preparing the frame is left
                // out.
                performer.prepare(f);
                // Only at frame 12; resetting in each frame would leave the figures of the last
                // one alone.
                if (f == kWarmUp) gCount.reset();
                gCount.on = f >= kWarmUp;
                EXPECT_TRUE(performer.draw(f)) << "frame " << f;
                gCount.on = false;
            }
        }

        // The averages divide by the frame count: 1016 calls over 8 frames give 127.0.
        figures.frames = kCounted;
        figures.calls = double(gCount.calls) / kCounted;
        figures.boundaryReads = double(gCount.boundaryReads) / kCounted;
        figures.uniforms = double(gCount.uniforms) / kCounted;
        figures.repeatedUniforms = double(gCount.repeatedUniforms) / kCounted;
        figures.textureUnbinds = double(gCount.textureUnbinds) / kCounted;
        // Copied out because the next run resets gCount.
        figures.byName = gCount.byName;
        figures.otherReads = gCount.otherReads;
        return figures;
    }

    static void show(const char* title, const Figures& f) {
        std::printf("%s: %.1f GL calls per frame (%.1f boundary reads, %.1f uniforms of which %.1f repeat a value, "
                    "%.1f texture unbinds)\n",
                    title, f.calls, f.boundaryReads, f.uniforms, f.repeatedUniforms, f.textureUnbinds);
        // Totals become averages here: 16 calls over 8 frames print as 2.0.
        for (const auto& [name, n] : f.byName) std::printf("  %-26s %6.1f\n", name.c_str(), double(n) / f.frames);
    }

    static void expectWithin(const Figures& f, double callLimit) {
        // The limit is on the average, so one stray call in one frame still shows: with a limit of
        // 131, 1048 calls over 8 frames pass and 1049 (131.125) fail.
        EXPECT_LE(f.calls, callLimit);
        // Per frame the host makes two calls that reach GL state (set-time does not): the reads
        // the boundary makes once in the process call are all.
        EXPECT_LE(f.boundaryReads, 3.0);
        // Passes only when the map is empty; otherwise each kind of read gets its own failure,
        // with its total over the counted frames.
        for (const auto& [what, n] : f.otherReads) ADD_FAILURE() << "a state read besides the boundary's: " << what
                                                                 << " (" << n << " in " << f.frames << " frames)";
        // Exact comparison works here: the figure is a whole count divided by 8, so it is 0.0 only
        // when nothing was repeated.
        EXPECT_EQ(f.repeatedUniforms, 0.0) << "uniforms sent with the value the program holds";
    }
};

TEST_F(GLCalls, SteadyFrameWithDefaults) {
    const Figures f = run({});
    show("defaults", f);
    // Measured at 127 (January 2027, with the flames' heat-gather pass); the slack takes a pass's
    // few calls, so a change that adds more than one pass to every frame has to say so here.
    expectWithin(f, 131.0);
}

TEST_F(GLCalls, SteadyFrameWithDebris) {
    // The debris settings hold from the first frame, so the warm-up frames already run with them
    // and only steady frames are counted.
    const Figures f = run(qor::test::kDebrisSparks);
    show("Debris 1, Sparks", f);
    // Allows 1624 calls over the 8 counted frames; the rules on reads and repeated uniforms are
    // the same as with the defaults.
    expectWithin(f, 203.0);
}

} // namespace
