// qor-live's presets: the chain's order, bypasses and parameter values, the tempo, and the MIDI
// mappings, as a JSON file. Plugins and parameters are named (PluginState::name, ParameterInfo::name) rather than
// numbered, so a preset still applies after a plugin's parameters move or the chain is reordered;
// option values are written as their labels. Applying checks every value as qor-host's --param
// does (ParameterTable::resolve) and keeps going past what does not fit, noting it. Needs no GL.
//
//   {"qor-live preset": 1, "bpm": 120,
//    "chain": [{"plugin": "Qor Pyrella", "bypass": false,
//               "parameters": {"Motion Sens": 0.5, "Palette": "Plasma"}}],
//    "midi": [{"channel": 1, "kind": "cc", "number": 7, "target": "parameter",
//              "plugin": "Qor Pyrella", "parameter": "Intensity"}]}
// "midi" holds the list midiMappingsJson writes; a preset without it (an older one, or one saved
// with MIDI off and nothing mapped) leaves the mappings as they are.
#pragma once

#include <string>
#include <vector>

#include "host/live/ChainState.h"
#include "host/live/MidiMap.h"

namespace qor {

// One parameter's value as the preset holds it: a number, or a word (an option's label, or a
// JSON true/false read as "on"/"off") that resolve() turns into one.
struct PresetValue {
    std::string name;
    bool isWord = false;
    double number = 0.0;
    std::string word;
};

struct PresetPlugin {
    std::string plugin;
    bool bypass = false;
    std::vector<PresetValue> parameters; // in the order the preset gives them
};

struct Preset {
    static constexpr int kVersion = 1; // the "qor-live preset" number this build writes and reads
    bool hasBpm = false;
    double bpm = 120.0;
    std::vector<PresetPlugin> chain; // in drawing order
    bool hasMidi = false;            // "midi" is there (the list may be empty: no mappings)
    std::vector<MidiMapping> midi;
    std::vector<std::string> midiNotes; // one line for each entry of "midi" left out as it was read
};

// The chain as it stands, the tempo, and with `midi` its mappings. Event parameters (triggers,
// not settings) and text or file parameters are left out.
Preset capturePreset(const ChainState& state, double bpm, const MidiMap* midi = nullptr);

// The preset as indented JSON, ending in a newline.
std::string presetText(const Preset& preset);
// Reads a preset's JSON. False with one line in `error` when it is not JSON or not a preset's
// shape (no "qor-live preset" version this build reads, no "chain" list, a value of a wrong type,
// a "midi" that is not a list); entries of "midi" that are not a mapping go into midiNotes.
// Whether the plugins, names and values fit a chain is applyPreset's to find.
bool parsePreset(const std::string& text, Preset& preset, std::string& error);

// Writes the preset to `path` through a temporary file beside it, renamed over it once complete,
// so a preset being overwritten is never left half written.
bool savePreset(const std::string& path, const Preset& preset, std::string& error);
bool loadPreset(const std::string& path, Preset& preset, std::string& error);

// Applies `preset` to `state`: its plugins are matched to the chain's by name, in order (a name
// given twice takes the chain's second plugin of that name), the matched plugins are put in the
// preset's order ahead of the others (which keep theirs), and their bypasses and values are set.
// `bpm` takes the preset's tempo when it has one in TapTempo's range. What cannot be placed (a
// plugin not in the chain, an unknown parameter, a refused value, a tempo out of range) adds one
// line to `notes`, and the rest still applies. With "midi" in the preset, its mappings replace
// those of `midi` (when given) and the entries left out are noted. False only when nothing of the
// preset applied.
bool applyPreset(const Preset& preset, ChainState& state, double& bpm, std::vector<std::string>& notes,
                 MidiMap* midi = nullptr);

} // namespace qor
