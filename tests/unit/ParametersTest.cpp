// The parameter list effects show the host, built without any GL context: a GL call here would
// go through an unloaded entry point and crash the test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "effects/pyrella/IMAG_Pyrella.h"
#include "framework/FXBase.h"
#include "framework/FrameworkParams.h"
#include "support/PyrellaParameters.h"

namespace {

using Expected = qor::test::ExpectedParameter;

// Compares a freshly built plugin with `expected`, index by index, so order counts as much as
// content. A failed ASSERT returns from this helper only: the calling test carries on with its own
// checks.
void expectParams(const CFFGLPluginManager& plugin, const std::vector<Expected>& expected) {
    ASSERT_EQ(plugin.GetNumParams(), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        const ffglqs::Param* p = plugin.GetParam(i);
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p->GetName(), e.name);
        EXPECT_EQ(p->GetDisplayName(), e.displayName);
        EXPECT_EQ(p->GetType(), e.type);
        EXPECT_FLOAT_EQ(p->GetRange().min, e.min);
        EXPECT_FLOAT_EQ(p->GetRange().max, e.max);
        EXPECT_FLOAT_EQ(p->GetDefault(), e.defaultValue);
        // The current value must still be the default, so a plugin whose parameters have already
        // been set fails here.
        EXPECT_FLOAT_EQ(p->GetValue(), e.defaultValue);
        // Fatal, because the loop below dereferences GetElementName(k), which is null past the
        // last element.
        ASSERT_EQ(p->GetElementCount(), e.options.size());
        for (uint32_t k = 0; k < e.options.size(); ++k) {
            EXPECT_EQ(*p->GetElementName(k), e.options[k]);
            // Starts at -1, which no element has, so a call that reports success without writing a
            // value is caught. Element values are their indices: the third option has the value 2.
            float value = -1;
            EXPECT_TRUE(p->GetElementValue(k, value));
            EXPECT_FLOAT_EQ(value, float(k));
        }
        // One past the end gives null. For a parameter without options that is already element 0.
        EXPECT_EQ(p->GetElementName(uint32_t(e.options.size())), nullptr);
    }
}

TEST(Parameters, PyrellaListsItsElevenThenTheFrameworks) {
    IMAG_Pyrella pyrella;
    expectParams(pyrella, qor::test::pyrellaParameters());
    EXPECT_TRUE(pyrella.GetMotionField());
    EXPECT_FALSE(pyrella.GetMotionReveal());
    EXPECT_TRUE(pyrella.GetGenericInertia());
    // Row 5 of the debris material table is "Gas Fire", the one "Auto" then picks for this effect.
    EXPECT_EQ(pyrella.GetAutoDebrisMaterial(), 5);
    EXPECT_FALSE(pyrella.GetPreText().empty()) << "the heat gather's pre pass";
    EXPECT_TRUE(pyrella.GetStateText().empty());
}

// A minimal effect whose set-up choices are given by the test.
class TestEffect : public FXBase {
public:
    TestEffect(std::vector<std::shared_ptr<ffglqs::Param>> own, bool studio3D, int material, int maskKind,
               const std::string& body = "void main() { fragColor = vec4(0); }") {
        // The effect's own parameters must be in before SetupEffect: the framework's are appended
        // after them, and whether the motion group is among those depends on an own "Motion_Sens"
        // being there already.
        for (auto& p : own) AddParam(p);
        SetupEffect(body, studio3D, material, maskKind);
    }
    // Makes no GL call, as there is no context here; only set-up is under test.
    bool Render(const ProcessOpenGLStruct&) override { return true; }
    std::string fragment() const { return GetFragmentShader(); }
};

std::vector<std::string> names(const CFFGLPluginManager& plugin) {
    std::vector<std::string> out;
    for (const auto& p : plugin.GetParams()) out.push_back(p->GetName());
    return out;
}

// With studio3D false, "Studio_3D" is missing from the list as well. The default body never
// mentions inertia, which is why FX_GENERIC_INERTIA is 1.
TEST(Parameters, MotionGroupComesFirstWhenTheEffectHasNoMotionSens) {
    TestEffect effect({ffglqs::ParamRange::Create("Amount", 0.5f, {0, 1})}, false, 0, 0);
    const std::vector<std::string> expected = {"Amount", "Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay",
                                               "Debris", "Collide", "Ground", "Material", "Edge_Smooth",
                                               "Inertia", "Scope", "Mask_Source", "Luma_Key", "Render_Scale"};
    EXPECT_EQ(names(effect), expected);
    EXPECT_TRUE(effect.GetMotionField());
    EXPECT_TRUE(effect.GetMotionReveal());
    // Position 0, not merely found: the defines have to open the fragment source, ahead of any
    // code that tests them.
    EXPECT_EQ(effect.fragment().find("#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n"
                                     "#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n"),
              0u);
    EXPECT_EQ(effect.GetParam(1)->GetDisplayName(), "Motion Mode");
    EXPECT_EQ(*effect.GetParam(1)->GetElementName(0), "No Motion");
}

// After an effect's own parameters come the framework's rows it is offered, in the table's order,
// with the table's ranges, defaults and labels.
TEST(Parameters, FrameworkParametersFollowTheTable) {
    struct Case {
        bool ownMotionSens;
        bool studio3D;
        int maskKind;
    };
    // The four cases cover each pairing of an own "Motion_Sens" with Studio 3D; the mask kinds run
    // through 0, 1 and 2 plus 7, which gets the same mask defaults as 0.
    for (const Case c : {Case{false, false, 0}, Case{true, true, 1}, Case{false, true, 2}, Case{true, false, 7}}) {
        auto amount = ffglqs::ParamRange::Create("Amount", 0.5f, {0, 1});
        const std::vector<std::shared_ptr<ffglqs::Param>> own =
            c.ownMotionSens ? std::vector<std::shared_ptr<ffglqs::Param>>{amount, ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0, 1})}
                            : std::vector<std::shared_ptr<ffglqs::Param>>{amount};
        const uint32_t ownCount = uint32_t(own.size());
        TestEffect effect(own, c.studio3D, 0, c.maskKind);
        // Moves on only for rows that are offered, so a skipped row leaves no gap. With an own
        // "Motion_Sens" the own parameters take 0 and 1, and the first offered row must sit at 2.
        uint32_t index = ownCount;
        for (const fx::FrameworkParamRow& row : fx::kFrameworkParams) {
            const bool offered = row.offered == fx::OfferedWith::Always ||
                                 (row.offered == fx::OfferedWith::MotionGroup && !c.ownMotionSens) ||
                                 (row.offered == fx::OfferedWith::Studio3D && c.studio3D);
            if (!offered) continue;
            SCOPED_TRACE(std::string(row.name) + ", mask kind " + std::to_string(c.maskKind));
            // Fatal, so that a list that is too short ends the test before GetParam is asked for
            // an index beyond it.
            ASSERT_LT(index, effect.GetNumParams());
            const ffglqs::Param* p = effect.GetParam(index++);
            EXPECT_EQ(p->GetName(), row.name);
            // The label is the name with spaces for underscores: "Mask_Source" shows as "Mask
            // Source".
            std::string display = row.name;
            for (char& ch : display)
                if (ch == '_') ch = ' ';
            EXPECT_EQ(p->GetDisplayName(), display);
            // A row with a null `options` is a plain slider; one with labels is an option list.
            EXPECT_EQ(p->GetType(), row.options ? ffgl::FF_TYPE_OPTION : ffgl::FF_TYPE_STANDARD);
            EXPECT_FLOAT_EQ(p->GetRange().min, row.min);
            EXPECT_FLOAT_EQ(p->GetRange().max, row.max);
            EXPECT_FLOAT_EQ(p->GetDefault(), fx::frameworkDefault(row, c.maskKind));
            ASSERT_EQ(p->GetElementCount(), row.optionCount);
            for (uint32_t k = 0; k < row.optionCount; ++k) EXPECT_EQ(*p->GetElementName(k), row.options[k]);
        }
        EXPECT_EQ(effect.GetNumParams(), index) << "nothing after the table";
        EXPECT_EQ(effect.GetMotionReveal(), !c.ownMotionSens);
    }
}

// A longer name, another case and a shorter name: none counts as the effect's own "Motion_Sens",
// so the motion group is still added, starting at index 1.
TEST(Parameters, MotionSensIsMatchedExactly) {
    for (const char* near : {"Motion_Sensitivity", "motion_sens", "Motion_Sen"}) {
        TestEffect effect({ffglqs::ParamRange::Create(near, 0.5f, {0, 1})}, true, 0, 0);
        EXPECT_EQ(effect.GetParam(1)->GetName(), "Motion_Mode") << near;
        EXPECT_TRUE(effect.GetMotionReveal()) << near;
    }
}

// Kind 1 changes only the default of "Mask_Source", kind 2 only that of "Scope"; 7 and -1 fall
// back to the defaults of kind 0.
TEST(Parameters, MaskDefaultKindsAndMaterialClamp) {
    struct Case {
        int kind;
        float scope, source;
    };
    for (const Case c : {Case{0, 1, 0}, Case{1, 1, 1}, Case{2, 0, 0}, Case{7, 1, 0}, Case{-1, 1, 0}}) {
        // The own "Motion_Sens" keeps the motion group out, which leaves "Debris" as the first
        // framework parameter, at index 1.
        TestEffect effect({ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0, 1})}, false, 0, c.kind);
        // The fallback of -1 equals none of the expected values, so a missing parameter cannot
        // pass for a default.
        EXPECT_FLOAT_EQ(effect.ParamValue("Scope", -1), c.scope) << c.kind;
        EXPECT_FLOAT_EQ(effect.ParamValue("Mask_Source", -1), c.source) << c.kind;
        EXPECT_EQ(effect.FindParam("Studio_3D"), nullptr);
        EXPECT_EQ(effect.GetParam(1)->GetName(), "Debris") << "parameters move up without Studio 3D";
    }
    // The material is clamped to the table's rows, 0 to 9, during set-up: -3 becomes 0 and 12
    // becomes 9.
    EXPECT_EQ(TestEffect({}, false, -3, 0).GetAutoDebrisMaterial(), 0);
    EXPECT_EQ(TestEffect({}, false, 12, 0).GetAutoDebrisMaterial(), 9);
}

// The search for "inertia" covers the body's whole text, comments included, so the word alone
// turns the generic inertia off.
TEST(Parameters, BodyMentioningInertiaInACommentRidesItself) {
    TestEffect effect({}, false, 0, 0, "// inertia handled by hand\nvoid main() { fragColor = vec4(0); }");
    EXPECT_FALSE(effect.GetGenericInertia());
    EXPECT_EQ(effect.fragment().find("#define FX_GENERIC_INERTIA 0\n"), 0u);
}

// A finite value out of range is accepted and clamped; NaN and infinity are refused and leave the
// stored value alone.
TEST(Parameters, ValuesAreKeptInRange) {
    IMAG_Pyrella pyrella;
    struct Case {
        const char* name;
        float set;
        bool accepted;
        float stored;
    };
    const Case cases[] = {
        {"Motion_Decay", 1.0f, true, 0.99f},     // cannot go above 0.99
        {"Inertia", 2.0f, true, 2.0f},           // twice its default is allowed
        {"Inertia", -5.0f, true, 0.0f},
        {"Palette", 2.4f, true, 2.0f},           // options take the nearest element
        {"Palette", 9.0f, true, 3.0f},
        {"Intensity", std::nanf(""), false, 3.0f},
        {"Intensity", std::numeric_limits<float>::infinity(), false, 3.0f},
    };
    // Gives the refused values something to leave untouched: "Intensity" must still read 3 after
    // both. The cases share one effect and run in order, so each starts from what the one before
    // stored.
    pyrella.FindParam("Intensity")->SetValue(3.0f);
    for (const Case& c : cases) {
        ffglqs::Param* p = pyrella.FindParam(c.name);
        EXPECT_EQ(p->SetValue(c.set), c.accepted) << c.name << " " << c.set;
        EXPECT_FLOAT_EQ(p->GetValue(), c.stored) << c.name << " " << c.set;
    }
}

} // namespace
