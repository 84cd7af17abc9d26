/*
 * Turns MIDI controls into changes of a plugin chain, a tempo and a record toggle, and keeps the
 * table that maps one to the other, with its JSON form. Incoming messages do not touch the chain:
 * handle() finds the control's mapping and notes the newest value and the presses in a slot shared
 * by the mappings of one target. At the frame boundary takeActions() empties those slots into
 * actions against a given chain, and applyActions() carries them out, counts them and logs them.
 * Edits of the table end in rebuild(), which derives the lookup tables and slots from the
 * mappings. Nothing here takes a lock, so messages, edits and the frame step must not overlap
 * across threads.
 */
#include "host/live/MidiMap.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "host/TapTempo.h"
#include "host/live/ChainState.h"

namespace qor {

namespace {

using Json = nlohmann::ordered_json;

// Both the mark by which a mappings file is recognised and the key of its version number.
constexpr const char* kVersionKey = "qor-live midi";
// The parser accepts exactly this number, so raising it makes files written before unreadable
// unless the check changes too.
constexpr int kVersion = 1;
// A mappings file is three levels deep (the file, its list, a mapping); deeper is not one.
constexpr int kDeepestNesting = 8;
// Presses counted for one target in one frame; a flood counts no further.
constexpr uint32_t kMostPresses = 1u << 20;

// A control's place in a flat table of 16 * 2 * 128 = 4096 entries. Channels count from 1: channel
// 1, kind value 0, number 7 gives 7; channel 16, kind value 1, number 127 gives (15 * 2 + 1) * 128
// + 127 = 4095, the last. There is no range check here, so callers pass valid controls only.
size_t controlIndex(int channel, MidiControl::Kind kind, int number) {
    return (size_t(channel - 1) * 2 + size_t(kind)) * 128 + size_t(number);
}

// Text from a file or a plugin, fit for one line: control bytes become '?', and it is cut short.
std::string shown(const std::string& text, size_t longest = 64) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < longest; ++i) {
        // Compared as unsigned: where char is signed, the bytes of UTF-8 text from 0x80 up would
        // be negative and turn into '?' too.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += c < 0x20 || c == 0x7f ? '?' : char(c);
    }
    if (text.size() > longest) out += "...";
    return out;
}

// A text that is equal for two targets exactly when they count as the same one. Only the fields
// the kind uses go in, so a plugin name left in a tap or record target makes no difference.
// Equality and the slots of rebuild() both rest on it: a new field that tells targets apart must
// be added here.
std::string targetKey(const MidiTarget& t) {
    std::string key(1, char('0' + int(t.kind)));
    if (t.kind == MidiTarget::Kind::Parameter || t.kind == MidiTarget::Kind::Bypass) {
        key += std::to_string(t.instance) + '\n' + t.plugin + '\n';
        if (t.kind == MidiTarget::Kind::Parameter) key += t.parameter;
    }
    return key;
}

// The plugin `target` names in `state`: the `instance`th of that name, or -1.
int pluginOf(const ChainState& state, const MidiTarget& target) {
    int seen = 0;
    for (size_t i = 0; i < state.plugins.size(); ++i) {
        // The name test comes first, so only plugins of that name are counted: in the chain Blur,
        // Glow, Blur, instance 2 of Blur is index 2. Instances count from 1, so 0 or less finds
        // nothing.
        if (state.plugins[i].name == target.plugin && ++seen == target.instance) return int(i);
    }
    return -1;
}

// The words written to the file; readMapping() compares against the same ones, so the two change
// together.
const char* kindWord(MidiTarget::Kind kind) {
    switch (kind) {
    case MidiTarget::Kind::Parameter:
        return "parameter";
    case MidiTarget::Kind::Bypass:
        return "bypass";
    case MidiTarget::Kind::Tap:
        return "tap";
    case MidiTarget::Kind::Record:
        return "record";
    }
    return "";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Controls and targets

std::string MidiControl::text() const {
    return "ch " + std::to_string(channel) + (kind == Kind::Note ? " note " : " CC ") + std::to_string(number);
}

MidiTarget MidiTarget::parameterOf(const std::string& plugin, const std::string& parameter, int instance) {
    MidiTarget t;
    t.kind = Kind::Parameter;
    t.plugin = plugin;
    t.parameter = parameter;
    t.instance = instance;
    return t;
}

MidiTarget MidiTarget::bypassOf(const std::string& plugin, int instance) {
    MidiTarget t;
    t.kind = Kind::Bypass;
    t.plugin = plugin;
    t.instance = instance;
    return t;
}

MidiTarget MidiTarget::tap() {
    MidiTarget t;
    t.kind = Kind::Tap;
    return t;
}

MidiTarget MidiTarget::record() {
    MidiTarget t;
    t.kind = Kind::Record;
    return t;
}

// The target for a place in the chain as it stands: a row within the plugin's table gives that
// parameter, any other row (such as -1) the plugin's bypass. A position past the end gives a
// default target.
MidiTarget MidiTarget::inChain(const ChainState& state, size_t position, int row) {
    MidiTarget t;
    if (position >= state.plugins.size()) return t;
    const PluginState& plugin = state.plugins[position];
    int instance = 0;
    // Counts the plugins of the same name up to and including this one, which is the count
    // pluginOf() undoes: position 2 of Blur, Glow, Blur becomes instance 2. A target thus follows
    // name and order, and moving plugins of one name past each other changes which one it means.
    for (size_t i = 0; i <= position; ++i) instance += state.plugins[i].name == plugin.name ? 1 : 0;
    if (row < 0 || size_t(row) >= plugin.table.size()) return bypassOf(plugin.name, instance);
    return parameterOf(plugin.name, plugin.table.parameters()[size_t(row)].name, instance);
}

bool MidiTarget::operator==(const MidiTarget& o) const {
    return targetKey(*this) == targetKey(o);
}

// The first instance goes without its number: "Blur: radius", but "Blur 2: radius" for the second.
std::string MidiTarget::text() const {
    const std::string who = plugin + (instance != 1 ? " " + std::to_string(instance) : std::string());
    switch (kind) {
    case Kind::Parameter:
        return who + ": " + parameter;
    case Kind::Bypass:
        return who + ": bypass";
    case Kind::Tap:
        return "tap tempo";
    case Kind::Record:
        return "record";
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// The table

int MidiMap::find(const MidiControl& control) const {
    // The lookup table is empty until the first rebuild(), and an invalid control would index
    // outside it; both answer -1, as an unmapped control does.
    if (!control.valid() || byControl_.empty()) return -1;
    return byControl_[controlIndex(control.channel, control.kind, control.number)];
}

// Derives everything else from mappings_ and has to run after each change to it, since the indices
// in the other tables shift. Mappings of one target share a slot: for controls A, B, C on targets
// X, Y, X, slotOf_ is 0, 1, 0 and there are two slots. Input waiting for a target that is still
// mapped is carried over by its key; that of a target no longer mapped is dropped.
void MidiMap::rebuild() {
    byControl_.assign(16 * 2 * 128, int16_t(-1));
    std::unordered_map<std::string, int> oldSlots;
    for (size_t s = 0; s < targets_.size(); ++s) oldSlots.emplace(targetKey(targets_[s]), int(s));
    std::vector<MidiTarget> targets;
    std::vector<Pending> pending;
    std::unordered_map<std::string, int> slots;
    slotOf_.assign(mappings_.size(), -1);
    for (size_t m = 0; m < mappings_.size(); ++m) {
        const MidiMapping& mapping = mappings_[m];
        byControl_[controlIndex(mapping.control.channel, mapping.control.kind, mapping.control.number)] = int16_t(m);
        const std::string key = targetKey(mapping.target);
        auto slot = slots.find(key);
        if (slot == slots.end()) {
            slot = slots.emplace(key, int(targets.size())).first;
            targets.push_back(mapping.target);
            Pending kept;
            const auto old = oldSlots.find(key);
            if (old != oldSlots.end()) kept = pending_[size_t(old->second)];
            // With -1 takeActions() leaves the control's name out of its text; the old index could
            // name another control or lie past the end.
            kept.mapping = -1; // the mapping indices moved
            pending.push_back(kept);
        }
        slotOf_[m] = slot->second;
    }
    targets_ = std::move(targets);
    pending_ = std::move(pending);
}

bool MidiMap::bind(const MidiControl& control, const MidiTarget& target, bool* replaced) {
    if (replaced) *replaced = false;
    if (!control.valid()) return false;
    const int existing = find(control);
    // The limit is tested for a new control only, so a full table still lets a mapped control be
    // given another target. The replaced mapping goes and the new one joins at the end, which
    // changes the order of the list.
    if (existing >= 0) {
        mappings_.erase(mappings_.begin() + existing);
        if (replaced) *replaced = true;
    } else if (mappings_.size() >= kMaxMappings) {
        return false;
    }
    mappings_.push_back({control, target});
    rebuild();
    return true;
}

// Replaces the whole table. Invalid controls are skipped; of several mappings for one control the
// last wins but takes the place of the first, unlike bind(), which moves it to the end. New
// controls past kMaxMappings are left out, while replacements still take effect.
void MidiMap::assign(const std::vector<MidiMapping>& mappings) {
    std::vector<int> at(16 * 2 * 128, -1);
    std::vector<MidiMapping> table;
    for (const MidiMapping& mapping : mappings) {
        if (!mapping.control.valid()) continue;
        // A reference into the table of positions, so that the assignment below records where this
        // control now sits.
        int& index = at[controlIndex(mapping.control.channel, mapping.control.kind, mapping.control.number)];
        if (index >= 0) {
            table[size_t(index)] = mapping;
        } else if (table.size() < kMaxMappings) {
            index = int(table.size());
            table.push_back(mapping);
        }
    }
    mappings_ = std::move(table);
    rebuild();
}

bool MidiMap::remove(const MidiControl& control) {
    const int index = find(control);
    // The sign is tested before the cast: -1 as size_t would be a huge index.
    return index >= 0 && removeAt(size_t(index));
}

bool MidiMap::removeAt(size_t index) {
    if (index >= mappings_.size()) return false;
    mappings_.erase(mappings_.begin() + long(index));
    // Later mappings move down by one, so indices a caller held from before no longer fit.
    rebuild();
    return true;
}

size_t MidiMap::removeTarget(const MidiTarget& target) {
    const size_t before = mappings_.size();
    mappings_.erase(
        std::remove_if(mappings_.begin(), mappings_.end(), [&](const MidiMapping& m) { return m.target == target; }),
        mappings_.end());
    // Without a removal the indices still hold and the rebuild is spared.
    if (mappings_.size() != before) rebuild();
    return before - mappings_.size();
}

void MidiMap::clear() {
    mappings_.clear();
    // Also empties the slots, so input that was waiting goes with the mappings.
    rebuild();
}

std::vector<MidiControl> MidiMap::controlsOf(const MidiTarget& target) const {
    std::vector<MidiControl> controls;
    for (const MidiMapping& m : mappings_) {
        if (m.target == target) controls.push_back(m.control);
    }
    return controls;
}

// ---------------------------------------------------------------------------------------------
// Learn and messages

void MidiMap::arm(const MidiTarget& target) {
    // The next control that handle() accepts for learning is bound to this target. Arming again
    // before then replaces the target.
    armed_ = target;
}

void MidiMap::disarm() {
    armed_.reset();
}

std::optional<MidiMapping> MidiMap::takeLearned() {
    std::optional<MidiMapping> learned = std::move(learned_);
    // Moving from an optional leaves it engaged, so without this the same mapping would be
    // reported again.
    learned_.reset();
    return learned;
}

// Called only while a target is armed, as it reads armed_ unchecked. One control ends the learning
// whether or not the table had room; with a full table the reason goes to the notice instead of
// learned_.
void MidiMap::learn(const MidiControl& control) {
    if (bind(control, *armed_)) {
        learned_ = MidiMapping{control, *armed_};
    } else {
        ignore("the MIDI mapping table is full (" + std::to_string(kMaxMappings) + " mappings)");
    }
    armed_.reset();
}

// Notes a new position without a press. The newest value wins within a frame, also between several
// controls of one target, and the mapping kept is the one named in the action's text. `mapping`
// must come from find() on the present table.
void MidiMap::move(int mapping, double value) {
    Pending& p = pending_[size_t(slotOf_[size_t(mapping)])];
    p.hasValue = true;
    p.value = value;
    p.mapping = mapping;
}

// Presses add up until the frame takes them, while the value is replaced. The value is kept too
// because a target with a range follows it and has no use for presses.
void MidiMap::press(int mapping, double value) {
    Pending& p = pending_[size_t(slotOf_[size_t(mapping)])];
    p.hasValue = true;
    p.value = value;
    p.presses = std::min(p.presses + 1, kMostPresses);
    p.mapping = mapping;
}

void MidiMap::handle(const MidiMessage& message) {
    using Type = MidiMessage::Type;
    if (message.type != Type::ControlChange && message.type != Type::NoteOn) return; // a note off plays nothing
    // These bounds protect the per-channel arrays and the lookup table, which are indexed without
    // another check.
    if (message.channel < 1 || message.channel > 16 || message.number > 127 || message.value > 127) return;
    const int ch = message.channel - 1;
    const int number = message.number;
    const int value = message.value;
    MidiControl control;
    control.channel = message.channel;
    control.number = number;
    control.kind = message.type == Type::NoteOn ? MidiControl::Kind::Note : MidiControl::Kind::ControlChange;

    // Every note on counts as a press, with its velocity as the position: 127 gives 1.0.
    if (control.kind == MidiControl::Kind::Note) {
        if (armed_) {
            learn(control);
            return;
        }
        const int m = find(control);
        if (m >= 0) press(m, value / 127.0);
        return;
    }

    // Kept for each controller, mapped or not, and before learning can return: a button learned at
    // 127 that sends 127 again is then not taken for a new press.
    const int before = lastCc_[ch][number];
    lastCc_[ch][number] = uint8_t(value);
    // Controllers 32 to 63 count as the fine half only once the coarse half, 32 lower, has been
    // heard on this channel, and only without a mapping of their own. This comes before learning,
    // so a 14-bit knob is learned under its coarse number. With coarse 64 and fine 0 the position
    // is 8192 / 16383, just over 0.5; 127 and 127 give 16383 / 16383 = 1.0. A fine half only moves
    // its target and does not count as a press.
    if (number >= 32 && number < 64 && find(control) < 0 && msbSeen_[ch][number - 32]) {
        // The LSB of a 14-bit pair: it refines the MSB's control, and is no control of its own.
        const int pair = number - 32;
        lsbSeen_[ch][pair] = true;
        MidiControl msb = control;
        msb.number = pair;
        const int m = find(msb);
        if (m >= 0) move(m, double(msb_[ch][pair] << 7 | value) / 16383.0);
        return;
    }
    // Remembered before learning and lookup, so that a following fine half finds its pair even if
    // this message was the one learned. Once a fine half has been heard, the coarse one is scaled
    // over 14 bits: 127 alone gives 16256 / 16383, about 0.992, until its fine half follows. A
    // plain 7-bit control keeps 127 / 127 = 1.0.
    if (number < 32) {
        msb_[ch][number] = uint8_t(value);
        msbSeen_[ch][number] = true;
    }
    if (armed_) {
        learn(control);
        return;
    }
    const int m = find(control);
    if (m < 0) return;
    // An MSB alone puts its pair's LSB at 0.
    const double position = number < 32 && lsbSeen_[ch][number] ? double(value << 7) / 16383.0 : value / 127.0;
    // A press is the step from below 64 to 64 or above. A button sending 127, 127, 0, starting
    // from 0, gives one press and two moves, and a fader swept through 60, 63, 64, 70 gives one
    // press at 64.
    if (before < 64 && value >= 64) {
        press(m, position);
    } else {
        move(m, position);
    }
}

bool MidiMap::pending() const {
    for (const Pending& p : pending_) {
        if (p.hasValue || p.presses) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The frame boundary

std::vector<MidiAction> MidiMap::takeActions(const ChainState& state) {
    std::vector<MidiAction> actions;
    for (size_t s = 0; s < pending_.size(); ++s) {
        Pending p = pending_[s];
        // Emptied before the target is looked up: input for a plugin that is not in the chain is
        // lost and does not take effect later, when the plugin appears.
        pending_[s] = Pending{};
        if (!p.hasValue && p.presses == 0) continue;
        const MidiTarget& target = targets_[s];
        const std::string from = p.mapping >= 0 ? mappings_[size_t(p.mapping)].control.text() + " " : std::string();
        MidiAction action;
        if (target.kind == MidiTarget::Kind::Tap || target.kind == MidiTarget::Kind::Record) {
            if (p.presses == 0) continue;
            // Two toggles cancel out, so only an odd number counts: 2 presses do nothing, 3 act as
            // one. A tap differs: several within a frame become a single one.
            if (target.kind == MidiTarget::Kind::Record && p.presses % 2 == 0) continue;
            action.kind = target.kind == MidiTarget::Kind::Tap ? MidiAction::Kind::Tap : MidiAction::Kind::ToggleRecord;
            action.text = from + target.text();
            actions.push_back(std::move(action));
            continue;
        }
        const int plugin = pluginOf(state, target);
        if (plugin < 0) {
            // Moves alone do nothing to a bypass, so the release of its button is not worth a
            // notice; for a parameter each move would have had an effect.
            if (p.presses || target.kind == MidiTarget::Kind::Parameter)
                ignore("no plugin " + shown(target.plugin) +
                       (target.instance != 1 ? " (" + std::to_string(target.instance) + ")" : std::string()) +
                       " in the chain");
            continue;
        }
        const PluginState& ps = state.plugins[size_t(plugin)];
        action.plugin = size_t(plugin);
        if (target.kind == MidiTarget::Kind::Bypass) {
            if (p.presses % 2 == 0) continue;
            action.kind = MidiAction::Kind::SetBypass;
            // The new state itself, not a toggle, worked out from the chain passed in; apply()
            // hands the same chain to both steps.
            action.bypass = !ps.bypass;
            action.text = from + target.text() + (action.bypass ? " on" : " off");
            actions.push_back(std::move(action));
            continue;
        }
        const int row = ChainState::row(ps, target.parameter);
        // The row comes from the plugin's table and the value from a separate list, so both bounds
        // are checked before reading.
        if (row < 0 || size_t(row) >= ps.values.size()) {
            ignore("no parameter " + shown(target.parameter) + " in " + shown(ps.name));
            continue;
        }
        const ParameterInfo& info = ps.table.parameters()[size_t(row)];
        const float current = ps.values[size_t(row)];
        float value = current;
        switch (info.type) {
        // Buttons flip by presses and ignore the position, so letting go of one does not flip it
        // back.
        case ffgl::FF_TYPE_BOOLEAN:
            if (p.presses % 2 == 0) continue;
            value = current != 0.0f ? 0.0f : 1.0f;
            break;
        case ffgl::FF_TYPE_EVENT:
            if (p.presses == 0) continue;
            value = 1.0f;
            break;
        case ffgl::FF_TYPE_OPTION: {
            // Each press steps to the next option and wraps at the end: of 3 options, at index 2,
            // two presses lead to (2 + 2) % 3 = 1. If the current value matches no option, one
            // press leads to index 0 and two to index 1.
            if (p.presses == 0) continue;
            const size_t n = info.options.size();
            if (n == 0) {
                ignore(shown(info.name) + " of " + shown(ps.name) + " has no options");
                continue;
            }
            size_t at = n; // none: the first press selects the first option
            for (size_t k = 0; k < n; ++k) {
                if (info.options[k].value == current) {
                    at = k;
                    break;
                }
            }
            const size_t next = at == n ? (p.presses - 1) % n : (at + p.presses) % n;
            value = info.options[next].value;
            break;
        }
        case ffgl::FF_TYPE_TEXT:
        case ffgl::FF_TYPE_FILE:
            ignore(shown(info.name) + " of " + shown(ps.name) + " takes text, not MIDI");
            continue;
        default: {
            // The position is clamped, not the result, so a range whose minimum is above its
            // maximum simply runs backwards. For an integer from 0 to 10, a controller at 64 gives
            // 64 / 127 * 10 = 5.04, rounded to 5.
            if (!p.hasValue) continue;
            const double lo = info.minimum, hi = info.maximum;
            double v = lo + std::clamp(p.value, 0.0, 1.0) * (hi - lo);
            if (info.type == ffgl::FF_TYPE_INTEGER) v = std::round(v);
            value = float(v);
            break;
        }
        }
        action.kind = MidiAction::Kind::SetParameter;
        action.row = size_t(row);
        action.value = value;
        action.text = from + target.text() + " " + ParameterTable::valueText(info, value);
        actions.push_back(std::move(action));
    }
    return actions;
}

// Returns whether recording is to be toggled, which is left to the caller; an even number of
// toggles gives false.
bool MidiMap::applyActions(const std::vector<MidiAction>& actions, ChainState& state, TapTempo& tempo, double now,
                           int frame) {
    bool record = false;
    for (const MidiAction& a : actions) {
        switch (a.kind) {
        case MidiAction::Kind::SetParameter:
            // The actions may be applied to a chain other than the one they were worked out for,
            // so the indices are checked again. Here `continue` goes on with the next action, so
            // one that does not fit is neither counted nor logged.
            if (a.plugin >= state.plugins.size() || a.row >= state.plugins[a.plugin].values.size()) continue;
            state.plugins[a.plugin].values[a.row] = a.value;
            break;
        case MidiAction::Kind::SetBypass:
            if (a.plugin >= state.plugins.size()) continue;
            state.plugins[a.plugin].bypass = a.bypass;
            break;
        case MidiAction::Kind::Tap:
            tempo.tap(now);
            break;
        case MidiAction::Kind::ToggleRecord:
            record = !record;
            break;
        }
        ++applied_;
        // Counting above goes on with the log off. With it on, lines past kMaxLogLines are only
        // counted until takeLog() makes room.
        if (!log_) continue;
        if (logLines_.size() >= kMaxLogLines) {
            ++logDropped_;
            continue;
        }
        logLines_.push_back("frame " + std::to_string(frame) + ": " + shown(a.text, 200));
    }
    return record;
}

// One frame's step: actions are worked out from the chain as it was before any of them took
// effect.
bool MidiMap::apply(ChainState& state, TapTempo& tempo, double now, int frame) {
    return applyActions(takeActions(state), state, tempo, now, frame);
}

// ignored_ is the total and is not reset here, while unnoticed_ counts since the last notice. Only
// the first reason since then is kept, so a flood of failures holds a single string.
void MidiMap::ignore(const std::string& reason) {
    ++ignored_;
    if (unnoticed_++ == 0) firstReason_ = reason;
}

std::string MidiMap::takeNotice(double now) {
    // At least 1.0 of the caller's clock passes between notices. Until then the count keeps
    // growing and nothing is lost: three failures come out as "MIDI: 3 actions ignored (no plugin
    // Blur in the chain, ...)".
    if (unnoticed_ == 0 || now - lastNotice_ < 1.0) return {};
    std::string line = "MIDI: " + std::to_string(unnoticed_) + (unnoticed_ == 1 ? " action" : " actions") +
                       " ignored (" + firstReason_ + (unnoticed_ > 1 ? ", ...)" : ")");
    lastNotice_ = now;
    unnoticed_ = 0;
    firstReason_.clear();
    return line;
}

std::vector<std::string> MidiMap::takeLog() {
    std::vector<std::string> lines;
    // The swap hands the lines over and empties the log in one go, which makes room for new ones.
    lines.swap(logLines_);
    if (logDropped_ > 0) {
        lines.push_back("MIDI log: " + std::to_string(logDropped_) + " more lines left out");
        logDropped_ = 0;
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// JSON

Json midiMappingsJson(const std::vector<MidiMapping>& mappings) {
    Json list = Json::array();
    for (const MidiMapping& m : mappings) {
        // The ordered JSON type keeps keys as inserted, so this order is the order in the file.
        Json entry = Json::object();
        entry["channel"] = m.control.channel;
        entry["kind"] = m.control.kind == MidiControl::Kind::Note ? "note" : "cc";
        entry["number"] = m.control.number;
        entry["target"] = kindWord(m.target.kind);
        if (m.target.kind == MidiTarget::Kind::Parameter || m.target.kind == MidiTarget::Kind::Bypass) {
            entry["plugin"] = m.target.plugin;
            // Left out for the usual first instance; the reader treats the key as optional.
            if (m.target.instance != 1) entry["instance"] = m.target.instance;
            if (m.target.kind == MidiTarget::Kind::Parameter) entry["parameter"] = m.target.parameter;
        }
        list.push_back(std::move(entry));
    }
    return list;
}

namespace {

// The whole number `entry[key]` holds within lo..hi; false with `why` set otherwise.
bool wholeNumber(const Json& entry, const char* key, int lo, int hi, bool required, int& out, std::string& why) {
    const auto it = entry.find(key);
    if (it == entry.end()) {
        if (required) why = std::string("it has no \"") + key + "\"";
        // A missing optional number succeeds and leaves `out` as the caller set it.
        return !required;
    }
    const std::string range = std::to_string(lo) + (hi > lo ? " to " + std::to_string(hi) : " or more");
    if (!it->is_number_integer()) {
        why = std::string("\"") + key + "\" is " + shown(it->dump()) + ", not a whole number";
        return false;
    }
    // An unsigned value too large for long long would turn negative in the cast. Capping it at
    // 2^40, far above any int limit, keeps it positive, so it fails the range test below.
    const long long v = it->is_number_unsigned() ? (long long)std::min<uint64_t>(it->get<uint64_t>(), uint64_t(1) << 40)
                                                 : it->get<long long>();
    if (v < lo || v > hi) {
        why = std::string(key) + " " + std::to_string(v) + " is not " + range;
        return false;
    }
    out = int(v);
    return true;
}

bool name(const Json& entry, const char* key, std::string& out, std::string& why) {
    const auto it = entry.find(key);
    // The type is tested before get(), which throws for anything but a string.
    if (it == entry.end() || !it->is_string() || it->get<std::string>().empty()) {
        why = std::string("it needs a \"") + key + "\" name";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// Fills `m` field by field and stops at the first thing wrong, so after false it may be half
// filled and has to be thrown away. Keys it does not know are ignored.
bool readMapping(const Json& entry, MidiMapping& m, std::string& why) {
    if (!entry.is_object()) {
        why = "not an object";
        return false;
    }
    if (!wholeNumber(entry, "channel", 1, 16, true, m.control.channel, why)) return false;
    const auto kind = entry.find("kind");
    const std::string kindText = kind != entry.end() && kind->is_string() ? kind->get<std::string>() : "";
    if (kindText == "cc") {
        m.control.kind = MidiControl::Kind::ControlChange;
    } else if (kindText == "note") {
        m.control.kind = MidiControl::Kind::Note;
    } else {
        why = kind == entry.end() ? "it has no \"kind\" (\"cc\" or \"note\")"
                                  : "\"kind\" is " + shown(kind->dump()) + ", not \"cc\" or \"note\"";
        return false;
    }
    if (!wholeNumber(entry, "number", 0, 127, true, m.control.number, why)) return false;
    const auto target = entry.find("target");
    const std::string targetText = target != entry.end() && target->is_string() ? target->get<std::string>() : "";
    if (targetText == "parameter") {
        m.target.kind = MidiTarget::Kind::Parameter;
    } else if (targetText == "bypass") {
        m.target.kind = MidiTarget::Kind::Bypass;
    } else if (targetText == "tap") {
        m.target.kind = MidiTarget::Kind::Tap;
    } else if (targetText == "record") {
        m.target.kind = MidiTarget::Kind::Record;
    } else {
        why = (target == entry.end() ? std::string("it has no \"target\"") : "\"target\" is " + shown(target->dump())) +
              " (\"parameter\", \"bypass\", \"tap\" or \"record\")";
        return false;
    }
    // Tap and record belong to no plugin, so their entries need neither a name nor an instance.
    if (m.target.kind == MidiTarget::Kind::Parameter || m.target.kind == MidiTarget::Kind::Bypass) {
        if (!name(entry, "plugin", m.target.plugin, why)) return false;
        if (!wholeNumber(entry, "instance", 1, 1000, false, m.target.instance, why)) return false;
    }
    if (m.target.kind == MidiTarget::Kind::Parameter && !name(entry, "parameter", m.target.parameter, why))
        return false;
    return true;
}

} // namespace

// Merges the list into `out`, which may already hold mappings. An entry that cannot be read costs
// only itself and a note; false is returned only when there is no list at all. The table's size
// limit is not applied here but in MidiMap::assign().
bool midiMappingsFromJson(const Json& list, std::vector<MidiMapping>& out, std::vector<std::string>& notes,
                          std::string& error) {
    if (!list.is_array()) {
        error = "the MIDI mappings are not a list";
        return false;
    }
    // Where each control sits in `out`, filled from the mappings already there, so that an entry
    // replaces one of those in place just as it does an earlier entry of the same list.
    std::vector<int> at(16 * 2 * 128, -1);
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i].control.valid())
            at[controlIndex(out[i].control.channel, out[i].control.kind, out[i].control.number)] = int(i);
    }
    for (size_t i = 0; i < list.size(); ++i) {
        MidiMapping m;
        std::string why;
        const std::string label = "MIDI mapping " + std::to_string(i + 1) + ": ";
        if (!readMapping(list[i], m, why)) {
            notes.push_back(label + why);
            continue;
        }
        int& index = at[controlIndex(m.control.channel, m.control.kind, m.control.number)];
        if (index >= 0) {
            notes.push_back(label + m.control.text() + " was mapped before; this mapping replaces that one");
            out[size_t(index)] = m;
        } else {
            index = int(out.size());
            out.push_back(m);
        }
    }
    return true;
}

std::string midiMappingsText(const std::vector<MidiMapping>& mappings) {
    Json document = Json::object();
    document[kVersionKey] = kVersion;
    document["mappings"] = midiMappingsJson(mappings);
    return document.dump(2) + "\n";
}

bool parseMidiMappings(const std::string& text, std::vector<MidiMapping>& out, std::vector<std::string>& notes,
                       std::string& error) {
    bool deep = false;
    // Asked by the parser as it goes. Once the limit is passed it refuses everything that follows,
    // so the deep parts are not kept.
    const Json::parser_callback_t limit = [&](int depth, Json::parse_event_t, Json&) {
        if (depth > kDeepestNesting) deep = true;
        return !deep;
    };
    // The last argument turns exceptions off: bad syntax gives a discarded value, tested below.
    const Json document = Json::parse(text, limit, false);
    // Tested first, because a document cut short by the callback would fail one of the later
    // checks with a misleading reason.
    if (deep) {
        error =
            "not a qor-live MIDI mapping file: it is nested deeper than " + std::to_string(kDeepestNesting) + " levels";
        return false;
    }
    if (document.is_discarded()) {
        error = "not JSON";
        return false;
    }
    if (!document.is_object() || document.find(kVersionKey) == document.end()) {
        error = "not a qor-live MIDI mapping file: it has no \"qor-live midi\" version";
        return false;
    }
    // On a const document operator[] must not be given a missing key; the find() above makes sure
    // it is there.
    const Json& version = document[kVersionKey];
    if (!version.is_number_integer() || version.get<long long>() != kVersion) {
        error = "a MIDI mapping file of version " + shown(version.dump()) + ", not one this qor-live reads (" +
                std::to_string(kVersion) + ")";
        return false;
    }
    const auto list = document.find("mappings");
    if (list == document.end()) {
        error = "the MIDI mapping file has no \"mappings\" list";
        return false;
    }
    return midiMappingsFromJson(*list, out, notes, error);
}

} // namespace qor
