// qor-host with a chain of plugins, end to end: each plugin's output is the next one's input,
// settings reach the plugin they are for, one library can sit at two places, and a mistake on the
// command line ends in one line before anything is written.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "host/Png.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

const std::string kTint = QOR_TINT_PATH;
const std::string kPyrella = QOR_PLUGIN_PATH;

// Frames 1 to `count` of a folder.
std::vector<RgbaImage> readFrames(const std::string& folder, int count) {
    std::vector<RgbaImage> frames;
    for (int i = 1; i <= count; ++i) frames.push_back(readPng(framePath(folder, i)));
    return frames;
}

HostRun render(std::vector<std::string> libraries, const std::string& out, std::vector<std::string> extra,
               int frames = 6) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), libraries.begin(), libraries.end());
    args.insert(args.end(), {"--size", "160x90", "--frames", std::to_string(frames), "--out", out});
    args.insert(args.end(), extra.begin(), extra.end());
    return runHost(args);
}

// A chain draws what rendering its plugins one after the other through files draws, byte for
// byte: the second plugin's input texture is the first one's output target, and a PNG of that
// output gives the same texture back (a valid premultiplied pixel, colour at most alpha, survives
// the straight-alpha file unchanged); every plugin gets the same clock each frame. Checked with
// two libraries and with one library at both places.
TEST(Chain, DrawsWhatRenderingOneAfterTheOtherDraws) {
    struct Case {
        const char* name;
        std::string first, second;
        std::vector<std::string> firstParams, secondParams;
    } cases[] = {
        {"tint_then_pyrella", kTint, kPyrella, {"Colour=Teal", "Amount=0.8"}, {"Palette=Ice"}},
        {"tint_twice", kTint, kTint, {"Colour=Teal", "Amount=1"}, {"Colour=Rose", "Amount=0.5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string alone = freshOutputDir(std::string("chain_") + c.name + "_first");
        const std::string after = freshOutputDir(std::string("chain_") + c.name + "_second");
        const std::string chained = freshOutputDir(std::string("chain_") + c.name + "_chained");
        std::vector<std::string> firstArgs, secondArgs, chainArgs;
        for (const std::string& p : c.firstParams) {
            firstArgs.insert(firstArgs.end(), {"--param", p});
            chainArgs.insert(chainArgs.end(), {"--param", "1:" + p});
        }
        for (const std::string& p : c.secondParams) {
            secondArgs.insert(secondArgs.end(), {"--param", p});
            chainArgs.insert(chainArgs.end(), {"--param", "2:" + p});
        }
        secondArgs.insert(secondArgs.end(), {"--input", alone});

        HostRun run = render({c.first}, alone, firstArgs);
        ASSERT_EQ(run.status, 0) << run.err;
        run = render({c.second}, after, secondArgs);
        ASSERT_EQ(run.status, 0) << run.err;
        run = render({c.first, c.second}, chained, chainArgs);
        ASSERT_EQ(run.status, 0) << run.err;

        const std::vector<RgbaImage> expected = readFrames(after, 6), got = readFrames(chained, 6);
        const std::vector<RgbaImage> firstOnly = readFrames(alone, 6);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(got[i] == expected[i])
                << "frame " << i + 1 << " differs by up to " << largestDifference(got[i], expected[i]);
            EXPECT_GT(largestDifference(got[i], firstOnly[i]), 20) << "frame " << i + 1 << ": the second plugin drew";
        }
    }
}

// Mix is in both plugins (index 3 of the tint, 10 of the flames). "2:Mix=0", given as a value or
// as a key, makes the flames hand back their input, so the chain's output is the tint's picture;
// without the position Mix goes to the tint, which then hands back the performer, and the flames
// draw over it. An index sent to the wrong plugin, or a value to both, shows in the colours. The
// keys take the flames from drawing (frame 1) to handing back (frame 3, after the last key).
TEST(Chain, APositionRoutesASettingToItsPluginAlone) {
    const std::string tintOnly = freshOutputDir("chain_route_tint");
    HostRun run = render({kTint}, tintOnly, {"--param", "Colour=Teal", "--param", "Amount=1"}, 3);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<RgbaImage> tinted = readFrames(tintOnly, 3);

    // Every framework pass of the flames that could move or soften the picture off.
    const std::vector<std::string> still = {"--param", "2:Render_Scale=Full", "--param", "2:Inertia=0",
                                            "--param", "2:Edge_Smooth=0",     "--param", "2:Material=None"};
    struct Case {
        const char* name;
        std::vector<std::string> mix;
        std::vector<bool> flamesPassThrough; // frame by frame
    } cases[] = {
        {"position", {"--param", "2:Mix=0"}, {true, true, true}},
        {"keys_with_position", {"--key", "2:0:Mix=1", "--key", "2:0.05:Mix=0"}, {false, false, true}},
        {"no_position", {"--param", "Mix=0"}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = freshOutputDir(std::string("chain_route_") + c.name);
        std::vector<std::string> args = {"--param", "Colour=Teal", "--param", "Amount=1"};
        args.insert(args.end(), still.begin(), still.end());
        args.insert(args.end(), c.mix.begin(), c.mix.end());
        run = render({kTint, kPyrella}, out, args, 3);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<RgbaImage> frames = readFrames(out, 3);
        for (size_t i = 0; i < frames.size(); ++i) {
            const int difference = largestDifference(frames[i], tinted[i]);
            if (c.flamesPassThrough[i]) {
                // The flames' hand-back is the identity up to the 8-bit steps of their passes.
                EXPECT_LE(difference, 3) << "frame " << i + 1;
            } else {
                EXPECT_GT(difference, 60) << "frame " << i + 1;
            }
        }
        const uint8_t* torso = frames[2].pixel(80, 45);
        EXPECT_EQ(torso[1] > torso[0], c.flamesPassThrough[2])
            << "teal torso: " << int(torso[0]) << " " << int(torso[1]) << " " << int(torso[2]);
    }
}

// One file at two places is one library with two instances, whichever path names it; with
// --instances 2 the chain is made twice and each writes its own frames; --resize-at reaches every
// instance of every plugin; --pass-times gives the one library's timer, which counts the render
// calls of both places.
TEST(Chain, OneLibraryTwiceWithInstancesResizesAndPassTimes) {
    const std::string dir = freshOutputDir("chain_twice");
    const std::string link = (fs::path(dir) / "PyrellaAgain.so").string();
    fs::create_symlink(fs::absolute(kPyrella), link);
    const std::string out = (fs::path(dir) / "frames").string();
    const HostRun run =
        render({kPyrella, link}, out,
               {"--instances", "2", "--resize-at", "20:96x54", "--pass-times", "--param", "2:Palette=Ice"}, 32);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(run.crashed);
    for (int i : {1, 19, 20, 32}) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const RgbaImage one = readPng(framePath(out, i, "inst1_")), two = readPng(framePath(out, i, "inst2_"));
        EXPECT_EQ(one.width(), i < 20 ? 160 : 96);
        EXPECT_TRUE(one == two) << "the two chains differ";
        EXPECT_GT(one.pixel(one.width() / 2, one.height() / 2)[3], 0) << "the torso is drawn";
    }
    EXPECT_TRUE(contains(run.err, "through Qor Pyrella then Qor Pyrella with 2 instances")) << run.err;
    EXPECT_TRUE(contains(run.out, "pass times of plugins 1 and 2 (Qor Pyrella): GPU ms per render call")) << run.out;
    EXPECT_TRUE(contains(run.out, "4 lines, each over 30 render calls; 128 render calls of 4 instances in all"))
        << run.out;
    EXPECT_FALSE(contains(run.out, "pass times:")) << run.out;
}

// Two libraries have a timer each, and each table counts only its own library's calls.
TEST(Chain, PassTimesPerLibrary) {
    const std::string out = freshOutputDir("chain_pass_times");
    const HostRun run = render({kTint, kPyrella}, out, {"--pass-times"}, 32);
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t tint = run.out.find("\npass times of plugin 1 (Qor Tint): GPU ms per render call");
    const size_t flames = run.out.find("\npass times of plugin 2 (Qor Pyrella): GPU ms per render call");
    ASSERT_NE(tint, std::string::npos) << run.out;
    ASSERT_NE(flames, std::string::npos) << run.out;
    EXPECT_LT(tint, flames);
    EXPECT_TRUE(
        contains(run.out.substr(tint, flames - tint), "(1 line, each over 30 render calls; 32 render calls in all)"))
        << run.out;
    EXPECT_TRUE(contains(run.out.substr(flames), "(1 line, each over 30 render calls; 32 render calls in all)"))
        << run.out;
    EXPECT_FALSE(contains(run.err, "passes ms:")) << run.err;
}

TEST(Chain, InfoListsEachPluginUnderItsPosition) {
    const HostRun run = runHost({"info", kTint, kPyrella});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("plugin 1 of 2: Qor Tint\n", 0), 0u) << run.out;
    const size_t second = run.out.find("\n\nplugin 2 of 2: Qor Pyrella\n");
    ASSERT_NE(second, std::string::npos) << run.out;
    EXPECT_TRUE(contains(run.out.substr(0, second), "\n18 parameters\n"));
    EXPECT_TRUE(contains(run.out.substr(0, second), "file          " + kTint + "\n"));
    EXPECT_TRUE(contains(run.out.substr(second), "\n22 parameters\n"));
    EXPECT_TRUE(contains(run.out.substr(second), "file          " + kPyrella + "\n"));
    EXPECT_FALSE(contains(run.out.substr(0, second), "Palette")) << "the flames' table is under plugin 2 alone";
}

// Each mistake ends in one line and the status of its kind (2: the command line; 1: a library),
// and an earlier render's frames in --out are left as they were.
TEST(Chain, MistakesEndInOneLineAndWriteNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> args; // "@TINT", "@PYRELLA", "@OUT" and "@FILE" are replaced
        int status;
        std::vector<const char*> mentions;
    } cases[] = {
        {"position_past_the_end",
         {"--param", "3:Mix=0"},
         2,
         {"--param 3:Mix=0: there is no plugin 3; the chain has 2 plugins"}},
        {"key_position_past_the_end", {"--key", "3:1:Mix=0"}, 2, {"there is no plugin 3"}},
        {"no_plugin_has_the_name",
         {"--param", "Brightness=1"},
         2,
         {"unknown parameter \"Brightness\": no plugin of the chain has it", "plugin 1 (Qor Tint) has Colour",
          "plugin 2 (Qor Pyrella) has Palette"}},
        {"the_named_plugin_lacks_it",
         {"--param", "1:Palette=Ice"},
         2,
         {"plugin 1 (Qor Tint): unknown parameter \"Palette\""}},
        {"value_for_the_second", {"--param", "2:Mix=5"}, 2, {"plugin 2 (Qor Pyrella): Mix=5 is out of range"}},
        {"position_zero", {"--param", "0:Mix=0"}, 2, {"plugin positions start at 1"}},
        {"position_without_a_name", {"--param", "2:=0"}, 2, {"names no parameter"}},
        {"key_time_before_position", {"--key", "4b:2:Mix=1"}, 2, {"comes before the time, as in 2:4b:Mix=1"}},
        {"second_library_missing",
         {"render", "@TINT", "/nonexistent/QorNothing.so"},
         1,
         {"plugin 2 of 2: cannot load", "/nonexistent/QorNothing.so"}},
        {"second_library_not_a_library", {"render", "@TINT", "@FILE"}, 1, {"plugin 2 of 2: cannot load"}},
        {"info_second_library_missing",
         {"info", "@TINT", "/nonexistent/QorNothing.so"},
         1,
         {"plugin 2 of 2: cannot load"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = freshOutputDir(std::string("chain_bad_") + c.name);
        const std::string out = (fs::path(dir) / "frames").string();
        const std::string textFile = (fs::path(dir) / "notes.so").string();
        writeTextFile(textFile, "not a library\n");
        // An earlier render's frame and a file of the user's in the folder.
        fs::create_directories(out);
        const RgbaImage earlier = makeImage(8, 8, [](int, int, uint8_t* p) { p[0] = p[3] = 255; });
        std::string error;
        ASSERT_TRUE(Png::write(framePath(out, 1), earlier, error)) << error;
        writeTextFile((fs::path(out) / "mine.txt").string(), "keep");

        std::vector<std::string> args;
        const bool own = c.args[0] == "render" || c.args[0] == "info";
        if (!own) args = {"render", "@TINT", "@PYRELLA", "--size", "160x90", "--frames", "1", "--out", "@OUT"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (own && args[0] == "render") args.insert(args.end(), {"--frames", "1", "--out", "@OUT"});
        for (std::string& arg : args) {
            if (arg == "@TINT") arg = kTint;
            if (arg == "@PYRELLA") arg = kPyrella;
            if (arg == "@OUT") arg = out;
            if (arg == "@FILE") arg = textFile;
        }
        const HostRun run = runHost(args);
        EXPECT_FALSE(run.crashed) << run.err;
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> lines = run.errLines();
        ASSERT_EQ(lines.size(), 1u) << run.err;
        for (const char* mention : c.mentions) EXPECT_TRUE(contains(lines[0], mention)) << lines[0];
        EXPECT_EQ(filesIn(out), (std::vector<std::string>{"frame_0001.png", "mine.txt"}));
        EXPECT_TRUE(readPng(framePath(out, 1)) == earlier);
    }
}

} // namespace
} // namespace qor::test
