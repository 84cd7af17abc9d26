/*
 * Builds the option entries that a program adds to its table. Each function returns a name, a
 * placeholder, a help text and a callback that parses the value and writes it through a captured
 * reference, so the caller's variable must outlive the Option. A callback that returns false has
 * put one line in `error`, with the limits taken from the same constants the parsing uses.
 * checkPosition stands apart: it needs the length of the chain, which no single option knows.
 */
#include "host/CommonOptions.h"

#include "host/ArgumentParsing.h"
#include "host/TapTempo.h"

namespace qor::options {

namespace {

// std::to_string gives six decimals, so 20 comes as "20.000000"; the trailing zeros go, then the
// bare point, leaving "20". The point stops the search, so the zeros of a whole number such as 300
// stay. 0.5 becomes "0.5".
std::string limitText(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

} // namespace

Option input(std::string& path, std::string help) {
    return {"--input", "PATH", std::move(help), Option::Takes::Value,
            [&path](const std::string& value, std::string& error) {
                // An empty value is refused before the assignment, so `path` keeps what it held.
                if (value.empty()) {
                    error = "--input needs a path";
                    return false;
                }
                path = value;
                return true;
            },
            {}};
}

Option size(int& width, int& height, bool& given, std::string help) {
    return {"--size", "WxH", std::move(help), Option::Takes::Value,
            [&width, &height, &given](const std::string& value, std::string& error) {
                // Set before the value is parsed: it records that the option was on the command
                // line, even when its value is then refused.
                given = true;
                if (!parseSize(value, kMaxSize, width, height)) {
                    error = "--size " + value + " is not WxH with width and height from 1 to " +
                            std::to_string(kMaxSize) + " (e.g. 640x360)";
                    return false;
                }
                return true;
            },
            {}};
}

Option fit(FitMode& mode) {
    return {"--fit", "MODE",
            "how a picture of another shape than the plugins' size goes in: fit (default: whole, with "
            "transparent borders where the shapes differ), fill (covers it, cropped at the centre) or "
            "stretch",
            Option::Takes::Value,
            [&mode](const std::string& value, std::string& error) {
                if (!parseFitMode(value, mode)) {
                    error = "--fit " + value + " is not one of fit, fill, stretch";
                    return false;
                }
                return true;
            },
            {}};
}

Option fps(double& fps, bool* given, std::string help) {
    return {"--fps", "F", std::move(help), Option::Takes::Value,
            [&fps, given](const std::string& value, std::string& error) {
                // `given` is a pointer here, and null for a caller that does not need to know
                // whether the option was used; size takes a reference and has no such case.
                if (given) *given = true;
                if (!parseRealNumber(value, 0.0, kMaxFps, fps)) {
                    error = "--fps " + value + " is not a number above 0 and up to " + limitText(kMaxFps);
                    return false;
                }
                return true;
            },
            {}};
}

Option frames(int& frames, bool* given, std::string help) {
    return {"--frames", "N", std::move(help), Option::Takes::Value,
            [&frames, given](const std::string& value, std::string& error) {
                if (given) *given = true;
                if (!parseWholeNumber(value, 1, kMaxFrames, frames)) {
                    error = "--frames " + value + " is not a whole number from 1 to " + std::to_string(kMaxFrames);
                    return false;
                }
                return true;
            },
            {}};
}

Option bpm(double& bpm) {
    return {"--bpm", "B",
            "the tempo of the beat information, from " + limitText(TapTempo::kMinBpm) + " to " +
                limitText(TapTempo::kMaxBpm) + " (default 120)",
            Option::Takes::Value,
            [&bpm](const std::string& value, std::string& error) {
                double number = 0.0;
                // The lower bound handed to parseRealNumber is itself excluded, as --fps relies on
                // for "above 0". Here the minimum must be accepted, so the parse starts one below
                // it and the second test restores the real limit: with a minimum of 20, 20 passes
                // both, while 19.5 passes the parse and is refused by the test.
                if (!parseRealNumber(value, TapTempo::kMinBpm - 1.0, TapTempo::kMaxBpm, number) ||
                    number < TapTempo::kMinBpm) {
                    error = "--bpm " + value + " is not a number from " + limitText(TapTempo::kMinBpm) + " to " +
                            limitText(TapTempo::kMaxBpm);
                    return false;
                }
                // The number is parsed into a local first, so a refused tempo leaves the caller's
                // `bpm` and its default untouched.
                bpm = number;
                return true;
            },
            {}};
}

Option param(std::vector<ParameterAssignment>& params) {
    return {"--param", "Name=value",
            "set a parameter (name or display name; a number in its range or an option label, or "
            "the start of one label); repeatable. In a chain it goes to the first plugin that has "
            "the name; P:Name=value (2:Mix=0) to plugin P (from 1) alone",
            Option::Takes::Value,
            [&params](const std::string& value, std::string& error) {
                ParameterAssignment param;
                // The parser writes its own message into `error`. Only a complete assignment
                // reaches the list, and a repeated name is appended as well, not merged, so the
                // order of the command line is kept.
                if (!ParameterAssignment::parse(value, param, error)) return false;
                params.push_back(param);
                return true;
            },
            {}};
}

Option hostTime(HostTimeUnit& unit) {
    return {"--host-time", "UNIT",
            "the unit of the clock sent to the plugins (set-time): seconds (default), as the FFGL "
            "headers say, or ms, as some hosts send it",
            Option::Takes::Value,
            [&unit](const std::string& value, std::string& error) {
                if (!parseHostTimeUnit(value, unit)) {
                    error = "--host-time " + value + " is neither seconds nor ms";
                    return false;
                }
                return true;
            },
            {}};
}

bool checkPosition(int position, size_t plugins, const std::string& setting, std::string& error) {
    // Position 0, a setting without a position, passes for a chain of any length. The cast keeps
    // the comparison signed. With two plugins, 2 passes and 3 gives the message.
    if (position <= int(plugins)) return true;
    error = setting + ": there is no plugin " + std::to_string(position) + "; the chain has " +
            std::to_string(plugins) + (plugins == 1 ? " plugin" : " plugins");
    return false;
}

} // namespace qor::options
