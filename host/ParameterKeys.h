// Parameters over time: keys (--key T:Name=value) that set a parameter at a time of the output.
// A range moves linearly from one key to the next; options, switches and events take their key's
// value from its frame on. Before a parameter's first key it keeps the value it has without keys
// (its --param value or its default); after its last key, the last key's value holds.
#pragma once

#include <string>
#include <vector>

#include "ParameterAssignment.h"
#include "ParameterTable.h"

namespace qor {

// One --key as typed: the plugin of the chain it is for, the time (seconds, or beats with
// `beats`) and "Name=value".
struct ParameterKey {
    int position = 0; // 1-based plugin of the chain; 0: the first plugin with the name
    double time = 0.0;
    bool beats = false;
    std::string assignment;

    // Reads "[P:]T:Name=value" with T in seconds ("2.5") or beats ("4b"), from 0, and P a plugin
    // position as --param takes it (ParameterAssignment). A position is read only when a time
    // follows it, so "2:Mix=1" is a key at 2 s. A time followed by a position (4b:2:Mix=1), a
    // position of 0 and a name that starts with a number (2:1:3:Mix=1, 2:-1:Mix=1) are refused.
    // False with one line in `error`.
    static bool parse(const std::string& text, ParameterKey& key, std::string& error);
    // As typed: "2:4b:Mix=1", "2.5:Mix=1".
    std::string text() const;
};

class ParameterKeys {
public:
    // Checks every key against `table` (names and values as --param takes them) and lays them out
    // in time, beats at `bpm` counted from 0 at the first frame. `base` holds the --param settings.
    // False with one line in `error` naming the key.
    bool resolve(const std::vector<ParameterKey>& keys, const ParameterTable& table, double bpm,
                 const std::vector<ParameterSetting>& base, std::string& error);
    bool empty() const { return tracks_.empty(); }

    // `base` followed by the value of every keyed parameter at `seconds` of the output.
    std::vector<ParameterSetting> settingsAt(const std::vector<ParameterSetting>& base, double seconds) const;
    // The value of one keyed parameter at `seconds` (for tests); `index` must be keyed.
    float valueAt(uint32_t index, double seconds) const;

private:
    struct Point {
        double seconds;
        float value;
    };
    struct Track {
        uint32_t index = 0;
        std::string name;
        bool ramps = false;   // a range: moves between keys
        bool integer = false; // a whole-number range: moves in whole steps
        float before = 0.0f;  // the value before the first key
        std::vector<Point> points; // by time
    };
    static float trackValue(const Track& track, double seconds);

    std::vector<Track> tracks_;
};

} // namespace qor
