/*
 * Reads keys from text and turns them into values over time. ParameterKey::parse splits one key
 * into position, time and assignment; ParameterKeys::resolve then checks the assignments against a
 * table and groups them into one track per parameter, with points in seconds. settingsAt() and
 * valueAt() only read those tracks, both through trackValue(), so resolve() has to succeed first.
 * Only resolve() changes the tracks, and each call starts them anew.
 */
#include "ParameterKeys.h"

#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qor {

namespace {

// T of a key: seconds ("2.5") or beats ("4b"), from 0. `time` and `beats` are written only when
// the field reads.
bool readTime(std::string field, double& time, bool& beats) {
    const bool inBeats = !field.empty() && (field.back() == 'b' || field.back() == 'B');
    if (inBeats) field.pop_back();
    double value = -1.0;
    // The limit applies to the number as typed, so for beats it is a count of beats and not of
    // seconds.
    if (!parseFiniteNumber(field, value) || value < 0.0 || value > 1e7) {
        return false;
    }
    time = value;
    beats = inBeats;
    return true;
}

} // namespace

bool ParameterKey::parse(const std::string& text, ParameterKey& key, std::string& error) {
    key = ParameterKey();
    const size_t colon = text.find(':');
    const size_t equals = text.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon) {
        error = "--key " + text + " is not of the form T:Name=value (T in seconds, or beats as 4b)";
        return false;
    }
    // Two fields before the name: a position and a time, in that order.
    std::string timeField = text.substr(0, colon), second;
    size_t nameAt = colon + 1;
    if (ParameterAssignment::leadingField(text.substr(nameAt), second)) {
        int position = 0;
        double time = 0.0;
        bool beats = false;
        // Both fields must fit before the first is taken as a position. In "2:L:R=1" the second
        // field "L" is no time, so 2 stays the time and the name is "L:R".
        if (ParameterAssignment::isPosition(timeField, position) && readTime(second, time, beats)) {
            if (position == 0) {
                error = "--key " + text + ": plugin positions start at 1 (the first plugin of the chain)";
                return false;
            }
            if (position >= ParameterAssignment::kLargestPosition) {
                error = "--key " + text + ": there is no plugin " + timeField;
                return false;
            }
            key.position = position;
            timeField = second;
            // Steps over the time and its colon: in "2:4b:Mix=1" nameAt goes from 2 to 5, where
            // "Mix=1" starts.
            nameAt += second.size() + 1;
        } else if (readTime(timeField, time, beats) && ParameterAssignment::isPosition(second, position)) {
            error = "--key " + text + ": the plugin position comes before the time, as in " + second + ":" + timeField +
                    text.substr(nameAt + second.size());
            return false;
        }
    }
    if (!readTime(timeField, key.time, key.beats)) {
        error = "--key " + text + ": " + timeField + " is not a time from 0 (seconds, as 2.5, or beats, as 4b)";
        return false;
    }
    key.assignment = text.substr(nameAt);
    // A number where the name starts is a mistyped position or time, not a name.
    std::string lead;
    // "2:-1:Mix=1" gets this far with time 2 and the assignment "-1:Mix=1", because -1 reads
    // neither as a time nor as a position.
    if (ParameterAssignment::leadingField(key.assignment, lead) && ParameterAssignment::isNumberLike(lead)) {
        error = key.position > 0 ? "--key " + text + " has more fields than P:T:Name=value"
                                 : "--key " + text +
                                       " is not of the form [P:]T:Name=value (P a plugin position from 1, T a "
                                       "time from 0)";
        return false;
    }
    return true;
}

std::string ParameterKey::text() const {
    char time[32];
    std::snprintf(time, sizeof time, "%g%s", this->time, beats ? "b" : "");
    return (position > 0 ? std::to_string(position) + ":" : std::string()) + time + ":" + assignment;
}

// Does not look at the position of a key, so the caller passes just the keys meant for the plugin
// of this table. The points are in time order only once this has returned true.
bool ParameterKeys::resolve(const std::vector<ParameterKey>& keys, const ParameterTable& table, double bpm,
                            const std::vector<ParameterSetting>& base, std::string& error) {
    tracks_.clear();
    for (const ParameterKey& key : keys) {
        ParameterSetting setting;
        if (!table.resolve(key.assignment, setting, error)) {
            error = "--key " + key.text() + ": " + error;
            return false;
        }
        // At 120 bpm, 4 beats become 4 * 60 / 120 = 2 s. bpm is a divisor and must be above 0.
        const double seconds = key.beats ? key.time * 60.0 / bpm : key.time;
        // Tracks are matched by index, so keys that spell the same parameter differently ("mix",
        // "Mix") share one track.
        auto track = std::find_if(tracks_.begin(), tracks_.end(),
                                  [&](const Track& t) { return t.index == setting.index; });
        if (track == tracks_.end()) {
            Track fresh;
            fresh.index = setting.index;
            fresh.name = setting.name;
            const ParameterInfo* info = table.find(setting.name);
            fresh.ramps = info && (info->type == ffgl::FF_TYPE_STANDARD || info->type == ffgl::FF_TYPE_INTEGER);
            fresh.integer = info && info->type == ffgl::FF_TYPE_INTEGER;
            fresh.before = info ? info->defaultValue : 0.0f;
            for (const ParameterSetting& given : base) // the last --param of it counts
                if (given.index == setting.index) fresh.before = given.value;
            tracks_.push_back(fresh);
            // push_back may move the tracks, so the iterator is taken again from the new end.
            track = tracks_.end() - 1;
        }
        // Two keys at one time: the later on the command line counts.
        auto same = std::find_if(track->points.begin(), track->points.end(),
                                 [&](const Point& p) { return p.seconds == seconds; });
        // Replacing the value keeps the times of a track distinct, and trackValue() relies on that
        // when it divides by the gap between two points.
        if (same != track->points.end()) {
            same->value = setting.value;
        } else {
            track->points.push_back({seconds, setting.value});
        }
    }
    for (Track& track : tracks_) {
        // trackValue() searches by halves, which needs the points in time order; keys may be typed
        // in any order.
        std::stable_sort(track.points.begin(), track.points.end(),
                         [](const Point& a, const Point& b) { return a.seconds < b.seconds; });
    }
    return true;
}

float ParameterKeys::trackValue(const Track& track, double seconds) {
    const std::vector<Point>& points = track.points;
    // Points ahead of `seconds` start at `next`; a key holds from its own time on.
    const auto next = std::upper_bound(points.begin(), points.end(), seconds,
                                       [](double t, const Point& p) { return t < p.seconds; });
    // No key has been reached yet.
    if (next == points.begin()) return track.before;
    const Point& from = *(next - 1);
    if (next == points.end() || !track.ramps) return from.value;
    // With keys of 0.2 at 1 s and 0.8 at 3 s, 2 s gives f = 0.5 and a value of 0.5. A whole-number
    // range from 0 to 3 would give 1.5 there, rounded to 2.
    const double f = (seconds - from.seconds) / (next->seconds - from.seconds);
    const double value = double(from.value) + (double(next->value) - double(from.value)) * f;
    return float(track.integer ? std::round(value) : value);
}

float ParameterKeys::valueAt(uint32_t index, double seconds) const {
    for (const Track& track : tracks_)
        if (track.index == index) return trackValue(track, seconds);
    return 0.0f;
}

std::vector<ParameterSetting> ParameterKeys::settingsAt(const std::vector<ParameterSetting>& base,
                                                        double seconds) const {
    std::vector<ParameterSetting> settings = base;
    // Keyed values go after the base settings, so when the list is applied in order the key wins
    // over a --param of the same parameter.
    for (const Track& track : tracks_) settings.push_back({track.index, track.name, trackValue(track, seconds)});
    return settings;
}

} // namespace qor
