// The chain qor-live plays: the same pixels as qor-host's chain of the same plugins, values sent
// when they change, an order changed between frames, and bypasses down to the input itself.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/Performer.h"
#include "host/PluginChain.h"
#include "host/RenderChain.h"
#include "host/live/LiveChain.h"
#include "tests/host/HostProcess.h"
#include "tests/live/HeadlessSuite.h"
#include "tests/live/ParameterRows.h"

namespace qor::test {
namespace {

constexpr int kWidth = 160, kHeight = 90;

class LiveChainTest : public HeadlessPluginSuite {
protected:
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }

    static std::unique_ptr<PluginChain> open(const std::vector<std::string>& paths) {
        std::string error;
        auto chain = PluginChain::open(paths, error);
        EXPECT_NE(chain, nullptr) << error;
        return chain;
    }
    static float& value(ChainState& state, size_t position, const std::string& name) {
        PluginState& plugin = state.plugins[position];
        return plugin.values[size_t(ChainState::row(plugin, name))];
    }
    static ParameterSetting setting(const PluginChain& chain, size_t position, const std::string& text) {
        const ParameterTable table(chain.library(position).describeParameters());
        ParameterSetting out;
        std::string error;
        EXPECT_TRUE(table.resolve(text, out, error)) << error;
        return out;
    }

    // Frame `frame` of the performer through both chains: the largest difference of their
    // outputs (256 when a chain fails).
    static int drawBoth(LiveChain& live, ChainState& state, RenderChain& render, int frame) {
        const RgbaImage input = Performer::draw(frame / 30.0, kWidth, kHeight);
        const FrameClock clock = FrameClock::at(frame, 30.0, 120.0);
        std::string error;
        live.setInput(input, true);
        render.setInput(input, true);
        const bool drawn = live.drawFrame(state, clock, error) && render.drawFrame(clock, error);
        EXPECT_TRUE(drawn) << error;
        return drawn ? largestDifference(live.readOutput(), render.readOutput(0)) : 256;
    }
};

// Pyrella then Tint against qor-host's chain of the same files, frame by frame, with a value
// changed midway: the live host's chain must give the render's pixels.
TEST_F(LiveChainTest, GivesTheRenderChainsPixels) {
    auto plugins = open({QOR_PLUGIN_PATH, QOR_TINT_PATH});
    ASSERT_NE(plugins, nullptr);
    std::string error;
    ChainState state;
    auto live = LiveChain::create(*plugins, kWidth, kHeight, state, error);
    ASSERT_NE(live, nullptr) << error;
    auto render = RenderChain::create(*plugins, kWidth, kHeight, error);
    ASSERT_NE(render, nullptr) << error;
    ASSERT_EQ(state.plugins.size(), 2u);
    EXPECT_EQ(state.plugins[0].name, "Qor Pyrella");
    EXPECT_EQ(state.plugins[1].name, "Qor Tint");

    for (int frame = 0; frame < 8; ++frame) {
        if (frame == 4) {
            value(state, 1, "Colour") = 2.0f; // Rose
            ASSERT_TRUE(render->setParameters(1, {setting(*plugins, 1, "Colour=Rose")}, error)) << error;
        }
        EXPECT_EQ(drawBoth(*live, state, *render, frame), 0) << "frame " << frame;
    }
    EXPECT_EQ(plugins->library(1).parameter(render->session(1).instance().handle(),
                                             setting(*plugins, 1, "Colour=Rose").index),
              2.0f);
}

// The order changed between frames: Tint moved before Pyrella draws as a chain opened in that
// order does; both bypassed, the output is the input.
TEST_F(LiveChainTest, DrawsInTheStatesOrderAndPastBypasses) {
    auto plugins = open({QOR_PLUGIN_PATH, QOR_TINT_PATH});
    auto flipped = open({QOR_TINT_PATH, QOR_PLUGIN_PATH});
    ASSERT_TRUE(plugins && flipped);
    std::string error;
    ChainState state;
    auto live = LiveChain::create(*plugins, kWidth, kHeight, state, error);
    ASSERT_NE(live, nullptr) << error;
    auto render = RenderChain::create(*flipped, kWidth, kHeight, error);
    ASSERT_NE(render, nullptr) << error;

    state.move(1, 0);
    ASSERT_EQ(state.plugins[0].name, "Qor Tint");
    EXPECT_EQ(state.plugins[0].slot, 1u);
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_EQ(drawBoth(*live, state, *render, frame), 0) << "frame " << frame;
    }

    for (PluginState& plugin : state.plugins) plugin.bypass = true;
    // Half the output's size: the input is scaled up to it.
    const RgbaImage small = Performer::draw(0.5, kWidth / 2, kHeight / 2);
    live->setInput(small, true);
    ASSERT_TRUE(live->drawFrame(state, FrameClock::at(4, 30.0, 120.0), error)) << error;
    const RgbaImage output = live->readOutput();
    ASSERT_EQ(output.width(), kWidth);
    // The figure's middle, where scaling changes nothing: two 8-bit round trips move a channel
    // by at most a few steps.
    EXPECT_LE(std::abs(int(output.pixel(kWidth / 2, kHeight / 2)[3]) - int(small.pixel(kWidth / 4, kHeight / 4)[3])), 3);

    state.plugins[1].bypass = false; // Pyrella alone
    live->setInput(small, true);
    ASSERT_TRUE(live->drawFrame(state, FrameClock::at(5, 30.0, 120.0), error)) << error;
    EXPECT_EQ(live->readOutput().width(), kWidth);
}

// A square picture into the 16:9 chain, every plugin bypassed, so the output is the input as the
// plugins take it: whole with transparent borders (fit), covering it (fill) or squashed
// (stretch); a mode changed, or the chain resized, places the picture again without a new upload.
TEST_F(LiveChainTest, PlacesAPictureOfAnotherShape) {
    auto plugins = open({QOR_TINT_PATH});
    ASSERT_NE(plugins, nullptr);
    std::string error;
    ChainState state;
    auto live = LiveChain::create(*plugins, kWidth, kHeight, state, error);
    ASSERT_NE(live, nullptr) << error;
    state.plugins[0].bypass = true;
    const RgbaImage square = makeImage(60, 60, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 255; });
    // The opaque columns of the middle row, and the opaque rows of the middle column.
    auto opaqueSpan = [](const RgbaImage& image, bool across) {
        int count = 0;
        const int n = across ? image.width() : image.height();
        for (int i = 0; i < n; ++i) {
            const uint8_t* p = across ? image.pixel(i, image.height() / 2) : image.pixel(image.width() / 2, i);
            count += p[3] == 255 ? 1 : 0;
        }
        return count;
    };
    struct Case {
        FitMode mode;
        int across, down;    // opaque span of the 160x90 output
        uint8_t cornerAlpha; // at (0, 0)
    } cases[] = {{FitMode::Fit, 90, 90, 0}, {FitMode::Fill, 160, 90, 255}, {FitMode::Stretch, 160, 90, 255}};
    live->setInput(square, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(fitModeName(c.mode));
        live->setFit(c.mode);
        live->setInput(square, false);
        ASSERT_TRUE(live->drawFrame(state, FrameClock::at(0, 30.0, 120.0), error)) << error;
        GLint draw = -1, read = -1;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        EXPECT_EQ(draw, 0);
        EXPECT_EQ(read, 0);
        const RgbaImage output = live->readOutput();
        EXPECT_EQ(opaqueSpan(output, true), c.across);
        EXPECT_EQ(opaqueSpan(output, false), c.down);
        EXPECT_EQ(output.pixel(0, 0)[3], c.cornerAlpha);
        EXPECT_EQ(output.pixel(80, 45)[3], 255);
    }
    live->setFit(FitMode::Fit);
    ASSERT_TRUE(live->resize(kHeight, kWidth, error)) << error;
    ASSERT_TRUE(live->drawFrame(state, FrameClock::at(1, 30.0, 120.0), error)) << error;
    const RgbaImage portrait = live->readOutput();
    EXPECT_EQ(opaqueSpan(portrait, true), 90);
    EXPECT_EQ(opaqueSpan(portrait, false), 90) << "bars above and below";
    EXPECT_EQ(portrait.pixel(45, 10)[3], 0);
}

// The state starts from the plugin's own values, and a change reaches the instance.
TEST_F(LiveChainTest, StartsFromThePluginsValuesAndSendsChanges) {
    auto plugins = open({QOR_TINT_PATH});
    ASSERT_NE(plugins, nullptr);
    std::string error;
    ChainState state;
    auto live = LiveChain::create(*plugins, kWidth, kHeight, state, error);
    ASSERT_NE(live, nullptr) << error;
    PluginState& tint = state.plugins[0];
    const int amount = ChainState::row(tint, "Amount");
    ASSERT_GE(amount, 0);
    EXPECT_FLOAT_EQ(tint.values[size_t(amount)], 0.5f) << "the state starts from the plugin's values";

    tint.values[size_t(amount)] = 0.25f;
    live->setInput(Performer::draw(0.0, kWidth, kHeight), true);
    ASSERT_TRUE(live->drawFrame(state, FrameClock::at(0, 30.0, 120.0), error)) << error;
    const ParameterInfo& info = tint.table.parameters()[size_t(amount)];
    EXPECT_FLOAT_EQ(plugins->library(0).parameter(live->instance(tint.slot), info.index), 0.25f);
}

// Qor Key's rows follow what its mode uses, as the plugin says after each value sent (events of
// code 46, then code 45): Chroma shows the chroma parameters and not the person ones, Custom the
// key colour's three, Person turns them back. Bypassed, to draw nothing: its values go out all
// the same.
TEST_F(LiveChainTest, RowsFollowWhatThePluginsModeUses) {
    if (std::string(QOR_KEY_PATH).empty()) GTEST_SKIP() << "Qor Key is not built";
    auto plugins = open({QOR_KEY_PATH});
    ASSERT_NE(plugins, nullptr);
    std::string error;
    ChainState state;
    auto live = LiveChain::create(*plugins, kWidth, kHeight, state, error);
    ASSERT_NE(live, nullptr) << error;
    PluginState& key = state.plugins[0];
    key.bypass = true;
    live->setInput(Performer::draw(0.0, kWidth, kHeight), true);
    const auto shown = [&](const char* name) {
        const int row = ChainState::row(key, name);
        EXPECT_GE(row, 0) << name;
        return row >= 0 && key.table.parameters()[size_t(row)].visible;
    };
    struct Step {
        const char* name;
        const char* parameter;
        float value;
        bool threshold, similarity, keyRed;
    } steps[] = {
        {"as made (Person)", nullptr, 0.0f, true, false, false},
        {"Chroma", "Mode", 1.0f, false, true, false},
        {"Custom", "Key Colour", 2.0f, false, true, true},
        {"Person again", "Mode", 0.0f, true, false, false},
    };
    int frame = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.parameter) {
            value(state, 0, step.parameter) = step.value;
            ASSERT_TRUE(live->drawFrame(state, FrameClock::at(frame++, 30.0, 120.0), error)) << error;
        }
        EXPECT_EQ(shown("Threshold"), step.threshold);
        EXPECT_EQ(shown("Similarity"), step.similarity);
        EXPECT_EQ(shown("Key Red"), step.keyRed);
        EXPECT_TRUE(shown("Show"));
    }
}

// What goes out before a frame, without GL: changes once, and a button as a press that is let go
// a frame later, pressed again even when its value is the last press's.
TEST(LiveChainChanges, SendsChangesOnceAndEventsAsPresses) {
    PluginState plugin;
    plugin.table = ParameterTable({row(3, "Level", ffgl::FF_TYPE_STANDARD), row(5, "Flash", ffgl::FF_TYPE_EVENT)});
    plugin.values = {0.5f, 0.0f};
    std::vector<float> sent = plugin.values;
    using Changes = std::vector<std::pair<size_t, float>>;

    EXPECT_EQ(LiveChain::takeChanges(plugin, sent), Changes{});
    plugin.values[0] = 0.75f;
    plugin.values[1] = 1.0f; // pressed
    EXPECT_EQ(LiveChain::takeChanges(plugin, sent), (Changes{{0, 0.75f}, {1, 1.0f}}));
    EXPECT_EQ(plugin.values[1], 0.0f);
    plugin.values[1] = 1.0f; // pressed again before the release went out
    EXPECT_EQ(LiveChain::takeChanges(plugin, sent), (Changes{{1, 1.0f}}));
    EXPECT_EQ(LiveChain::takeChanges(plugin, sent), (Changes{{1, 0.0f}})) << "let go a frame later";
    EXPECT_EQ(LiveChain::takeChanges(plugin, sent), Changes{});
}

} // namespace
} // namespace qor::test
