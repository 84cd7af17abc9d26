// Qor Key as a host sees it: loaded at run time and driven only through plugMain. What the
// boundary layer does for every plugin (bad pointers, unknown instances, parameter events) is
// tested with Pyrella; here, what is Qor Key's own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/key/KeyEffect.h"
#include "support/HostFrame.h"
#include "support/Image.h"
#include "support/PassTexture.h"
#include "support/PluginInstance.h"
#include "support/PluginSuite.h"

namespace {

using namespace ffgl;
using qor::test::Image;
using qor::test::PassTexture;
using qor::test::PluginInstance;

class KeyPlugin : public qor::test::PluginSuite {
protected:
    static const qor::PluginLibrary& lib() { return *library_; }
};

TEST_F(KeyPlugin, IdentityAndParameters) {
    const PluginInfoStruct* info = lib().info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::memcmp(info->PluginUniqueID, "QK01", 4), 0);
    char name[17] = {};
    std::memcpy(name, info->PluginName, 16);
    EXPECT_STREQ(name, "Qor Key");
    EXPECT_EQ(info->PluginType, FF_EFFECT);
    EXPECT_EQ(info->APIMajorVersion, 2u);

    struct Row {
        const char* display;
        uint32_t type;
        float defaultValue;
        std::vector<std::string> options;
    };
    const Row rows[] = {
        {"Mode", FF_TYPE_OPTION, 0.0f, {"Person", "Chroma"}},
        {"Threshold", FF_TYPE_STANDARD, 0.5f, {}},
        {"Softness", FF_TYPE_STANDARD, 0.25f, {}},
        {"Temporal Smoothing", FF_TYPE_STANDARD, 0.3f, {}},
        {"Show", FF_TYPE_OPTION, 0.0f, {"Picture", "Matte"}},
        {"Model", FF_TYPE_OPTION, 0.0f, {"Auto", "General", "Landscape"}},
        {"Key Colour", FF_TYPE_OPTION, 0.0f, {"Green", "Blue", "Custom"}},
        {"Key Red", FF_TYPE_STANDARD, 0.05f, {}},
        {"Key Green", FF_TYPE_STANDARD, 0.8f, {}},
        {"Key Blue", FF_TYPE_STANDARD, 0.15f, {}},
        {"Similarity", FF_TYPE_STANDARD, 0.25f, {}},
        {"Smoothness", FF_TYPE_STANDARD, 0.08f, {}},
        {"Spill", FF_TYPE_STANDARD, 1.0f, {}},
        {"People", FF_TYPE_STANDARD, 2.0f, {}},
    };
    ASSERT_EQ(lib().parameterCount(), std::size(rows));
    ASSERT_EQ(std::size(rows), size_t(KeyEffect::ParamCount));
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].display);
        std::string display;
        ASSERT_TRUE(lib().parameterDisplayName(i, display));
        EXPECT_EQ(display, rows[i].display);
        EXPECT_EQ(lib().parameterType(i), rows[i].type);
        EXPECT_FLOAT_EQ(lib().parameterDefault(i), rows[i].defaultValue);
        ASSERT_EQ(lib().parameterElementCount(i), rows[i].options.size());
        for (uint32_t k = 0; k < rows[i].options.size(); ++k)
            EXPECT_EQ(lib().parameterElementName(i, k), rows[i].options[k]);
    }
}

// What each mode uses, as a host asks an instance (code 45) after setting values (code 8), the
// settings taken in turn on one instance: what the mode leaves unused answers 0. Asked without an
// instance, the plugin answers for its defaults (Person, Green).
TEST_F(KeyPlugin, ParametersAreVisibleInTheModesThatUseThem) {
    struct Setting {
        const char* name;
        float mode, keyColour;
    };
    const Setting settings[] = {{"Person", 0, 0},         {"Chroma, Green", 1, 0}, {"Chroma, Custom", 1, 2},
                                {"Person, Custom", 0, 2}, {"Chroma, Blue", 1, 1},  {"Chroma, Custom again", 1, 2}};
    struct Row {
        uint32_t index;
        const char* name;
        std::array<bool, std::size(settings)> visible;
    };
    const Row rows[] = {
        {KeyEffect::Mode, "Mode", {1, 1, 1, 1, 1, 1}},
        {KeyEffect::Threshold, "Threshold", {1, 0, 0, 1, 0, 0}},
        {KeyEffect::Softness, "Softness", {1, 0, 0, 1, 0, 0}},
        {KeyEffect::TemporalSmoothing, "Temporal Smoothing", {1, 0, 0, 1, 0, 0}},
        {KeyEffect::Show, "Show", {1, 1, 1, 1, 1, 1}},
        {KeyEffect::Model, "Model", {1, 0, 0, 1, 0, 0}},
        {KeyEffect::KeyColour, "Key Colour", {0, 1, 1, 0, 1, 1}},
        {KeyEffect::KeyRed, "Key Red", {0, 0, 1, 0, 0, 1}},
        {KeyEffect::KeyGreen, "Key Green", {0, 0, 1, 0, 0, 1}},
        {KeyEffect::KeyBlue, "Key Blue", {0, 0, 1, 0, 0, 1}},
        {KeyEffect::Similarity, "Similarity", {0, 1, 1, 0, 1, 1}},
        {KeyEffect::Smoothness, "Smoothness", {0, 1, 1, 0, 1, 1}},
        {KeyEffect::Spill, "Spill", {0, 1, 1, 0, 1, 1}},
        {KeyEffect::People, "People", {1, 0, 0, 1, 0, 0}},
    };
    ASSERT_EQ(std::size(rows), size_t(KeyEffect::ParamCount));
    for (const Row& row : rows) EXPECT_EQ(lib().parameterVisibility(row.index), row.visible[0] ? 1u : 0u) << row.name;
    EXPECT_EQ(lib().parameterVisibility(KeyEffect::ParamCount), FF_FAIL);

    PluginInstance instance(lib(), 160, 90);
    ASSERT_TRUE(instance.ok());
    for (size_t s = 0; s < std::size(settings); ++s) {
        SCOPED_TRACE(settings[s].name);
        ASSERT_TRUE(lib().setParameter(instance.handle(), KeyEffect::KeyColour, settings[s].keyColour));
        ASSERT_TRUE(lib().setParameter(instance.handle(), KeyEffect::Mode, settings[s].mode));
        for (const Row& row : rows)
            EXPECT_EQ(lib().parameterVisibility(row.index, instance.handle()), row.visible[s] ? 1u : 0u) << row.name;
        EXPECT_EQ(lib().parameterVisibility(KeyEffect::ParamCount, instance.handle()), FF_FAIL);
    }
}

// A value that changes what the mode uses raises a visibility event (code 46, flag 0x01) for each
// parameter it changed, and only those; a value that changes nothing raises none. The host may
// ask how many there are (no list), then take them a few at a time, in parameter order.
TEST_F(KeyPlugin, AModeChangeRaisesVisibilityEvents) {
    PluginInstance instance(lib(), 160, 90);
    ASSERT_TRUE(instance.ok());
    // The indices of the events taken, up to `capacity` of them.
    const auto take = [&](uint32_t capacity) {
        std::vector<ParamEventStruct> events(capacity);
        GetParamEventsStruct query{capacity, events.data()};
        EXPECT_EQ(lib().callUInt(FF_GET_PARAMETER_EVENTS, qor::mixedFromPointer(&query), instance.handle()),
                  FF_SUCCESS);
        EXPECT_LE(query.numEvents, capacity);
        std::vector<uint32_t> indices;
        for (uint32_t i = 0; i < query.numEvents && i < capacity; ++i) {
            EXPECT_EQ(events[i].eventFlags, FF_EVENT_FLAG_VISIBILITY) << events[i].ParameterNumber;
            indices.push_back(events[i].ParameterNumber);
        }
        return indices;
    };
    const auto pending = [&]() {
        GetParamEventsStruct query{0, nullptr};
        EXPECT_EQ(lib().callUInt(FF_GET_PARAMETER_EVENTS, qor::mixedFromPointer(&query), instance.handle()),
                  FF_SUCCESS);
        return query.numEvents;
    };
    using Indices = std::vector<uint32_t>;
    EXPECT_EQ(take(16), Indices{}) << "a new instance has nothing to say";

    ASSERT_TRUE(lib().setParameter(instance.handle(), KeyEffect::Mode, 1.0f));
    EXPECT_EQ(pending(), 9u);
    EXPECT_EQ(pending(), 9u) << "counting takes nothing";
    EXPECT_EQ(take(4),
              (Indices{KeyEffect::Threshold, KeyEffect::Softness, KeyEffect::TemporalSmoothing, KeyEffect::Model}));
    EXPECT_EQ(take(16), (Indices{KeyEffect::KeyColour, KeyEffect::Similarity, KeyEffect::Smoothness, KeyEffect::Spill,
                                 KeyEffect::People}));
    EXPECT_EQ(take(16), Indices{});

    ASSERT_TRUE(lib().setParameter(instance.handle(), KeyEffect::Mode, 1.0f));
    ASSERT_TRUE(lib().setParameter(instance.handle(), KeyEffect::Similarity, 0.4f));
    EXPECT_EQ(take(16), Indices{}) << "the same mode again, and a value that changes no mode";

    ASSERT_TRUE(lib().setParameter(instance.handle(), KeyEffect::KeyColour, 2.0f));
    EXPECT_EQ(take(16), (Indices{KeyEffect::KeyRed, KeyEffect::KeyGreen, KeyEffect::KeyBlue}));
    // Back to Person: everything but Mode and Show changes.
    ASSERT_TRUE(lib().setParameter(instance.handle(), KeyEffect::Mode, 0.0f));
    EXPECT_EQ(take(16).size(), size_t(KeyEffect::ParamCount) - 2);
    // A refused value changes nothing.
    EXPECT_FALSE(lib().setParameter(instance.handle(), KeyEffect::Mode, std::nanf("")));
    EXPECT_EQ(take(16), Indices{});
}

// A frame the host cannot have meant fails without drawing and leaves no GL error; the instance
// draws the next good frame.
TEST_F(KeyPlugin, BadFramesFailCleanly) {
    PluginInstance instance(lib(), 160, 90);
    ASSERT_TRUE(instance.ok());
    const PassTexture input = qor::test::inputTexture(Image(160, 90, {0.2f, 0.7f, 0.3f, 1.0f}));
    instance.bind();
    FFGLTextureStruct empty{160, 90, 160, 90, 0};
    FFGLTextureStruct* list[1] = {&empty};
    ProcessOpenGLStruct noTexture{1, list, instance.output().framebuffer()};
    EXPECT_FALSE(lib().processOpenGL(instance.handle(), noTexture));
    ProcessOpenGLStruct noInputs{0, nullptr, instance.output().framebuffer()};
    EXPECT_FALSE(lib().processOpenGL(instance.handle(), noInputs));
    FFGLTextureStruct* nullEntry[1] = {nullptr};
    ProcessOpenGLStruct nullInput{1, nullEntry, instance.output().framebuffer()};
    EXPECT_FALSE(lib().processOpenGL(instance.handle(), nullInput));
    EXPECT_TRUE(instance.frame(input.texture(), 0.0));
}

// Every mode's frame hands the host its state back: the framebuffers and viewport it had, no
// program, no vertex array, unit 0 active and nothing bound on the units the frame used.
TEST_F(KeyPlugin, FramesHandTheHostItsStateBack) {
    const PassTexture input = qor::test::inputTexture(Image(160, 90, {0.8f, 0.6f, 0.5f, 1.0f}));
    for (float mode : {0.0f, 1.0f}) {
        for (float show : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " show " << show);
            PluginInstance instance(lib(), 160, 90, {{KeyEffect::Mode, mode}, {KeyEffect::Show, show}});
            ASSERT_TRUE(instance.ok());
            PassTexture read(8, 8, GL_RGBA8);
            for (int f = 0; f < 3; ++f) {
                instance.bind();
                glBindFramebuffer(GL_READ_FRAMEBUFFER, read.framebuffer());
                glViewport(3, 5, 100, 60);
                ASSERT_TRUE(instance.process(input.texture(), f / 30.0));
                qor::test::expectHostBindings({instance.output().framebuffer(), read.framebuffer(), {3, 5, 100, 60}});
                qor::test::expectNoPluginBindings();
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
    }
}

// The first instance in the context draws every program once in its first frame, into pixels the
// frame then draws again: its frames equal those of a second instance beside it, which finds the
// programs made and warms nothing.
TEST_F(KeyPlugin, TheWarmUpChangesNoPixel) {
    for (float mode : {0.0f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        PluginInstance first(lib(), 160, 90, {{KeyEffect::Mode, mode}});
        ASSERT_TRUE(first.ok());
        PluginInstance second(lib(), 160, 90, {{KeyEffect::Mode, mode}});
        ASSERT_TRUE(second.ok());
        for (int f = 0; f < 2; ++f) {
            first.prepare(f);
            ASSERT_TRUE(first.draw(f));
            second.prepare(f);
            ASSERT_TRUE(second.draw(f));
            EXPECT_TRUE(first.read().texels == second.read().texels) << "frame " << f;
        }
    }
}

} // namespace
