// The command lines of qor-host and qor-live come from one table of options each, with the options
// both take defined once: --help lists exactly what the parser takes, and a shared option reads
// the same words the same way in both programs.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostArgs.h"
#include "host/live/LiveArgs.h"

namespace qor::test {
namespace {

// The option names at the start of the help's lines ("  --bpm B  ...").
std::set<std::string> helpOptions(const std::string& help) {
    std::set<std::string> names;
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 4, "  --") != 0) continue;
        names.insert(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

std::set<std::string> tableOptions(const OptionTable& table) {
    std::set<std::string> names;
    for (const Option& option : table.options()) names.insert(option.name);
    return names;
}

TEST(OptionTable, HelpListsWhatEachProgramTakes) {
    HostArgs host;
    LiveArgs live;
    EXPECT_EQ(helpOptions(HostArgs::usage()), tableOptions(HostArgs::renderOptions(host)));
    EXPECT_EQ(helpOptions(LiveArgs::usage()), tableOptions(LiveArgs::optionTable(live)));
    // Each option's help is there, not only its name.
    const OptionTable liveTable = LiveArgs::optionTable(live);
    for (const Option& option : liveTable.options()) {
        EXPECT_FALSE(option.help.empty()) << option.name;
        const std::string start = option.help.substr(0, option.help.find(' ', 12));
        EXPECT_NE(LiveArgs::usage().find(start), std::string::npos) << option.name;
    }
}

bool parseHost(const std::vector<std::string>& words, std::string& error) {
    std::vector<const char*> argv = {"qor-host", "render", "a.so", "b.so"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    HostArgs args;
    return HostArgs::parse(int(argv.size()), argv.data(), args, error);
}

bool parseLive(const std::vector<std::string>& words, std::string& error) {
    std::vector<const char*> argv = {"qor-live", "a.so", "b.so"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    LiveArgs args;
    return LiveArgs::parse(int(argv.size()), argv.data(), args, error);
}

// The same words are taken or refused alike, with the same message.
TEST(OptionTable, SharedOptionsReadAlikeInBothPrograms) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bpm", "20"},        {"--bpm", "300"},      {"--bpm", "19.9"},       {"--bpm", "300.5"},
        {"--bpm", "fast"},      {"--fps", "1000"},     {"--fps", "0"},          {"--fps", "1001"},
        {"--frames", "1"},      {"--frames", "0"},     {"--frames", "1.5"},     {"--param", "Mix=0"},
        {"--param", "2:Mix=0"}, {"--param", "3:Mix=0"}, {"--param", "0:Mix=0"}, {"--param", "Mix"},
        {"--param", "2:=1"},    {"--host-time", "ms"}, {"--host-time", "hours"}, {"--input="},
        {"--size", "320x180"},  {"--size", "0x10"},    {"--size", "16385x16"}, {"--fit", "fill"},
        {"--fit", "zoom"},      {"--fit"},
    };
    for (const std::vector<std::string>& words : cases) {
        std::string hostError, liveError;
        const bool host = parseHost(words, hostError);
        const bool live = parseLive(words, liveError);
        EXPECT_EQ(host, live) << words[0] << " " << (words.size() > 1 ? words[1] : "") << ": " << hostError
                              << " / " << liveError;
        // The messages differ only by the program whose help they point at.
        const size_t program = hostError.find("qor-host");
        if (program != std::string::npos) hostError.replace(program, 8, "qor-live");
        EXPECT_EQ(hostError, liveError);
    }
}

} // namespace
} // namespace qor::test
