// Checking "Name=value" settings against the parameters a plugin reports.

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/ParameterTable.h"

namespace qor::test {
namespace {

// Builds a ranged slider. Setting rangeReported marks minimum and maximum as given by the plugin;
// the "Plain" entry in sampleTable leaves it unset and is held to 0 to 1.
ParameterInfo rangeParameter(uint32_t index, const char* name, const char* display, float min,
                             float max) {
    ParameterInfo p;
    p.index = index;
    p.name = name;
    p.displayName = display;
    p.type = ffgl::FF_TYPE_STANDARD;
    p.rangeReported = true;
    p.minimum = min;
    p.maximum = max;
    return p;
}

// The cases below use these indices as literal numbers, and each index equals the entry's position
// in the list. The rejection test also expects the first names in this order, "Palette, Intensity,
// Motion_Decay", so new entries belong at the end.
ParameterTable sampleTable() {
    std::vector<ParameterInfo> list;
    ParameterInfo palette;
    palette.index = 0;
    palette.name = palette.displayName = "Palette";
    palette.type = ffgl::FF_TYPE_OPTION;
    palette.maximum = 3;
    // The number beside each label is the value a setting gets: "Palette=Ice" and "palette=ice"
    // both give 2. The first letters differ enough that "s" already picks Solar.
    palette.options = {{"Solar", 0}, {"Plasma", 1}, {"Ice", 2}, {"Toxic", 3}};
    list.push_back(palette);
    list.push_back(rangeParameter(1, "Intensity", "Intensity", 0, 3));
    // 0.99f is slightly more than 0.99 (about 0.99000001), so a typed 0.99 lies within the range
    // while 1 does not.
    list.push_back(rangeParameter(2, "Motion_Decay", "Motion Decay", 0, 0.99f));
    list.push_back(rangeParameter(3, "Edge_Glow", "Edge Glow", 0, 1));
    ParameterInfo plain; // no range from code 41: 0 to 1
    plain.index = 4;
    plain.name = plain.displayName = "Plain";
    plain.type = ffgl::FF_TYPE_STANDARD;
    list.push_back(plain);
    // No range is set here either. Words are accepted as well as numbers: "on" gives 1, and
    // "maybe" is refused with the range 0 to 1.
    ParameterInfo toggle;
    toggle.index = 5;
    toggle.name = toggle.displayName = "Toggle";
    toggle.type = ffgl::FF_TYPE_BOOLEAN;
    list.push_back(toggle);
    ParameterInfo text;
    text.index = 6;
    text.name = text.displayName = "Caption";
    text.type = ffgl::FF_TYPE_TEXT;
    list.push_back(text);
    // A display name that is another parameter's name: the exact name wins.
    list.push_back(rangeParameter(7, "Glow", "Edge_Glow", 0, 1));
    // Labels where one is the start of another, as a keyer's sources are.
    ParameterInfo source;
    source.index = 8;
    source.name = source.displayName = "Source";
    source.type = ffgl::FF_TYPE_OPTION;
    source.maximum = 2;
    // "Person" is a whole label and gives 1, "person (" fits just the longer label and gives 2,
    // and "Pers" fits both and is refused.
    source.options = {{"Alpha (QorAlpha)", 0}, {"Person", 1}, {"Person (Wide)", 2}};
    list.push_back(source);
    return ParameterTable(list);
}

// "Edge_Glow" is the name of 3 and the display name of 7, and must give 3. "Motion" finds nothing:
// a parameter name has to be typed whole, unlike an option label.
TEST(ParameterTable, FindsByNameThenDisplayNameThenIgnoringCase) {
    const ParameterTable table = sampleTable();
    struct Case {
        const char* typed;
        int index; // -1: none
    } cases[] = {
        {"Intensity", 1},    {"Motion Decay", 2}, {"motion_decay", 2},
        {"MOTION DECAY", 2}, {"Edge_Glow", 3},    {"Edge Glow", 3},
        {"Glow", 7},         {"Motion", -1},      {"", -1},
    };
    for (const Case& c : cases) {
        const ParameterInfo* p = table.find(c.typed);
        if (c.index < 0) {
            EXPECT_EQ(p, nullptr) << c.typed;
        } else {
            // Stops the test before the next line would dereference a null pointer.
            ASSERT_NE(p, nullptr) << c.typed;
            EXPECT_EQ(int(p->index), c.index) << c.typed;
        }
    }
}

TEST(ParameterTable, AcceptsValuesInRangeAndOptionLabels) {
    const ParameterTable table = sampleTable();
    struct Case {
        const char* assignment;
        uint32_t index;
        float value;
    } cases[] = {
        {"Intensity=2.5", 1, 2.5f},      {"Intensity = 3", 1, 3.0f}, {"Intensity=0", 1, 0.0f},
        {"Motion Decay=0.99", 2, 0.99f}, // the float maximum itself
        {"Palette=Ice", 0, 2.0f},        {"palette=toxic", 0, 3.0f}, {"Palette=1", 0, 1.0f},
        {"Plain=0.25", 4, 0.25f},        {"Toggle=on", 5, 1.0f},     {"Toggle=0", 5, 0.0f},
        // Numbers too small for a normal double are numbers all the same.
        {"Intensity=4.9e-324", 1, 0.0f}, {"Intensity=1e-310", 1, 0.0f}, {"Intensity=1e-400", 1, 0.0f},
        // The start of one label, any case, is that label; a whole label wins over a longer one.
        {"Source=Alpha", 8, 0.0f},       {"Source=alpha (q", 8, 0.0f}, {"Source=Person", 8, 1.0f},
        {"Source=person (", 8, 2.0f},    {"Palette=s", 0, 0.0f},      {"Palette=PL", 0, 1.0f},
    };
    for (const Case& c : cases) {
        ParameterSetting setting;
        std::string error;
        // After a failed resolve the setting holds nothing worth comparing, so the test ends here.
        ASSERT_TRUE(table.resolve(c.assignment, setting, error)) << c.assignment << ": " << error;
        EXPECT_EQ(setting.index, c.index) << c.assignment;
        // Compared exactly, without tolerance: text such as "0.99" must become the very float that
        // the literal 0.99f is.
        EXPECT_EQ(setting.value, c.value) << c.assignment;
    }
}

// Every listed fragment must appear in the message. 1e400 overflows a double and counts as not a
// number, whereas 1e300 still fits one and is reported as out of range.
TEST(ParameterTable, RejectionsSayWhatIsAccepted) {
    const ParameterTable table = sampleTable();
    struct Case {
        const char* assignment;
        std::vector<const char*> mentions;
    } cases[] = {
        {"Brightness=1", {"unknown parameter \"Brightness\"", "Palette, Intensity, Motion_Decay"}},
        {"Intensity=3.01", {"Intensity=3.01 is out of range", "0 to 3"}},
        {"Intensity=-0.5", {"out of range", "0 to 3"}},
        {"Motion_Decay=1", {"out of range", "0 to 0.99"}},
        {"Plain=1.5", {"out of range", "0 to 1"}},
        {"Intensity=", {"not a number", "0 to 3"}},
        {"Intensity=lots", {"not a number", "0 to 3"}},
        {"Intensity=1.5x", {"not a number"}},
        {"Intensity=nan", {"not a number"}},
        {"Intensity=1e400", {"not a number"}},
        // Finite, but beyond any float.
        {"Intensity=1e300", {"Intensity=1e300 is out of range", "0 to 3"}},
        {"Palette=-1e300", {"not an option of Palette"}},
        {"Palette=Fire", {"not an option of Palette", "Solar (0), Plasma (1), Ice (2), Toxic (3)"}},
        {"Palette=1.5", {"not an option"}},
        {"Source=Pers", {"Source=Pers starts more than one option of Source (Person, Person (Wide))"}},
        {"Palette=", {"not an option of Palette"}},
        {"Palette=Solar2", {"not an option of Palette"}},
        {"Toggle=maybe", {"not a number", "0 to 1"}},
        {"Caption=hello", {"text parameter"}},
        {"Intensity", {"Name=value"}},
    };
    for (const Case& c : cases) {
        ParameterSetting setting;
        // Fresh for each case, so text left by an earlier rejection cannot satisfy a later one.
        std::string error;
        EXPECT_FALSE(table.resolve(c.assignment, setting, error)) << c.assignment;
        for (const char* m : c.mentions)
            EXPECT_NE(error.find(m), std::string::npos) << error;
        // The message has to stay on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// Text must read back as the same float, including 1/3, which has no short decimal form, and 1e-7,
// which six fixed decimals would turn into 0.
TEST(ParameterTable, NumbersReadBackExactly) {
    for (float v : {0.0f, 0.55f, 0.99f, 1.0f, 0.12f, 3.0f, 1.0f / 3.0f, 1e-7f}) {
        EXPECT_EQ(std::strtof(ParameterTable::numberText(v).c_str(), nullptr), v) << v;
    }
    // Reading back is not enough: nine significant digits would also do that but print
    // 0.550000012. The short form is wanted, as in the range "0 to 0.99" expected above.
    EXPECT_EQ(ParameterTable::numberText(0.55f), "0.55");
    EXPECT_EQ(ParameterTable::numberText(0.99f), "0.99");
}

} // namespace
} // namespace qor::test
