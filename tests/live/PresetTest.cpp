// qor-live's presets: what is saved comes back (values, bypasses, order, tempo) even onto a chain
// whose plugins or parameters are in another order; what does not fit is noted and the rest
// applies; a file that is not a preset is refused with one line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/live/Preset.h"
#include "tests/live/ParameterRows.h"

namespace {

namespace fs = std::filesystem;
using qor::ChainState;
using qor::ParameterInfo;
using qor::PluginState;
using qor::Preset;

using qor::test::row;

// Each row sits at the position equal to its index, and the rows cover the kinds a preset treats
// differently: plain floats, one of them running to 100, an option saved by label, a boolean, and
// an event that is not saved at all.
std::vector<ParameterInfo> pyrellaRows() {
    ParameterInfo palette = row(2, "Palette", ffgl::FF_TYPE_OPTION, 0.0f, 3.0f);
    palette.options = {{"Solar", 0.0f}, {"Plasma", 1.0f}, {"Ice", 2.0f}, {"Toxic", 3.0f}};
    ParameterInfo motion = row(0, "Motion Sens", ffgl::FF_TYPE_STANDARD);
    // row() gives both names the same text, so this is the one row here whose names differ. A
    // preset key of "Motion Sensitivity" can then be told from one of "Motion Sens", and both have
    // to reach this row.
    motion.displayName = "Motion Sensitivity";
    return {motion, row(1, "Mix", ffgl::FF_TYPE_STANDARD, 0.0f, 100.0f), palette,
            row(3, "Invert", ffgl::FF_TYPE_BOOLEAN), row(4, "Flash", ffgl::FF_TYPE_EVENT)};
}

// Values are kept by row position, not by ParameterInfo::index, so values[i] belongs to the i-th
// row handed in. A caller that reorders rows gets the values in the new order too.
PluginState plugin(size_t slot, const std::string& name, std::vector<ParameterInfo> rows) {
    PluginState p;
    p.slot = slot;
    p.name = name;
    p.values.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) p.values[i] = rows[i].defaultValue;
    // This has to come after the defaults are copied: the move may leave `rows` empty, and the
    // size and the loop above both read it.
    p.table = qor::ParameterTable(std::move(rows));
    return p;
}

PluginState pyrella(size_t slot) {
    return plugin(slot, "Qor Pyrella", pyrellaRows());
}
PluginState tint(size_t slot) {
    return plugin(slot, "Qor Tint",
                  {row(0, "Amount", ffgl::FF_TYPE_STANDARD), row(1, "Hue", ffgl::FF_TYPE_STANDARD, 0, 360)});
}

// The value of the parameter called `name`, wherever its row is.
float valueOf(const PluginState& p, const std::string& name) {
    // A negative row means the name was not found. EXPECT is used because ASSERT returns without a
    // value, which a function returning float cannot do; the fallback of -1 lies below the range
    // of each parameter in these tests, so a comparison with a real value fails as well.
    const int r = ChainState::row(p, name);
    EXPECT_GE(r, 0) << name;
    return r < 0 ? -1.0f : p.values[size_t(r)];
}
void set(PluginState& p, const std::string& name, float value) {
    const int r = ChainState::row(p, name);
    // A failed ASSERT leaves this helper but not the test that called it. The test is marked
    // failed and carries on with the value unchanged; the return is what keeps a negative row from
    // becoming a huge index.
    ASSERT_GE(r, 0) << name;
    p.values[size_t(r)] = value;
}

// A slot number stays with its plugin when the chain is reordered, so this list shows which plugin
// stands where, even for two plugins of the same name.
std::vector<size_t> slots(const ChainState& chain) {
    std::vector<size_t> out;
    for (const PluginState& p : chain.plugins) out.push_back(p.slot);
    return out;
}

// Gives each test an empty folder of its own and removes it afterwards. Tests that work on text or
// on Preset values in memory use plain TEST(Preset, ...) and need no folder.
class PresetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name together keep tests apart when they run at the same
        // time in several processes.
        folder = fs::temp_directory_path() / ("qor-preset-test-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are used again, so a run that was cut short may have left a folder of this
        // very name. The tests count directory entries, and leftovers would spoil those counts.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string write(const std::string& name, const std::string& text) {
        const fs::path path = folder / name;
        // Binary mode writes the bytes as given, which matters for input that is not text. The
        // unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    fs::path folder;
};

// A chain of Pyrella and two Tints, each value off its default, the second Tint bypassed.
ChainState played() {
    ChainState chain;
    // The two Tints share a name on purpose: a preset has to tell them apart by their order, and
    // their different Amounts and bypass flags show whether it did.
    chain.plugins = {pyrella(0), tint(1), tint(2)};
    set(chain.plugins[0], "Motion Sens", 0.3f);
    set(chain.plugins[0], "Mix", 42.5f);
    set(chain.plugins[0], "Palette", 2.0f);
    set(chain.plugins[0], "Invert", 1.0f);
    set(chain.plugins[1], "Amount", 0.1f);
    set(chain.plugins[1], "Hue", 200.0f);
    set(chain.plugins[2], "Amount", 0.9f);
    // With one Tint bypassed and the other not, swapping their entries would show up in the flags
    // as well as in the values.
    chain.plugins[2].bypass = true;
    return chain;
}

TEST_F(PresetFiles, WhatIsSavedComesBack) {
    const ChainState original = played();
    const std::string path = (folder / "set.json").string();
    std::string error;
    ASSERT_TRUE(qor::savePreset(path, qor::capturePreset(original, 133.5), error)) << error;
    // Overwriting goes through a temporary file that does not stay behind.
    ASSERT_TRUE(qor::savePreset(path, qor::capturePreset(original, 133.5), error)) << error;
    // One entry means the second save replaced the first file and left nothing beside it. The
    // default-constructed iterator is the end of the listing.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    // Options by label, floats as typed rather than as their doubles, no trigger kept.
    EXPECT_NE(text.str().find("\"Palette\": \"Ice\""), std::string::npos) << text.str();
    // As a double, 0.3f is about 0.3000000119. The comma is part of the search so that such a
    // longer number does not match: "0.30000001," does not contain "0.3,".
    EXPECT_NE(text.str().find("\"Motion Sens\": 0.3,"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("Flash"), std::string::npos) << text.str();

    Preset loaded;
    ASSERT_TRUE(qor::loadPreset(path, loaded, error)) << error;
    ChainState fresh;
    fresh.plugins = {pyrella(0), tint(1), tint(2)};
    // Starts at a tempo other than the saved one, so the check below fails if applyPreset leaves
    // it alone.
    double bpm = 120.0;
    std::vector<std::string> notes;
    ASSERT_TRUE(qor::applyPreset(loaded, fresh, bpm, notes));
    // The streamed part of a gtest check is evaluated only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(notes.empty()) << notes.front();
    // 133.5 has an exact binary form, so comparing with == is sound here.
    EXPECT_EQ(bpm, 133.5);
    ASSERT_EQ(slots(fresh), slots(original));
    for (size_t i = 0; i < fresh.plugins.size(); ++i) {
        // Comparing whole vectors works because both chains were built with their rows in the same
        // order. It asks for the very same floats, so the short decimals in the file must read
        // back to the exact value that was saved.
        EXPECT_EQ(fresh.plugins[i].values, original.plugins[i].values) << "plugin " << i;
        EXPECT_EQ(fresh.plugins[i].bypass, original.plugins[i].bypass) << "plugin " << i;
    }
}

// The MIDI mappings go into the preset and come back into a table, by names; a preset without
// them (an older one) leaves a table as it was, entries that are not a mapping are noted and the
// rest applies, and a "midi" that is not a list is no preset.
TEST_F(PresetFiles, KeepsTheMidiMappings) {
    using qor::MidiControl;
    using qor::MidiTarget;
    const ChainState original = played();
    qor::MidiMap map;
    map.bind({1, MidiControl::Kind::ControlChange, 7}, MidiTarget::parameterOf("Qor Pyrella", "Palette"));
    map.bind({10, MidiControl::Kind::Note, 36}, MidiTarget::bypassOf("Qor Tint", 2));
    map.bind({1, MidiControl::Kind::Note, 40}, MidiTarget::tap());
    // Channel 16 and controller 127 are the top of the MIDI ranges, while channel 17 is refused
    // further down.
    map.bind({16, MidiControl::Kind::ControlChange, 127}, MidiTarget::record());
    const std::string path = (folder / "mapped.json").string();
    std::string error;
    ASSERT_TRUE(qor::savePreset(path, qor::capturePreset(original, 120.0, &map), error)) << error;

    Preset loaded;
    ASSERT_TRUE(qor::loadPreset(path, loaded, error)) << error;
    EXPECT_TRUE(loaded.hasMidi);
    ChainState fresh;
    fresh.plugins = {pyrella(0), tint(1), tint(2)};
    double bpm = 120.0;
    std::vector<std::string> notes;
    qor::MidiMap other;
    // A mapping the preset does not hold. If applying merged the two tables instead of replacing
    // this one, there would be five mappings below, not four.
    other.bind({2, MidiControl::Kind::ControlChange, 1}, MidiTarget::tap());
    ASSERT_TRUE(qor::applyPreset(loaded, fresh, bpm, notes, &other));
    EXPECT_TRUE(notes.empty()) << notes.front();
    // This is an ASSERT because the loop below indexes both lists up to the same length. The loop
    // also requires the mappings to come back in the order they were bound.
    ASSERT_EQ(other.mappings().size(), map.mappings().size()) << "the preset's replace the table's";
    for (size_t i = 0; i < map.mappings().size(); ++i) {
        EXPECT_EQ(other.mappings()[i].control, map.mappings()[i].control) << i;
        EXPECT_EQ(other.mappings()[i].target, map.mappings()[i].target) << i;
    }

    // Saved with MIDI off: no "midi", and loading it keeps the table.
    ASSERT_TRUE(qor::savePreset(path, qor::capturePreset(original, 120.0), error)) << error;
    ASSERT_TRUE(qor::loadPreset(path, loaded, error)) << error;
    // `loaded` still holds the mappings of the first load, so this also checks that loading again
    // clears the flag rather than leaving it set.
    EXPECT_FALSE(loaded.hasMidi);
    ASSERT_TRUE(qor::applyPreset(loaded, fresh, bpm, notes, &other));
    EXPECT_EQ(other.mappings().size(), 4u);

    // Bad entries are left out, each with a line; the good one applies.
    const std::string bad = write("bad-midi.json", R"({"qor-live preset": 1, "chain": [], "midi": [
        {"channel": 17, "kind": "cc", "number": 7, "target": "tap"},
        {"channel": 1, "kind": "cc", "number": 7, "target": "parameter", "plugin": "Qor Pyrella", "parameter": "Mix"},
        {"channel": 1, "kind": "knob", "number": 8, "target": "tap"}]})");
    // A bad mapping does not make the file unreadable: loading succeeds, and the lines about what
    // was left out arrive in the notes of applyPreset.
    ASSERT_TRUE(qor::loadPreset(bad, loaded, error)) << error;
    notes.clear();
    // The chain in this preset is empty, so the one good mapping is enough for applyPreset to
    // return true.
    ASSERT_TRUE(qor::applyPreset(loaded, fresh, bpm, notes, &other));
    ASSERT_EQ(notes.size(), 2u) << ::testing::PrintToString(notes);
    // rfind with position 0 asks whether the line starts with these words. Mappings are counted
    // from 1 by their place in the list, refused or not: entry 2 is the good one, so the lines
    // name 1 and 3.
    EXPECT_EQ(notes[0].rfind("MIDI mapping 1: ", 0), 0u) << notes[0];
    EXPECT_EQ(notes[1].rfind("MIDI mapping 3: ", 0), 0u) << notes[1];
    ASSERT_EQ(other.mappings().size(), 1u);
    EXPECT_EQ(other.mappings()[0].target, MidiTarget::parameterOf("Qor Pyrella", "Mix"));

    EXPECT_FALSE(qor::parsePreset(R"({"qor-live preset": 1, "chain": [], "midi": {}})", loaded, error));
    EXPECT_EQ(error, "\"midi\": the MIDI mappings are not a list");
}

TEST(Preset, SurvivesAPluginWhoseParametersMoved) {
    const ChainState original = played();
    std::vector<ParameterInfo> reversed = pyrellaRows();
    std::reverse(reversed.begin(), reversed.end());
    // The indices are renumbered to match the new positions: Flash 0, Invert 1, Palette 2, Mix 3,
    // Motion Sens 4. Values restored by position would put the 0.3 of Motion Sens into Flash.
    for (size_t i = 0; i < reversed.size(); ++i) reversed[i].index = uint32_t(i);
    ChainState later;
    later.plugins = {plugin(0, "Qor Pyrella", reversed), tint(1), tint(2)};

    Preset preset;
    std::string error;
    // Goes through the text form without a file, so names and option labels have to survive being
    // written and parsed.
    ASSERT_TRUE(qor::parsePreset(qor::presetText(qor::capturePreset(original, 120.0)), preset, error)) << error;
    double bpm = 0.0;
    std::vector<std::string> notes;
    ASSERT_TRUE(qor::applyPreset(preset, later, bpm, notes));
    EXPECT_TRUE(notes.empty()) << notes.front();
    // Flash is not in this list because a trigger's value is not saved, so there is nothing to
    // bring back.
    for (const char* name : {"Motion Sens", "Mix", "Palette", "Invert"})
        EXPECT_EQ(valueOf(later.plugins[0], name), valueOf(original.plugins[0], name)) << name;
}

TEST(Preset, PutsAReorderedChainBackInItsOrder) {
    const ChainState original = played();
    const Preset preset = qor::capturePreset(original, 120.0);
    // The Tints first, a plugin the preset does not know between them.
    ChainState shuffled;
    // Slot 7 matches no position in the chain, so the added plugin stays recognisable in the slot
    // list after reordering.
    shuffled.plugins = {tint(1), plugin(7, "Qor Extra", {row(0, "Gain", ffgl::FF_TYPE_STANDARD)}), pyrella(0), tint(2)};
    double bpm = 0.0;
    std::vector<std::string> notes;
    ASSERT_TRUE(qor::applyPreset(preset, shuffled, bpm, notes));
    EXPECT_TRUE(notes.empty()) << notes.front();
    // The preset's plugins in its order, each Tint taking the preset's Tints in turn; the stranger
    // after them.
    EXPECT_EQ(slots(shuffled), (std::vector<size_t>{0, 1, 2, 7}));
    // Positions here are those after applyPreset has reordered the chain. Slot 1 was the first
    // Tint in the shuffled chain, so it takes the preset's first Tint entry, with 0.1; slot 2
    // takes the second, with 0.9 and the bypass.
    EXPECT_EQ(valueOf(shuffled.plugins[1], "Amount"), 0.1f);
    EXPECT_EQ(valueOf(shuffled.plugins[2], "Amount"), 0.9f);
    EXPECT_FALSE(shuffled.plugins[1].bypass);
    EXPECT_TRUE(shuffled.plugins[2].bypass);
    EXPECT_EQ(valueOf(shuffled.plugins[0], "Palette"), 2.0f);
}

TEST(Preset, NotesWhatDoesNotFitAndAppliesTheRest) {
    Preset preset;
    std::string error;
    // Parsing accepts all of this, because each value is of a permitted JSON type; whether it fits
    // is decided against the chain by applyPreset. Several keys name the same parameter in
    // different spellings, such as "Mix" with "mix" and "Motion Sensitivity" with "motion sens".
    ASSERT_TRUE(qor::parsePreset(R"({"qor-live preset": 1, "bpm": 1000, "chain": [
        {"plugin": "Qor Missing", "parameters": {"Mix": 1}},
        {"plugin": "Qor Pyrella", "bypass": true, "parameters": {
            "Sparkle": 1, "Mix": 500, "Palette": "purple", "Motion Sensitivity": 0.7, "invert": true,
            "Flash": 1e300, "motion sens": "NaN", "mix": "inf"}},
        {"plugin": "Qor Tint", "parameters": {"Amount": 0.6}},
        {"plugin": "Qor Tint", "parameters": {"Amount": 0.4}}]})",
                                 preset, error))
        << error;
    ChainState chain;
    chain.plugins = {pyrella(0), tint(1)};
    double bpm = 95.0;
    std::vector<std::string> notes;
    EXPECT_TRUE(qor::applyPreset(preset, chain, bpm, notes));

    // Each line names what it is about; nothing is noted twice or left out.
    const std::vector<std::string> about = {"1000",    "Qor Missing",    "Qor Tint", "Sparkle", "Mix=500",
                                            "Mix=inf", "Palette=purple", "Flash",    "NaN"};
    for (const std::string& line : notes) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    // Nine lines: one for the tempo, two for plugins and six for Pyrella's parameters. The equal
    // count together with the search for each word rules out both a missing line and an extra one.
    ASSERT_EQ(notes.size(), about.size()) << ::testing::PrintToString(notes);
    for (const std::string& word : about) {
        EXPECT_TRUE(std::any_of(notes.begin(), notes.end(),
                                [&](const std::string& line) { return line.find(word) != std::string::npos; }))
            << word << " not in " << ::testing::PrintToString(notes);
    }
    EXPECT_EQ(bpm, 95.0) << "a tempo out of range is kept out";
    // Applied: what fitted, by display name or in another case too.
    EXPECT_TRUE(chain.plugins[0].bypass);
    // The key "motion sens" comes later in the file and means this same parameter, but its "NaN"
    // is refused, so the 0.7 set under the display name has to remain.
    EXPECT_EQ(valueOf(chain.plugins[0], "Motion Sens"), 0.7f);
    EXPECT_EQ(valueOf(chain.plugins[0], "Invert"), 1.0f);
    EXPECT_EQ(valueOf(chain.plugins[0], "Mix"), 0.0f) << "a refused value leaves the one before";
    EXPECT_EQ(valueOf(chain.plugins[0], "Palette"), 0.0f);
    // The chain has one Tint, so it takes the first Tint entry; the second, with 0.4, finds no
    // plugin left and is noted instead.
    EXPECT_EQ(valueOf(chain.plugins[1], "Amount"), 0.6f);

    // A preset none of whose plugins are here, with no tempo, applies nothing.
    ASSERT_TRUE(qor::parsePreset(R"({"qor-live preset": 1, "chain": [{"plugin": "Qor Missing"}]})", preset, error));
    notes.clear();
    const ChainState before = chain;
    // False tells the caller that nothing at all was applied. A partial fit, as above, still
    // returns true.
    EXPECT_FALSE(qor::applyPreset(preset, chain, bpm, notes));
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_EQ(slots(chain), slots(before));
}

// A preset with thousands of names the chain lacks says so in a few lines, each counting them,
// and what does fit still applies.
TEST(Preset, SummarisesManyNamesThatDoNotFit) {
    // The text stops inside the "parameters" object so that the loops can append more keys to it.
    // The "}}" further down closes that object and the chain entry, and the final "]}" closes the
    // list and the preset.
    std::string text = R"({"qor-live preset": 1, "chain": [{"plugin": "Qor Tint", "parameters": {"Amount": 0.25)";
    const int names = 20000, entries = 5000;
    for (int i = 0; i < names; ++i) text += ", \"Unknown " + std::to_string(i) + "\": 1";
    // Every other spelling of "amount" out of range, and "Hue" twice.
    for (int mask = 1; mask < 64; ++mask) {
        std::string spelling = "amount";
        for (int c = 0; c < 6; ++c) {
            if (mask & (1 << c)) spelling[size_t(c)] = char(std::toupper(spelling[size_t(c)]));
        }
        if (spelling != "Amount") text += ", \"" + spelling + "\": 7";
    }
    text += R"(, "Hue": 20, "Hue": 30)";
    text += "}}";
    // Each round adds two entries, so 5000 rounds and the first entry make 10001. The remainder by
    // 7 repeats seven different missing names, so the note must count names rather than entries.
    for (int i = 0; i < entries; ++i) text += R"(, {"plugin": "Qor Tint"}, {"plugin": "Qor Gone )" + std::to_string(i % 7) + "\"}";
    text += "]}";
    Preset preset;
    std::string error;
    ASSERT_TRUE(qor::parsePreset(text, preset, error)) << error;
    ASSERT_EQ(preset.chain.size(), size_t(1 + 2 * entries));
    // 1 for "Amount", 20000 unknown names, 62 other spellings and 1 for "Hue", 20064 in all.
    // Spellings that differ in case remain separate keys here; they are matched to the parameter
    // when the preset is applied.
    ASSERT_EQ(preset.chain[0].parameters.size(), size_t(1 + names + 62 + 1)) << "a repeated key keeps one place";
    EXPECT_EQ(preset.chain[0].parameters[1].name, "Unknown 0") << "keys in the file's order";
    EXPECT_EQ(preset.chain[0].parameters.back().number, 30.0) << "and its last value";

    ChainState chain;
    // The first entry takes this single Tint, which leaves the 5000 bare "Qor Tint" entries as the
    // surplus that the note counts.
    chain.plugins = {tint(0)};
    double bpm = 120.0;
    std::vector<std::string> notes;
    ASSERT_TRUE(qor::applyPreset(preset, chain, bpm, notes));
    // The 62 other spellings mean this parameter too, but their 7 is refused each time, so the
    // value from the exact name stays.
    EXPECT_EQ(valueOf(chain.plugins[0], "Amount"), 0.25f);
    // Gives the first note holding these words, or an empty string when there is none, which is
    // why the checks below compare with "".
    auto noteWith = [&](const std::string& words) {
        const auto found = std::find_if(notes.begin(), notes.end(),
                                        [&](const std::string& line) { return line.find(words) != std::string::npos; });
        return found == notes.end() ? std::string() : *found;
    };
    EXPECT_NE(noteWith("7 plugins of the preset are not in the chain: \"Qor Gone 0\", \"Qor Gone 1\", \"Qor Gone 2\" and 4 more"), "")
        << ::testing::PrintToString(notes);
    EXPECT_NE(noteWith("Qor Tint is in the preset more often than in the chain (5000 entries more)"), "")
        << ::testing::PrintToString(notes);
    EXPECT_NE(noteWith("Qor Tint has no parameters named \"Unknown 0\", \"Unknown 1\", \"Unknown 2\" and 19997 more (20000 in all)"), "")
        << ::testing::PrintToString(notes);
    EXPECT_EQ(valueOf(chain.plugins[0], "Hue"), 30.0f);
    // Eight refusals named, the other 54 counted.
    EXPECT_NE(noteWith("Qor Tint: 54 more values refused"), "") << ::testing::PrintToString(notes);
    // Four summary lines (plugins not in the chain, too many Tint entries, unknown names, further
    // refusals) and the eight refusals spelled out. Together with the 54 that are counted, these
    // account for all 62.
    EXPECT_EQ(notes.size(), 4u + 8u) << ::testing::PrintToString(notes);
    for (const std::string& line : notes) EXPECT_LT(line.size(), 200u) << line;
}

TEST_F(PresetFiles, RefusesWhatIsNotAPresetWithOneLine) {
    // Each pair is the text to parse and words its error must contain. Nesting counts objects and
    // lists alike: "Mix": [1] is five deep and is refused for its type, while five brackets around
    // the 1 come to nine, four for the preset, chain, entry and parameters plus five, and exceed
    // the limit of 8.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not JSON"},
        {"preset", "not JSON"},
        {"{\"qor-live preset\": 1, \"chain\": [", "not JSON"},
        {"{\"qor-live preset\": 1, \"chain\": [], \"bpm\": NaN}", "not JSON"},
        {"{\"qor-live preset\": 1, \"chain\": [], \"bpm\": 1e999}", "not JSON"},
        {"[1, 2]", "no JSON object"},
        {"{}", "no \"qor-live preset\""},
        {"{\"qor-live preset\": \"1\", \"chain\": []}", "version"},
        {"{\"qor-live preset\": 0.5, \"chain\": []}", "version"},
        {"{\"qor-live preset\": 2, \"chain\": []}", "newer"},
        {"{\"qor-live preset\": 1}", "no \"chain\""},
        {"{\"qor-live preset\": 1, \"chain\": {}}", "list"},
        {"{\"qor-live preset\": 1, \"chain\": [1]}", "chain entry 1"},
        {"{\"qor-live preset\": 1, \"chain\": [{\"bypass\": true}]}", "no \"plugin\""},
        {"{\"qor-live preset\": 1, \"chain\": [{\"plugin\": 5}]}", "no \"plugin\""},
        {"{\"qor-live preset\": 1, \"chain\": [{\"plugin\": \"A\", \"bypass\": \"yes\"}]}", "bypass"},
        {"{\"qor-live preset\": 1, \"chain\": [{\"plugin\": \"A\", \"parameters\": [1]}]}", "parameters"},
        {"{\"qor-live preset\": 1, \"chain\": [{\"plugin\": \"A\", \"parameters\": {\"Mix\": null}}]}", "Mix"},
        {"{\"qor-live preset\": 1, \"chain\": [{\"plugin\": \"A\", \"parameters\": {\"Mix\": [1]}}]}", "Mix"},
        {"{\"qor-live preset\": 1, \"bpm\": \"fast\", \"chain\": []}", "bpm"},
        {"{\"qor-live preset\": 1, \"chain\": []} trailing", "not JSON"},
        {std::string(100000, '['), "nested deeper than 8"},
        {"{\"qor-live preset\": 1, \"chain\": [{\"plugin\": \"A\", \"parameters\": {\"Mix\": [[[[[1]]]]]}}]}",
         "nested deeper than 8"},
        {"{\"qor-live preset\": " + std::string(100000, '[') + std::string(100000, ']') + "}", "nested deeper than 8"},
        {"{\"qor-live preset\": \"" + std::string(100000, 'x') + "\", \"chain\": []}", "version"},
        {"\xff\xfe{}", "not JSON"},
    };
    for (const auto& c : cases) {
        // Some inputs run to 100000 characters or more, so a failure shows just the beginning.
        SCOPED_TRACE(c.first.substr(0, 80));
        Preset preset;
        // A value to recognise later: if parsing filled in the caller's preset before finding the
        // error, this 77 would be lost.
        preset.bpm = 77.0;
        std::string error;
        EXPECT_FALSE(qor::parsePreset(c.first, preset, error));
        EXPECT_NE(error.find(c.second), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // The bound matters for the long inputs: a version of 100000 letters must not be quoted
        // whole in the message.
        EXPECT_LT(error.size(), 200u) << "one short line";
        EXPECT_EQ(preset.bpm, 77.0) << "a refused preset leaves the one given untouched";

        // Read from a file, the message names it.
        const std::string path = write("bad.json", c.first);
        // Cleared so that the checks below see what loadPreset wrote and not the text left by
        // parsePreset. The length is not checked again, since the message now includes a path of
        // any length.
        error.clear();
        EXPECT_FALSE(qor::loadPreset(path, preset, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }

    // Files that cannot be read or written at all.
    Preset preset;
    std::string error;
    // A FIFO is refused at once rather than waited on (nothing ever writes to this one).
    const fs::path fifo = folder / "fifo.json";
    // Opening a FIFO for reading normally blocks until something opens it for writing, so a loader
    // that simply opened the path would hang the test here instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& path : {folder / "missing.json", folder, fifo}) {
        error.clear();
        EXPECT_FALSE(qor::loadPreset(path.string(), preset, error));
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    }
    error.clear();
    // The parent folder "no" does not exist, and saving must report that rather than create it.
    EXPECT_FALSE(qor::savePreset((folder / "no" / "such.json").string(), preset, error));
    EXPECT_NE(error.find("such.json"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(qor::savePreset(folder.string(), preset, error)) << "a folder is not overwritten";
    // bad.json counts once because each case above wrote over the same name. Any temporary file
    // left here by the refused saves would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "only bad.json and the FIFO";
}

} // namespace
