// What the panel shows beside a control and what it makes of a value the VJ types over it: a
// value in range is taken, anything else is refused with a line that says why and what the
// parameter takes, and the value is left as it was.

#include <gtest/gtest.h>

#include <string>

#include "host/live/TypedValue.h"
#include "tests/live/ParameterRows.h"

namespace qor::test {
namespace {

// The range runs over places, 0 to the last index, whatever values the options carry: Source gets
// 0 to 2. The list must not be empty, because size() - 1 is unsigned and would wrap to a huge
// maximum.
ParameterInfo options(const std::string& name, const std::vector<ParameterOption>& list) {
    ParameterInfo p = row(4, name, ffgl::FF_TYPE_OPTION, 0.0f, float(list.size() - 1));
    p.options = list;
    return p;
}

// No range is passed here, and the refusals below expect such a row to read as 0 to 1.
const ParameterInfo kThreshold = row(1, "Threshold", ffgl::FF_TYPE_STANDARD);
const ParameterInfo kPeople = row(13, "People", ffgl::FF_TYPE_STANDARD, 1.0f, 4.0f);
const ParameterInfo kCount = row(2, "Count", ffgl::FF_TYPE_INTEGER, 1.0f, 8.0f);
const ParameterInfo kMode = options("Mode", {{"Person", 0.0f}, {"Chroma", 1.0f}});
// Options whose values are not their places.
const ParameterInfo kScale = options("Render Scale", {{"50%", 0.5f}, {"100%", 1.0f}});
// Labels where one starts another.
const ParameterInfo kSource = options("Source", {{"Person", 0.0f}, {"Person (Wide)", 1.0f}, {"Alpha (QorAlpha)", 2.0f}});
const ParameterInfo kSwitch = row(3, "Switch", ffgl::FF_TYPE_BOOLEAN);
const ParameterInfo kFlash = row(5, "Flash", ffgl::FF_TYPE_EVENT);

// The Threshold cases fix which refusal applies: "1e40" is a number too large for a float and
// counts as out of range, whereas "nan", "inf" and the trailing letter in "0.5x" count as not a
// number. Blanks around a number are ignored, and blanks alone count as nothing typed.
TEST(TypedValue, TakesValuesInRangeAndRefusesTheRest) {
    struct Case {
        // A reference, so the row must outlive the table.
        const ParameterInfo& row;
        const char* typed;
        bool ok;
        float value;        // when taken
        const char* reason; // a part of the message when refused
    } cases[] = {
        {kThreshold, "0.5", true, 0.5f, ""},
        {kThreshold, "  0.25 ", true, 0.25f, ""},
        {kThreshold, "0", true, 0.0f, ""},
        {kThreshold, "1", true, 1.0f, ""},
        {kThreshold, "1.5", false, 0, "1.5 is out of range; Threshold takes 0 to 1"},
        {kThreshold, "-0.1", false, 0, "out of range"},
        {kThreshold, "1e40", false, 0, "out of range"},
        {kThreshold, "abc", false, 0, "\"abc\" is not a number; Threshold takes 0 to 1"},
        {kThreshold, "0.5x", false, 0, "not a number"},
        {kThreshold, "nan", false, 0, "not a number"},
        {kThreshold, "inf", false, 0, "not a number"},
        {kThreshold, "", false, 0, "nothing typed; Threshold takes 0 to 1"},
        {kThreshold, "   ", false, 0, "nothing typed"},
        {kPeople, "3", true, 3.0f, ""},
        {kPeople, "0.5", false, 0, "People takes 1 to 4"},
        {kCount, "3", true, 3.0f, ""},
        {kCount, "2.5", false, 0, "2.5 is not a whole number; Count takes 1 to 8"},
        {kCount, "9", false, 0, "out of range"},
        {kMode, "Chroma", true, 1.0f, ""},
        {kMode, "person", true, 0.0f, ""},
        {kMode, "1", true, 1.0f, ""},
        {kMode, "2", false, 0, "\"2\" is not an option; Mode takes Person (0), Chroma (1)"},
        {kMode, "Purple", false, 0, "not an option"},
        {kMode, "", false, 0, "nothing typed; Mode takes"},
        {kMode, "chr", true, 1.0f, ""},
        {kSource, "alpha", true, 2.0f, ""},
        {kSource, "Person", true, 0.0f, ""},
        {kSource, "pers", false, 0, "\"pers\" starts Person, Person (Wide): type more of it"},
        {kScale, "1", true, 1.0f, ""},
        {kScale, "50%", true, 0.5f, ""},
        {kScale, "0", false, 0, "Render Scale takes 50% (0.5), 100% (1)"},
        {kSwitch, "on", true, 1.0f, ""},
        {kSwitch, "Off", true, 0.0f, ""},
        {kSwitch, "1", true, 1.0f, ""},
        {kSwitch, "2", false, 0, "out of range"},
        {kSwitch, "maybe", false, 0, "not a number"},
        {kFlash, "1", false, 0, "Flash takes no typed value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.displayName + " <- \"" + c.typed + "\"");
        // The start value lies outside the range of every row used here, so a refusal that wrote a
        // clamped or partly parsed number would show.
        float value = -7.0f;
        std::string error;
        // A wrong verdict ends the whole test, as the checks below depend on it; the trace names
        // the row and text that failed.
        ASSERT_EQ(parseTypedValue(c.row, c.typed, value, error), c.ok) << error;
        if (c.ok) {
            // Exact comparison works because every expected value, such as 0.25 or 3, has an exact
            // float form.
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(value, -7.0f) << "a refused value changes nothing";
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        }
    }
}

TEST(TypedValue, ShowsValuesForTheValueColumn) {
    // Declared ahead of the table, which refers to it. Its 12.345 is shown with one decimal, where
    // Threshold's 0.12345 keeps three.
    const ParameterInfo wide = row(6, "Spread", ffgl::FF_TYPE_STANDARD, 0.0f, 1000.0f);
    struct Case {
        const ParameterInfo& row;
        float value;
        const char* shown;
    } cases[] = {
        {kThreshold, 0.5f, "0.500"}, {kThreshold, 0.12345f, "0.123"}, {wide, 12.345f, "12.3"},
        {kCount, 3.0f, "3"},         {kMode, 1.0f, "Chroma"},         {kScale, 0.5f, "50%"},
        {kSwitch, 1.0f, "on"},       {kSwitch, 0.0f, "off"},          {kFlash, 1.0f, ""},
    };
    // Render Scale at 0.5 must give "50%", so the label is found by the option's value; 0.5 is no
    // place in the list.
    for (const Case& c : cases) EXPECT_EQ(shownValue(c.row, c.value), c.shown) << c.row.displayName;
    // Agrees with the empty text shown for Flash and with the refusal of "1" typed over it.
    EXPECT_FALSE(typeable(kFlash));
    EXPECT_TRUE(typeable(kMode));
}

} // namespace
} // namespace qor::test
