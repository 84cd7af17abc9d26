/*
 * Collects pass-timer lines into one running sum per stage, from which the means are taken, and
 * hands back whatever text is not such a line.
 */
#include "PassTimes.h"

#include "NumberText.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace qor {

bool PassTimes::add(const std::string& line) {
    const std::string prefix = kPrefix;
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    std::istringstream words(line.substr(prefix.size()));
    std::vector<std::string> names;
    std::vector<double> values;
    std::string name, number;
    while (words >> name) {
        double value = 0.0;
        // The whole line is read into local lists first, so a name without a number or a bad
        // number leaves the sums untouched.
        if (!(words >> number) || !parseFiniteNumber(number, value)) return false;
        names.push_back(name);
        values.push_back(value);
    }
    if (names.empty()) return false;
    if (lines_ == 0) {
        stages_ = names;
        // The first accepted line fixes the stages; later ones must name the same stages in the
        // same order, since sums are added by place.
        sums_.assign(names.size(), 0.0);
    } else if (names != stages_) {
        return false;
    }
    for (size_t i = 0; i < values.size(); ++i)
        sums_[i] += values[i];
    last_ = values;
    ++lines_;
    return true;
}

std::string PassTimes::addLines(const std::string& text) {
    std::string others;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // The plugin may run on a system whose lines end in "\r\n".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Copied from the text and not from `line`, so a '\r' is kept.
        if (!add(line)) others += text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return others;
}

} // namespace qor
