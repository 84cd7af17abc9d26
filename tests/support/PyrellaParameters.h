// What the host must be told about Pyrella's 22 parameters, in index order: the effect's eleven,
// then the framework's. Shared by the tests that look at the list from either side of plugMain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl/FFGL.h"

namespace qor::test {

// One row of the expected list. `name` has underscores where `displayName` has spaces. For an
// option, the values are indices into `options`, so `max` is their count less one and the default
// picks an entry: "Scope" has two, and its default 1 is "Person".
struct ExpectedParameter {
    const char* name;
    const char* displayName;
    uint32_t type;
    float min, max, defaultValue;
    std::vector<std::string> options;
};

// The table is built on the first call and lives until the process ends, so callers may keep the
// reference.
inline const std::vector<ExpectedParameter>& pyrellaParameters() {
    const uint32_t R = ffgl::FF_TYPE_STANDARD, O = ffgl::FF_TYPE_OPTION;
    // A row's position is the parameter's index, so a row added or moved in the middle shifts
    // those after it. The kDebrisSparks settings rely on this: index 12 is "Debris", 15 is
    // "Material", and its value 9 counts from "None" at 0 to "Sparks".
    static const std::vector<ExpectedParameter> rows = {
        {"Palette", "Palette", O, 0, 3, 0, {"Solar", "Plasma", "Ice", "Toxic"}},
        {"Intensity", "Intensity", R, 0, 3, 0.8f, {}},
        {"Reach", "Reach", R, 0, 1, 0.55f, {}},
        {"Speed", "Speed", R, 0, 4, 1, {}},
        {"Turbulence", "Turbulence", R, 0, 1, 0.6f, {}},
        {"Edge_Glow", "Edge Glow", R, 0, 1, 0.3f, {}},
        {"Body", "Body", R, 0, 1, 0.15f, {}},
        {"Motion_Sens", "Motion Sens", R, 0, 1, 0.6f, {}},
        {"Motion_Decay", "Motion Decay", R, 0, 0.99f, 0.92f, {}},
        {"Volume_3D", "Volume 3D", R, 0, 1, 0, {}},
        {"Mix", "Mix", R, 0, 1, 1, {}},
        {"Studio_3D", "Studio 3D", R, 0, 1, 0, {}},
        {"Debris", "Debris", R, 0, 1, 0.35f, {}},
        {"Collide", "Collide", R, 0, 1, 1, {}},
        {"Ground", "Ground", R, 0, 1, 1, {}},
        {"Material", "Material", O, 0, 11, 0,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"}},
        {"Edge_Smooth", "Edge Smooth", R, 0, 1, 0.8f, {}},
        {"Inertia", "Inertia", R, 0, 2, 1, {}},
        {"Scope", "Scope", O, 0, 1, 1, {"Full Frame", "Person"}},
        {"Mask_Source", "Mask Source", O, 0, 1, 0, {"Alpha (QorAlpha)", "Luma Key"}},
        {"Luma_Key", "Luma Key", R, 0, 1, 0.12f, {}},
        {"Render_Scale", "Render Scale", O, 0, 3, 0, {"Auto", "Full", "75%", "50%"}},
    };
    return rows;
}

} // namespace qor::test
