// The debris material table and how the "Material" option picks a row.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "framework/DebrisMaterial.h"
#include "gl/ShaderSources.h"

namespace {

TEST(DebrisMaterial, OptionPicksTheRow) {
    struct Case {
        float option;
        int autoMaterial;
        int row; // −1: no debris
    };
    const Case cases[] = {
        {0, 5, -1},   {0.4f, 5, -1},  // "None"
        {1, 5, 5},    {1, 0, 0},      // "Auto": the effect's own row
        {1, 12, 9},   {1, -2, 0},     // an auto row out of range is clamped
        {2, 5, 0},    {7, 5, 5},      // "Fragment", "Gas Fire"
        {11, 5, 9},   {14, 5, 9},     // "Digital", and beyond it
        {1.5f, 5, 0}, {6.5f, 5, 5},   // halves round away from zero
    };
    for (const Case& c : cases) {
        std::optional<int> row = fx::debrisMaterialRow(c.option, c.autoMaterial);
        if (c.row < 0) {
            EXPECT_FALSE(row) << c.option;
        } else {
            ASSERT_TRUE(row) << c.option;
            EXPECT_EQ(*row, c.row) << c.option << " auto " << c.autoMaterial;
        }
    }
}

// Spot checks of every row against the table of looks and physics the materials are tuned to.
TEST(DebrisMaterial, TableRows) {
    struct Row {
        const char* name;
        float mG, mLife, mSizeMin, mSizeMax;
        int mShape;
        float mSizeBy, mCollide, mAdditive, mDrip;
    };
    const Row rows[] = {
        {"Fragment", 0.03f, 1.8f, 0.012f, 0.034f, 0, 0.3f, 1, 0, 0},
        {"Solid", 4.9f, 2.2f, 0.012f, 0.03f, 1, 1.0f, 1, 0, 0},
        {"Leaf Paper", 4.9f, 3.0f, 0.016f, 0.032f, 2, 0.5f, 1, 0, 0},
        {"Water", 4.9f, 1.4f, 0.004f, 0.012f, 3, -1.0f, 1, 0, 1},
        {"Viscous", 4.9f, 1.6f, 0.008f, 0.022f, 3, -0.5f, 1, 0, 1},
        {"Gas Fire", -0.9f, 2.0f, 0.02f, 0.045f, 4, 1.0f, 1, 0.5f, 0},
        {"Light", 0.0f, 1.0f, 0.006f, 0.016f, 5, 0.0f, 0, 1, 0},
        {"Sparks", 2.2f, 0.9f, 0.004f, 0.01f, 6, -0.3f, 1, 1, 0},
        {"Sand Dust", 4.9f, 1.6f, 0.003f, 0.007f, 7, 0.0f, 1, 0, 0},
        {"Digital", 3.0f, 1.2f, 0.008f, 0.02f, 8, 0.5f, 1, 0, 0},
    };
    for (int i = 0; i < fx::kDebrisMaterialCount; ++i) {
        const fx::DebrisMaterial& m = fx::kDebrisMaterials[i];
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(m.name, r.name);
        EXPECT_FLOAT_EQ(m.mG, r.mG);
        EXPECT_FLOAT_EQ(m.mLife, r.mLife);
        EXPECT_FLOAT_EQ(m.mSizeMin, r.mSizeMin);
        EXPECT_FLOAT_EQ(m.mSizeMax, r.mSizeMax);
        EXPECT_EQ(m.mShape, r.mShape);
        EXPECT_FLOAT_EQ(m.mSizeBy, r.mSizeBy);
        EXPECT_FLOAT_EQ(m.mCollide, r.mCollide);
        EXPECT_FLOAT_EQ(m.mAdditive, r.mAdditive);
        EXPECT_FLOAT_EQ(m.mDrip, r.mDrip);
        EXPECT_GT(m.mTau, 0.0f) << "drag time constants divide";
    }
    // The few looks only one material has.
    EXPECT_FLOAT_EQ(fx::kDebrisMaterials[2].mFlutA, 0.28f);
    EXPECT_FLOAT_EQ(fx::kDebrisMaterials[2].mFlutW, 5.0f);
    EXPECT_FLOAT_EQ(fx::kDebrisMaterials[5].mExpand, 2.2f);
    EXPECT_FLOAT_EQ(fx::kDebrisMaterials[5].mTurb, 0.25f);
    EXPECT_FLOAT_EQ(fx::kDebrisMaterials[6].mTwinkle, 1.0f);
    EXPECT_FLOAT_EQ(fx::kDebrisMaterials[7].mStretch, 0.35f);
    EXPECT_FLOAT_EQ(fx::kDebrisMaterials[9].mQuant, 1.0f);
}

// The programs read the material through uniforms declared once, in debris_common.glsl, one per
// row of the field table, in its order and with its type; no debris program declares its own.
TEST(DebrisMaterial, FieldTableMatchesTheProgramsDeclarations) {
    const std::string common(fx::shaderSource("debris_common"));
    const std::regex declaration(R"(uniform (float|int) (m[A-Z]\w*);)");
    std::vector<std::pair<std::string, bool>> declared; // name, integer
    for (auto it = std::sregex_iterator(common.begin(), common.end(), declaration); it != std::sregex_iterator(); ++it)
        declared.emplace_back((*it)[2].str(), (*it)[1].str() == "int");
    ASSERT_EQ(declared.size(), fx::kDebrisMaterialFieldCount);
    for (size_t i = 0; i < fx::kDebrisMaterialFieldCount; ++i) {
        EXPECT_EQ(declared[i].first, fx::kDebrisMaterialFields[i].name) << "field " << i;
        EXPECT_EQ(declared[i].second, fx::kDebrisMaterialFields[i].integer) << fx::kDebrisMaterialFields[i].name;
    }
    for (const char* stem : {"debris_sim_fs", "debris_atlas_fs", "debris_render_fs", "debris_bins_fs"}) {
        const std::string text(fx::shaderSource(stem));
        for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it)
            for (const fx::DebrisMaterialField& field : fx::kDebrisMaterialFields)
                EXPECT_NE((*it)[2].str(), field.name) << stem << " declares a field of the material itself";
    }
}

} // namespace
