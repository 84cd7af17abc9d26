// A number written as text, read whole: what the command lines, parameter values and key files
// take as a number.
#pragma once

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

namespace qor {

// The whole of `text` as a finite number. A number too small for a normal double (4.9e-324) is
// still a number, read as the nearest one there is; a number beyond the largest is not.
inline bool parseFiniteNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(parsed)) return false;
    // strtod reports ERANGE for an underflow too, where its result is still the closest double.
    if (errno == ERANGE && std::fabs(parsed) > DBL_MIN) return false;
    if (errno != 0 && errno != ERANGE) return false;
    value = parsed;
    return true;
}

} // namespace qor
