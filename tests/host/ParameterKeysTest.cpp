// Parameters over time: --key texts, and the value each keyed parameter has at a time of the
// output (ramps between keys, switches at keys, the value before the first and after the last).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "host/ParameterKeys.h"
#include "host/Png.h"

namespace qor::test {
namespace {

ParameterTable keyTable() {
    std::vector<ParameterInfo> list(3);
    list[0].index = 0;
    list[0].name = list[0].displayName = "Palette";
    list[0].type = ffgl::FF_TYPE_OPTION;
    list[0].options = {{"Solar", 0}, {"Plasma", 1}, {"Ice", 2}};
    list[1].index = 1;
    list[1].name = "Edge_Glow";
    list[1].displayName = "Edge Glow";
    list[1].type = ffgl::FF_TYPE_STANDARD;
    list[1].rangeReported = true;
    list[1].minimum = 0.0f;
    list[1].maximum = 3.0f;
    list[1].defaultValue = 0.5f;
    list[2].index = 2;
    list[2].name = list[2].displayName = "Steps";
    list[2].type = ffgl::FF_TYPE_INTEGER;
    list[2].rangeReported = true;
    list[2].maximum = 10.0f;
    return ParameterTable(list);
}

std::vector<ParameterKey> parseAll(const std::vector<std::string>& texts) {
    std::vector<ParameterKey> keys;
    for (const std::string& text : texts) {
        ParameterKey key;
        std::string error;
        EXPECT_TRUE(ParameterKey::parse(text, key, error)) << text << ": " << error;
        keys.push_back(key);
    }
    return keys;
}

TEST(ParameterKeys, ParsesTimesInSecondsAndBeats) {
    struct Good {
        const char* text;
        double time;
        bool beats;
        const char* assignment;
    } good[] = {
        {"2.5:Edge Glow=1", 2.5, false, "Edge Glow=1"},
        {"0:Palette=Ice", 0.0, false, "Palette=Ice"},
        {"4b:Palette=Ice", 4.0, true, "Palette=Ice"},
        {"1.5B:Edge_Glow=0.2", 1.5, true, "Edge_Glow=0.2"},
        {"3:Render Scale=50%", 3.0, false, "Render Scale=50%"}, // a colon-free label with a % sign
    };
    for (const Good& g : good) {
        ParameterKey key;
        std::string error;
        ASSERT_TRUE(ParameterKey::parse(g.text, key, error)) << g.text << ": " << error;
        EXPECT_EQ(key.time, g.time) << g.text;
        EXPECT_EQ(key.beats, g.beats) << g.text;
        EXPECT_EQ(key.assignment, g.assignment) << g.text;
    }
    for (const char* bad : {"Edge Glow=1", "2.5Edge Glow=1", ":Edge Glow=1", "-1:Edge Glow=1", "x:Edge Glow=1",
                            "b:Edge Glow=1", "2:Edge Glow", "nan:Edge Glow=1", "1e9:Edge Glow=1"}) {
        ParameterKey key;
        std::string error;
        EXPECT_FALSE(ParameterKey::parse(bad, key, error)) << bad;
        EXPECT_NE(error.find("--key"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// A range ramps from key to key and holds outside them; before its first key it has its --param
// value, or its default without one. Options and whole-number ranges move in steps.
TEST(ParameterKeys, ValuesBetweenBeforeAndAfterKeys) {
    const ParameterTable table = keyTable();
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::vector<ParameterSetting> base; // --param settings
        uint32_t index;
        std::vector<std::pair<double, float>> expected; // (seconds, value)
    } cases[] = {
        {"ramp", {"1:Edge Glow=0", "3:Edge Glow=2"}, {}, 1,
         {{0.0, 0.5f}, {0.99, 0.5f}, {1.0, 0.0f}, {1.5, 0.5f}, {2.0, 1.0f}, {3.0, 2.0f}, {9.0, 2.0f}}},
        {"ramp after --param", {"1:Edge Glow=0", "3:Edge Glow=2"}, {{1, "Edge_Glow", 1.25f}}, 1,
         {{0.0, 1.25f}, {1.0, 0.0f}, {2.5, 1.5f}}},
        {"keys in any order", {"3:Edge Glow=2", "1:Edge_Glow=0"}, {}, 1, {{2.0, 1.0f}}},
        {"the later of two keys at one time", {"1:Edge Glow=0", "1:Edge Glow=3"}, {}, 1, {{0.5, 0.5f}, {1.0, 3.0f}}},
        {"option switches at its key", {"0.5:Palette=Plasma", "2:Palette=ice"}, {}, 0,
         {{0.0, 0.0f}, {0.49, 0.0f}, {0.5, 1.0f}, {1.99, 1.0f}, {2.0, 2.0f}, {5.0, 2.0f}}},
        {"beats at 120 bpm", {"2b:Palette=Ice"}, {}, 0, {{0.99, 0.0f}, {1.0, 2.0f}}},
        {"whole numbers ramp in steps", {"0:Steps=0", "1:Steps=3"}, {}, 2, {{0.1, 0.0f}, {0.2, 1.0f}, {0.5, 2.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterKeys keys;
        std::string error;
        ASSERT_TRUE(keys.resolve(parseAll(c.keys), table, 120.0, c.base, error)) << error;
        for (const auto& [seconds, value] : c.expected) EXPECT_FLOAT_EQ(keys.valueAt(c.index, seconds), value) << seconds;
    }
}

// The settings for a frame are the --param settings followed by every keyed value, so the keyed
// one is the last the plugin hears.
TEST(ParameterKeys, SettingsAtATimeFollowTheBase) {
    ParameterKeys keys;
    std::string error;
    const std::vector<ParameterSetting> base = {{0, "Palette", 1.0f}, {1, "Edge_Glow", 0.25f}};
    ASSERT_TRUE(keys.resolve(parseAll({"1:Edge Glow=1"}), keyTable(), 120.0, base, error)) << error;
    const std::vector<ParameterSetting> at = keys.settingsAt(base, 2.0);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at[0].index, 0u);
    EXPECT_EQ(at[2].index, 1u);
    EXPECT_FLOAT_EQ(at[2].value, 1.0f);
    EXPECT_TRUE(ParameterKeys().empty());
}

TEST(ParameterKeys, KeysAreCheckedLikeParams) {
    struct Case {
        const char* key;
        const char* mentions;
    } cases[] = {
        {"1:Nope=1", "unknown parameter"},
        {"1:Edge Glow=7", "Edge_Glow"},
        {"1:Palette=Lava", "Solar"},
    };
    for (const Case& c : cases) {
        ParameterKeys keys;
        std::string error;
        EXPECT_FALSE(keys.resolve(parseAll({c.key}), keyTable(), 120.0, {}, error)) << c.key;
        EXPECT_EQ(error.rfind(std::string("--key ") + c.key, 0), 0u) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

namespace fs = std::filesystem;

const std::string kPlugin = QOR_PLUGIN_PATH;

// A ramp reaches the plugin frame by frame: "Body" (how much of the picture shows under the
// flames) from 0 to 1 over the first second, at 4 frames a second, over a flat grey picture with
// no flames and no glow: the picture's grey is 128 times the value the plugin was given.
TEST(HostKeys, ARampReachesThePluginBetweenItsKeys) {
    const std::string in = freshOutputDir("keys_ramp_in");
    const std::string out = freshOutputDir("keys_ramp");
    std::string error;
    const RgbaImage grey = makeImage(64, 36, [](int, int, uint8_t* p) {
        p[0] = p[1] = p[2] = 128;
        p[3] = 255;
    });
    ASSERT_TRUE(Png::write((fs::path(in) / "grey_1.png").string(), grey, error)) << error;
    const HostRun run = runHost({"render", kPlugin, "--input", in, "--fps", "4", "--frames", "6", "--param",
                                 "Intensity=0", "--param", "Edge Glow=0", "--key", "0:Body=0", "--key", "1:Body=1",
                                 "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const int expected[] = {0, 32, 64, 96, 128, 128}; // t = 0, 0.25, ... 1.25 s
    for (int i = 0; i < 6; ++i) {
        const RgbaImage frame = readPng(framePath(out, i + 1));
        ASSERT_FALSE(frame.empty());
        EXPECT_NEAR(frame.pixel(32, 18)[0], expected[i], 2) << "frame " << i + 1;
    }
}

// An option switches at the frame of its key, given in seconds or in beats: the flames of the
// moving performer are warm (Solar: more red than blue) before it and cold (Ice) from it on.
TEST(HostKeys, AnOptionSwitchesAtItsKey) {
    struct Case {
        std::vector<std::string> key;
    } cases[] = {
        {{"--key", "1:Palette=Ice"}},
        {{"--bpm", "120", "--key", "2b:Palette=ice"}}, // beat 2 at 120 bpm is 1 s
        {{"--bpm", "60", "--key", "1b:Palette=2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.back());
        const std::string out = freshOutputDir("keys_switch");
        std::vector<std::string> args = {"render", kPlugin, "--size", "96x54", "--fps", "4", "--frames", "8",
                                         "--param", "Intensity=3", "--param", "Body=0", "--out", out};
        args.insert(args.end(), c.key.begin(), c.key.end());
        const HostRun run = runHost(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // Frames 3 and 4 (0.5 s, 0.75 s) have flames and the old palette; 5 to 8 the new one.
        for (int number = 3; number <= 8; ++number) {
            const RgbaImage frame = readPng(framePath(out, number));
            double red = 0.0, blue = 0.0;
            for (int y = 0; y < frame.height(); ++y) {
                for (int x = 0; x < frame.width(); ++x) {
                    const uint8_t* p = frame.pixel(x, y);
                    red += p[0] * p[3];
                    blue += p[2] * p[3];
                }
            }
            ASSERT_GT(red + blue, 0.0) << "no flames in frame " << number;
            EXPECT_EQ(red > blue, number < 5) << "frame " << number << ": red " << red << ", blue " << blue;
        }
    }
}

} // namespace
} // namespace qor::test
