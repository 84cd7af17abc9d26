// The ten debris materials: how pieces of each fly (read by the simulation) and how they look
// (read by the drawing). The "Material" parameter picks a row; "Auto" takes the effect's own.
#pragma once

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

constexpr int kDebrisMaterialCount = 10;

// Fragment, Solid, Leaf Paper, Water, Viscous, Gas Fire, Light, Sparks, Sand Dust, Digital.
extern const DebrisMaterial kDebrisMaterials[kDebrisMaterialCount];

// The row the "Material" option value selects: none for "None" (0), the effect's auto material
// for "Auto" (1), row index − 2 otherwise; rows are clamped to 0..9.
std::optional<int> debrisMaterialRow(float materialOption, int autoMaterial);

} // namespace fx
