// The host's render session with several instances in one context: each instance draws into an
// output of its own, and a resize reaches every output and every instance.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "host/HeadlessGL.h"
#include "host/ParameterTable.h"
#include "host/Performer.h"
#include "host/PluginLibrary.h"
#include "host/RenderSession.h"

namespace qor::test {
namespace {

struct Plugin {
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<HeadlessGL> context;
};

Plugin openPlugin() {
    Plugin plugin;
    std::string error;
    plugin.library = PluginLibrary::load(QOR_PLUGIN_PATH, error);
    EXPECT_NE(plugin.library, nullptr) << error;
    if (!plugin.library || !plugin.library->initialise()) return {};
    plugin.context = HeadlessGL::create(error);
    EXPECT_NE(plugin.context, nullptr) << error;
    if (!plugin.context || !RenderSession::loadGL(error)) return {};
    return plugin;
}

std::vector<ParameterSetting> resolveAll(const PluginLibrary& library,
                                         const std::vector<std::string>& texts) {
    const ParameterTable table(library.describeParameters());
    std::vector<ParameterSetting> settings;
    for (const std::string& text : texts) {
        ParameterSetting setting;
        std::string error;
        EXPECT_TRUE(table.resolve(text, setting, error)) << error;
        settings.push_back(setting);
    }
    return settings;
}

// Three instances, the middle one alone with Mix 0: only its output is the input, so an output
// read from the wrong target, or values sent to the wrong instance, show.
TEST(RenderSession, EachInstanceDrawsIntoItsOwnOutput) {
    Plugin plugin = openPlugin();
    ASSERT_NE(plugin.context, nullptr);
    std::string error;
    {
        auto session = RenderSession::create(*plugin.library, 160, 90, error, 3);
        ASSERT_NE(session, nullptr) << error;
        ASSERT_EQ(session->instanceCount(), 3u);
        std::set<FFInstanceID> handles;
        for (size_t i = 0; i < 3; ++i)
            handles.insert(session->instance(i).handle());
        EXPECT_EQ(handles.size(), 3u) << "three distinct instances";

        // Every framework pass that could move or soften the picture off, for all three.
        ASSERT_TRUE(session->setParameters(
            resolveAll(*plugin.library, {"Render_Scale=Full", "Inertia=0", "Edge_Smooth=0",
                                         "Material=None"}),
            error))
            << error;
        const std::vector<ParameterSetting> mix = resolveAll(*plugin.library, {"Mix=0"});
        ASSERT_EQ(mix.size(), 1u);
        ASSERT_TRUE(
            plugin.library->setParameter(session->instance(1).handle(), mix[0].index, 0.0f));

        const RgbaImage input = Performer::draw(0.0, 160, 90);
        std::vector<RgbaImage> outputs;
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_TRUE(session->renderFrame(input, frame == 0, FrameClock::at(frame, 30, 120),
                                             outputs, error))
                << error;
            ASSERT_EQ(outputs.size(), 3u);
            for (const RgbaImage& output : outputs) {
                ASSERT_EQ(output.width(), 160);
                ASSERT_EQ(output.height(), 90);
            }
            // Two 8-bit round trips (premultiply in, un-premultiply out) may each move a
            // channel by one step.
            EXPECT_LE(largestDifference(outputs[1], input), 3) << "frame " << frame;
            // Mix 1 draws a dimmed copy of the figure: far from the input on the body.
            EXPECT_GT(largestDifference(outputs[0], input), 40) << "frame " << frame;
            EXPECT_GT(largestDifference(outputs[2], input), 40) << "frame " << frame;
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A resize reallocates every output and tells every instance (code 23); frames then come out at
// the new size, and an input of the old size still fills the output.
TEST(RenderSession, ResizeReachesEveryInstance) {
    Plugin plugin = openPlugin();
    ASSERT_NE(plugin.context, nullptr);
    std::string error;
    {
        auto session = RenderSession::create(*plugin.library, 160, 90, error, 2);
        ASSERT_NE(session, nullptr) << error;
        ASSERT_TRUE(session->setParameters(resolveAll(*plugin.library, {"Mix=0"}), error));
        const RgbaImage input = Performer::draw(0.0, 160, 90);
        std::vector<RgbaImage> outputs;
        ASSERT_TRUE(session->renderFrame(input, true, FrameClock::at(0, 30, 120), outputs, error))
            << error;

        struct Size {
            int width, height;
        } sizes[] = {{320, 180}, {90, 160}, {160, 90}};
        int frame = 1;
        for (const Size& size : sizes) {
            ASSERT_TRUE(session->resize(size.width, size.height, error)) << error;
            EXPECT_EQ(session->width(), size.width);
            EXPECT_EQ(session->height(), size.height);
            for (size_t i = 0; i < 2; ++i) {
                EXPECT_EQ(session->instance(i).width(), uint32_t(size.width));
                EXPECT_EQ(session->instance(i).height(), uint32_t(size.height));
            }
            ASSERT_TRUE(session->renderFrame(input, false, FrameClock::at(frame++, 30, 120),
                                             outputs, error))
                << error;
            ASSERT_EQ(outputs.size(), 2u);
            for (const RgbaImage& output : outputs) {
                ASSERT_EQ(output.width(), size.width);
                ASSERT_EQ(output.height(), size.height);
                // Mix 0: the input stretched over the output, the torso in the middle and the
                // corners transparent.
                EXPECT_GT(output.pixel(size.width / 2, size.height / 2)[3], 250);
                EXPECT_EQ(output.pixel(0, 0)[3], 0);
                EXPECT_EQ(output.pixel(size.width - 1, size.height - 1)[3], 0);
            }
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qor::test
