// qor-live's MIDI mappings: which control of a controller (a CC or a note on one channel) plays
// what (a plugin's parameter, a plugin's bypass, the tap tempo, recording), and what the
// controller's messages do to it.
//
// A control moves or presses its target, by the target's kind:
//   - a range or integer parameter follows a CC across its range (value / 127, or a 14-bit pair's
//     (MSB << 7 | LSB) / 16383, onto minimum..maximum; integers rounded), and a note's velocity;
//   - a press, a note on or a CC crossing from below 64 to 64 or more, fires an event parameter
//     (a button), toggles a boolean parameter or a bypass, steps an option parameter to its next
//     option (after the last, the first), taps the tempo or starts or stops recording; a note off
//     or a CC going back below 64 does nothing.
// 14-bit pairs: a CC 0..31 with CC + 32 after it. Once an LSB has come for a pair on a channel,
// the pair's MSB control reads 14 bits (an MSB alone sets the LSB to 0, as MIDI has it); a CC
// 32..63 that is itself mapped is a control of its own, not an LSB.
//
// Messages are taken in as they are drained (handle()) and land at the next frame boundary
// (apply(), or takeActions() then applyActions()), the way OSC's do: per target, only the newest
// value of a frame is applied, and presses are counted (two presses of a toggle, a bypass or
// recording in one frame cancel, an option steps twice; a button and the tap take one). What
// waits is one slot per target, so a flood of thousands of CCs in one frame, or a note held on for
// ever, costs nothing more. Several targets' actions come in the order of the table.
//
// Learn: arm() a target and the next CC or note on that arrives binds to it (that message is
// taken by the binding, not played), replacing whatever that control played before. One target
// may have several controls; one control plays one target.
//
// Targets are named as presets name them (the plugin's name, the Nth plugin of that name, the
// parameter's name), so mappings still apply after the chain is reordered; they are looked up in
// the chain at each frame, and what is not there is counted and noted, never fatal. Pure (no
// threads, no GL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "host/live/MidiParser.h"

namespace qor {

struct ChainState;
class TapTempo;

// One control of a controller: a CC or a note on one channel.
struct MidiControl {
    enum class Kind : uint8_t { ControlChange, Note };
    int channel = 1; // 1..16
    Kind kind = Kind::ControlChange;
    int number = 0; // 0..127

    bool valid() const { return channel >= 1 && channel <= 16 && number >= 0 && number <= 127; }
    bool operator==(const MidiControl& o) const { return channel == o.channel && kind == o.kind && number == o.number; }
    bool operator!=(const MidiControl& o) const { return !(*this == o); }
    // "ch 1 CC 7", "ch 10 note 36"
    std::string text() const;
};

// What a control plays.
struct MidiTarget {
    enum class Kind : uint8_t { Parameter, Bypass, Tap, Record };
    Kind kind = Kind::Parameter;
    std::string plugin;    // PluginState::name (Parameter, Bypass)
    int instance = 1;      // the Nth plugin of that name in the chain, from 1 (Parameter, Bypass)
    std::string parameter; // ParameterInfo::name, looked up as ChainState::row does (Parameter)

    static MidiTarget parameterOf(const std::string& plugin, const std::string& parameter, int instance = 1);
    static MidiTarget bypassOf(const std::string& plugin, int instance = 1);
    static MidiTarget tap();
    static MidiTarget record();
    // The target of row `row` of the plugin at `position` of `state` (its bypass for a row outside
    // its table, such as -1), named by its name and its place among the plugins of that name:
    // what the panel arms. An empty Parameter target when there is no plugin at `position`.
    static MidiTarget inChain(const ChainState& state, size_t position, int row);

    bool operator==(const MidiTarget& o) const;
    bool operator!=(const MidiTarget& o) const { return !(*this == o); }
    // "Qor Pyrella: Palette", "Qor Pyrella 2: bypass", "tap tempo", "record"
    std::string text() const;
};

struct MidiMapping {
    MidiControl control;
    MidiTarget target;
};

// One change for the frame boundary, resolved against the chain as it stood when taken.
struct MidiAction {
    enum class Kind : uint8_t { SetParameter, SetBypass, Tap, ToggleRecord };
    Kind kind = Kind::SetParameter;
    size_t plugin = 0;   // index into ChainState::plugins (SetParameter, SetBypass)
    size_t row = 0;      // row of its table (SetParameter)
    float value = 0.0f;  // the parameter's new value, in its own units (SetParameter)
    bool bypass = false; // the plugin's new bypass (SetBypass)
    std::string text;    // for the log: "ch 1 CC 7 Qor Pyrella: Palette 1 (Plasma)", "ch 10 note 40 tap tempo"
};

class MidiMap {
public:
    // Mappings a table holds at most; bind() refuses more (a learn past it is dropped, noted).
    static constexpr size_t kMaxMappings = 4096;
    // Log lines kept for takeLog() at most; further lines are counted instead.
    static constexpr size_t kMaxLogLines = 10000;

    // --- the table
    const std::vector<MidiMapping>& mappings() const { return mappings_; }
    // The table made `mappings` (a control given twice keeps its last), as read from a preset;
    // mappings past kMaxMappings, or with a control that is not valid, are left out. What waits
    // for the frame boundary is kept for the targets still mapped.
    void assign(const std::vector<MidiMapping>& mappings);
    // Binds `control` to `target`, replacing the mapping that control had. False (nothing
    // changed) when the control is not valid or the table is full. `replaced` says whether a
    // mapping went.
    bool bind(const MidiControl& control, const MidiTarget& target, bool* replaced = nullptr);
    // Removes the mapping of `control`, or the mapping at `index` of mappings(); false when none.
    bool remove(const MidiControl& control);
    bool removeAt(size_t index);
    // Removes every mapping of `target`; how many went.
    size_t removeTarget(const MidiTarget& target);
    void clear();
    // The mappings of `target` (several controls may play one target).
    std::vector<MidiControl> controlsOf(const MidiTarget& target) const;

    // --- learn
    // The next CC or note on binds to `target` (a second arm() replaces the first).
    void arm(const MidiTarget& target);
    void disarm();
    const std::optional<MidiTarget>& armed() const { return armed_; }
    // The mapping learn made since the last call, once (for the panel's line).
    std::optional<MidiMapping> takeLearned();

    // --- messages
    // A message as drained from MidiInput (through its port's MidiParser): CCs and notes move
    // what waits for the next frame, or are learned; all else is left alone (the clock's are
    // MidiClock's).
    void handle(const MidiMessage& message);
    // Whether anything waits for the frame boundary.
    bool pending() const;
    // What waits, resolved against `state` into actions in the order of the table, and then
    // forgotten. What does not resolve (no such plugin or parameter, a text parameter) is counted
    // for takeNotice(). Reads `state` only.
    std::vector<MidiAction> takeActions(const ChainState& state);
    // Applies actions made by takeActions() from the same `state`: parameter values and bypasses
    // into `state`, taps into `tempo` at `now` (the show's clock). True when one of them is
    // ToggleRecord: the app starts or stops recording. `frame` is for the log.
    bool applyActions(const std::vector<MidiAction>& actions, ChainState& state, TapTempo& tempo, double now,
                      int frame);
    // takeActions() then applyActions(): what the show calls at each frame boundary, as it polls
    // OSC. True when recording is to start or stop.
    bool apply(ChainState& state, TapTempo& tempo, double now, int frame);

    // Actions applied, and presses or values that found no target, since construction.
    long applied() const { return applied_; }
    long ignored() const { return ignored_; }
    // At most one line a second: "MIDI: 3 actions ignored (no plugin Qor Foo in the chain, ...)",
    // naming the first reason since the last notice; empty when there is none or the last notice
    // is less than a second old at `now`.
    std::string takeNotice(double now);
    // With the log on, each applied action leaves a line "frame 12: ch 1 CC 7 Qor Pyrella: Mix 40".
    void setLog(bool on) { log_ = on; }
    std::vector<std::string> takeLog();

private:
    // What waits for the frame boundary for one target.
    struct Pending {
        bool hasValue = false;
        double value = 0.0; // 0..1, the newest this frame
        uint32_t presses = 0;
        int mapping = -1; // the mapping the newest message came through (for the log)
    };

    int find(const MidiControl& control) const;
    void rebuild(); // the control index and the targets' slots, after the table changed
    void learn(const MidiControl& control);
    void move(int mapping, double value);
    void press(int mapping, double value);
    void ignore(const std::string& reason);

    std::vector<MidiMapping> mappings_;
    std::vector<int> slotOf_;         // per mapping: its target's slot in pending_
    std::vector<MidiTarget> targets_; // the distinct targets, in the order of the table
    std::vector<Pending> pending_;    // per distinct target
    std::vector<int16_t> byControl_;  // [channel 0..15][kind 0..1][number]: mapping or -1
    uint8_t lastCc_[16][128] = {};    // each CC's last 7-bit value, for presses
    uint8_t msb_[16][32] = {};        // 14-bit pairs: the last MSB,
    bool msbSeen_[16][32] = {};       // whether one came,
    bool lsbSeen_[16][32] = {};       // and whether an LSB ever came for the pair

    std::optional<MidiTarget> armed_;
    std::optional<MidiMapping> learned_;

    long applied_ = 0, ignored_ = 0;
    long unnoticed_ = 0;
    std::string firstReason_;
    double lastNotice_ = -1e300;
    bool log_ = false;
    std::vector<std::string> logLines_;
    long logDropped_ = 0;
};

// --- mappings as JSON, by names, as presets keep them:
//   {"qor-live midi": 1, "mappings": [
//     {"channel": 1, "kind": "cc", "number": 7, "target": "parameter",
//      "plugin": "Qor Pyrella", "parameter": "Motion Sens"},
//     {"channel": 10, "kind": "note", "number": 36, "target": "bypass", "plugin": "Qor Key",
//      "instance": 2},
//     {"channel": 1, "kind": "note", "number": 40, "target": "tap"},
//     {"channel": 1, "kind": "cc", "number": 64, "target": "record"}]}
// "instance" is written only when it is not 1.

// The list of mappings, for a preset to hold under a key of its own.
nlohmann::ordered_json midiMappingsJson(const std::vector<MidiMapping>& mappings);
// Reads such a list into `out` (appending). Entries that are not a mapping's shape (a channel
// not 1..16, a number not 0..127, an unknown kind or target, a missing name) are skipped, each
// with one line in `notes` ("MIDI mapping 3: channel 17 is not 1 to 16"); a control given twice
// keeps its last entry. False with one line in `error` only when `list` is not a list.
bool midiMappingsFromJson(const nlohmann::ordered_json& list, std::vector<MidiMapping>& out,
                          std::vector<std::string>& notes, std::string& error);

// A file of its own: the document above as indented JSON, ending in a newline, and read back.
// False with one line in `error` when the text is not JSON or has no "qor-live midi" version this
// build reads or no "mappings" list; bad entries are skipped into `notes` as above.
std::string midiMappingsText(const std::vector<MidiMapping>& mappings);
bool parseMidiMappings(const std::string& text, std::vector<MidiMapping>& out, std::vector<std::string>& notes,
                       std::string& error);

} // namespace qor
