// Command-line parsing of qor-host.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HostArgs.h"

namespace qor::test {
namespace {

bool parse(std::vector<std::string> words, HostArgs& args, std::string& error) {
    words.insert(words.begin(), "qor-host");
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    return HostArgs::parse(int(argv.size()), argv.data(), args, error);
}

TEST(HostArgs, RenderDefaults) {
    HostArgs args;
    std::string error;
    ASSERT_TRUE(parse({"render", "lib.so"}, args, error)) << error;
    EXPECT_EQ(args.command, HostArgs::Command::Render);
    EXPECT_EQ(args.library, "lib.so");
    EXPECT_EQ(args.input, "");
    EXPECT_EQ(args.width, 640);
    EXPECT_EQ(args.height, 360);
    EXPECT_EQ(args.frames, 48);
    EXPECT_EQ(args.fps, 30.0);
    EXPECT_EQ(args.bpm, 120.0);
    EXPECT_TRUE(args.params.empty());
    EXPECT_EQ(args.outDir, "out");
}

TEST(HostArgs, RenderOptionsInBothSpellings) {
    HostArgs args;
    std::string error;
    ASSERT_TRUE(
        parse({"render", "--size=320x180", "lib.so", "--frames", "12", "--fps=24", "--bpm", "128.5",
               "--param", "Palette=Ice", "--param=Mix=0.5", "--input", "in.png", "--out", "frames"},
              args, error))
        << error;
    EXPECT_EQ(args.library, "lib.so");
    EXPECT_EQ(args.width, 320);
    EXPECT_EQ(args.height, 180);
    EXPECT_EQ(args.frames, 12);
    EXPECT_EQ(args.fps, 24.0);
    EXPECT_EQ(args.bpm, 128.5);
    EXPECT_EQ(args.params, (std::vector<std::string>{"Palette=Ice", "Mix=0.5"}));
    EXPECT_EQ(args.input, "in.png");
    EXPECT_EQ(args.outDir, "frames");
}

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
    EXPECT_EQ(args.library, "lib.so");
}

TEST(HostArgs, RejectsBadCommandLines) {
    struct Case {
        std::vector<std::string> words;
        const char* mentions;
    } cases[] = {
        {{}, "missing command"},
        {{"paint", "lib.so"}, "unknown command \"paint\""},
        {{"render"}, "missing the plugin library"},
        {{"render", "a.so", "b.so"}, "unexpected argument \"b.so\""},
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
        {{"render", "lib.so", "--frames", "0"}, "--frames 0"},
        {{"render", "lib.so", "--frames", "1e3"}, "--frames 1e3"},
        {{"render", "lib.so", "--frames", ""}, "--frames "},
        {{"render", "lib.so", "--fps", "0"}, "--fps 0"},
        {{"render", "lib.so", "--fps", "nan"}, "--fps nan"},
        {{"render", "lib.so", "--fps", "inf"}, "--fps inf"},
        {{"render", "lib.so", "--bpm", "-1"}, "--bpm -1"},
        {{"render", "lib.so", "--bpm", "fast"}, "--bpm fast"},
        {{"render", "lib.so", "--param", "Mix"}, "Name=value"},
        {{"render", "lib.so", "--input="}, "--input needs a path"},
        {{"render", "lib.so", "--out="}, "--out needs a folder"},
    };
    for (const Case& c : cases) {
        HostArgs args;
        std::string error;
        EXPECT_FALSE(parse(c.words, args, error)) << c.mentions;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

} // namespace
} // namespace qor::test
