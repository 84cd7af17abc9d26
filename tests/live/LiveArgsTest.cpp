// qor-live's command line: what it takes, and every refusal in one line before anything opens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/live/LiveArgs.h"

namespace qor::test {
namespace {

// Slot 0 holds the program name, as in main, so one word gives a count of 2. The vector has no
// closing null pointer, so the count alone marks the end. The pointers reach into words, a
// by-value copy that dies when this returns; the tests read args afterwards, so whatever text args
// keeps must be its own copy.
bool parse(std::vector<std::string> words, LiveArgs& args, std::string& error) {
    std::vector<const char*> argv = {"qor-live"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    return LiveArgs::parse(int(argv.size()), argv.data(), args, error);
}

TEST(LiveArgs, ReadsAShow) {
    LiveArgs args;
    std::string error;
    // By default the source's own size decides the plugins' size, and a picture keeps its shape.
    ASSERT_TRUE(parse({}, args, error)) << error;
    // Tells a default size from one that was asked for; the second parse, with --size 320x180,
    // turns it true.
    EXPECT_FALSE(args.sizeGiven);
    EXPECT_EQ(args.fit, FitMode::Fit);
    // Values come both as the next word and after an equals sign, with libraries in between. Some
    // words depend on others: --param 2: needs b.so as second plugin, --resize-at 4 needs at least
    // 4 frames, and --midi-log needs a --midi. Dropping one of those makes the whole line a
    // refusal.
    ASSERT_TRUE(parse({"a.so", "--window", "640x360", "--camera", "2", "b.so", "--camera-size=320x240",
                       "--camera-fps", "15", "--osc", "9000", "--osc-log", "--bpm", "128", "--host-time", "ms",
                       "--frames=10", "--screenshot", "w.png", "--output-shot", "o.png", "--record", "r.mp4",
                       "--preset", "p.json", "--no-panel", "--monitor", "2", "--stats", "--resize-at", "4:64x48",
                       "--param", "2:Palette=Ice", "--param=Mix=0", "--size", "320x180", "--fit=fill", "--midi",
                       "virtual", "--midi=Launch Control", "--midi", "2", "--midi-log", "--midi-api", "JACK",
                       "--midi-list"},
                      args, error))
        << error;
    // Only the bare words land here, in the order given; the 2 after --camera was taken as its
    // value.
    EXPECT_EQ(args.libraries, (std::vector<std::string>{"a.so", "b.so"}));
    EXPECT_EQ(args.windowWidth, 640);
    EXPECT_EQ(args.windowHeight, 360);
    EXPECT_TRUE(args.camera);
    EXPECT_EQ(args.cameraValue, "2");
    // Kept as text, unlike --window, which is split into two numbers.
    EXPECT_EQ(args.cameraSize, "320x240");
    EXPECT_EQ(args.cameraFps, 15.0);
    EXPECT_EQ(args.oscPort, 9000);
    EXPECT_TRUE(args.oscLog);
    EXPECT_EQ(args.bpm, 128.0);
    EXPECT_EQ(args.hostTime, HostTimeUnit::Milliseconds);
    EXPECT_EQ(args.frames, 10);
    EXPECT_EQ(args.screenshot, "w.png");
    EXPECT_EQ(args.outputShot, "o.png");
    EXPECT_EQ(args.record, "r.mp4");
    EXPECT_EQ(args.preset, "p.json");
    EXPECT_FALSE(args.panel);
    EXPECT_EQ(args.monitor, 2);
    EXPECT_TRUE(args.stats);
    // 4:64x48 splits into frame 4, width 64 and height 48.
    EXPECT_EQ(args.resizeFrame, 4);
    EXPECT_EQ(args.resizeWidth, 64);
    EXPECT_EQ(args.resizeHeight, 48);
    // The number before the colon picks the plugin, counted from 1; without one the index is 0.
    // Name=value stays whole.
    EXPECT_EQ(args.params, (std::vector<ParameterAssignment>{{2, "Palette=Ice"}, {0, "Mix=0"}}));
    EXPECT_TRUE(args.sizeGiven);
    EXPECT_EQ(args.width, 320);
    EXPECT_EQ(args.height, 180);
    EXPECT_EQ(args.fit, FitMode::Fill);
    // Each --midi adds a port instead of replacing the last, and 2 stays text.
    EXPECT_EQ(args.midiPorts, (std::vector<std::string>{"virtual", "Launch Control", "2"}));
    EXPECT_TRUE(args.midiLog);
    EXPECT_TRUE(args.midiList);
    // Given as JACK, while the refusal message lists jack: case does not matter here.
    EXPECT_EQ(args.midiApi, MidiApi::Jack);
    EXPECT_NE(LiveArgs::usage().find("--fit MODE"), std::string::npos);
}

// --camera takes a value only when it names a camera; otherwise the word is a library.
TEST(LiveArgs, CameraTakesOnlyACamera) {
    // The expected camera value and library count together show where each word went. After a
    // space lib.so is a library, but --camera=lib.so makes it the camera value, since the equals
    // sign leaves no doubt.
    struct Case {
        std::vector<std::string> words;
        std::string camera;
        size_t libraries;
    } cases[] = {
        {{"--camera"}, "", 0},
        {{"--camera", "lib.so"}, "", 1},
        {{"--camera", "0"}, "0", 0},
        {{"--camera", "/dev/video3", "lib.so"}, "/dev/video3", 1},
        {{"--camera", "lavfi:testsrc2=size=320x240:rate=15"}, "lavfi:testsrc2=size=320x240:rate=15", 0},
        {{"--camera=lib.so"}, "lib.so", 0},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so libraries from an earlier one cannot add to the count.
        LiveArgs args;
        std::string error;
        ASSERT_TRUE(parse(c.words, args, error)) << c.words[0] << ": " << error;
        // True even when the value is empty: the flag, not the text, says that a camera was asked
        // for.
        EXPECT_TRUE(args.camera);
        EXPECT_EQ(args.cameraValue, c.camera);
        EXPECT_EQ(args.libraries.size(), c.libraries);
    }
}

TEST(LiveArgs, RefusesWhatCannotBe) {
    // says is a fragment the message must contain, often the option with its bad value. The
    // --resize-at cases pass --frames 5 so that one thing is wrong at a time: frame 1 is below 2,
    // 3:64 lacks a height, and 9 is past 5. Without --frames, even frame 2 is refused.
    struct Case {
        std::vector<std::string> words;
        std::string says;
    } cases[] = {
        {{"--window", "0x10"}, "--window 0x10"},
        {{"--window", "wide"}, "--window wide"},
        {{"--window"}, "needs a value"},
        {{"--osc", "70000"}, "--osc 70000"},
        {{"--osc", "-1"}, "--osc -1"},
        {{"--frames", "0"}, "--frames 0"},
        {{"--bpm", "400"}, "--bpm 400"},
        {{"--fps", "nan"}, "--fps nan"},
        {{"--camera-fps", "0"}, "--camera-fps 0"},
        {{"--host-time", "hours"}, "--host-time hours"},
        {{"--monitor", "0"}, "--monitor 0"},
        {{"--input", "a.mp4", "--camera"}, "give one"},
        {{"--frames", "2", "--screenshot", "a.png", "--output-shot", "a.png"}, "same file"},
        {{"--stats=1"}, "takes no value"},
        {{"--frames", "5", "--resize-at", "1:64x64"}, "FRAME from 2"},
        {{"--frames", "5", "--resize-at", "3:64"}, "--resize-at 3:64"},
        {{"--frames", "5", "--resize-at", "9:64x64"}, "at least its frame"},
        {{"--resize-at", "2:64x64"}, "at least its frame"},
        {{"--size", "0x180"}, "--size 0x180"},
        {{"--size", "320"}, "--size 320"},
        {{"--fit", "zoom"}, "--fit zoom is not one of fit, fill, stretch"},
        {{"--fit"}, "needs a value"},
        {{"--colour", "red"}, "unknown option --colour"},
        {{"a.so", "--param", "2:Mix=0"}, "--param 2:Mix=0: there is no plugin 2; the chain has 1 plugin"},
        {{"--param", "Mix"}, "--param Mix is not of the form Name=value"},
        {{"--midi="}, "--midi needs a port"},
        {{"--midi"}, "needs a value"},
        {{"--midi-log"}, "--midi-log needs --midi PORT"},
        {{"--midi-api", "coremidi"}, "--midi-api coremidi is not one of auto, alsa, jack"},
    };
    for (const Case& c : cases) {
        LiveArgs args;
        std::string error;
        EXPECT_FALSE(parse(c.words, args, error)) << c.words[0];
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // The error must fit on one line, so a newline anywhere in it, even at the end, fails the
        // case.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

} // namespace
} // namespace qor::test
