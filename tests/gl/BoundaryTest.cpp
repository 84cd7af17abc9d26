// The plugin library as a host sees it: loaded at run time and driven only through plugMain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/PluginLibrary.h"
#include "support/HostFrame.h"
#include "support/Image.h"
#include "support/PassTexture.h"
#include "support/PluginCopy.h"
#include "support/PluginSuite.h"
#include "support/PyrellaParameters.h"

namespace {

using namespace ffgl;
using qor::mixedFromFloat;
using qor::mixedFromPointer;
using qor::mixedFromUInt;

// Typed as uint32_t to match what call() returns, so EXPECT_EQ compares two values of one type.
constexpr uint32_t kFail = FF_FAIL;

using qor::test::loadFreshCopy;

// Gives the tests short names for the suite's shared plugin library. Because library_ outlives a
// single test, a test that makes an instance also has to deinstantiate it, or the instance stays
// behind for the tests that follow.
class Boundary : public qor::test::PluginSuite {
protected:
    static const qor::PluginLibrary& lib() { return *library_; }
    // Serves requests answered by a number. Answers that are pointers, such as names, go through
    // lib().call() and are read from PointerValue instead. The null default for the instance suits
    // questions put to the plugin as a whole.
    static uint32_t call(uint32_t code, FFMixed input, FFInstanceID instance = nullptr) {
        return library_->callUInt(code, input, instance);
    }
};

TEST_F(Boundary, IdentityAndCapabilities) {
    const PluginInfoStruct* info = lib().info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    // Compared as four raw bytes, since the identifier carries no terminator that a string
    // comparison could stop at.
    EXPECT_EQ(std::memcmp(info->PluginUniqueID, "QV27", 4), 0);
    // One byte longer than the 16 copied and zeroed first, so the text is terminated even when a
    // name fills all 16 bytes.
    char name[17] = {};
    std::memcpy(name, info->PluginName, 16);
    EXPECT_STREQ(name, "Qor Pyrella");
    EXPECT_EQ(info->PluginType, FF_EFFECT);

    const PluginExtendedInfoStruct* extended = lib().extendedInfo();
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->PluginMajorVersion, 1u);
    EXPECT_EQ(extended->PluginMinorVersion, 0u);
    EXPECT_STREQ(extended->Description, "");
    EXPECT_STREQ(extended->About, "");
    EXPECT_EQ(extended->FreeFrameExtendedDataSize, 0u);

    // Pairs of capability code and expected answer. Minimum and maximum inputs are both 1, so the
    // plugin takes exactly one texture; codes 0 and 12345 have to answer 0, not kFail.
    const uint32_t capabilities[][2] = {{FF_CAP_SET_TIME, 1},
                                        {FF_CAP_MINIMUM_INPUT_FRAMES, 1},
                                        {FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
                                        {FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0},
                                        {0, 0},
                                        {12345, 0}};
    for (const auto& c : capabilities) EXPECT_EQ(lib().capability(c[0]), c[1]) << "capability " << c[0];

    // FFGL 1 hosts are refused; retired and unknown codes fail.
    for (uint32_t code : {1u, 3u, 11u, 12u, 14u, 37u, 49u, 50u, 99u, 0xFFFFu})
        EXPECT_EQ(call(code, mixedFromUInt(0)), kFail) << "code " << code;
    // Only the low 32 bits of a numeric result are defined, and the plugin clears all 8.
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(lib().call(FF_GET_NUM_PARAMETERS, mixedFromUInt(0)).PointerValue)),
              22u);
}

// Needs a copy of its own, because the shared library may already be initialised by the time this
// test runs. The count and first name are asked for before initialise(), which must still succeed
// afterwards.
TEST_F(Boundary, QueriesBeforeInitialiseCreateThePrototype) {
    auto fresh = loadFreshCopy("queries");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->parameterCount(), 22u);
    EXPECT_EQ(fresh->parameterName(0), "Palette");
    EXPECT_TRUE(fresh->initialise());
}

TEST_F(Boundary, ParameterTable) {
    const auto& rows = qor::test::pyrellaParameters();
    // Fatal on a mismatch: the loop takes its bound from the table and uses the same index for the
    // plugin, so different lengths would make the later comparisons meaningless.
    ASSERT_EQ(lib().parameterCount(), rows.size());
    for (uint32_t i = 0; i < rows.size(); ++i) {
        const qor::test::ExpectedParameter& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(lib().parameterName(i), r.name);
        EXPECT_EQ(lib().parameterType(i), r.type);
        EXPECT_FLOAT_EQ(lib().parameterDefault(i), r.defaultValue);
        float min = -1, max = -1;
        ASSERT_TRUE(lib().parameterRange(i, min, max));
        EXPECT_FLOAT_EQ(min, r.min);
        EXPECT_FLOAT_EQ(max, r.max);
        std::string display;
        ASSERT_TRUE(lib().parameterDisplayName(i, display));
        EXPECT_EQ(display, r.displayName);
        EXPECT_EQ(lib().parameterVisibility(i), 1u);
        EXPECT_EQ(call(FF_GET_PARAMETER_USAGE, mixedFromUInt(i)), FF_USAGE_STANDARD);
        // Also fatal, so the option loop runs only when both sides have the same number of
        // options.
        ASSERT_EQ(lib().parameterElementCount(i), r.options.size());
        for (uint32_t k = 0; k < r.options.size(); ++k) {
            EXPECT_EQ(lib().parameterElementName(i, k), r.options[k]);
            // An option's value is its position in the list, which is why setting Palette to 3.0
            // selects its fourth option.
            EXPECT_FLOAT_EQ(lib().parameterElementValue(i, k), float(k));
        }
    }
}

TEST_F(Boundary, BadIndicesAndPointersFail) {
    // The first index past the end: 22 parameters are numbered 0 to 21.
    const uint32_t bad = 22;
    EXPECT_EQ(lib().call(FF_GET_PARAMETER_NAME, mixedFromUInt(bad)).PointerValue, nullptr);
    for (uint32_t code : {FF_GET_PARAMETER_DEFAULT, FF_GET_PARAMETER_TYPE, FF_GET_PARAMETER_USAGE,
                          FF_GET_NUM_PARAMETER_ELEMENTS, FF_GET_PARAMETER_VISIBILITY})
        EXPECT_EQ(call(code, mixedFromUInt(bad)), kFail) << "code " << code;
    // Codes that take a record fail on a null pointer instead of reading through it.
    for (uint32_t code : {FF_GET_RANGE, FF_GET_PARAMETER_ELEMENT_VALUE, FF_GET_PARAMETER_DISPLAY_NAME,
                          FF_INSTANTIATE_GL})
        EXPECT_EQ(call(code, mixedFromPointer(nullptr)), kFail) << "code " << code;
    EXPECT_EQ(lib().call(FF_GET_PARAMETER_ELEMENT_NAME, mixedFromPointer(nullptr)).PointerValue, nullptr);
    // Parameter 0 exists but its element 4 does not, as the last Palette option is number 3. The
    // same record then goes to the value request, which must refuse it too.
    GetParameterElementNameStruct element{0, 4};
    EXPECT_EQ(lib().call(FF_GET_PARAMETER_ELEMENT_NAME, mixedFromPointer(&element)).PointerValue, nullptr);
    EXPECT_EQ(call(FF_GET_PARAMETER_ELEMENT_VALUE, mixedFromPointer(&element)), kFail);
    GetRangeStruct range{bad, {0, 0}};
    EXPECT_EQ(call(FF_GET_RANGE, mixedFromPointer(&range)), kFail);

    // Display names are copied without a terminator, cut at maxToWrite; 0 is refused.
    char buffer[8];
    // Filled with a visible character so that bytes the plugin leaves alone can be told from bytes
    // it wrote, a stray terminator included.
    std::memset(buffer, '#', sizeof buffer);
    // Asks for the display name of parameter 17 with room for 5 characters. "Inert" lands in bytes
    // 0 to 4, and bytes 5 to 7 must still hold '#'.
    GetStringStruct query{17, buffer, 5};
    ASSERT_EQ(call(FF_GET_PARAMETER_DISPLAY_NAME, mixedFromPointer(&query)), FF_SUCCESS);
    // Built with an explicit length of 8, as the buffer has no terminator to end the string.
    EXPECT_EQ(std::string(buffer, 8), "Inert###");
    query.maxToWrite = 0;
    EXPECT_EQ(call(FF_GET_PARAMETER_DISPLAY_NAME, mixedFromPointer(&query)), kFail);
    // The buffer and its size are valid again here, so only the index can cause the refusal.
    query = GetStringStruct{bad, buffer, 8};
    EXPECT_EQ(call(FF_GET_PARAMETER_DISPLAY_NAME, mixedFromPointer(&query)), kFail);

    // Instance requests without an instance, or with a handle the plugin never made.
    int notAnInstance = 0;
    // The second handle points at a real local variable, so a check for null alone does not catch
    // it; the plugin has to recognise the handles it gave out.
    for (FFInstanceID id : {FFInstanceID(nullptr), FFInstanceID(&notAnInstance)}) {
        for (uint32_t code : {FF_SET_PARAMETER, FF_GET_PARAMETER, FF_PROCESS_OPENGL, FF_DEINSTANTIATE_GL,
                              FF_SET_TIME, FF_RESIZE, FF_GET_INPUT_STATUS, FF_SET_BEATINFO})
            EXPECT_EQ(call(code, mixedFromUInt(0), id), kFail) << "code " << code;
    }
}

// Gives each test a fresh 160x90 instance, so parameter values set in one test do not reach the
// next.
class BoundaryInstance : public Boundary {
protected:
    void SetUp() override {
        // The base set-up runs before the instance is made and the base tear-down after it is
        // gone, so the instance lives entirely within what the base provides.
        Boundary::SetUp();
        instance_ = lib().instantiate(160, 90);
        ASSERT_NE(instance_, nullptr);
    }
    void TearDown() override {
        // A failed assertion in SetUp skips the test body but not TearDown, so the handle can
        // still be null here.
        if (instance_) {
            EXPECT_TRUE(lib().deinstantiate(instance_));
        }
        Boundary::TearDown();
    }
    FFInstanceID instance_ = nullptr;
};

TEST_F(BoundaryInstance, SetAndGetParameters) {
    struct Case {
        uint32_t index;
        float set;
        uint32_t result;
        float get;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1, 2.5f, FF_SUCCESS, 2.5f},   // Intensity in its own units, up to 3
        {8, 1.0f, FF_SUCCESS, 0.99f},  // Motion_Decay stops at 0.99
        {17, 2.0f, FF_SUCCESS, 2.0f},  // Inertia up to 2
        {0, 3.0f, FF_SUCCESS, 3.0f},   // Palette "Toxic"
        {0, 7.0f, FF_SUCCESS, 3.0f},   // beyond the last option: the last
        {1, nan, kFail, 2.5f},         // refused, value kept
        {1, inf, kFail, 2.5f},
        {22, 0.5f, kFail, 0.0f},       // no such parameter
    };
    // The rows share one instance and depend on their order. Intensity is set to 2.5 by the first
    // row, and the NaN and infinity rows expect to read that 2.5 back. Palette is left at 3, which
    // the display text check after the loop relies on.
    for (const Case& c : cases) {
        SetParameterStruct set{c.index, mixedFromFloat(c.set)};
        EXPECT_EQ(call(FF_SET_PARAMETER, mixedFromPointer(&set), instance_), c.result) << c.index << " " << c.set;
        // Index 22 has no value to read back, so that row's last column is not compared; reading
        // it is checked to fail just below.
        if (c.index < 22) {
            EXPECT_FLOAT_EQ(lib().parameter(instance_, c.index), c.get) << c.index;
        }
    }
    EXPECT_EQ(call(FF_GET_PARAMETER, mixedFromUInt(22), instance_), kFail);
    EXPECT_EQ(call(FF_SET_PARAMETER, mixedFromPointer(nullptr), instance_), kFail);
    // The display text follows the value; options show their label.
    EXPECT_STREQ(static_cast<const char*>(lib().call(FF_GET_PARAMETER_DISPLAY, mixedFromUInt(0), instance_).PointerValue),
                 "Toxic");
}

TEST_F(BoundaryInstance, InputStatusAndHostValues) {
    // Input 0 counts as in use before any frame has been drawn, and input 1 is refused because the
    // plugin takes a single input.
    EXPECT_EQ(call(FF_GET_INPUT_STATUS, mixedFromUInt(0), instance_), FF_INPUT_IN_USE);
    EXPECT_EQ(call(FF_GET_INPUT_STATUS, mixedFromUInt(1), instance_), kFail);
    double seconds = 12.5;
    EXPECT_EQ(call(FF_SET_TIME, mixedFromPointer(&seconds), instance_), FF_SUCCESS);
    // The time is passed by address, so the same variable is reused to show that a value that is
    // not a number is refused even through a valid pointer.
    seconds = std::nan("");
    EXPECT_EQ(call(FF_SET_TIME, mixedFromPointer(&seconds), instance_), kFail);
    EXPECT_EQ(call(FF_SET_TIME, mixedFromPointer(nullptr), instance_), kFail);
    SetBeatinfoStruct beat{128.0f, 0.25f};
    EXPECT_EQ(call(FF_SET_BEATINFO, mixedFromPointer(&beat), instance_), FF_SUCCESS);
    // A host that gives a version but no name is accepted.
    SetHostinfoStruct host{nullptr, "1.0"};
    EXPECT_EQ(call(FF_SET_HOSTINFO, mixedFromPointer(&host), instance_), FF_SUCCESS);
    EXPECT_EQ(call(FF_SET_SAMPLERATE, mixedFromUInt(48000), instance_), FF_SUCCESS);
    EXPECT_EQ(call(FF_CONNECT, mixedFromUInt(0), instance_), FF_SUCCESS);
    // Offers room for 4 events but no array to put them in. The call succeeds because there is
    // nothing to report, and numEvents goes from 4 to 0.
    GetParamEventsStruct events{4, nullptr};
    EXPECT_EQ(call(FF_GET_PARAMETER_EVENTS, mixedFromPointer(&events), instance_), FF_SUCCESS);
    EXPECT_EQ(events.numEvents, 0u);
    // Frames without a usable input fail and leave the instance usable.
    ProcessOpenGLStruct frame{0, nullptr, 0};
    EXPECT_EQ(call(FF_PROCESS_OPENGL, mixedFromPointer(&frame), instance_), kFail);
    // From here the frames claim one input but lack a usable one in turn: a list holding a null
    // entry, no list at all, and a texture record whose fields are all zero. The last call passes
    // no frame record.
    FFGLTextureStruct* none = nullptr;
    frame = ProcessOpenGLStruct{1, &none, 0};
    EXPECT_EQ(call(FF_PROCESS_OPENGL, mixedFromPointer(&frame), instance_), kFail);
    frame = ProcessOpenGLStruct{1, nullptr, 0};
    EXPECT_EQ(call(FF_PROCESS_OPENGL, mixedFromPointer(&frame), instance_), kFail);
    FFGLTextureStruct empty{0, 0, 0, 0, 0};
    FFGLTextureStruct* emptyList[] = {&empty};
    frame = ProcessOpenGLStruct{1, emptyList, 0};
    EXPECT_EQ(call(FF_PROCESS_OPENGL, mixedFromPointer(&frame), instance_), kFail);
    EXPECT_EQ(call(FF_PROCESS_OPENGL, mixedFromPointer(nullptr), instance_), kFail);
}

TEST_F(Boundary, InstanceLifeCycle) {
    FFInstanceID a = lib().instantiate(160, 90);
    FFInstanceID b = lib().instantiate(320, 180);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(lib().resize(a, 200, 100));
    // No instance is made between this and the checks on the dead handle, so its address cannot
    // have been given to a new instance in the meantime.
    EXPECT_TRUE(lib().deinstantiate(a));
    // A dead handle is refused, the other instance lives on.
    EXPECT_EQ(call(FF_DEINSTANTIATE_GL, mixedFromUInt(0), a), kFail);
    EXPECT_EQ(call(FF_GET_INPUT_STATUS, mixedFromUInt(0), a), kFail);
    EXPECT_EQ(call(FF_GET_INPUT_STATUS, mixedFromUInt(0), b), FF_INPUT_IN_USE);
    EXPECT_TRUE(lib().deinstantiate(b));
    // A zero-size viewport is accepted, as hosts size an instance later; its frames fail
    // (EmptyViewportTest).
    FFInstanceID zero = lib().instantiate(0, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_TRUE(lib().deinstantiate(zero));
}

// Views no field can be made for, taller than the largest texture or than an int (480 × 8,947,849
// rows wraps to 224 in 32 bits), fail their frames and leave no GL error for a host that asks
// glGetError after every call; once resized, the instance draws again.
TEST_F(Boundary, ImpossibleViewsFailFramesCleanly) {
    GLint largest = 0;
    // Asked of the driver, so that twice and four times this height exceed the limit on whatever
    // machine runs the test.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    struct View {
        uint32_t width, height;
    };
    // The heights fail for different reasons. With a limit of 16384, the second and fourth are
    // 32768 and 65536, which fit an int but no texture; 0xFFFFFFFF becomes -1 when read as a
    // signed 32-bit number.
    const View views[] = {{1, 8947849}, {2, uint32_t(largest) * 2}, {1, 0xFFFFFFFFu}, {3, uint32_t(largest) * 4}};
    const qor::test::PassTexture output(160, 90, GL_RGBA8);
    const qor::test::PassTexture input = qor::test::inputTexture(qor::test::Image(160, 90, [](int x, int) {
        return qor::test::fromRgba8(x < 80 ? qor::test::Rgba8{200, 100, 50, 255} : qor::test::Rgba8{0, 0, 0, 0});
    }));
    // The target and input stay 160x90 whatever size the instance has, so a failed frame comes
    // from the instance's own view and not from the textures handed to it.
    auto draw = [&](FFInstanceID instance) {
        qor::test::FrameRecord record(output, input.texture(), 160, 90);
        qor::test::bindAsHost(output);
        const bool ok = lib().processOpenGL(instance, record.frame);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return ok;
    };
    for (const View& v : views) {
        const std::string name = std::to_string(v.width) + "x" + std::to_string(v.height);
        // Made at the impossible size, then resized to a usable one.
        FFInstanceID born = lib().instantiate(v.width, v.height);
        ASSERT_NE(born, nullptr) << name;
        // Making the instance must succeed without a GL error. Checking before the draw also means
        // that an error found after it belongs to the draw.
        EXPECT_TRUE(qor::test::takeGLErrors().empty()) << name;
        EXPECT_FALSE(draw(born)) << name;
        EXPECT_EQ(qor::test::takeGLErrors(), std::vector<std::string>{}) << name;
        EXPECT_TRUE(lib().resize(born, 160, 90));
        EXPECT_TRUE(draw(born)) << name;
        // Resized to the impossible size after drawing, then back.
        EXPECT_TRUE(lib().resize(born, v.width, v.height));
        // Unlike the first failure, this one comes after a successful frame, so whatever the
        // instance kept from drawing at 160x90 must not let it draw at the impossible size, nor
        // stop it from recovering.
        EXPECT_FALSE(draw(born)) << name;
        EXPECT_EQ(qor::test::takeGLErrors(), std::vector<std::string>{}) << name;
        EXPECT_TRUE(lib().resize(born, 160, 90));
        EXPECT_TRUE(draw(born)) << name;
        EXPECT_TRUE(lib().deinstantiate(born));
    }
}

TEST_F(Boundary, InstantiateWithoutContextFails) {
    qor::HeadlessGL::releaseCurrent();
    // An ordinary 64x64 viewport, so the missing context is the only reason to refuse.
    FFGLViewportStruct viewport{0, 0, 64, 64};
    FFMixed result = lib().call(FF_INSTANTIATE_GL, mixedFromPointer(&viewport));
    // The context is restored before the result is judged, so a failed expectation cannot leave
    // later tests without one.
    ASSERT_TRUE(qor::test::context().makeCurrent());
    // The whole pointer is examined, not just its low 32 bits. A refusal may be null or FF_FAIL
    // with the upper half clear; anything else would look like an instance handle to a host.
    const auto bits = reinterpret_cast<uintptr_t>(result.PointerValue);
    EXPECT_TRUE(bits == 0 || bits == uintptr_t(kFail));
}

} // namespace
