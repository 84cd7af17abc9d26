#include "host/OscAddress.h"

#include <cctype>

namespace qor {

namespace {

constexpr std::string_view kPrefix = "/qor/";

// A chain position as an address writes it: digits, no leading zero, 1 to kOscMaxPosition.
bool positionOf(std::string_view text, int& position) {
    if (text.empty() || text.size() > 2 || text[0] == '0') return false;
    position = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        position = position * 10 + (c - '0');
    }
    return position >= 1 && position <= kOscMaxPosition;
}

} // namespace

bool parseOscAddress(std::string_view address, OscAddress& out) {
    if (address.substr(0, kPrefix.size()) != kPrefix) return false;
    const std::string_view rest = address.substr(kPrefix.size());
    if (rest == "bpm" || rest == "tap") {
        out = OscAddress{rest == "bpm" ? OscAddress::Kind::Bpm : OscAddress::Kind::Tap, 0, {}};
        return true;
    }
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    int position = 0;
    const std::string_view name = rest.substr(slash + 1);
    if (!positionOf(rest.substr(0, slash), position) || name.empty() || name.find('/') != std::string_view::npos)
        return false;
    if (name == "bypass")
        out = OscAddress{OscAddress::Kind::Bypass, position, {}};
    else
        out = OscAddress{OscAddress::Kind::Parameter, position, std::string(name)};
    return true;
}

std::string oscParameterAddress(int position, const std::string& name) {
    // Parameter names may hold spaces, and characters an OSC address keeps for its own patterns
    // or divisions; each becomes '_' so the address stays one plain part a sender can type.
    std::string part = name;
    for (char& c : part) {
        if (c == ' ' || std::string_view("/#*,?[]{}").find(c) != std::string_view::npos)
            c = '_';
        else
            c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return std::string(kPrefix) + std::to_string(position) + "/" + part;
}

} // namespace qor
