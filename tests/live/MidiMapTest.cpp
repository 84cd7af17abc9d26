// qor-live's MIDI mappings on a chain made by hand: what a CC, a 14-bit pair and a note do to
// each kind of target, learning a control, the table as JSON (and what a bad entry does), and
// floods and held notes, which must cost one action per target a frame at most.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "host/TapTempo.h"
#include "host/live/ChainState.h"
#include "host/live/MidiMap.h"
#include "tests/live/ParameterRows.h"

namespace {

using qor::ChainState;
using qor::MidiAction;
using qor::MidiControl;
using qor::MidiMap;
using qor::MidiMapping;
using qor::MidiMessage;
using qor::MidiTarget;
using qor::ParameterInfo;
using qor::PluginState;
using qor::TapTempo;
using qor::test::row;

// Two Qor Pyrellas (to tell instances apart) around a Qor Tint. Pyrella's rows are not in the
// order of their indices, so a value written by index instead of by row lands on the wrong one.
ChainState makeChain() {
    ParameterInfo palette = row(0, "Palette", ffgl::FF_TYPE_OPTION, 0.0f, 3.0f);
    palette.options = {{"Solar", 0.0f}, {"Plasma", 1.0f}, {"Ice", 2.0f}, {"Toxic", 3.0f}};
    PluginState pyrella;
    pyrella.name = "Qor Pyrella";
    pyrella.table = qor::ParameterTable(
        {row(3, "Motion Sens", ffgl::FF_TYPE_STANDARD), row(4, "Mix", ffgl::FF_TYPE_STANDARD, -50.0f, 50.0f), palette,
         row(1, "Invert", ffgl::FF_TYPE_BOOLEAN), row(2, "Flash", ffgl::FF_TYPE_EVENT),
         row(5, "Count", ffgl::FF_TYPE_INTEGER, 0.0f, 10.0f), row(6, "Caption", ffgl::FF_TYPE_TEXT)});
    pyrella.values = {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f};
    PluginState tint;
    tint.slot = 1;
    tint.name = "Qor Tint";
    tint.table = qor::ParameterTable({row(0, "Amount", ffgl::FF_TYPE_STANDARD)});
    tint.values = {0.25f};
    PluginState second = pyrella;
    second.slot = 2;
    ChainState chain;
    chain.plugins = {pyrella, tint, second};
    return chain;
}

MidiMessage cc(int channel, int number, int value) {
    MidiMessage m;
    m.type = MidiMessage::Type::ControlChange;
    m.channel = uint8_t(channel);
    m.number = uint8_t(number);
    m.value = uint8_t(value);
    return m;
}
MidiMessage noteOn(int channel, int note, int velocity = 100) {
    MidiMessage m = cc(channel, note, velocity);
    m.type = MidiMessage::Type::NoteOn;
    return m;
}
MidiMessage noteOff(int channel, int note) {
    MidiMessage m = cc(channel, note, 0);
    m.type = MidiMessage::Type::NoteOff;
    return m;
}
MidiControl ccControl(int channel, int number) {
    return {channel, MidiControl::Kind::ControlChange, number};
}
MidiControl noteControl(int channel, int number) {
    return {channel, MidiControl::Kind::Note, number};
}

MidiTarget pyrella(const std::string& parameter) {
    return MidiTarget::parameterOf("Qor Pyrella", parameter);
}

float value(const ChainState& chain, size_t plugin, const std::string& name) {
    return chain.plugins[plugin].values[size_t(ChainState::row(chain.plugins[plugin], name))];
}

// A map, a chain and a tempo, and one frame boundary at a time.
struct Show {
    MidiMap map;
    ChainState chain = makeChain();
    TapTempo tempo{120.0};
    int frame = 0;
    // Feeds the messages, then applies them as the show does at a frame boundary at `now`.
    bool frameWith(const std::vector<MidiMessage>& messages, double now = 0.0) {
        for (const MidiMessage& m : messages) map.handle(m);
        return map.apply(chain, tempo, now, frame++);
    }
};

struct MoveCase {
    const char* name;
    MidiControl control;
    std::string parameter;
    std::vector<MidiMessage> messages;
    float expected;
};

// A CC (or a note's velocity) moves a range parameter across its range; an integer one lands on
// whole numbers; a 14-bit pair reads 14 bits once its LSB has come.
TEST(MidiMap, MovesRangeParameters) {
    const MoveCase cases[] = {
        {"CC 0 is the minimum", ccControl(1, 7), "Mix", {cc(1, 7, 0)}, -50.0f},
        {"CC 127 is the maximum", ccControl(1, 7), "Mix", {cc(1, 7, 127)}, 50.0f},
        {"CC 64 is just past the middle", ccControl(1, 7), "Mix", {cc(1, 7, 64)}, -50.0f + 100.0f * 64 / 127},
        {"the newest CC of a frame",
         ccControl(1, 7),
         "Motion Sens",
         {cc(1, 7, 10), cc(1, 7, 90), cc(1, 7, 30)},
         30.0f / 127},
        {"another channel is another control", ccControl(2, 7), "Motion Sens", {cc(2, 7, 127), cc(1, 7, 0)}, 1.0f},
        {"an integer is rounded", ccControl(1, 7), "Count", {cc(1, 7, 70)}, 6.0f},
        {"a note's velocity", noteControl(1, 60), "Motion Sens", {noteOn(1, 60, 127)}, 1.0f},
        {"a note off leaves it", noteControl(1, 60), "Motion Sens", {noteOff(1, 60)}, 0.5f},
        {"an MSB alone reads 7 bits", ccControl(1, 1), "Motion Sens", {cc(1, 1, 100)}, 100.0f / 127},
        {"MSB then LSB read 14 bits",
         ccControl(1, 1),
         "Motion Sens",
         {cc(1, 1, 100), cc(1, 33, 77)},
         float((100 << 7 | 77) / 16383.0)},
        {"after an LSB, an MSB alone puts the LSB at 0",
         ccControl(1, 1),
         "Motion Sens",
         {cc(1, 1, 100), cc(1, 33, 77), cc(1, 1, 101)},
         float((101 << 7) / 16383.0)},
        {"the top of 14 bits is the maximum", ccControl(1, 1), "Mix", {cc(1, 1, 127), cc(1, 33, 127)}, 50.0f},
        {"an LSB on another channel is not the pair's",
         ccControl(1, 1),
         "Motion Sens",
         {cc(1, 1, 100), cc(2, 33, 77)},
         100.0f / 127},
        {"an LSB before any MSB is nothing", ccControl(1, 1), "Motion Sens", {cc(1, 33, 77)}, 0.5f},
        {"a CC 32..63 that is mapped is no LSB", ccControl(1, 40), "Motion Sens", {cc(1, 8, 10), cc(1, 40, 127)}, 1.0f},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Show show;
        ASSERT_TRUE(show.map.bind(c.control, pyrella(c.parameter)));
        show.frameWith(c.messages);
        EXPECT_NEAR(value(show.chain, 0, c.parameter), c.expected, 1e-5);
        // Nothing else moved: not the other Pyrella, not the Tint.
        EXPECT_EQ(show.chain.plugins[2].values, makeChain().plugins[2].values);
        EXPECT_EQ(show.chain.plugins[1].values, makeChain().plugins[1].values);
    }
}

// A CC 32..63 that is itself mapped is a control of its own, not the LSB of a pair.
TEST(MidiMap, MappedLsbNumberIsItsOwnControl) {
    Show show;
    show.map.bind(ccControl(1, 1), pyrella("Motion Sens"));
    show.map.bind(ccControl(1, 33), pyrella("Mix"));
    show.frameWith({cc(1, 1, 127), cc(1, 33, 0)});
    EXPECT_EQ(value(show.chain, 0, "Motion Sens"), 1.0f);
    EXPECT_EQ(value(show.chain, 0, "Mix"), -50.0f);
}

struct PressCase {
    const char* name;
    MidiControl control;
    MidiTarget target;
    std::vector<std::vector<MidiMessage>> frames;
    // After the last frame: Pyrella 1's Invert, Palette and Flash, its bypass; whether the last
    // frame asked to start or stop recording.
    float invert, palette, flash;
    bool bypass, record;
};

// Presses: a note on, or a CC crossing from below 64 to 64 or more. A note off, a CC going back
// down, or a CC staying up presses nothing.
TEST(MidiMap, PressesToggleStepAndFire) {
    const MidiControl n = noteControl(1, 36), k = ccControl(1, 20);
    const MidiTarget invert = pyrella("Invert"), palette = pyrella("Palette"), flash = pyrella("Flash");
    const MidiTarget bypass = MidiTarget::bypassOf("Qor Pyrella");
    const PressCase cases[] = {
        {"a note on toggles", n, invert, {{noteOn(1, 36)}}, 1, 0, 0, false, false},
        {"its note off does not toggle back", n, invert, {{noteOn(1, 36)}, {noteOff(1, 36)}}, 1, 0, 0, false, false},
        {"a second note on toggles back",
         n,
         invert,
         {{noteOn(1, 36)}, {noteOff(1, 36)}, {noteOn(1, 36)}},
         0,
         0,
         0,
         false,
         false},
        {"two presses in one frame cancel",
         n,
         invert,
         {{noteOn(1, 36), noteOff(1, 36), noteOn(1, 36)}},
         0,
         0,
         0,
         false,
         false},
        {"a CC crossing 64 toggles", k, invert, {{cc(1, 20, 0), cc(1, 20, 64)}}, 1, 0, 0, false, false},
        {"a CC from 0 to 127 and back toggles once",
         k,
         invert,
         {{cc(1, 20, 127)}, {cc(1, 20, 0)}},
         1,
         0,
         0,
         false,
         false},
        {"a CC staying up presses once",
         k,
         invert,
         {{cc(1, 20, 127)}, {cc(1, 20, 100)}, {cc(1, 20, 127)}},
         1,
         0,
         0,
         false,
         false},
        {"a CC below 64 presses nothing", k, invert, {{cc(1, 20, 63)}}, 0, 0, 0, false, false},
        {"a press steps an option", n, palette, {{noteOn(1, 36)}}, 0, 1, 0, false, false},
        {"presses in one frame step as many", n, palette, {{noteOn(1, 36), noteOn(1, 36)}}, 0, 2, 0, false, false},
        {"the last option steps to the first",
         n,
         palette,
         {{noteOn(1, 36)}, {noteOn(1, 36)}, {noteOn(1, 36)}, {noteOn(1, 36)}},
         0,
         0,
         0,
         false,
         false},
        {"a CC press steps an option",
         k,
         palette,
         {{cc(1, 20, 127)}, {cc(1, 20, 0)}, {cc(1, 20, 127)}},
         0,
         2,
         0,
         false,
         false},
        {"a press fires a button", n, flash, {{noteOn(1, 36, 1)}}, 0, 0, 1, false, false},
        {"a press toggles the bypass", n, bypass, {{noteOn(1, 36)}}, 0, 0, 0, true, false},
        {"and again", k, bypass, {{cc(1, 20, 127)}, {cc(1, 20, 0)}, {cc(1, 20, 127)}}, 0, 0, 0, false, false},
        {"a press records", n, MidiTarget::record(), {{noteOn(1, 36)}}, 0, 0, 0, false, true},
        {"a note off does not", n, MidiTarget::record(), {{noteOn(1, 36)}, {noteOff(1, 36)}}, 0, 0, 0, false, false},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        Show show;
        ASSERT_TRUE(show.map.bind(c.control, c.target));
        bool record = false;
        for (const auto& frame : c.frames) record = show.frameWith(frame);
        EXPECT_EQ(value(show.chain, 0, "Invert"), c.invert);
        EXPECT_EQ(value(show.chain, 0, "Palette"), c.palette);
        EXPECT_EQ(value(show.chain, 0, "Flash"), c.flash);
        EXPECT_EQ(show.chain.plugins[0].bypass, c.bypass);
        EXPECT_EQ(record, c.record);
        EXPECT_EQ(show.chain.plugins[2].values, makeChain().plugins[2].values);
        EXPECT_FALSE(show.chain.plugins[2].bypass);
    }
}

// Tap: each press is a tap at its frame's time, which sets the tap tempo; presses in one frame
// are one tap.
TEST(MidiMap, PressesTapTheTempo) {
    Show show;
    show.map.bind(noteControl(10, 40), MidiTarget::tap());
    show.map.bind(ccControl(10, 64), MidiTarget::tap());
    for (int k = 0; k < 4; ++k) show.frameWith({noteOn(10, 40), noteOn(10, 40)}, 1.0 + 0.6 * k);
    EXPECT_NEAR(show.tempo.bpm(), 100.0, 1e-9);
    show.frameWith({cc(10, 64, 127)}, 1.0 + 0.6 * 4);
    EXPECT_NEAR(show.tempo.bpm(), 100.0, 1e-9);
    EXPECT_NEAR(show.tempo.barPhase(1.0 + 0.6 * 4), 0.0, 1e-9); // the fifth tap is a downbeat
}

// Mappings find their plugin by name and instance wherever it is in the chain; a target that is
// not there (or cannot be played) is counted and noted once, never applied elsewhere.
TEST(MidiMap, TargetsFollowThePluginAndMissingOnesAreNoted) {
    Show show;
    show.map.bind(ccControl(1, 1), MidiTarget::parameterOf("Qor Pyrella", "Mix", 2));
    show.map.bind(ccControl(1, 2), MidiTarget::parameterOf("Qor Tint", "amount")); // any case, as OSC finds it
    show.chain.move(1, 0); // the Tint is drawn first now: the Pyrellas are at 1 and 2
    show.frameWith({cc(1, 1, 127), cc(1, 2, 127)});
    EXPECT_EQ(value(show.chain, 0, "Amount"), 1.0f);
    EXPECT_EQ(value(show.chain, 1, "Mix"), 0.0f);
    EXPECT_EQ(value(show.chain, 2, "Mix"), 50.0f);
    EXPECT_EQ(show.chain.plugins[2].slot, 2u);
    EXPECT_EQ(show.map.applied(), 2);

    show.map.bind(ccControl(1, 3), MidiTarget::parameterOf("Qor Glow", "Mix"));
    show.map.bind(ccControl(1, 4), pyrella("No Such"));
    show.map.bind(ccControl(1, 5), pyrella("Caption"));
    show.map.bind(ccControl(1, 6), MidiTarget::parameterOf("Qor Tint", "Amount", 2));
    const ChainState before = show.chain;
    show.frameWith({cc(1, 3, 9), cc(1, 4, 9), cc(1, 5, 9), cc(1, 6, 9)});
    for (size_t p = 0; p < before.plugins.size(); ++p)
        EXPECT_EQ(show.chain.plugins[p].values, before.plugins[p].values);
    EXPECT_EQ(show.map.ignored(), 4);
    EXPECT_EQ(show.map.takeNotice(10.0), "MIDI: 4 actions ignored (no plugin Qor Glow in the chain, ...)");
    EXPECT_EQ(show.map.takeNotice(10.5), ""); // at most one a second
    show.frameWith({cc(1, 5, 10)});
    EXPECT_EQ(show.map.takeNotice(11.0), "MIDI: 1 action ignored (Caption of Qor Pyrella takes text, not MIDI)");
}

// Learn: the next CC or note on binds to the armed target, and is taken by the binding; the
// control leaves whatever it played before; a target keeps its other controls.
TEST(MidiMap, LearnBindsTheNextControl) {
    Show show;
    show.map.bind(ccControl(1, 7), pyrella("Mix"));
    show.map.arm(pyrella("Motion Sens"));
    show.frameWith({noteOff(1, 60)}); // a note off is not a control to learn
    ASSERT_TRUE(show.map.armed().has_value());
    show.frameWith({cc(1, 7, 127), cc(1, 7, 0)});
    EXPECT_FALSE(show.map.armed().has_value());
    // CC 7 was learned by its first message and moved Motion Sens with its second; Mix let go.
    EXPECT_EQ(value(show.chain, 0, "Motion Sens"), 0.0f);
    EXPECT_EQ(value(show.chain, 0, "Mix"), 0.0f);
    ASSERT_EQ(show.map.mappings().size(), 1u);
    EXPECT_EQ(show.map.mappings()[0].target, pyrella("Motion Sens"));
    const auto learned = show.map.takeLearned();
    ASSERT_TRUE(learned.has_value());
    EXPECT_EQ(learned->control, ccControl(1, 7));
    EXPECT_FALSE(show.map.takeLearned().has_value());

    // A second control for the same target: both play it, the newest of a frame wins.
    show.map.arm(pyrella("Motion Sens"));
    show.frameWith({noteOn(2, 50, 90)});
    EXPECT_EQ(value(show.chain, 0, "Motion Sens"), 0.0f); // the learning note played nothing
    EXPECT_EQ(show.map.controlsOf(pyrella("Motion Sens")),
              (std::vector<MidiControl>{ccControl(1, 7), noteControl(2, 50)}));
    show.frameWith({cc(1, 7, 127), noteOn(2, 50, 1)});
    EXPECT_NEAR(value(show.chain, 0, "Motion Sens"), 1.0f / 127, 1e-6);
    show.frameWith({noteOn(2, 50, 1), cc(1, 7, 127)});
    EXPECT_EQ(value(show.chain, 0, "Motion Sens"), 1.0f);

    // A 14-bit controller: the MSB is learned, its LSB then refines it.
    show.map.arm(pyrella("Mix"));
    show.frameWith({cc(3, 2, 64), cc(3, 34, 0), cc(3, 2, 127), cc(3, 34, 127)});
    EXPECT_EQ(show.map.controlsOf(pyrella("Mix")), std::vector<MidiControl>{ccControl(3, 2)});
    EXPECT_EQ(value(show.chain, 0, "Mix"), 50.0f);

    // Removing, by control and by target.
    EXPECT_TRUE(show.map.remove(noteControl(2, 50)));
    EXPECT_FALSE(show.map.remove(noteControl(2, 50)));
    EXPECT_EQ(show.map.removeTarget(pyrella("Mix")), 1u);
    ASSERT_EQ(show.map.mappings().size(), 1u);
    EXPECT_EQ(show.map.mappings()[0].control, ccControl(1, 7));
    show.map.disarm();
}

// A flood of CCs in one frame is one action per target, with the newest value; a note held on
// (no note off ever) toggled once and then does nothing more, frame after frame.
TEST(MidiMap, FloodsAndHeldNotesCostOneActionPerTarget) {
    Show show;
    show.map.bind(ccControl(1, 7), pyrella("Mix"));
    show.map.bind(ccControl(1, 8), pyrella("Mix"));
    show.map.bind(noteControl(1, 36), pyrella("Invert"));
    for (int k = 0; k < 200000; ++k) show.map.handle(cc(1, 7 + k % 2, k % 128));
    for (int k = 0; k < 100001; ++k) show.map.handle(noteOn(1, 36));
    const std::vector<MidiAction> actions = show.map.takeActions(show.chain);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].kind, MidiAction::Kind::SetParameter);
    EXPECT_NEAR(actions[0].value, -50.0 + 100.0 * (199999 % 128) / 127, 1e-5);
    EXPECT_EQ(actions[1].value, 1.0f); // an odd count of presses toggles
    show.map.applyActions(actions, show.chain, show.tempo, 0.0, 0);
    EXPECT_EQ(value(show.chain, 0, "Invert"), 1.0f);
    for (int frame = 0; frame < 10; ++frame) {
        EXPECT_FALSE(show.map.pending());
        EXPECT_TRUE(show.map.takeActions(show.chain).empty());
    }
    EXPECT_EQ(value(show.chain, 0, "Invert"), 1.0f);
}

// The log names the control, the target and the value, as OSC's does.
TEST(MidiMap, LogsWhatIsApplied) {
    Show show;
    show.map.setLog(true);
    show.map.bind(ccControl(1, 7), pyrella("Palette"));
    show.map.bind(noteControl(16, 1), MidiTarget::bypassOf("Qor Pyrella", 2));
    show.frame = 12;
    show.frameWith({cc(1, 7, 127), noteOn(16, 1)});
    EXPECT_EQ(show.map.takeLog(), (std::vector<std::string>{"frame 12: ch 1 CC 7 Qor Pyrella: Palette 1 (Plasma)",
                                                            "frame 12: ch 16 note 1 Qor Pyrella 2: bypass on"}));
    EXPECT_TRUE(show.map.takeLog().empty());
}

// Every kind of mapping survives being written and read back; the panel's own targets name the
// plugin's instance.
TEST(MidiMap, MappingsRoundTripThroughJson) {
    const ChainState chain = makeChain();
    std::vector<MidiMapping> mappings = {
        {ccControl(1, 7), MidiTarget::inChain(chain, 0, 1)},
        {noteControl(10, 36), MidiTarget::inChain(chain, 2, -1)},
        {ccControl(16, 127), MidiTarget::parameterOf("Qor \"Tint\"", "Amount \u00e9")},
        {noteControl(1, 0), MidiTarget::tap()},
        {ccControl(2, 64), MidiTarget::record()},
    };
    EXPECT_EQ(mappings[0].target, pyrella("Mix"));
    EXPECT_EQ(mappings[1].target, MidiTarget::bypassOf("Qor Pyrella", 2));
    const std::string text = qor::midiMappingsText(mappings);
    std::vector<MidiMapping> read;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(qor::parseMidiMappings(text, read, notes, error)) << error;
    EXPECT_TRUE(notes.empty());
    ASSERT_EQ(read.size(), mappings.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].control, mappings[i].control) << i;
        EXPECT_EQ(read[i].target, mappings[i].target) << i;
    }
    EXPECT_NE(text.find("\"instance\": 2"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"instance\": 1"), std::string::npos) << text;

    // Into a table, where a control given twice keeps its last target.
    MidiMap map;
    mappings.push_back({ccControl(1, 7), MidiTarget::tap()});
    map.assign(mappings);
    ASSERT_EQ(map.mappings().size(), 5u);
    EXPECT_EQ(map.mappings()[0].target, MidiTarget::tap());
}

// Entries that are not a mapping's shape are skipped, one note each, and the rest still read;
// a file that is not one is refused with one line.
TEST(MidiMap, BadEntriesAreNotedAndSkipped) {
    const std::string text = R"({"qor-live midi": 1, "mappings": [
        {"channel": 1, "kind": "cc", "number": 7, "target": "tap"},
        {"channel": 17, "kind": "cc", "number": 7, "target": "tap"},
        {"channel": 1, "kind": "cc", "number": 128, "target": "tap"},
        {"channel": 1.5, "kind": "cc", "number": 1, "target": "tap"},
        {"channel": 1, "kind": "pitch", "number": 1, "target": "tap"},
        {"channel": 1, "number": 1, "target": "tap"},
        {"channel": 1, "kind": "note", "number": 1, "target": "volume"},
        {"channel": 1, "kind": "note", "number": 1, "target": "parameter", "plugin": "Qor Pyrella"},
        {"channel": 1, "kind": "note", "number": 1, "target": "bypass", "plugin": ""},
        {"channel": 1, "kind": "note", "number": 1, "target": "bypass", "plugin": "Qor Key", "instance": 0},
        "ch 1 CC 7",
        {"channel": 1, "kind": "cc", "number": 7, "target": "record"},
        {"channel": 2, "kind": "note", "number": 3, "target": "parameter", "plugin": "Qor Pyrella", "parameter": "Mix"}
    ]})";
    std::vector<MidiMapping> read;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(qor::parseMidiMappings(text, read, notes, error)) << error;
    const std::vector<std::string> expected = {
        "MIDI mapping 2: channel 17 is not 1 to 16",
        "MIDI mapping 3: number 128 is not 0 to 127",
        "MIDI mapping 4: \"channel\" is 1.5, not a whole number",
        "MIDI mapping 5: \"kind\" is \"pitch\", not \"cc\" or \"note\"",
        "MIDI mapping 6: it has no \"kind\" (\"cc\" or \"note\")",
        "MIDI mapping 7: \"target\" is \"volume\" (\"parameter\", \"bypass\", \"tap\" or \"record\")",
        "MIDI mapping 8: it needs a \"parameter\" name",
        "MIDI mapping 9: it needs a \"plugin\" name",
        "MIDI mapping 10: instance 0 is not 1 to 1000",
        "MIDI mapping 11: not an object",
        "MIDI mapping 12: ch 1 CC 7 was mapped before; this mapping replaces that one",
    };
    EXPECT_EQ(notes, expected);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].target, MidiTarget::record());
    EXPECT_EQ(read[1].target, pyrella("Mix"));
    EXPECT_EQ(read[1].control, noteControl(2, 3));

    struct Refused {
        const char* text;
        const char* error;
    };
    const Refused refused[] = {
        {"{\"qor-live midi\": 1, \"mappings\": [", "not JSON"},
        {"", "not JSON"},
        {"[1, 2]", "not a qor-live MIDI mapping file: it has no \"qor-live midi\" version"},
        {"{\"qor-live preset\": 1}", "not a qor-live MIDI mapping file: it has no \"qor-live midi\" version"},
        {"{\"qor-live midi\": 2, \"mappings\": []}",
         "a MIDI mapping file of version 2, not one this qor-live reads (1)"},
        {"{\"qor-live midi\": 1}", "the MIDI mapping file has no \"mappings\" list"},
        {"{\"qor-live midi\": 1, \"mappings\": {}}", "the MIDI mappings are not a list"},
        {"{\"qor-live midi\": 1, \"mappings\": [[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]}",
         "not a qor-live MIDI mapping file: it is nested deeper than 8 levels"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        read.clear();
        notes.clear();
        EXPECT_FALSE(qor::parseMidiMappings(r.text, read, notes, error));
        EXPECT_EQ(error, r.error);
    }
    // Nesting a million deep is refused the same way.
    EXPECT_FALSE(qor::parseMidiMappings(std::string(1000000, '['), read, notes, error));
    EXPECT_EQ(error, "not a qor-live MIDI mapping file: it is nested deeper than 8 levels");
}

} // namespace
