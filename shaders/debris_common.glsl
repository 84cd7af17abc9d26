// What every debris program shares, put after its #version line by program assembly: the helpers,
// the camera, and how far a piece's picture can reach, which the render pass culls by and the bins
// pass sorts by.

const float DCAM = 2.0; // camera distance from the performer, frame heights

// The material (the C++ side: fx::DebrisMaterial and its field table, in this order).
uniform float mG;        // gravity, frame heights/s²
uniform float mTau;      // drag time constant of a middle-sized piece, s
uniform float mInherit;  // share of the body's velocity taken at birth
uniform float mPop;      // outward pop speed at birth
uniform float mSpin;     // spin and flip rate scale, rad/s
uniform float mFlutA;    // flutter amplitude
uniform float mFlutW;    // flutter angular frequency, rad/s
uniform float mStretch;  // stretch along the travel per unit of speed
uniform float mExpand;   // growth over life
uniform float mTwinkle;  // twinkle and flicker, 0..1
uniform float mAdditive; // share of a gas piece that glows
uniform float mLife;     // lifetime, s
uniform float mSizeMin;  // smallest regular size, frame heights
uniform float mSizeMax;  // largest regular size, frame heights
uniform float mSpawn;    // birth-rate factor
uniform float mDrip;     // above 0: drips from still body parts
uniform float mQuant;    // above 0.5: snap to a grid of the piece's size
uniform float mTurb;     // turbulence strength
uniform int mShape;      // shape and shading model, 0..8
uniform float mSizeBy;   // size by violence of the move, −1..1
uniform float mRest;     // restitution of bounces
uniform float mFric;     // friction of contacts
uniform float mCollide;  // collision strength, the "Collide" parameter included

vec3 unpm(vec4 c, vec3 fallback) {
    return c.a > 1e-3 ? c.rgb / c.a : fallback;
}

float satan(float y, float x) {
    return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x);
}

float h21(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

// A piece as the camera sees it, in P units (x times the aspect): perspective about the frame
// centre, so near pieces grow and far ones shrink. `s0` is its pos.xy vel.xy texel.
struct PieceView {
    float persp;
    vec2 cp;   // centre
    vec2 vP;   // velocity
    float spd; // speed
    float sz0; // size
};

PieceView viewPiece(vec4 s0, float size, float z, float aspectRatio) {
    vec2 C = vec2(aspectRatio * 0.5, 0.5);
    PieceView v;
    v.persp = DCAM / max(DCAM + z, 0.35);
    v.cp = C + (vec2(s0.x * aspectRatio, s0.y) - C) * v.persp;
    v.vP = vec2(s0.z * aspectRatio, s0.w) * v.persp;
    v.spd = length(v.vP);
    v.sz0 = size * v.persp;
    return v;
}

// Beyond this distance from its centre a piece draws nothing: its stretch along the travel, its
// growth, its flutter and one frame of shutter (`frameDt`) included.
float pieceReach(PieceView v, float stretch, float expand, float flutter, float frameDt) {
    return v.sz0 * (1.0 + stretch * v.spd * 8.0) * (1.0 + expand) * 1.7 + flutter * 0.2 + v.spd * frameDt * 1.5;
}
