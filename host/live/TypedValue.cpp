/*
 * Turns a parameter's value into short display text and checks text typed for it, keeping no state
 * between calls. parseTypedValue turns away the types typeable excludes, trims the text, then
 * tries it as an option, a switch word or a number, depending on the row's type. Each refusal
 * returns false with one line in error.
 */
#include "host/live/TypedValue.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "host/NumberText.h"
#include "host/ParameterTable.h"

namespace qor {

namespace {

// Strips spaces and tabs only; text made of nothing else becomes empty, which parseTypedValue
// reports as nothing typed.
std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What was typed, as a message quotes it: cut short, control bytes made '?'.
std::string quoted(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < 24; ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20, so
        // without the cast non-ASCII letters would turn into '?'.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += c < 0x20 || c == 0x7f ? '?' : char(c);
    }
    return "\"" + out + (text.size() > 24 ? "...\"" : "\"");
}

} // namespace

std::string shownValue(const ParameterInfo& row, float value) {
    char text[48];
    switch (row.type) {
    case ffgl::FF_TYPE_EVENT:
    case ffgl::FF_TYPE_TEXT:
    case ffgl::FF_TYPE_FILE: return {};
    case ffgl::FF_TYPE_BOOLEAN: return value >= 0.5f ? "on" : "off";
    case ffgl::FF_TYPE_INTEGER: std::snprintf(text, sizeof text, "%ld", std::lround(value)); return text;
    case ffgl::FF_TYPE_OPTION:
        // The match is exact, so a value lying between two options has no label and is shown as a
        // number.
        for (const ParameterOption& option : row.options)
            if (option.value == value) return option.label;
        return ParameterTable::numberText(value);
    default: {
        // A range of 0 to 1 gets three decimals, 0 to 50 two and 0 to 200 one; a span of exactly
        // 10 or 100 keeps the finer form.
        const float span = std::fabs(row.maximum - row.minimum);
        const int decimals = span > 100.0f ? 1 : span > 10.0f ? 2 : 3;
        std::snprintf(text, sizeof text, "%.*f", decimals, double(value));
        return text;
    }
    }
}

bool typeable(const ParameterInfo& row) {
    return row.type != ffgl::FF_TYPE_EVENT && row.type != ffgl::FF_TYPE_TEXT && row.type != ffgl::FF_TYPE_FILE;
}

bool parseTypedValue(const ParameterInfo& row, const std::string& text, float& value, std::string& error) {
    const std::string& name = row.displayName.empty() ? row.name : row.displayName;
    if (!typeable(row)) {
        error = name + " takes no typed value";
        return false;
    }
    const std::string typed = trim(text);
    double number = 0.0;
    // A number beyond any float is in no range (and converting it is undefined).
    const bool isNumber = parseFiniteNumber(typed, number);
    const bool isFloat = isNumber && std::fabs(number) <= double(FLT_MAX);
    if (row.isOption()) {
        std::string starting;
        // Empty text skips the lookup. On a miss, a non-empty starting means the text begins
        // several labels, and the message then asks for more of it.
        if (const ParameterOption* option = typed.empty() ? nullptr : ParameterTable::findOption(row, typed, &starting)) {
            value = option->value;
            return true;
        }
        error = (typed.empty()       ? std::string("nothing typed")
                 : starting.empty() ? quoted(typed) + " is not an option"
                                    : quoted(typed) + " starts " + starting + ": type more of it") +
                "; " + name + " takes " + ParameterTable::optionsText(row);
        return false;
    }
    // Text that is no switch word falls through to the number checks below.
    if (row.type == ffgl::FF_TYPE_BOOLEAN && ParameterTable::switchWord(typed, value)) return true;
    const std::string takes = "; " + name + " takes " + ParameterTable::rangeText(row);
    if (typed.empty()) {
        error = "nothing typed" + takes;
        return false;
    }
    if (!isNumber) {
        error = quoted(typed) + " is not a number" + takes;
        return false;
    }
    // Checked as the float that goes to the plugin, so 0.99 typed meets a maximum of 0.99f.
    const float typedValue = isFloat ? float(number) : 0.0f;
    // 1e39 is a finite double but no float: typedValue is then a placeholder 0, which could lie in
    // range, so isFloat must be tested too. The negated comparison also refuses when a bound is
    // NaN.
    if (!isFloat || !(typedValue >= row.minimum && typedValue <= row.maximum)) {
        error = typed + " is out of range" + takes;
        return false;
    }
    // Range comes first: for an integer row of 0 to 4, 7.5 is out of range and 2.5 not a whole
    // number.
    if (row.type == ffgl::FF_TYPE_INTEGER && typedValue != std::round(typedValue)) {
        error = typed + " is not a whole number" + takes;
        return false;
    }
    value = typedValue;
    return true;
}

} // namespace qor
