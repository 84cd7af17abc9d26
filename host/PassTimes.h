// The figures of a plugin's pass timer. Switched on by FX_PASS_TIMES when the library loads, the
// plugin prints one line to standard error per 30 render calls (of all its instances together):
//   passes ms: stab 0.012 fields 0.034 hist 0.001 pre 0.001 state 0.001 main 0.250 blit 0.001 ...
// each number the mean GPU milliseconds per render call of one stage over those calls. This
// gathers such lines and averages them stage by stage.
#pragma once

#include <string>
#include <vector>

namespace qor {

class PassTimes {
public:
    static constexpr const char* kPrefix = "passes ms:";
    // Render calls a line covers.
    static constexpr int kWindow = 30;

    // Adds one line. False, adding nothing, when it does not start with kPrefix, is not a list
    // of "stage number" pairs (at least one) or names other stages than the first line added.
    bool add(const std::string& line);

    // Adds the pass-timer lines of `text` (lines ending in '\n'; a last line without one counts)
    // and returns the other lines, each with its '\n', in their order.
    std::string addLines(const std::string& text);

    size_t lineCount() const { return lines_; }
    // Stage names in printed order; empty until a line was added.
    const std::vector<std::string>& stages() const { return stages_; }
    // Mean over all lines, and the value of the last line, of stage `i`.
    double mean(size_t i) const { return lines_ ? sums_[i] / double(lines_) : 0.0; }
    double last(size_t i) const { return last_[i]; }

private:
    std::vector<std::string> stages_;
    std::vector<double> sums_, last_;
    size_t lines_ = 0;
};

} // namespace qor
