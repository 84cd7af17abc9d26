/*
 * Keeps the options in one list and the order of headings and options in another, whose entries
 * refer to options by index. Parsing walks the words once, finds each option by its exact name,
 * settles its value by what the option takes and passes that to the option's own reader. The help
 * text walks the second list instead and wraps each description into a column.
 */
#include "host/OptionTable.h"

#include <sstream>

namespace qor {

OptionTable::OptionTable(std::string program, std::string context)
    : program_(std::move(program)), context_(std::move(context)) {}

OptionTable& OptionTable::section(std::string title) {
    entries_.push_back({std::move(title), 0});
    return *this;
}

OptionTable& OptionTable::add(Option option) {
    // The index is read before the push below, so it is the place the new option is about to get;
    // in the other order it would be one too high.
    entries_.push_back({{}, options_.size()});
    options_.push_back(std::move(option));
    return *this;
}

// With duplicate names the option added first wins. The pointer leads into the vector, so a later
// add may invalidate it.
const Option* OptionTable::find(const std::string& name) const {
    for (const Option& option : options_)
        if (option.name == name) return &option;
    return nullptr;
}

bool OptionTable::parse(const std::vector<std::string>& words,
                        const std::function<bool(const std::string& word, std::string& error)>& positional,
                        std::string& error) const {
    const std::string seeHelp = " (see " + program_ + " --help)";
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        if (word.empty() || word[0] != '-') {
            if (!positional(word, error)) return false;
            continue;
        }
        std::string value;
        bool hasValue = false;
        const size_t equals = word.find('=');
        // Only the first '=' splits: "--set=a=b" gives "--set" and "a=b", and "--size=" counts as
        // a value, an empty one. A word with a single dash is looked up whole.
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = word.substr(equals + 1);
            word.resize(equals);
            hasValue = true;
        }
        const Option* option = find(word);
        if (!option) {
            error = "unknown option " + word + (context_.empty() ? "" : " for " + context_) + seeHelp;
            return false;
        }
        switch (option->takes) {
        case Option::Takes::Nothing:
            if (hasValue) {
                error = word + " takes no value";
                return false;
            }
            break;
        case Option::Takes::Value:
            if (!hasValue) {
                if (i + 1 >= words.size()) {
                    error = word + " needs a value" + seeHelp;
                    return false;
                }
                // Taken even when it starts with '-', so "-1" can be a value; the increment keeps
                // the loop from reading it again as a word.
                value = words[++i];
            }
            break;
        case Option::Takes::MaybeNext:
            // A next word that is turned down stays for the next round, and the reader gets an
            // empty value.
            if (!hasValue && i + 1 < words.size() && option->takesNext && option->takesNext(words[i + 1]))
                value = words[++i];
            break;
        }
        if (!option->read(value, error)) return false;
    }
    return true;
}

namespace {

// `text` as lines of at most `width` characters, broken between words.
std::vector<std::string> wrap(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string word, line;
    while (in >> word) {
        // The 1 is the joining space. A word longer than the width gets a line of its own, uncut.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

} // namespace

std::string OptionTable::help() const {
    std::string text;
    for (const Entry& entry : entries_) {
        if (!entry.section.empty()) {
            text += entry.section + "\n";
            continue;
        }
        const Option& option = options_[entry.option];
        std::string label = "  " + option.name;
        if (!option.argument.empty())
            label += (option.takes == Option::Takes::MaybeNext ? " [" + option.argument + "]" : " " + option.argument);
        // "  --size WxH" has 12 characters and gets 10 spaces; a label of 22 or more gets a single
        // one.
        label += label.size() < kHelpColumn ? std::string(kHelpColumn - label.size(), ' ') : std::string(" ");
        const std::vector<std::string> lines = wrap(option.help, kHelpWidth - kHelpColumn);
        if (lines.empty()) text += label + "\n";
        for (size_t i = 0; i < lines.size(); ++i)
            text += (i == 0 ? label : std::string(kHelpColumn, ' ')) + lines[i] + "\n";
    }
    return text;
}

} // namespace qor
