// What every debris program shares, put after its #version line by program assembly: the helpers,
// the camera, and how far a piece's picture can reach, which the render pass culls by and the bins
// pass sorts by.

const float DCAM = 2.0; // camera distance from the performer, frame heights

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
