// The parameters a plugin reports, looked up by the names a user types, and the user's
// "Name=value" settings checked against what the plugin accepts.
#pragma once

#include <string>
#include <vector>

#include "PluginLibrary.h"

namespace qor {

// One checked setting: the value to send with code 8.
struct ParameterSetting {
    uint32_t index = 0;
    std::string name;
    float value = 0.0f;
};

class ParameterTable {
public:
    ParameterTable() = default;
    explicit ParameterTable(std::vector<ParameterInfo> parameters)
        : parameters_(std::move(parameters)) {}

    const std::vector<ParameterInfo>& parameters() const { return parameters_; }
    size_t size() const { return parameters_.size(); }
    // Row `row` as the plugin now answers code 45 for it (a host asks again after a visibility
    // event); a row past the table is ignored.
    void setVisible(size_t row, bool visible) {
        if (row < parameters_.size()) parameters_[row].visible = visible;
    }

    // The parameter called `name`: its exact name first, then its exact display name, then
    // either of the two ignoring upper and lower case. Null when none matches.
    const ParameterInfo* find(const std::string& name) const;
    // The name of a "Name=value" text as resolve() looks it up: before the first '=', without
    // surrounding blanks.
    static std::string nameOf(const std::string& assignment);

    // Checks one "Name=value" text. The value is a number in the parameter's range (code 41, or
    // 0 to 1 without one) or, for an option parameter, an option label (any case), the start of
    // exactly one label ("alpha" for "Alpha (QorAlpha)"), or an option's value; booleans also take
    // on/off, true/false, yes/no. On failure returns false with one
    // line in `error` that names what is accepted.
    bool resolve(const std::string& assignment, ParameterSetting& setting,
                 std::string& error) const;
    // The value of `row` that the text `value` gives, read as resolve() reads "Name=value" for
    // that row alone (so another row of the same name cannot take it). False with one line.
    static bool resolveValue(const ParameterInfo& row, const std::string& value, float& out, std::string& error);
    // resolve() for every text in order into `settings`; stops at the first that fails.
    bool resolveAll(const std::vector<std::string>& assignments, std::vector<ParameterSetting>& settings,
                    std::string& error) const;

    // The option of `parameter` that `text` names (blanks around it ignored): its label in any
    // case, its value, or the start of exactly one label. Null when none does; when the text
    // starts more than one label, `starting` (if given) lists them ("Person, Person (Wide)").
    static const ParameterOption* findOption(const ParameterInfo& parameter, const std::string& text,
                                             std::string* starting = nullptr);
    // A switch's words, any case: on, true, yes as 1; off, false, no as 0. False for any other.
    static bool switchWord(const std::string& text, float& value);

    // "0 to 3"
    static std::string rangeText(const ParameterInfo& parameter);
    // "Solar (0), Plasma (1), Ice (2), Toxic (3)"
    static std::string optionsText(const ParameterInfo& parameter);
    // The value as a user would type it: "0.55", and for options "1 (Plasma)".
    static std::string valueText(const ParameterInfo& parameter, float value);
    // Shortest text that reads back as the same float.
    static std::string numberText(float value);

private:
    std::vector<ParameterInfo> parameters_;
};

} // namespace qor
