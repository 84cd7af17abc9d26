// Command-line parsing of qor-host.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HostArgs.h"
#include "host/ParameterAssignment.h"

namespace qor::test {
namespace {

// Runs HostArgs::parse as main would: "qor-host" goes in front as argv[0], so a test lists just
// the words a user types after the program's name. An empty list therefore gives a count of 1,
// which is how the first refusal case reaches "missing command". The words are taken by value
// because they are changed here.
bool parse(std::vector<std::string> words, HostArgs& args, std::string& error) {
    words.insert(words.begin(), "qor-host");
    // The pointers are collected after the insert, not before: inserting moves the strings, and a
    // pointer taken earlier could be left dangling. From here on `words` stays unchanged until the
    // call returns, which keeps each c_str() valid.
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    // The array stops at its last word, without the null pointer that ends main's argv, so the
    // count is what bounds the reading.
    return HostArgs::parse(int(argv.size()), argv.data(), args, error);
}

// Pins what a render gets when it is given nothing but a library. A changed default shows up here
// first, and the other tests that leave an option out lean on these values.
TEST(HostArgs, RenderDefaults) {
    HostArgs args;
    std::string error;
    ASSERT_TRUE(parse({"render", "lib.so"}, args, error)) << error;
    EXPECT_EQ(args.command, HostArgs::Command::Render);
    EXPECT_EQ(args.libraries, std::vector<std::string>{"lib.so"});
    EXPECT_EQ(args.input, "");
    EXPECT_EQ(args.width, 640);
    EXPECT_EQ(args.height, 360);
    // The refusal table relies on this number too: with no --frames given, a resize at frame 49 is
    // past the last of 48 frames.
    EXPECT_EQ(args.frames, 48);
    EXPECT_EQ(args.fps, 30.0);
    EXPECT_EQ(args.bpm, 120.0);
    EXPECT_TRUE(args.params.empty());
    EXPECT_EQ(args.outDir, "out");
    EXPECT_EQ(args.instances, 1);
    EXPECT_TRUE(args.resizes.empty());
    EXPECT_FALSE(args.passTimes);
    EXPECT_EQ(args.hostTime, HostTimeUnit::Seconds);
    EXPECT_EQ(args.hostTimeStart, 0.0);
    EXPECT_FALSE(args.liveClock);
    EXPECT_EQ(args.fit, FitMode::Fit);
    // The same `args` is parsed into a second time. One library afterwards, not two, shows that a
    // parse replaces the earlier result instead of adding to it. The switch stands before the
    // library, which would go missing if the switch took the next word as its value.
    ASSERT_TRUE(parse({"render", "--live-clock", "lib.so"}, args, error)) << error;
    EXPECT_TRUE(args.liveClock);
    EXPECT_EQ(args.libraries, std::vector<std::string>{"lib.so"});
}

// The host's clock as hosts send it: the unit and where it starts.
TEST(HostArgs, HostTime) {
    // `words` follow "render lib.so". Between them the cases cover both names of each unit, both
    // ways of joining an option to its value, and a start given without a unit change, with a
    // fraction, below zero and at the upper end of the range: 1000000 is accepted here, while the
    // refusal table has 1e7 and -1000001 turned down.
    struct Case {
        std::vector<std::string> words;
        HostTimeUnit unit;
        double start;
    } cases[] = {
        {{"--host-time", "ms"}, HostTimeUnit::Milliseconds, 0.0},
        {{"--host-time=milliseconds", "--host-time-start", "57.9452"}, HostTimeUnit::Milliseconds, 57.9452},
        {{"--host-time", "seconds", "--host-time-start=-12.5"}, HostTimeUnit::Seconds, -12.5},
        {{"--host-time", "s", "--host-time-start", "1000000"}, HostTimeUnit::Seconds, 1e6},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"render", "lib.so"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        HostArgs args;
        std::string error;
        ASSERT_TRUE(parse(words, args, error)) << error;
        // words[2] is the first word of the case, after "render" and "lib.so", and labels a
        // failure. A case therefore needs at least one word of its own.
        EXPECT_EQ(args.hostTime, c.unit) << words[2];
        // Compared exactly, without a tolerance: "57.9452" has no exact binary form, so the text
        // must convert to the same double as the literal in the table.
        EXPECT_EQ(args.hostTimeStart, c.start) << words[2];
    }
    // The help text has to name the option as well, so that renaming or dropping it in one place
    // alone fails here.
    EXPECT_NE(HostArgs::usage().find("--host-time UNIT"), std::string::npos);
}

TEST(HostArgs, RenderOptionsInBothSpellings) {
    HostArgs args;
    std::string error;
    // Mixes "--name value" with "--name=value" and puts the library among the options. In
    // "--param=Mix=0.5" the first equals sign alone separates option from value: the value is
    // "Mix=0.5", whose own sign stays for the assignment.
    ASSERT_TRUE(
        parse({"render", "--size=320x180", "lib.so", "--frames", "12", "--fps=24", "--bpm", "128.5",
               "--param", "Palette=Ice", "--param=Mix=0.5", "--input", "in.png", "--out", "frames", "--fit=fill"},
              args, error))
        << error;
    EXPECT_EQ(args.libraries, std::vector<std::string>{"lib.so"});
    EXPECT_EQ(args.width, 320);
    EXPECT_EQ(args.height, 180);
    EXPECT_EQ(args.frames, 12);
    EXPECT_EQ(args.fps, 24.0);
    EXPECT_EQ(args.bpm, 128.5);
    // The leading 0 means that no plugin position was written. The settings keep the order in
    // which they were given. The extra parentheses are needed because the macro would otherwise
    // split its arguments at the commas inside the braces.
    EXPECT_EQ(args.params, (std::vector<ParameterAssignment>{{0, "Palette=Ice"}, {0, "Mix=0.5"}}));
    EXPECT_EQ(args.input, "in.png");
    EXPECT_EQ(args.outDir, "frames");
    EXPECT_EQ(args.fit, FitMode::Fill);
    ASSERT_TRUE(parse({"render", "lib.so", "--fit", "stretch"}, args, error)) << error;
    EXPECT_EQ(args.fit, FitMode::Stretch);
    EXPECT_NE(HostArgs::usage().find("--fit MODE"), std::string::npos);
    // The ends of a live tempo's range.
    for (double bpm : {20.0, 300.0}) {
        // std::to_string writes six decimals, so the words are "20.000000" and "300.000000": both
        // ends belong to the range, and trailing zeros do no harm. The refusal table holds the
        // other side with 19.9 and 300.5.
        ASSERT_TRUE(parse({"render", "lib.so", "--bpm", std::to_string(bpm)}, args, error)) << error;
        EXPECT_EQ(args.bpm, bpm);
    }
}

// Resizes come out in frame order whatever order they were given in.
TEST(HostArgs, InstancesAndResizes) {
    HostArgs args;
    std::string error;
    // Given as frames 20, 5 and 30, expected as 5, 20 and 30. The case also holds three edges: a
    // capital X separates width and height too, a resize at frame 30 of 30 is still within the
    // render, and 1x1 is an acceptable size.
    ASSERT_TRUE(parse({"render", "lib.so", "--frames", "30", "--instances", "3", "--resize-at",
                       "20:160x90", "--resize-at=5:1920X1080", "--resize-at", "30:1x1"},
                      args, error))
        << error;
    EXPECT_EQ(args.instances, 3);
    EXPECT_EQ(args.resizes,
              (std::vector<ResizeAt>{{5, 1920, 1080}, {20, 160, 90}, {30, 1, 1}}));

    // The frame limit applies whatever the order of --frames and --resize-at.
    ASSERT_TRUE(parse({"render", "lib.so", "--resize-at", "1:16x16", "--instances=16"}, args,
                      error))
        << error;
    // The three resizes of the parse before are gone. Frame 1 is the earliest a resize can name,
    // as frames count from 1 and "0:320x180" is refused.
    EXPECT_EQ(args.resizes, (std::vector<ResizeAt>{{1, 16, 16}}));
    // The largest number of instances accepted; 17 is in the refusal table.
    EXPECT_EQ(args.instances, 16);
}

// A switch: the word after it is not taken as its value.
TEST(HostArgs, PassTimesTakesNoValue) {
    HostArgs args;
    std::string error;
    ASSERT_TRUE(parse({"render", "--pass-times", "lib.so", "--frames", "32"}, args, error))
        << error;
    EXPECT_TRUE(args.passTimes);
    EXPECT_EQ(args.libraries, std::vector<std::string>{"lib.so"});
    EXPECT_EQ(args.frames, 32);
}

// The one command here, help aside, that is complete without a library. The refusal table holds
// the reverse: a library given to it is an unexpected argument, not ignored.
TEST(HostArgs, PerfFolderNeedsNoLibrary) {
    HostArgs args;
    std::string error;
    ASSERT_TRUE(parse({"perf-folder"}, args, error)) << error;
    EXPECT_EQ(args.command, HostArgs::Command::PerfFolder);
    EXPECT_TRUE(args.libraries.empty());
    EXPECT_NE(HostArgs::usage().find("qor-host perf-folder"), std::string::npos);
}

// Asking for help is a success, not an error, so parse returns true even for "bogus --help". An
// unknown command must therefore not be reported before the remaining words have been searched for
// a help option.
TEST(HostArgs, HelpWinsAnywhere) {
    for (std::vector<std::string> words : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"help"}, {"render", "lib.so", "--help"}, {"bogus", "--help"}}) {
        HostArgs args;
        std::string error;
        ASSERT_TRUE(parse(words, args, error)) << error;
        EXPECT_EQ(args.command, HostArgs::Command::Help);
    }
    EXPECT_NE(HostArgs::usage().find("--size WxH"), std::string::npos);
}

TEST(HostArgs, InfoTakesOnlyTheLibrary) {
    HostArgs args;
    std::string error;
    ASSERT_TRUE(parse({"info", "lib.so"}, args, error)) << error;
    EXPECT_EQ(args.command, HostArgs::Command::Info);
    EXPECT_EQ(args.libraries, std::vector<std::string>{"lib.so"});
    // Several libraries are taken in one go, and "a.so" named twice stays twice: duplicates are
    // neither merged nor sorted.
    ASSERT_TRUE(parse({"info", "a.so", "b.so", "a.so"}, args, error)) << error;
    EXPECT_EQ(args.libraries, (std::vector<std::string>{"a.so", "b.so", "a.so"}));
}

// Libraries are the chain in the order given, wherever options come between them; a setting's
// plugin position comes first in its text, and a leading field that is not a number stays part
// of the name.
TEST(HostArgs, AChainAndThePluginsOfItsSettings) {
    // `words` follow "render"; the lists are what parsing must leave behind. Positions count from
    // 1, and 0 stands for a setting written without one. Traced for two keys: "2:4b:Mix=1" gives
    // position 2, time 4, in beats; "2:x:y=1" gives position 0 and time 2, because "x" is no time
    // and so belongs to the name "x:y".
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> libraries;
        std::vector<ParameterAssignment> params;
        std::vector<ParameterKey> keys; // position, time, beats, assignment
    } cases[] = {
        {{"key.so", "pyrella.so"}, {"key.so", "pyrella.so"}, {}, {}},
        {{"a.so", "--frames", "2", "b.so", "--size=8x8", "c.so"}, {"a.so", "b.so", "c.so"}, {}, {}},
        {{"a.so", "a.so"}, {"a.so", "a.so"}, {}, {}},
        {{"a.so", "b.so", "--param", "Mix=0", "--param", "2:Mix=0", "--param=1:Amount=1"},
         {"a.so", "b.so"},
         {{0, "Mix=0"}, {2, "Mix=0"}, {1, "Amount=1"}},
         {}},
        // A name with a colon in it, and a position before it.
        {{"a.so", "b.so", "--param", "L:R=0.5", "--param", "2:L:R=0.5"},
         {"a.so", "b.so"},
         {{0, "L:R=0.5"}, {2, "L:R=0.5"}},
         {}},
        // "2:" before a name alone is a key's time, as with one plugin; before a time, a position.
        {{"a.so", "b.so", "--key", "2:Mix=1", "--key", "2:4b:Mix=1", "--key", "1:0.5:Mix=0", "--key", "2:x:y=1"},
         {"a.so", "b.so"},
         {},
         {{0, 2.0, false, "Mix=1"}, {2, 4.0, true, "Mix=1"}, {1, 0.5, false, "Mix=0"}, {0, 2.0, false, "x:y=1"}}},
        // Position 1 of a single plugin is that plugin.
        {{"a.so", "--param", "1:Mix=0", "--key", "1:3:Mix=1"}, {"a.so"}, {{1, "Mix=0"}}, {{1, 3.0, false, "Mix=1"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"render"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        HostArgs args;
        std::string error;
        ASSERT_TRUE(parse(words, args, error)) << error;
        EXPECT_EQ(args.libraries, c.libraries);
        // Compared as a whole, order included: "Mix=0" and "2:Mix=0" remain two entries, told
        // apart by their position.
        EXPECT_EQ(args.params, c.params);
        // This one must stop the test on a mismatch, since the loop below uses the expected count
        // to index the parsed keys.
        ASSERT_EQ(args.keys.size(), c.keys.size());
        for (size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(args.keys[i].position, c.keys[i].position) << args.keys[i].text();
            EXPECT_EQ(args.keys[i].time, c.keys[i].time) << args.keys[i].text();
            // Whether the time was written in beats, as "4b", or as a plain number. The number
            // alone would not tell the two apart.
            EXPECT_EQ(args.keys[i].beats, c.keys[i].beats) << args.keys[i].text();
            EXPECT_EQ(args.keys[i].assignment, c.keys[i].assignment) << args.keys[i].text();
        }
    }
}

// Each line must be refused for its own reason, so the table pairs it with a piece of the message,
// often the offending words exactly as typed. That matters for "99999999999999999999", which is
// too large for 64 bits: the message must repeat its digits, not a wrapped number. Many cases sit
// one step past a limit, such as 17 instances or a side of 16385. In "--size -640x360" the word
// after the option is taken as its value although it starts with a dash.
TEST(HostArgs, RejectsBadCommandLines) {
    struct Case {
        std::vector<std::string> words;
        // A fragment to be found anywhere in the message, so the wording around it may change
        // without touching the table.
        const char* mentions;
    } cases[] = {
        {{}, "missing command"},
        {{"paint", "lib.so"}, "unknown command \"paint\""},
        {{"render"}, "missing the plugin library"},
        {{"render", "a.so", "a.so", "a.so", "a.so", "a.so", "a.so", "a.so", "a.so", "a.so", "a.so", "a.so", "a.so",
          "a.so", "a.so", "a.so", "a.so", "a.so"},
         "17 plugin libraries; a chain takes at most 16"},
        {{"info", "lib.so", "--out", "x"}, "unknown option --out"},
        {{"render", "lib.so", "--colour", "red"}, "unknown option --colour"},
        {{"render", "lib.so", "--size"}, "--size needs a value"},
        {{"render", "lib.so", "--size", "0x10"}, "--size 0x10"},
        {{"render", "lib.so", "--size", "10x0"}, "--size 10x0"},
        {{"render", "lib.so", "--size", "abc"}, "--size abc"},
        {{"render", "lib.so", "--size", "640"}, "--size 640"},
        {{"render", "lib.so", "--size", "-640x360"}, "--size -640x360"},
        {{"render", "lib.so", "--size", "640x360x2"}, "--size 640x360x2"},
        {{"render", "lib.so", "--size", "16385x16"}, "--size 16385x16"},
        {{"render", "lib.so", "--fit", "crop"}, "--fit crop is not one of fit, fill, stretch"},
        {{"render", "lib.so", "--fit", "Fit"}, "--fit Fit is not one of"},
        {{"render", "lib.so", "--fit"}, "--fit needs a value"},
        {{"info", "lib.so", "--fit", "fill"}, "unknown option --fit"},
        {{"render", "lib.so", "--frames", "0"}, "--frames 0"},
        {{"render", "lib.so", "--frames", "1e3"}, "--frames 1e3"},
        {{"render", "lib.so", "--frames", ""}, "--frames "},
        {{"render", "lib.so", "--fps", "0"}, "--fps 0"},
        {{"render", "lib.so", "--fps", "nan"}, "--fps nan"},
        {{"render", "lib.so", "--fps", "inf"}, "--fps inf"},
        {{"render", "lib.so", "--bpm", "-1"}, "--bpm -1"},
        {{"render", "lib.so", "--bpm", "fast"}, "--bpm fast"},
        // A live tempo's range, as qor-live takes it.
        {{"render", "lib.so", "--bpm", "19.9"}, "--bpm 19.9 is not a number from 20 to 300"},
        {{"render", "lib.so", "--bpm", "300.5"}, "--bpm 300.5 is not a number from 20 to 300"},
        {{"render", "lib.so", "--param", "Mix"}, "Name=value"},
        {{"render", "lib.so", "--input="}, "--input needs a path"},
        {{"render", "lib.so", "--out="}, "--out needs a folder"},
        {{"render", "lib.so", "--instances", "0"}, "--instances 0"},
        {{"render", "lib.so", "--instances", "17"}, "--instances 17"},
        {{"render", "lib.so", "--instances", "two"}, "--instances two"},
        {{"render", "lib.so", "--instances"}, "--instances needs a value"},
        {{"info", "lib.so", "--instances", "2"}, "unknown option --instances"},
        {{"render", "lib.so", "--resize-at", "10"}, "--resize-at 10 is not FRAME:WxH"},
        {{"render", "lib.so", "--resize-at", "320x180"}, "--resize-at 320x180 is not"},
        {{"render", "lib.so", "--resize-at", "0:320x180"}, "--resize-at 0:320x180 is not"},
        {{"render", "lib.so", "--resize-at", "-2:320x180"}, "--resize-at -2:320x180 is not"},
        {{"render", "lib.so", "--resize-at", "10:320"}, "--resize-at 10:320 is not"},
        {{"render", "lib.so", "--resize-at", "10:0x180"}, "--resize-at 10:0x180 is not"},
        {{"render", "lib.so", "--resize-at", "10:320x180:2"}, "--resize-at 10:320x180:2 is not"},
        {{"render", "lib.so", "--resize-at", ":320x180"}, "--resize-at :320x180 is not"},
        {{"render", "lib.so", "--resize-at", "1.5:320x180"}, "--resize-at 1.5:320x180 is not"},
        {{"render", "lib.so", "--resize-at", "4:16385x16"}, "--resize-at 4:16385x16 is not"},
        {{"render", "lib.so", "--resize-at", "4:320x180", "--resize-at", "4:160x90"},
         "frame 4 is already resized"},
        {{"render", "lib.so", "--resize-at", "49:320x180"}, "past the last frame (--frames 48)"},
        {{"render", "lib.so", "--resize-at", "6:320x180", "--frames", "5"},
         "--resize-at 6:320x180 is past the last frame (--frames 5)"},
        {{"render", "lib.so", "--pass-times=yes"}, "--pass-times takes no value"},
        {{"render", "lib.so", "--live-clock=on"}, "--live-clock takes no value"},
        {{"info", "lib.so", "--live-clock"}, "unknown option --live-clock"},
        {{"render", "lib.so", "--host-time", "minutes"}, "--host-time minutes is neither seconds nor ms"},
        {{"render", "lib.so", "--host-time"}, "--host-time needs a value"},
        {{"render", "lib.so", "--host-time-start", "nan"}, "--host-time-start nan is not a number"},
        {{"render", "lib.so", "--host-time-start", "1e7"}, "--host-time-start 1e7 is not a number"},
        {{"render", "lib.so", "--host-time-start", "-1000001"}, "--host-time-start -1000001 is not"},
        {{"info", "lib.so", "--host-time", "ms"}, "unknown option --host-time"},
        {{"info", "lib.so", "--pass-times"}, "unknown option --pass-times"},
        {{"perf-folder", "lib.so"}, "perf-folder: unexpected argument \"lib.so\""},
        {{"perf-folder", "--frames", "2"}, "unknown option --frames for perf-folder"},
        {{"perf-folder", "--pass-times"}, "unknown option --pass-times for perf-folder"},
        // Plugin positions: past the chain's end, malformed, or ambiguous.
        {{"render", "a.so", "b.so", "--param", "3:Mix=0"},
         "--param 3:Mix=0: there is no plugin 3; the chain has 2 plugins"},
        {{"render", "a.so", "--param", "2:Mix=0"}, "--param 2:Mix=0: there is no plugin 2; the chain has 1 plugin"},
        {{"render", "a.so", "b.so", "--key", "3:1:Mix=0"}, "--key 3:1:Mix=0: there is no plugin 3"},
        {{"render", "a.so", "--param", "99999999999999999999:Mix=0"},
         "--param 99999999999999999999:Mix=0: there is no plugin 99999999999999999999"},
        {{"render", "a.so", "--key", "0099999999999:1:Mix=0"},
         "--key 0099999999999:1:Mix=0: there is no plugin 0099999999999"},
        {{"render", "a.so", "b.so", "--param", "0:Mix=0"}, "--param 0:Mix=0: plugin positions start at 1"},
        {{"render", "a.so", "b.so", "--key", "0:1:Mix=0"}, "--key 0:1:Mix=0: plugin positions start at 1"},
        {{"render", "a.so", "b.so", "--param", "1.5:Mix=0"}, "\"1.5\" is not a plugin position"},
        {{"render", "a.so", "b.so", "--param", "-1:Mix=0"}, "\"-1\" is not a plugin position"},
        {{"render", "a.so", "b.so", "--param", ":Mix=0"}, "\"\" is not a plugin position"},
        {{"render", "a.so", "b.so", "--param", "2:Mix"}, "--param 2:Mix is not of the form Name=value"},
        {{"render", "a.so", "b.so", "--param", "2:=1"}, "--param 2:=1 names no parameter"},
        {{"render", "a.so", "b.so", "--param", "2: =1"}, "--param 2: =1 names no parameter"},
        {{"render", "a.so", "b.so", "--param", "1:2:Mix=0"}, "--param 1:2:Mix=0 has more than one plugin position"},
        {{"render", "a.so", "b.so", "--key", "4b:2:Mix=1"},
         "the plugin position comes before the time, as in 2:4b:Mix=1"},
        {{"render", "a.so", "b.so", "--key", "2.5:1:Mix=1"}, "comes before the time, as in 1:2.5:Mix=1"},
        {{"render", "a.so", "b.so", "--key", "2:1:2:Mix=1"}, "--key 2:1:2:Mix=1 has more fields than P:T:Name=value"},
        {{"render", "a.so", "b.so", "--key", "2:-1:Mix=1"}, "--key 2:-1:Mix=1 is not of the form [P:]T:Name=value"},
        {{"render", "a.so", "b.so", "--key", "2.5:1.5:Mix=1"}, "is not of the form [P:]T:Name=value"},
        {{"render", "a.so", "b.so", "--key", "2:"}, "--key 2: is not of the form T:Name=value"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that no message or library left by the previous one can satisfy
        // the checks.
        HostArgs args;
        std::string error;
        // Does not stop the test, so one run reports every case that goes wrong.
        EXPECT_FALSE(parse(c.words, args, error)) << c.mentions;
        // A refusal alone is not enough: a line turned down for some other reason than the one it
        // was written for fails here.
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        // The message must be a single line, without even a newline at its end.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

} // namespace
} // namespace qor::test
