// Program sharing, and the dispatch's handling of failed GL initialisation, watched in-process.
#include <gtest/gtest.h>

#include "ffgl/FFGLDispatch.h"
#include "ffgl/FFGLShader.h"
#include "ffgl/FFGLShaderText.h"
#include "framework/FXBase.h"
#include "gl/GLLoader.h"
#include "gl/ProgramCache.h"
#include "host/PluginLibrary.h"
#include "support/GLTest.h"

namespace {

// Checks how programs are shared and released, and how the dispatch reacts when GL start-up fails,
// by counting things rather than looking at pixels. Shaders compiled from one text are compared
// through their GL names and through the size of a process-wide cache, taken relative to a
// baseline read at the start of each test. The dispatch tests swap in their own effect factory,
// GLEW loader and version text, then instantiate through the plugin entry call and watch the
// counters for live effects and loader calls. Those hooks outlive a test body, so the fixture
// clears them afterwards.
const std::string kVertex = "#version 410 core\nlayout(location = 0) in vec4 p;\nvoid main() { gl_Position = p; }\n";
const std::string kFragment = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

// This fixture hides the cache class of the same name, so the tests must write fx::ProgramCache to
// reach the real one.
class ProgramCache : public qor::test::GLTest {};

TEST_F(ProgramCache, SharesWithinAContextOnly) {
    fx::ProgramCache& cache = fx::ProgramCache::instance();
    const size_t before = cache.size();
    ffglex::FFGLShader a, b, c;
    ASSERT_TRUE(a.compileProgram(kVertex, kFragment));
    ASSERT_TRUE(b.compileProgram(kVertex, kFragment));
    EXPECT_EQ(a.GetGLID(), b.GetGLID());
    EXPECT_EQ(cache.size(), before + 1);

    // Another context gets its own program, even for the same text.
    std::string error;
    // The new context is left current, so c compiles there and becomes a second entry.
    auto other = qor::HeadlessGL::create(error);
    ASSERT_TRUE(other) << error;
    ASSERT_TRUE(c.compileProgram(kVertex, kFragment));
    EXPECT_EQ(cache.size(), before + 2);
    // c has to let go while its own context is still current and alive, because program names
    // belong to a context.
    c.releaseProgram();
    EXPECT_EQ(cache.size(), before + 1);
    other.reset();
    // The remaining GL calls are about a and b, whose program lives in the fixture's context.
    ASSERT_TRUE(qor::test::context().makeCurrent());

    // Releasing one holder keeps the program alive for the other; the last deletes it.
    const GLuint shared = a.GetGLID();
    a.releaseProgram();
    EXPECT_TRUE(glIsProgram(shared));
    EXPECT_EQ(b.GetGLID(), shared);
    b.releaseProgram();
    EXPECT_FALSE(glIsProgram(shared));
    EXPECT_EQ(cache.size(), before);
}

TEST_F(ProgramCache, FailedCompileHoldsNothing) {
    const size_t before = fx::ProgramCache::instance().size();
    ffglex::FFGLShader shader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(shader.compileProgram(kVertex, "#version 410 core\nvoid main() { nonsense; }\n"));
    const std::string log = testing::internal::GetCapturedStderr();
    qor::test::takeGLErrors(); // the driver reports the deliberate compile error as a GL error
    EXPECT_NE(log.find("Fragment Shader error: "), std::string::npos) << log;
    EXPECT_FALSE(shader.IsReady());
    EXPECT_FALSE(shader.compileProgram("", kFragment));
    EXPECT_EQ(fx::ProgramCache::instance().size(), before);
}

// --- the dispatch with effects of the test's own ---------------------------------------------

int gLiveEffects = 0;

// Counts objects from construction to destruction, so a test can tell whether the dispatch
// destroyed an instance it gave up on.
class CountedEffect : public FXBase {
public:
    explicit CountedEffect(const std::string& body) {
        ++gLiveEffects;
        SetupEffect(body, false, 0, 0);
    }
    ~CountedEffect() override { --gLiveEffects; }
};

// The undeclared name passes construction and fails only when GL initialisation compiles the
// shader.
CFFGLPlugin* brokenEffect() { return new CountedEffect("void main() { fragColor = undefinedThing; }"); }
CFFGLPlugin* workingEffect() {
    return new CountedEffect("void main() { fragColor = srcPM(i_uv / maxUV) * 0.5; }");
}

// The viewport is a local passed by address, so the pointer holds only for the duration of the
// dispatch call.
FFMixed instantiate(int width, int height) {
    FFGLViewportStruct viewport{0, 0, uint32_t(width), uint32_t(height)};
    return ffgl::dispatch(ffgl::FF_INSTANTIATE_GL, qor::mixedFromPointer(&viewport), nullptr);
}
// Failure can arrive as a null pointer or as FF_FAIL stored in the pointer's bits, so both count;
// other values are taken as an instance.
bool failed(FFMixed result) {
    auto bits = reinterpret_cast<uintptr_t>(result.PointerValue);
    return bits == 0 || bits == uintptr_t(ffgl::FF_FAIL);
}

class Dispatch : public qor::test::GLTest {
protected:
    void TearDown() override {
        ffgl::testing::overrideFactory(nullptr);
        ffgl::testing::overrideGlewInit(nullptr);
        ffgl::testing::overrideGLVersion(nullptr);
        qor::test::GLTest::TearDown();
    }
};

TEST_F(Dispatch, FailedGLInitialisationLeavesNoInstance) {
    ffgl::testing::overrideFactory(brokenEffect);
    const size_t programs = fx::ProgramCache::instance().size();
    testing::internal::CaptureStderr();
    FFMixed result = instantiate(64, 64);
    const std::string log = testing::internal::GetCapturedStderr();
    qor::test::takeGLErrors(); // the driver reports the deliberate compile error as a GL error
    EXPECT_TRUE(failed(result));
    EXPECT_NE(log.find("Fragment Shader error: "), std::string::npos);
    EXPECT_EQ(gLiveEffects, 1) << "only the prototype is left";
    EXPECT_EQ(fx::ProgramCache::instance().size(), programs);
    // Deinitialising drops the prototype, which takes the count from 1 to 0.
    ffgl::dispatch(ffgl::FF_DEINITIALISE, qor::mixedFromUInt(0), nullptr);
    EXPECT_EQ(gLiveEffects, 0);
}

TEST_F(Dispatch, SecondInstanceInTheContextCompilesNothing) {
    ffgl::testing::overrideFactory(workingEffect);
    const size_t before = fx::ProgramCache::instance().size();
    FFMixed first = instantiate(64, 64);
    ASSERT_FALSE(failed(first));
    const size_t afterFirst = fx::ProgramCache::instance().size();
    // Only growth is required, so the test does not depend on how many programs one effect builds.
    EXPECT_GT(afterFirst, before);
    FFMixed second = instantiate(64, 64);
    ASSERT_FALSE(failed(second));
    EXPECT_EQ(fx::ProgramCache::instance().size(), afterFirst);
    for (FFMixed instance : {first, second})
        EXPECT_EQ(ffgl::dispatch(ffgl::FF_DEINSTANTIATE_GL, qor::mixedFromUInt(0), instance.PointerValue).UIntValue,
                  ffgl::FF_SUCCESS);
    // Both instances held the same programs, so the entries go only after the second one is
    // released.
    EXPECT_EQ(fx::ProgramCache::instance().size(), before);
}

int gGlewCalls = 0;
bool failingGlew() {
    ++gGlewCalls;
    return false;
}

TEST_F(Dispatch, FailedGlewFailsEveryLaterInstantiation) {
    ffgl::testing::overrideFactory(workingEffect);
    ffgl::testing::overrideGlewInit(failingGlew);
    // The counter is shared with the tests below, so each starts it from zero.
    gGlewCalls = 0;
    EXPECT_TRUE(failed(instantiate(64, 64)));
    EXPECT_TRUE(failed(instantiate(64, 64)));
    EXPECT_EQ(gGlewCalls, 1) << "GLEW is tried once per process";
    EXPECT_EQ(gLiveEffects, 0) << "no instance is made once GLEW has failed";
}

// The OpenGL version is asked of each instantiation's own context: an older one fails only its
// own instantiation and leaves GLEW untried, so a 4.1 context afterwards instantiates.
bool countingGlew() {
    // Counts the call and still loads the real entry points, so the last instantiation can
    // succeed.
    ++gGlewCalls;
    return fx::loadGLEntryPoints();
}

TEST_F(Dispatch, OldContextFailsOnlyItsOwnInstantiation) {
    ffgl::testing::overrideFactory(workingEffect);
    ffgl::testing::overrideGlewInit(countingGlew);
    gGlewCalls = 0;
    // The unary plus turns each lambda into a plain function pointer; without it the list would
    // mix distinct closure types and not compile. The last one spells out its return type because
    // a bare nullptr would deduce another.
    for (const char* (*old)() : {+[]() { return "3.3 (Core Profile) Mesa 22.3.6"; },
                                 +[]() { return "2.1 Mesa 22.3.6"; },
                                 +[]() { return "OpenGL ES 3.2 Mesa 22.3.6"; },
                                 +[]() -> const char* { return nullptr; }}) {
        ffgl::testing::overrideGLVersion(old);
        EXPECT_TRUE(failed(instantiate(64, 64))) << (old() ? old() : "null");
    }
    EXPECT_EQ(gGlewCalls, 0) << "an old context does not decide GLEW for the process";
    EXPECT_EQ(gLiveEffects, 0);
    // Null removes the override, so the version comes from the real context again.
    ffgl::testing::overrideGLVersion(nullptr);
    FFMixed instance = instantiate(64, 64);
    ASSERT_FALSE(failed(instance));
    EXPECT_EQ(gGlewCalls, 1);
    EXPECT_EQ(ffgl::dispatch(ffgl::FF_DEINSTANTIATE_GL, qor::mixedFromUInt(0), instance.PointerValue).UIntValue,
              ffgl::FF_SUCCESS);
}

// Needs no GL context, as only text is parsed. Major and minor compare as whole numbers: "4.10"
// passes with minor 10, and "10.0" passes although it sorts before "4.1" as text. A missing minor,
// as in "4.", or a leading letter, as in "x4.1", gives false.
TEST(GLVersion, DesktopVersionsFromTheVersionText) {
    struct Case {
        const char* text;
        bool atLeast41;
    } cases[] = {
        {"4.1 (Core Profile) Mesa 22.3.6", true}, {"4.6.0 NVIDIA 550.54.14", true}, {"4.10", true},
        {"5.0", true},  {"10.0 future", true},  {"4.0.0 - Build 10.18", false},
        {"3.3 (Core Profile) Mesa 22.3.6", false}, {"OpenGL ES 3.2 Mesa", false}, {"", false},
        {"4", false},   {"4.", false},          {"x4.1", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ffgl::glVersionAtLeast(c.text, 4, 1), c.atLeast41) << (c.text ? c.text : "null");
}

} // namespace
