// The framework's parameters: one table, in the order they follow an effect's own in the host's
// list. Registration, the display names and a frame's reads all go by it; the host keeps reading
// them through plugMain like any parameter.
#pragma once

#include <cstddef>
#include <iterator>

namespace fx {

// A row of the table by its place.
enum class FrameworkParam {
    MotionMode,
    Motion,
    MotionSens,
    MotionDecay,
    Studio3D,
    Debris,
    Collide,
    Ground,
    Material,
    EdgeSmooth,
    Inertia,
    Scope,
    MaskSource,
    LumaKey,
    RenderScale,
};

// Which set-up offers a row.
enum class OfferedWith {
    Always,
    MotionGroup, // see FXBase::offersMotionGroup
    Studio3D,    // the effect's set-up asks for Studio 3D
};

struct FrameworkParamRow {
    FrameworkParam id;
    const char* name; // the display name is the name with spaces for underscores
    OfferedWith offered;
    float defaultValue;
    float min, max;             // a range; an option runs 0 .. its count − 1
    const char* const* options; // null for a range
    size_t optionCount;
    // The effect's mask default kind that changes the default (−1: none), and the default then.
    int maskKind;
    float maskKindDefault;
};

namespace detail {
inline constexpr const char* kMotionModes[] = {"No Motion", "Motion"};
inline constexpr const char* kMaterials[] = {"None",    "Auto",     "Fragment", "Solid", "Leaf Paper", "Water",
                                  "Viscous", "Gas Fire", "Light",    "Sparks", "Sand Dust", "Digital"};
inline constexpr const char* kScopes[] = {"Full Frame", "Person"};
inline constexpr const char* kMaskSources[] = {"Alpha (QorAlpha)", "Luma Key"};
inline constexpr const char* kRenderScales[] = {"Auto", "Full", "75%", "50%"};

#define FX_RANGE(min, max) min, max, nullptr, 0
#define FX_OPTIONS(list) 0.0f, float(std::size(detail::list) - 1), detail::list, std::size(detail::list)
} // namespace detail

// clang-format off
inline constexpr FrameworkParamRow kFrameworkParams[] = {
    {FrameworkParam::MotionMode,  "Motion_Mode",  OfferedWith::MotionGroup, 0.0f,  FX_OPTIONS(kMotionModes),  -1, 0.0f},
    {FrameworkParam::Motion,      "Motion",       OfferedWith::MotionGroup, 1.0f,  FX_RANGE(0.0f, 1.0f),      -1, 0.0f},
    {FrameworkParam::MotionSens,  "Motion_Sens",  OfferedWith::MotionGroup, 0.6f,  FX_RANGE(0.0f, 1.0f),      -1, 0.0f},
    {FrameworkParam::MotionDecay, "Motion_Decay", OfferedWith::MotionGroup, 0.92f, FX_RANGE(0.0f, 0.99f),     -1, 0.0f},
    {FrameworkParam::Studio3D,    "Studio_3D",    OfferedWith::Studio3D,    0.0f,  FX_RANGE(0.0f, 1.0f),      -1, 0.0f},
    {FrameworkParam::Debris,      "Debris",       OfferedWith::Always,      0.35f, FX_RANGE(0.0f, 1.0f),      -1, 0.0f},
    {FrameworkParam::Collide,     "Collide",      OfferedWith::Always,      1.0f,  FX_RANGE(0.0f, 1.0f),      -1, 0.0f},
    {FrameworkParam::Ground,      "Ground",       OfferedWith::Always,      1.0f,  FX_RANGE(0.0f, 1.0f),      -1, 0.0f},
    {FrameworkParam::Material,    "Material",     OfferedWith::Always,      0.0f,  FX_OPTIONS(kMaterials),    -1, 0.0f},
    {FrameworkParam::EdgeSmooth,  "Edge_Smooth",  OfferedWith::Always,      0.8f,  FX_RANGE(0.0f, 1.0f),      -1, 0.0f},
    {FrameworkParam::Inertia,     "Inertia",      OfferedWith::Always,      1.0f,  FX_RANGE(0.0f, 2.0f),      -1, 0.0f},
    // Person, or Full Frame for an effect made for the whole frame (mask default kind 2).
    {FrameworkParam::Scope,       "Scope",        OfferedWith::Always,      1.0f,  FX_OPTIONS(kScopes),        2, 0.0f},
    // Alpha, or Luma Key for an effect made for luma-keyed pictures (mask default kind 1).
    {FrameworkParam::MaskSource,  "Mask_Source",  OfferedWith::Always,      0.0f,  FX_OPTIONS(kMaskSources),   1, 1.0f},
    {FrameworkParam::LumaKey,     "Luma_Key",     OfferedWith::Always,      0.12f, FX_RANGE(0.0f, 1.0f),      -1, 0.0f},
    {FrameworkParam::RenderScale, "Render_Scale", OfferedWith::Always,      0.0f,  FX_OPTIONS(kRenderScales), -1, 0.0f},
};
// clang-format on
inline constexpr size_t kFrameworkParamCount = std::size(kFrameworkParams);
#undef FX_RANGE
#undef FX_OPTIONS

namespace detail {
constexpr bool rowsInOrder() {
    for (size_t i = 0; i < kFrameworkParamCount; ++i)
        if (size_t(kFrameworkParams[i].id) != i) return false;
    return true;
}
} // namespace detail
static_assert(detail::rowsInOrder(), "a row's place in kFrameworkParams is its FrameworkParam");

inline const FrameworkParamRow& frameworkParam(FrameworkParam id) { return kFrameworkParams[size_t(id)]; }

// The default of a row for an effect whose mask default kind is `maskDefaultKind`.
inline float frameworkDefault(const FrameworkParamRow& row, int maskDefaultKind) {
    return row.maskKind >= 0 && maskDefaultKind == row.maskKind ? row.maskKindDefault : row.defaultValue;
}

} // namespace fx
