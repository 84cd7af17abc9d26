// Settings of a chain: each --param and --key reaches the plugin its position names, or the first
// plugin with the name, and only that plugin; messages name the plugin, and a single plugin's
// messages stay those of its own table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ChainSettings.h"

namespace qor::test {
namespace {

ParameterInfo range(uint32_t index, const std::string& name, float defaultValue, const std::string& shown = {}) {
    ParameterInfo p;
    p.index = index;
    p.name = name;
    p.displayName = shown.empty() ? name : shown;
    p.displayNameReported = true;
    p.type = ffgl::FF_TYPE_STANDARD;
    p.rangeReported = true;
    p.defaultValue = defaultValue;
    return p;
}

ParameterInfo option(uint32_t index, const std::string& name, std::vector<ParameterOption> options) {
    ParameterInfo p = range(index, name, 0.0f);
    p.type = ffgl::FF_TYPE_OPTION;
    p.options = std::move(options);
    return p;
}

// Two plugins that share "Mix" at different indices, as the tint and the flames do.
const std::vector<ParameterTable> kTables = {
    ParameterTable({option(0, "Colour", {{"Gold", 0}, {"Teal", 1}}), range(1, "Amount", 0.5f), range(2, "Mix", 1.0f)}),
    ParameterTable({option(0, "Palette", {{"Solar", 0}, {"Ice", 2}}), range(1, "Edge_Glow", 0.3f, "Edge Glow"),
                    range(5, "Mix", 1.0f)}),
};
const std::vector<std::string> kLabels = {"plugin 1 (Tint)", "plugin 2 (Flames)"};

// Each text read as --param (ParameterAssignment) or --key (ParameterKey) reads it.
template <typename Setting> std::vector<Setting> parsed(const std::vector<std::string>& texts) {
    std::vector<Setting> settings;
    for (const std::string& text : texts) {
        Setting setting;
        std::string error;
        EXPECT_TRUE(Setting::parse(text, setting, error)) << error;
        settings.push_back(setting);
    }
    return settings;
}
const auto params = parsed<ParameterAssignment>;
const auto keys = parsed<ParameterKey>;

// "index=value" of each setting, in order.
std::vector<std::string> sent(const std::vector<ParameterSetting>& settings) {
    std::vector<std::string> texts;
    for (const ParameterSetting& s : settings)
        texts.push_back(std::to_string(s.index) + "=" + ParameterTable::numberText(s.value));
    return texts;
}

TEST(ChainSettings, EachSettingReachesItsPluginAlone) {
    struct Case {
        const char* name;
        std::vector<std::string> params, keys;
        double at;                              // seconds of the output
        std::vector<std::string> first, second; // what each plugin is sent then
    } cases[] = {
        {"a shared name goes to the first", {"Mix=0"}, {}, 0.0, {"2=0"}, {}},
        {"a position goes past it", {"2:Mix=0"}, {}, 0.0, {}, {"5=0"}},
        {"position 1 is the first", {"1:Mix=0.5"}, {}, 0.0, {"2=0.5"}, {}},
        {"a name only the second has", {"Palette=ice", "Edge Glow=0.8"}, {}, 0.0, {}, {"0=2", "1=0.8"}},
        {"both, in the order given", {"2:Mix=0.25", "Amount=1", "Mix=0.75"}, {}, 0.0, {"1=1", "2=0.75"}, {"5=0.25"}},
        // A key's value before its first time is its own plugin's --param value, not another's.
        {"a key before its time", {"Mix=0.9", "2:Mix=0.2"}, {"2:1:Mix=1"}, 0.5, {"2=0.9"}, {"5=0.2", "5=0.2"}},
        {"a key at its time", {"Mix=0.9", "2:Mix=0.2"}, {"2:1:Mix=1"}, 1.0, {"2=0.9"}, {"5=0.2", "5=1"}},
        {"a key without a position", {}, {"2:Palette=Ice", "0:Amount=0"}, 3.0, {"1=0"}, {"0=2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainSettings settings;
        std::string error;
        ASSERT_TRUE(settings.resolve(kTables, kLabels, params(c.params), keys(c.keys), 120.0, error)) << error;
        EXPECT_EQ(settings.keyed(), !c.keys.empty());
        EXPECT_EQ(sent(settings.settingsAt(0, c.at)), c.first);
        EXPECT_EQ(sent(settings.settingsAt(1, c.at)), c.second);
    }
}

TEST(ChainSettings, MessagesNameThePlugin) {
    struct Case {
        const char* name;
        std::vector<std::string> params, keys;
        const char* message; // the whole line
    } cases[] = {
        {"no plugin has the name",
         {"Brightness=1"},
         {},
         "--param Brightness=1: unknown parameter \"Brightness\": no plugin of the chain has it; plugin 1 (Tint) "
         "has Colour, Amount, Mix; plugin 2 (Flames) has Palette, Edge_Glow, Mix"},
        {"the named plugin lacks it",
         {"2:Colour=Teal"},
         {},
         "--param 2:Colour=Teal: plugin 2 (Flames): unknown parameter \"Colour\"; the parameters are: Palette, "
         "Edge_Glow, Mix"},
        {"a value out of range",
         {"Amount=1", "Mix=5"},
         {},
         "--param Mix=5: plugin 1 (Tint): Mix=5 is out of range; Mix takes 0 to 1"},
        {"a key's label",
         {},
         {"2:1:Palette=Fire"},
         "--key 2:1:Palette=Fire: plugin 2 (Flames): Palette=Fire is not an option of Palette; the options are "
         "Solar (0), Ice (2)"},
        {"a key's unknown name",
         {},
         {"4b:Nope=1"},
         "--key 4b:Nope=1: unknown parameter \"Nope\": no plugin of the "
         "chain has it; plugin 1 (Tint) has Colour, Amount, Mix; plugin 2 "
         "(Flames) has Palette, Edge_Glow, Mix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainSettings settings;
        std::string error;
        EXPECT_FALSE(settings.resolve(kTables, kLabels, params(c.params), keys(c.keys), 120.0, error));
        EXPECT_EQ(error, c.message);
    }
}

// A single plugin says what it said before there were chains: its table's own words.
TEST(ChainSettings, OnePluginKeepsItsTablesMessages) {
    const std::vector<ParameterTable> one = {kTables[1]};
    for (const char* text : {"Colour=Teal", "Mix=2", "Palette=Fire", "1:Mix=2"}) {
        ParameterAssignment assignment;
        std::string error, expected;
        ASSERT_TRUE(ParameterAssignment::parse(text, assignment, error)) << error;
        ParameterSetting setting;
        ASSERT_FALSE(one[0].resolve(assignment.assignment, setting, expected));
        ChainSettings settings;
        EXPECT_FALSE(settings.resolve(one, {kLabels[1]}, {assignment}, {}, 120.0, error));
        EXPECT_EQ(error, expected) << text;
    }
    ChainSettings settings;
    std::string error;
    EXPECT_FALSE(settings.resolve(one, {kLabels[1]}, {}, keys({"2:Nope=1"}), 120.0, error));
    EXPECT_EQ(error, "--key 2:Nope=1: unknown parameter \"Nope\"; the parameters are: Palette, Edge_Glow, Mix");
}

} // namespace
} // namespace qor::test
