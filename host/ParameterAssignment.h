// A --param as typed, with the plugin of the chain it is for: "2:Mix=0" sets Mix of plugin 2,
// "Mix=0" the first plugin that has a Mix. The position leads the text and is a whole number
// from 1; --key reads the same position in front of its time (ParameterKey).
#pragma once

#include <string>

namespace qor {

struct ParameterAssignment {
    int position = 0;       // 1-based plugin of the chain; 0: the first plugin with the name
    std::string assignment; // "Name=value"

    // Reads "[P:]Name=value". A leading field before ':' that is made of digits is the
    // position; one that reads as another number (0, 1.5, -1) or is empty is refused, and one
    // that is not a number belongs to the name ("L:R=0.5" names "L:R"). More than one position
    // (1:2:Mix=0) and a position with no name (2:=1) are refused. False with one line in
    // `error`.
    static bool parse(const std::string& text, ParameterAssignment& parsed, std::string& error);
    // As typed: "2:Mix=0", "Mix=0".
    std::string text() const;

    bool operator==(const ParameterAssignment& o) const { return position == o.position && assignment == o.assignment; }

    // The field before the first ':' of `text` when that ':' comes before its first '='; false
    // when there is none.
    static bool leadingField(const std::string& text, std::string& field);
    // `field` is written in digits alone; its value (capped at kLargestPosition, so that any
    // such field reads) in `position`.
    static bool isPosition(const std::string& field, int& position);
    static constexpr long kLargestPosition = 1000000;
    // `field` reads as a number, or is empty: it cannot start a parameter's name.
    static bool isNumberLike(const std::string& field);
};

} // namespace qor
