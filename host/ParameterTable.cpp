/*
 * Finds parameters by typed names, checks typed values against them, and writes values and ranges
 * back as text for messages. resolve() is the centre: it splits the text, looks up the row with
 * find(), then reads the value as an option, a switch word or a number in range, in that order.
 * resolveAll() and resolveValue() both go through it, so the same rules hold for a list and for a
 * single row. The lookups leave the table unchanged.
 */
#include "ParameterTable.h"

#include "NumberText.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qor {

namespace {

std::string lower(std::string text) {
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // bytes outside ASCII.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

// Each pass covers the whole table before a looser one starts, so an exact name in a late row wins
// over a display name or a match in another case further up. The pointer leads into the table's
// own rows and is good only as long as the table is.
const ParameterInfo* ParameterTable::find(const std::string& name) const {
    for (const ParameterInfo& p : parameters_) {
        if (p.name == name) return &p;
    }
    for (const ParameterInfo& p : parameters_) {
        if (p.displayName == name) return &p;
    }
    const std::string wanted = lower(name);
    for (const ParameterInfo& p : parameters_) {
        if (lower(p.name) == wanted || lower(p.displayName) == wanted) return &p;
    }
    return nullptr;
}

std::string ParameterTable::nameOf(const std::string& assignment) {
    // Without a '=' the whole text is the name, since substr takes npos as "to the end".
    return trim(assignment.substr(0, assignment.find('=')));
}

bool ParameterTable::resolve(const std::string& assignment, ParameterSetting& setting,
                             std::string& error) const {
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos) {
        error = "--param \"" + assignment + "\" is not of the form Name=value";
        return false;
    }
    const std::string name = nameOf(assignment);
    const std::string valueText = trim(assignment.substr(equals + 1));
    const ParameterInfo* p = find(name);
    if (!p) {
        std::string names;
        for (const ParameterInfo& q : parameters_)
            names += (names.empty() ? "" : ", ") + q.name;
        error = "unknown parameter \"" + name +
                "\"; the parameters are: " + (names.empty() ? "none" : names);
        return false;
    }
    // Index and name are filled in before the value is checked, so after a failure the setting can
    // be half written; use it only when this returns true.
    setting.index = p->index;
    setting.name = p->name;
    const std::string shown = p->name + "=" + valueText;

    if (p->type == ffgl::FF_TYPE_TEXT || p->type == 14) {
        error = p->name + " is a " + p->kindName() +
                " parameter; only number and option parameters can be set";
        return false;
    }
    double number = 0.0;
    const bool isNumber = parseFiniteNumber(valueText, number);
    // A number beyond any float is in no range and no option's value (and converting it is
    // undefined).
    const bool isFloat = isNumber && std::fabs(number) <= double(FLT_MAX);

    // Options are settled entirely in this block, so minimum and maximum play no part for them.
    if (p->isOption()) {
        std::string starting;
        if (const ParameterOption* option = findOption(*p, valueText, &starting)) {
            setting.value = option->value;
            return true;
        }
        error = starting.empty() ? shown + " is not an option of " + p->name + "; the options are " + optionsText(*p)
                                 : shown + " starts more than one option of " + p->name + " (" + starting +
                                       "); type more of it";
        return false;
    }
    // Any other text for a boolean goes on to the number check, so "1" is read as a number and
    // held to the range.
    if (p->type == ffgl::FF_TYPE_BOOLEAN && switchWord(valueText, setting.value)) return true;
    if (!isNumber) {
        error = shown + " is not a number; " + p->name + " takes " + rangeText(*p);
        return false;
    }
    // The check is made on the float that travels to the plugin, so a typed 0.99 matches a
    // maximum of 0.99f.
    const float value = isFloat ? float(number) : 0.0f;
    if (!isFloat || !(value >= p->minimum && value <= p->maximum)) {
        error = shown + " is out of range; " + p->name + " takes " + rangeText(*p);
        return false;
    }
    setting.value = value;
    return true;
}

// Whole labels and values are tried over all options before any beginnings, so "Person" picks the
// option "Person" even when "Person (Wide)" exists too.
const ParameterOption* ParameterTable::findOption(const ParameterInfo& parameter, const std::string& text,
                                                  std::string* starting) {
    const std::string wanted = lower(trim(text));
    double number = 0.0;
    // A number beyond any float is no option's value (and converting it is undefined).
    const bool isFloat = parseFiniteNumber(wanted, number) && std::fabs(number) <= double(FLT_MAX);
    for (const ParameterOption& option : parameter.options) {
        if (lower(option.label) == wanted || (isFloat && float(number) == option.value)) return &option;
    }
    // The start of one label is that label ("Alpha" for "Alpha (QorAlpha)").
    const ParameterOption* only = nullptr;
    std::string labels;
    int count = 0;
    for (const ParameterOption& option : parameter.options) {
        // An empty text would be the start of every label, so it matches none.
        if (wanted.empty() || lower(option.label).compare(0, wanted.size(), wanted) != 0) continue;
        only = &option;
        labels += (labels.empty() ? "" : ", ") + option.label;
        ++count;
    }
    if (count == 1) return only;
    // Written only when several labels fit; resolve() tells the two kinds of failure apart by
    // whether this text is empty.
    if (count > 1 && starting) *starting = labels;
    return nullptr;
}

bool ParameterTable::switchWord(const std::string& text, float& value) {
    const std::string word = lower(trim(text));
    if (word == "on" || word == "true" || word == "yes") {
        value = 1.0f;
        return true;
    }
    if (word == "off" || word == "false" || word == "no") {
        value = 0.0f;
        return true;
    }
    return false;
}

std::string ParameterTable::rangeText(const ParameterInfo& parameter) {
    return numberText(parameter.minimum) + " to " + numberText(parameter.maximum);
}

std::string ParameterTable::optionsText(const ParameterInfo& parameter) {
    std::string text;
    for (const ParameterOption& option : parameter.options) {
        text += (text.empty() ? "" : ", ") + option.label + " (" + numberText(option.value) + ")";
    }
    return text.empty() ? "none" : text;
}

std::string ParameterTable::valueText(const ParameterInfo& parameter, float value) {
    std::string text = numberText(value);
    for (const ParameterOption& option : parameter.options) {
        if (option.value == value) return text + " (" + option.label + ")";
    }
    return text;
}

std::string ParameterTable::numberText(float value) {
    char text[32];
    // Six digits are enough for many values (0.55f prints as "0.55"), and nine always bring a
    // finite float back exactly, so the loop need not go further.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

// Repeated parameters are all kept, in the order typed. After a failure `settings` holds those
// resolved before the bad one.
bool ParameterTable::resolveAll(const std::vector<std::string>& assignments,
                                std::vector<ParameterSetting>& settings, std::string& error) const {
    settings.clear();
    for (const std::string& text : assignments) {
        ParameterSetting setting;
        if (!resolve(text, setting, error)) return false;
        settings.push_back(setting);
    }
    return true;
}

bool ParameterTable::resolveValue(const ParameterInfo& row, const std::string& value, float& out,
                                  std::string& error) {
    // A table of this one row makes the lookup by name land on it; `out` is written only on
    // success.
    const ParameterTable one({row});
    ParameterSetting setting;
    if (!one.resolve(row.name + "=" + value, setting, error)) return false;
    out = setting.value;
    return true;
}

} // namespace qor
