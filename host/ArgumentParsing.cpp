/*
 * Turns argument text into checked values and reports failure by returning false; parseSize runs
 * both sides through parseWholeNumber, so they follow its rules.
 */
#include "ArgumentParsing.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "NumberText.h"

namespace qor {

bool parseWholeNumber(const std::string& text, long minimum, long maximum, int& value) {
    // strtol would skip leading spaces, so " 12" is refused here.
    if (text.empty() ||
        !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+')) {
        return false;
    }
    // strtol leaves errno alone on success; a stale error would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || errno != 0 || parsed < minimum || parsed > maximum)
        return false;
    // The cast keeps the value only while the caller's bounds fit an int.
    value = int(parsed);
    return true;
}

bool parseRealNumber(const std::string& text, double minimumExclusive, double maximum, double& value) {
    double parsed = 0.0;
    if (!parseFiniteNumber(text, parsed)) return false;
    if (!(parsed > minimumExclusive && parsed <= maximum)) return false;
    value = parsed;
    return true;
}

bool parseSize(const std::string& text, int maximumSide, int& width, int& height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    // "640x480x2" fails because "480x2" is not wholly a number; by then width already holds 640.
    return parseWholeNumber(text.substr(0, x), 1, maximumSide, width) &&
           parseWholeNumber(text.substr(x + 1), 1, maximumSide, height);
}

bool parseHostTimeUnit(const std::string& text, HostTimeUnit& unit) {
    if (text == "seconds" || text == "s") {
        unit = HostTimeUnit::Seconds;
    } else if (text == "ms" || text == "milliseconds") {
        unit = HostTimeUnit::Milliseconds;
    } else {
        return false;
    }
    return true;
}

} // namespace qor
