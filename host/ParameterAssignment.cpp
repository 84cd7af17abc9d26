/*
 * Splits the text of a --param into a plugin position and a Name=value part, and turns down
 * mistyped positions with a message. parse() cuts off the field before the first colon with
 * leadingField(), then lets isPosition() and isNumberLike() decide whether that field is a
 * position, a mistake or part of the name. The three helpers keep no state, and
 * ParameterKey::parse uses them too, so a change to what they accept also changes how keys are
 * read.
 */
#include "ParameterAssignment.h"

#include <cctype>
#include <cstdlib>

#include "ParameterTable.h"

namespace qor {

bool ParameterAssignment::leadingField(const std::string& text, std::string& field) {
    const size_t colon = text.find(':');
    const size_t equals = text.find('=');
    // In "Name=a:b" the colon belongs to the value, so it ends no leading field.
    if (colon == std::string::npos || (equals != std::string::npos && equals < colon)) return false;
    field = text.substr(0, colon);
    return true;
}

bool ParameterAssignment::isPosition(const std::string& field, int& position) {
    if (field.empty()) return false;
    long value = 0;
    for (char c : field) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        // Stops growing at the cap, so a long run of digits cannot overflow: the largest value
        // reached is 999999 * 10 + 9.
        value = value < kLargestPosition ? value * 10 + (c - '0') : value;
    }
    position = int(value < kLargestPosition ? value : kLargestPosition);
    return true;
}

bool ParameterAssignment::isNumberLike(const std::string& field) {
    const size_t first = field.find_first_not_of(" \t");
    if (first == std::string::npos) return true;
    char* end = nullptr;
    std::strtod(field.c_str() + first, &end);
    // strtod must have read something and left only blanks, so "1.5 " is a number and "2nd" is
    // not.
    return end != field.c_str() + first &&
           field.find_first_not_of(" \t", size_t(end - field.c_str())) == std::string::npos;
}

bool ParameterAssignment::parse(const std::string& text, ParameterAssignment& parsed, std::string& error) {
    parsed = ParameterAssignment();
    if (text.find('=') == std::string::npos) {
        error = "--param " + text + " is not of the form Name=value";
        return false;
    }
    std::string field;
    if (!leadingField(text, field)) {
        parsed.assignment = text;
        return true;
    }
    int position = 0;
    if (!isPosition(field, position)) {
        if (isNumberLike(field)) {
            error = "--param " + text + ": \"" + field +
                    "\" is not a plugin position (a whole number from 1, as in 2:Mix=0)";
            return false;
        }
        parsed.assignment = text; // a name with a colon in it
        return true;
    }
    if (position == 0) {
        error = "--param " + text + ": plugin positions start at 1 (the first plugin of the chain)";
        return false;
    }
    if (position >= kLargestPosition) {
        // No chain is that long; said with the number as written, which an int cannot hold.
        error = "--param " + text + ": there is no plugin " + field;
        return false;
    }
    const std::string rest = text.substr(field.size() + 1);
    std::string second;
    // "1:2:Mix=0" leaves "2" here and is refused, while "2:L:R=1" leaves "L", which starts a name.
    if (leadingField(rest, second) && isNumberLike(second)) {
        error = "--param " + text + " has more than one plugin position; write P:Name=value";
        return false;
    }
    if (ParameterTable::nameOf(rest).empty()) {
        error = "--param " + text + " names no parameter after its plugin position";
        return false;
    }
    parsed.position = position;
    parsed.assignment = rest;
    return true;
}

std::string ParameterAssignment::text() const {
    return position > 0 ? std::to_string(position) + ":" + assignment : assignment;
}

} // namespace qor
