// Numbers and sizes as the host programs' command lines take them (qor-host, qor-live): the
// whole text must be the number, within its bounds.
#pragma once

#include <string>

#include "FrameClock.h"

namespace qor {

// A whole number from `minimum` to `maximum` ("12", "+12", "-3"); false for anything else.
bool parseWholeNumber(const std::string& text, long minimum, long maximum, int& value);
// A finite number above `minimumExclusive` and at most `maximum`; false for anything else.
bool parseRealNumber(const std::string& text, double minimumExclusive, double maximum, double& value);
// "WIDTHxHEIGHT" (or "X"), each side from 1 to `maximumSide`.
bool parseSize(const std::string& text, int maximumSide, int& width, int& height);
// The unit of the clock sent to the plugins: "seconds" or "s", "milliseconds" or "ms".
bool parseHostTimeUnit(const std::string& text, HostTimeUnit& unit);

} // namespace qor
