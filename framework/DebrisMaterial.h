// The ten debris materials: how pieces of each fly (read by the simulation) and how they look
// (read by the drawing). The "Material" parameter picks a row; "Auto" takes the effect's own. A
// new material is a new row of kDebrisMaterials; a new field is a member here, a row of
// kDebrisMaterialFields and a uniform in debris_common.glsl.
#pragma once

#include <cstddef>
#include <optional>

namespace fx {

struct DebrisMaterial {
    const char* name;
    float mG;        // gravity, frame heights/s² (0 ≤ mG < 0.5: light floating pieces; negative rises)
    float mTau;      // drag time constant of a middle-sized piece, s
    float mInherit;  // share of the body's velocity taken at birth
    float mPop;      // outward pop speed at birth; also scales the speed in depth
    float mSpin;     // spin and flip rate scale, rad/s
    float mFlutA;    // flutter amplitude (a falling leaf's sway)
    float mFlutW;    // flutter angular frequency, rad/s
    float mStretch;  // stretch along the travel per unit of speed
    float mExpand;   // growth over life
    float mTwinkle;  // light twinkle and spark flicker, 0..1
    float mAdditive; // share of a gas piece that glows instead of covering
    float mLife;     // lifetime, s
    float mSizeMin;  // smallest regular size, frame heights
    float mSizeMax;  // largest regular size, frame heights
    float mSpawn;    // birth-rate factor
    float mDrip;     // above 0: drips from the underside of still body parts
    float mQuant;    // above 0.5: snap to a grid of the piece's size
    float mTurb;     // turbulence strength
    int mShape;      // shape and shading model, 0..8
    float mSizeBy;   // size by violence of the move, −1..1
    float mRest;     // restitution of bounces
    float mFric;     // friction of contacts
    float mCollide;  // collision strength (× "Collide")
};

// The fields as the debris programs read them: each a uniform of the same name, declared in
// debris_common.glsl and sent by the programs' handles in this order.
struct DebrisMaterialField {
    const char* name;
    size_t offset;
    bool integer;
};

#define FX_MATERIAL_FIELD(field, integer) DebrisMaterialField{#field, offsetof(DebrisMaterial, field), integer}
inline constexpr DebrisMaterialField kDebrisMaterialFields[] = {
    FX_MATERIAL_FIELD(mG, false),       FX_MATERIAL_FIELD(mTau, false),      FX_MATERIAL_FIELD(mInherit, false),
    FX_MATERIAL_FIELD(mPop, false),     FX_MATERIAL_FIELD(mSpin, false),     FX_MATERIAL_FIELD(mFlutA, false),
    FX_MATERIAL_FIELD(mFlutW, false),   FX_MATERIAL_FIELD(mStretch, false),  FX_MATERIAL_FIELD(mExpand, false),
    FX_MATERIAL_FIELD(mTwinkle, false), FX_MATERIAL_FIELD(mAdditive, false), FX_MATERIAL_FIELD(mLife, false),
    FX_MATERIAL_FIELD(mSizeMin, false), FX_MATERIAL_FIELD(mSizeMax, false),  FX_MATERIAL_FIELD(mSpawn, false),
    FX_MATERIAL_FIELD(mDrip, false),    FX_MATERIAL_FIELD(mQuant, false),    FX_MATERIAL_FIELD(mTurb, false),
    FX_MATERIAL_FIELD(mShape, true),    FX_MATERIAL_FIELD(mSizeBy, false),   FX_MATERIAL_FIELD(mRest, false),
    FX_MATERIAL_FIELD(mFric, false),    FX_MATERIAL_FIELD(mCollide, false),
};
#undef FX_MATERIAL_FIELD
constexpr size_t kDebrisMaterialFieldCount = sizeof kDebrisMaterialFields / sizeof kDebrisMaterialFields[0];

namespace detail {
// True when the table names every field after the name once, in order, four bytes each.
constexpr bool fieldTableCoversMaterial() {
    size_t offset = offsetof(DebrisMaterial, mG);
    if (offset != sizeof(const char*)) return false;
    for (const DebrisMaterialField& field : kDebrisMaterialFields) {
        if (field.offset != offset) return false;
        offset += 4;
    }
    return (offset + alignof(DebrisMaterial) - 1) / alignof(DebrisMaterial) * alignof(DebrisMaterial) ==
           sizeof(DebrisMaterial);
}
} // namespace detail
static_assert(sizeof(float) == 4 && sizeof(int) == 4, "material fields are four bytes");
static_assert(detail::fieldTableCoversMaterial(), "kDebrisMaterialFields lists every field of DebrisMaterial in order");

constexpr int kDebrisMaterialCount = 10;

// Fragment, Solid, Leaf Paper, Water, Viscous, Gas Fire, Light, Sparks, Sand Dust, Digital.
extern const DebrisMaterial kDebrisMaterials[kDebrisMaterialCount];

// The row the "Material" option value selects: none for "None" (0), the effect's auto material
// for "Auto" (1), row index − 2 otherwise; rows are clamped to 0..9.
std::optional<int> debrisMaterialRow(float materialOption, int autoMaterial);

} // namespace fx
