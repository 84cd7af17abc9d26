// The host's side of the binary interface, against the built plugin: what the typed helpers
// read from the records, and values that must cross plugMain unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "HostProcess.h"
#include "host/HeadlessGL.h"
#include "host/Performer.h"
#include "host/PluginLibrary.h"
#include "host/RenderSession.h"

namespace qor::test {
namespace {

// Loads the built plugin through PluginLibrary and checks it layer by layer: float packing, load
// errors, identity records, the parameter table, then a live instance drawing a frame. Except for
// the packing and failure tests, each test starts from loadPlugin, which loads the library and
// then initialises it. Its checks are non-fatal, so a failed load still returns null and callers
// must assert on the pointer before using it. The last test also needs a GL context, created and
// loaded before the session.
std::unique_ptr<PluginLibrary> loadPlugin() {
    std::string error;
    auto library = PluginLibrary::load(QOR_PLUGIN_PATH, error);
    EXPECT_NE(library, nullptr) << error;
    if (library) {
        EXPECT_TRUE(library->initialise());
    }
    return library;
}

TEST(PluginLibrary, FloatsTravelAsBitPatternsInTheLowHalf) {
    // 0.5 is 2^-1: the sign is 0, the biased exponent 126 and the mantissa 0, so the bits are 126
    // << 23 = 0x3F000000.
    const FFMixed half = mixedFromFloat(0.5f);
    EXPECT_EQ(half.UIntValue, 0x3F000000u);
    // UIntValue covers only four bytes, so leftovers in the other half would go unnoticed there;
    // copying all eight exposes them.
    uint64_t all = 0;
    std::memcpy(&all, &half, sizeof all);
    EXPECT_EQ(all, 0x3F000000ull) << "the upper four bytes must be zero";
    for (float v : {0.0f, -0.0f, 0.8f, 0.99f, 3.0f, 1e-30f}) {
        // Compared as bytes because == treats -0.0f and 0.0f as equal and would miss a lost sign
        // bit.
        const float back = floatFromMixed(mixedFromFloat(v));
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << v;
    }
}

TEST(PluginLibrary, LoadFailuresAreOneLine) {
    const std::string dir = freshOutputDir("library_failures");
    writeTextFile(dir + "/text.so", "not a library");
    // Two different failures: a path that does not exist, and a file that exists but cannot be
    // loaded as a library.
    for (const std::string& path : {std::string("/nonexistent/lib.so"), dir + "/text.so"}) {
        std::string error;
        EXPECT_EQ(PluginLibrary::load(path, error), nullptr) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(PluginLibrary, ReadsTheIdentityRecords) {
    auto library = loadPlugin();
    ASSERT_NE(library, nullptr);
    const PluginInfoStruct* info = library->info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    // The ID is four characters read by explicit length, so no terminator is relied on.
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "QV27");
    // strnlen stops at 16, so a name filling the whole field without a terminator is not read past
    // its end.
    EXPECT_EQ(std::string(info->PluginName, strnlen(info->PluginName, 16)), "Qor Pyrella");
    EXPECT_EQ(info->PluginType, ffgl::FF_EFFECT);
    const PluginExtendedInfoStruct* extended = library->extendedInfo();
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->PluginMajorVersion, 1u);
    EXPECT_EQ(extended->PluginMinorVersion, 0u);
    EXPECT_TRUE(library->hasLogCallback());

    // A minimum and a maximum of 1 together mean the plugin takes exactly one input frame.
    struct Capability {
        uint32_t which, answer;
    } capabilities[] = {{ffgl::FF_CAP_SET_TIME, 1},
                        {ffgl::FF_CAP_MINIMUM_INPUT_FRAMES, 1},
                        {ffgl::FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
                        {ffgl::FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0}};
    for (const Capability& c : capabilities)
        EXPECT_EQ(library->capability(c.which), c.answer);
}

TEST(PluginLibrary, DescribesTheParameterTable) {
    auto library = loadPlugin();
    ASSERT_NE(library, nullptr);
    const std::vector<ParameterInfo> parameters = library->describeParameters();
    // Fatal, because the loop below indexes names by position and later checks reach
    // parameters[21].
    ASSERT_EQ(parameters.size(), 22u);
    const char* const names[] = {
        "Palette", "Intensity",   "Reach",        "Speed",       "Turbulence",  "Edge_Glow",
        "Body",    "Motion_Sens", "Motion_Decay", "Volume_3D",   "Mix",         "Studio_3D",
        "Debris",  "Collide",     "Ground",       "Material",    "Edge_Smooth", "Inertia",
        "Scope",   "Mask_Source", "Luma_Key",     "Render_Scale"};
    for (size_t i = 0; i < parameters.size(); ++i) {
        EXPECT_EQ(parameters[i].index, i);
        EXPECT_EQ(parameters[i].name, names[i]);
        // The display name is the name with underscores turned into spaces: "Edge_Glow" is shown
        // as "Edge Glow".
        std::string display = names[i];
        std::replace(display.begin(), display.end(), '_', ' ');
        EXPECT_EQ(parameters[i].displayName, display);
        EXPECT_TRUE(parameters[i].visible) << names[i];
    }

    const ParameterInfo& palette = parameters[0];
    EXPECT_TRUE(palette.isOption());
    ASSERT_EQ(palette.options.size(), 4u);
    const char* const labels[] = {"Solar", "Plasma", "Ice", "Toxic"};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(palette.options[k].label, labels[k]);
        // An option's value is its position in the list, so choosing "Ice" means sending 2.0.
        EXPECT_EQ(palette.options[k].value, float(k));
    }
    // Exact equality works even for 0.55f or 0.99f, since floats cross as bit patterns without
    // conversion or rounding.
    struct Range {
        size_t index;
        float minimum, maximum, defaultValue;
    } ranges[] = {{1, 0, 3, 0.8f}, {2, 0, 1, 0.55f}, {8, 0, 0.99f, 0.92f}, {17, 0, 2, 1.0f}};
    for (const Range& r : ranges) {
        const ParameterInfo& p = parameters[r.index];
        EXPECT_EQ(p.type, ffgl::FF_TYPE_STANDARD) << p.name;
        EXPECT_TRUE(p.rangeReported) << p.name;
        EXPECT_EQ(p.minimum, r.minimum) << p.name;
        EXPECT_EQ(p.maximum, r.maximum) << p.name;
        EXPECT_EQ(p.defaultValue, r.defaultValue) << p.name;
    }
    EXPECT_EQ(parameters[21].options.size(), 4u);
    EXPECT_EQ(parameters[21].options[2].label, "75%");
}

// One GL instance: values sent with code 8 read back with code 9 in the parameter's own units,
// and a frame of the performer comes back with the figure where it was drawn.
TEST(PluginLibrary, InstanceKeepsValuesAndDrawsAFrame) {
    auto library = loadPlugin();
    ASSERT_NE(library, nullptr);
    std::string error;
    auto context = HeadlessGL::create(error);
    ASSERT_NE(context, nullptr) << error;
    ASSERT_TRUE(RenderSession::loadGL(error)) << error;
    {
        // The session lives in an inner block so that it is destroyed while the context still
        // exists; the error check after the block then covers its teardown too.
        auto session = RenderSession::create(*library, 160, 90, error);
        ASSERT_NE(session, nullptr) << error;
        const FFInstanceID instance = session->instance().handle();

        struct Value {
            uint32_t index;
            float value;
        } values[] = {{1, 2.5f}, {0, 2.0f}, {8, 0.99f}, {17, 1.75f}, {10, 0.0f}};
        // Each value lies within its parameter's range, 0.99 being the very top of Motion_Decay,
        // so an unchanged read-back is expected. None is scaled to 0..1: Intensity returns 2.5.
        for (const Value& v : values) {
            EXPECT_TRUE(library->setParameter(instance, v.index, v.value)) << v.index;
            EXPECT_EQ(library->parameter(instance, v.index), v.value) << v.index;
        }
        // Defaults of a fresh instance are the reported defaults.
        EXPECT_EQ(library->parameter(instance, 2), 0.55f);

        // Mix 0 (set above): the input comes back.
        const RgbaImage input = Performer::draw(0.0, 160, 90);
        RgbaImage output;
        ASSERT_TRUE(session->renderFrame(input, true, FrameClock::at(0, 30, 120), output, error))
            << error;
        ASSERT_EQ(output.width(), 160);
        ASSERT_EQ(output.height(), 90);
        EXPECT_EQ(output.pixel(0, 0)[3], 0) << "corner is background";
        EXPECT_EQ(output.pixel(159, 89)[3], 0) << "corner is background";
        EXPECT_GT(output.pixel(80, 45)[3], 250) << "the torso is opaque";
        // The head is near the top of the picture, the feet near the bottom: not upside down.
        int firstRow = -1;
        // Scans down the middle column and stops at the first row more than half opaque. If there
        // is none, firstRow stays -1 and fails the lower bound below.
        for (int y = 0; y < 90 && firstRow < 0; ++y) {
            if (output.pixel(80, y)[3] > 128) firstRow = y;
        }
        EXPECT_GE(firstRow, 5);
        EXPECT_LE(firstRow, 15);

        EXPECT_TRUE(session->instance().library().resize(instance, 320, 180));
    }
    // GL holds an error flag until it is read, so one check here can catch an error raised by an
    // earlier call.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qor::test
