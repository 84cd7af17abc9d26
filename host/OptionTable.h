// A program's command-line options as one table: each option's name, what it takes, its help and
// how its value is read. The table reads the command line and writes the options part of --help,
// so the two cannot disagree; options that qor-host and qor-live share come from one place
// (CommonOptions.h), so their ranges and words are the same in both programs.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qor {

struct Option {
    // How the option takes its value.
    enum class Takes {
        Value,    // "--size 640x360" or "--size=640x360"
        Nothing,  // a switch: "--stats"; "--stats=1" is refused
        MaybeNext // the next word only when `takesNext` says it is the option's ("--camera 2"), or after "="
    };

    std::string name;     // "--size"
    std::string argument; // the value's name in the help ("WxH"); empty for a switch
    std::string help;     // one paragraph; the help text wraps it
    Takes takes = Takes::Value;
    // Reads the value (empty for a switch, and for MaybeNext without one). False with one line in
    // `error`.
    std::function<bool(const std::string& value, std::string& error)> read;
    std::function<bool(const std::string& next)> takesNext; // MaybeNext only
};

class OptionTable {
public:
    // `program` ("qor-live") and `context` ("render"; may be empty) name the command line in
    // errors: "unknown option --colour for render (see qor-host --help)".
    OptionTable(std::string program, std::string context = {});

    // A heading printed above the options that follow it in the help ("source").
    OptionTable& section(std::string title);
    OptionTable& add(Option option);

    // Reads `words` in order: an option by the table (its value as the next word or after '='),
    // any other word (not starting with '-') through `positional`. Stops at the first failure,
    // with one line in `error`.
    bool parse(const std::vector<std::string>& words,
               const std::function<bool(const std::string& word, std::string& error)>& positional,
               std::string& error) const;

    // The options' part of --help: each option with its argument in a column, its help wrapped
    // beside it, under its section's heading.
    std::string help() const;

    const Option* find(const std::string& name) const;
    const std::vector<Option>& options() const { return options_; }

    static constexpr size_t kHelpColumn = 22, kHelpWidth = 100;

private:
    struct Entry {
        std::string section; // non-empty: a heading, not an option
        size_t option = 0;
    };
    std::string program_, context_;
    std::vector<Option> options_;
    std::vector<Entry> entries_;
};

} // namespace qor
