// Qor Key as a host sees it: loaded at run time and driven only through plugMain. What the
// boundary layer does for every plugin (bad pointers, unknown instances, parameter events) is
// tested with Pyrella; here, what is Qor Key's own.
#include <gtest/gtest.h>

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
        {"Smoothing", FF_TYPE_STANDARD, 0.3f, {}},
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
