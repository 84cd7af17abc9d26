// What qor-live says when Qor Key finds nobody: the verdict over samples of the matte, which plugin
// of a chain is watched, and Qor Key itself in a headless context over a picture with nobody in
// it and over the performer.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/Performer.h"
#include "host/PluginChain.h"
#include "host/live/LiveChain.h"
#include "host/live/MatteWatch.h"
#include "tests/live/HeadlessSuite.h"
#include "tests/live/ParameterRows.h"

namespace qor::test {
namespace {

// A sample of the matte at `seconds`; a coverage below 0 stands for the samples stopping
// (EmptyMatte::forget).
struct Sample {
    double seconds;
    double coverage;
};

// Samples every 0.25 s from `from` to `to` (both included), all of `coverage`.
std::vector<Sample> run(double from, double to, double coverage) {
    std::vector<Sample> samples;
    for (int i = 0; from + i * 0.25 <= to + 1e-9; ++i) samples.push_back({from + i * 0.25, coverage});
    return samples;
}

std::vector<Sample> operator+(std::vector<Sample> a, const std::vector<Sample>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The notice comes after two seconds of empty samples, once, and again only after a person was
// found and lost. It goes by the last two seconds: a moment's false find neither puts it off nor
// counts as a person found, small people are not nobody, and samples that stop start the two
// seconds again.
TEST(EmptyMatteVerdict, SaysOnceAfterTwoSecondsOfEmptyAndAgainOnlyAfterAPerson) {
    struct Case {
        const char* what;
        std::vector<Sample> samples;
        std::vector<double> said; // the seconds of the samples the notice comes with
        bool holds;
    };
    const double nearlyEmpty = EmptyMatte::kEmptyBelow / 2;
    const double little = (EmptyMatte::kEmptyBelow + EmptyMatte::kFoundFrom) / 2; // neither
    // Empty samples every 0.25 s from 0 to `to`, but for a false find (4 % of the picture) at each
    // of `finds`.
    const auto findsIn = [](double to, std::vector<double> finds) {
        std::vector<Sample> samples = run(0.0, to, 0.0);
        for (Sample& sample : samples)
            for (double at : finds)
                if (sample.seconds == at) sample.coverage = 0.04;
        return samples;
    };
    const Case cases[] = {
        {"empty from the start", run(0.0, 6.0, 0.0), {2.0}, true},
        {"nearly empty (a few stray pixels)", run(0.0, 3.0, nearlyEmpty), {2.0}, true},
        {"a person all along", run(0.0, 6.0, 0.3), {}, false},
        {"small people, found in part", run(0.0, 6.0, 0.004), {}, false},
        {"two false finds in two seconds", findsIn(4.0, {1.0, 1.5}), {2.0}, true},
        {"three false finds in two seconds", findsIn(4.0, {0.5, 1.0, 1.5}), {2.75}, true},
        {"false finds after the notice", findsIn(8.0, {2.25, 2.5, 3.0, 4.0}), {2.0}, true},
        {"a person found before two seconds", run(0.0, 1.25, 0.0) + run(1.5, 3.0, 0.2) + run(3.25, 4.5, 0.0), {},
         false},
        {"found and lost again", run(0.0, 2.0, 0.0) + run(2.25, 3.5, 0.2) + run(3.75, 7.0, 0.0), {2.0, 5.25}, true},
        {"a found person clears the notice", run(0.0, 2.0, 0.0) + run(2.25, 3.5, 0.2), {2.0}, false},
        {"a little alpha is neither", run(0.0, 2.0, 0.0) + run(2.25, 8.0, little), {2.0}, true},
        {"samples that stop start the two seconds again",
         run(0.0, 1.75, 0.0) + run(2.0, 2.0, -1.0) + run(2.25, 4.25, 0.0), {4.25}, true},
        {"a notice holds while the samples stop", run(0.0, 2.0, 0.0) + run(2.25, 2.25, -1.0) + run(2.5, 6.0, 0.0),
         {2.0}, true},
        {"a clock that goes back starts again", run(0.0, 1.75, 0.0) + run(0.0, 2.0, 0.0), {2.0}, true},
    };
    for (const Case& c : cases) {
        EmptyMatte verdict;
        std::vector<double> said;
        for (const Sample& sample : c.samples) {
            if (sample.coverage < 0.0) {
                verdict.forget();
            } else if (verdict.add(sample.seconds, sample.coverage)) {
                said.push_back(sample.seconds);
            }
        }
        EXPECT_EQ(said, c.said) << c.what;
        EXPECT_EQ(verdict.holds(), c.holds) << c.what;
    }
}

ParameterInfo option(uint32_t index, const std::string& name, const std::vector<std::string>& labels) {
    ParameterInfo info = row(index, name, ffgl::FF_TYPE_OPTION, 0.0f, float(labels.size() - 1));
    for (size_t i = 0; i < labels.size(); ++i) info.options.push_back({labels[i], float(i)});
    return info;
}

// Qor Key as the chain's state holds it, its "Mode" and "Show" set by label.
PluginState key(size_t slot, const std::string& mode, const std::string& show = "Picture", bool bypass = false) {
    PluginState p;
    p.slot = slot;
    p.name = "Qor Key";
    p.id = "QK01";
    p.table = ParameterTable({option(0, "Mode", {"Person", "Chroma"}), row(1, "Threshold", ffgl::FF_TYPE_STANDARD),
                              option(4, "Show", {"Picture", "Matte"})});
    p.values = {mode == "Person" ? 0.0f : 1.0f, 0.5f, show == "Picture" ? 0.0f : 1.0f};
    p.bypass = bypass;
    return p;
}

PluginState other(size_t slot, const std::string& name, const std::string& id) {
    PluginState p;
    p.slot = slot;
    p.name = name;
    p.id = id;
    p.table = ParameterTable({option(0, "Mode", {"Person", "Chroma"})});
    p.values = {0.0f};
    return p;
}

// The plugin watched is the first Qor Key drawn, known by its ID and name, and only while it keys
// people and shows the picture.
TEST(MatteWatchPlugin, IsTheFirstQorKeyDrawnKeyingPeople) {
    struct Case {
        const char* what;
        std::vector<PluginState> chain;
        int watched;
    };
    const Case cases[] = {
        {"Qor Key then Pyrella", {key(0, "Person"), other(1, "Qor Pyrella", "QV27")}, 0},
        {"after another plugin", {other(0, "Qor Tint", "QT01"), key(1, "Person")}, 1},
        {"in Chroma mode", {key(0, "Chroma"), other(1, "Qor Pyrella", "QV27")}, -1},
        {"showing its matte", {key(0, "Person", "Matte")}, -1},
        {"bypassed, another after it", {key(0, "Person", "Picture", true), key(1, "Person")}, 1},
        {"the first drawn in Chroma, one in Person after it", {key(0, "Chroma"), key(1, "Person")}, -1},
        {"no Qor Key", {other(0, "Qor Tint", "QT01")}, -1},
        {"another plugin's ID under the name", {other(0, "Qor Key", "XK01")}, -1},
        {"Qor Key's ID under another name", {other(0, "Other Key", "QK01")}, -1},
        {"an empty chain", {}, -1},
    };
    for (const Case& c : cases) {
        ChainState state;
        state.plugins = c.chain;
        EXPECT_EQ(MatteWatch::watched(state), c.watched) << c.what;
    }
}

constexpr int kWidth = 160, kHeight = 90;

void GLAPIENTRY recordGLError(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                              const void* errors) {
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH)
        static_cast<std::vector<std::string>*>(const_cast<void*>(errors))->emplace_back(message);
}

// Qor Key (then Tint) in a headless context, frame by frame at 10 frames a second of the show's
// clock, the watch after every frame as the show has it.
class MatteWatchChain : public HeadlessPluginSuite {
protected:
    void SetUp() override {
        if (std::string(QOR_KEY_PATH).empty()) GTEST_SKIP() << "Qor Key is not built";
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(recordGLError, &errors_);
    }
    void TearDown() override {
        if (std::string(QOR_KEY_PATH).empty()) return;
        glDebugMessageCallback(nullptr, nullptr);
        glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDisable(GL_DEBUG_OUTPUT);
        for (const std::string& e : errors_) ADD_FAILURE() << "GL error: " << e;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    struct Show {
        std::unique_ptr<PluginChain> plugins;
        ChainState state;
        std::unique_ptr<LiveChain> chain;
        MatteWatch watch;
        int frame = 0;
        std::vector<int> said; // the frames the notice came after
    };

    static std::unique_ptr<Show> open(const std::vector<std::string>& paths) {
        auto show = std::make_unique<Show>();
        std::string error;
        show->plugins = PluginChain::open(paths, error);
        EXPECT_NE(show->plugins, nullptr) << error;
        if (!show->plugins) return nullptr;
        show->chain = LiveChain::create(*show->plugins, kWidth, kHeight, show->state, error);
        EXPECT_NE(show->chain, nullptr) << error;
        return show->chain ? std::move(show) : nullptr;
    }

    // `frames` frames of `picture`, or until `until` holds after one; the watch then finds the
    // GL bindings and the scissor test the caller had, and leaves them so.
    static void play(Show& show, const RgbaImage& picture, int frames, bool (*until)(const Show&) = nullptr) {
        GLuint pack = 0;
        glGenBuffers(1, &pack);
        for (int i = 0; i < frames; ++i) {
            const FrameClock clock = FrameClock::at(show.frame, 10.0, 120.0);
            std::string error;
            show.chain->setInput(picture, i == 0);
            ASSERT_TRUE(show.chain->drawFrame(show.state, clock, error)) << error;
            // A host's own state, which the watch must leave as it is.
            glBindFramebuffer(GL_READ_FRAMEBUFFER, show.chain->outputFramebuffer());
            glBindBuffer(GL_PIXEL_PACK_BUFFER, pack);
            glEnable(GL_SCISSOR_TEST);
            const std::string notice = show.watch.afterFrame(show.state, *show.chain, clock.seconds);
            GLint read = 0, draw = 0, bound = 0;
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
            glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
            EXPECT_EQ(GLuint(read), show.chain->outputFramebuffer());
            EXPECT_EQ(draw, 0);
            EXPECT_EQ(GLuint(bound), pack);
            EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
            glDisable(GL_SCISSOR_TEST);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            if (!notice.empty()) {
                EXPECT_EQ(notice, "no person found: Qor Key's matte is empty");
                show.said.push_back(show.frame);
            }
            ++show.frame;
            if (until && until(show)) break;
        }
        glDeleteBuffers(1, &pack);
    }

    // A picture with nobody in it: flat, opaque grey.
    static RgbaImage nobody() {
        RgbaImage image(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = image.pixel(x, y);
                p[0] = p[1] = p[2] = 128;
                p[3] = 255;
            }
        return image;
    }
    // The performer, opaque over a gradient, as a camera would see a dancer.
    static RgbaImage person() {
        RgbaImage image = Performer::draw(1.5, kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = image.pixel(x, y);
                const int a = p[3];
                const int back[3] = {40 + 150 * x / kWidth, 120, 200 - 100 * y / kHeight};
                for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * a + back[c] * (255 - a)) / 255);
                p[3] = 255;
            }
        return image;
    }

    std::vector<std::string> errors_;
};

// Over a picture with nobody in it the notice comes once, after two seconds of the show's clock,
// and holds; a person found clears it, and lost again it comes again.
TEST_F(MatteWatchChain, SaysOnceWhenQorKeyFindsNobodyAndAgainAfterAPersonIsLost) {
    auto show = open({QOR_KEY_PATH, QOR_TINT_PATH});
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(MatteWatch::watched(show->state), 0);
    play(*show, nobody(), 40);
    ASSERT_EQ(show->said.size(), 1u) << "said once in 4 s";
    EXPECT_GE(show->said[0], 20) << "not before two seconds";
    EXPECT_LE(show->said[0], 26) << "within a sample and a frame or two of them";
    EXPECT_TRUE(show->watch.holds());

    play(*show, person(), 30, [](const Show& s) { return !s.watch.holds(); });
    EXPECT_FALSE(show->watch.holds()) << "the performer is found";
    EXPECT_EQ(show->said.size(), 1u);

    const int lost = show->frame;
    play(*show, nobody(), 30, [](const Show& s) { return s.said.size() > 1; });
    ASSERT_EQ(show->said.size(), 2u) << "said again once the person is lost";
    // Not at once: only when all but two samples of the last two seconds are empty.
    EXPECT_GE(show->said[1] - lost, 10);
}

// Nothing is said over a person, nor for a chain whose Qor Key is not keying people.
TEST_F(MatteWatchChain, SaysNothingOverAPersonOrWithoutAPersonKey) {
    struct Case {
        const char* what;
        std::vector<std::string> chain;
        bool person;
        const char* mode;
    };
    const Case cases[] = {
        {"Qor Key over the performer", {QOR_KEY_PATH}, true, "Person"},
        {"Qor Key in Chroma mode over nobody", {QOR_KEY_PATH}, false, "Chroma"},
        {"Tint alone over nobody", {QOR_TINT_PATH}, false, nullptr},
    };
    for (const Case& c : cases) {
        auto show = open(c.chain);
        ASSERT_NE(show, nullptr) << c.what;
        if (c.mode) {
            PluginState& plugin = show->state.plugins[0];
            const ParameterInfo& mode = plugin.table.parameters()[size_t(ChainState::row(plugin, "Mode"))];
            for (const ParameterOption& o : mode.options)
                if (o.label == c.mode) plugin.values[size_t(ChainState::row(plugin, "Mode"))] = o.value;
        }
        play(*show, c.person ? person() : nobody(), 30);
        EXPECT_TRUE(show->said.empty()) << c.what;
        EXPECT_FALSE(show->watch.holds()) << c.what;
    }
}

} // namespace
} // namespace qor::test
