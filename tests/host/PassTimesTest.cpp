// Reading the pass timer's lines out of what a plugin wrote to standard error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/PassTimes.h"

namespace qor::test {
namespace {

// Feeds timer lines to PassTimes, singly through add or as a block of text through addLines, and
// checks the figures kept for each stage. The first accepted line fixes the stage names and their
// order; later lines have to repeat them to be counted. That order is also the index for mean and
// last, so both mean something only after a line has been accepted.
const std::string kLine = "passes ms: stab 0.010 fields 0.500 hist 0.000 pre 0.000 state 0.000 "
                          "main 2.250 blit 0.125 debris 1.000";

TEST(PassTimes, ReadsEveryStageInOrder) {
    PassTimes times;
    ASSERT_TRUE(times.add(kLine));
    EXPECT_EQ(times.lineCount(), 1u);
    EXPECT_EQ(times.stages(), (std::vector<std::string>{"stab", "fields", "hist", "pre", "state",
                                                        "main", "blit", "debris"}));
    const double expected[] = {0.010, 0.500, 0.0, 0.0, 0.0, 2.250, 0.125, 1.000};
    // With a single line counted, the mean and the last value are the same number for each stage.
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_DOUBLE_EQ(times.mean(i), expected[i]) << times.stages()[i];
        EXPECT_DOUBLE_EQ(times.last(i), expected[i]) << times.stages()[i];
    }
}

// The means are (1 + 2 + 6) / 3 = 3 and (4 + 6 + 2) / 3 = 4. The last values differ from both, so
// mixing up the two figures would show.
TEST(PassTimes, MeanOfAllLinesAndTheLastLine) {
    PassTimes times;
    ASSERT_TRUE(times.add("passes ms: stab 1.000 main 4.000"));
    ASSERT_TRUE(times.add("passes ms: stab 2.000 main 6.000"));
    ASSERT_TRUE(times.add("passes ms: stab 6.000 main 2.000"));
    EXPECT_EQ(times.lineCount(), 3u);
    EXPECT_DOUBLE_EQ(times.mean(0), 3.0);
    EXPECT_DOUBLE_EQ(times.mean(1), 4.0);
    EXPECT_DOUBLE_EQ(times.last(0), 6.0);
    EXPECT_DOUBLE_EQ(times.last(1), 2.0);
}

// A refused line changes nothing, whatever came before it.
TEST(PassTimes, RefusesWhatIsNotAPassTimerLine) {
    struct Case {
        const char* why;
        std::string line;
    } cases[] = {
        {"empty", ""},
        {"another message", "plugin: program cache: 3 programs"},
        {"prefix not at the start", " passes ms: stab 1.0"},
        {"prefix alone", "passes ms:"},
        {"name without number", "passes ms: stab 1.0 main"},
        {"word for a number", "passes ms: stab fast"},
        {"number with trailing text", "passes ms: stab 1.0ms"},
        {"not finite", "passes ms: stab nan"},
        {"other stages than the first line", "passes ms: stab 1.0 main 2.0 blit 3.0"},
        {"stages in another order", "passes ms: main 1.0 stab 2.0"},
    };
    for (const Case& c : cases) {
        PassTimes times;
        // This accepted line gives the stage-mismatch cases something to differ from. It also
        // exposes a half-applied line: if "stab 1.0 main" added its first number before failing,
        // the mean of stab would move from 4 to 2.5.
        ASSERT_TRUE(times.add("passes ms: stab 4.0 main 8.0"));
        EXPECT_FALSE(times.add(c.line)) << c.why;
        EXPECT_EQ(times.lineCount(), 1u) << c.why;
        EXPECT_DOUBLE_EQ(times.mean(0), 4.0) << c.why;
        EXPECT_DOUBLE_EQ(times.last(1), 8.0) << c.why;
    }
}

// The other lines come back unchanged and in order; a last line without its line feed counts,
// and so do lines ending in "\r\n".
TEST(PassTimes, TakesItsLinesOutOfText) {
    PassTimes times;
    const std::string others = times.addLines("plugin: compiled\n"
                                              "passes ms: stab 1.0 main 3.0\r\n"
                                              "\n"
                                              "plugin: passes ms: stab 9.0 main 9.0\n"
                                              "passes ms: stab 2.0 main 5.0");
    // The two timer lines vanish with their line endings, while the empty line stays. The line
    // starting with "plugin:" stays too, because the timer prefix counts only at the start of a
    // line.
    EXPECT_EQ(others, "plugin: compiled\n\nplugin: passes ms: stab 9.0 main 9.0\n");
    EXPECT_EQ(times.lineCount(), 2u);
    EXPECT_DOUBLE_EQ(times.mean(0), 1.5);
    EXPECT_DOUBLE_EQ(times.mean(1), 4.0);
    EXPECT_DOUBLE_EQ(times.last(1), 5.0);

    PassTimes none;
    // An empty text holds no lines at all, so nothing is returned, counted or named.
    EXPECT_EQ(none.addLines(""), "");
    EXPECT_EQ(none.lineCount(), 0u);
    EXPECT_TRUE(none.stages().empty());
}

} // namespace
} // namespace qor::test
