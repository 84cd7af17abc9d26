// The OSC addresses qor-live listens to: "/qor/N/NAME" (N the chain position from 1, NAME a
// parameter's name in lower case, "/qor/1/motion_sens"), "/qor/N/bypass", "/qor/bpm" and
// "/qor/tap". Reading them does not depend on the chain; whether N and NAME exist is the
// caller's to check (ParameterTable::find takes the lower-case name).
#pragma once

#include <string>
#include <string_view>

namespace qor {

struct OscAddress {
    enum class Kind { Parameter, Bypass, Bpm, Tap };
    Kind kind = Kind::Tap;
    int position = 0; // Parameter and Bypass: the chain position, from 1
    std::string name; // Parameter: the name as the address gives it
};

// The most chain positions an address may name (a chain holds at most 16 plugins).
constexpr int kOscMaxPosition = 16;

// Reads `address`; false for anything else: other prefixes, a position that is not a number
// from 1 to kOscMaxPosition (no sign, no leading zero), an empty or further-divided name.
bool parseOscAddress(std::string_view address, OscAddress& out);

// The address of parameter `name` at chain position `position`, in lower case with spaces and
// the characters OSC reserves turned into '_': "/qor/2/motion_sens" for "Motion Sens".
std::string oscParameterAddress(int position, const std::string& name);

} // namespace qor
