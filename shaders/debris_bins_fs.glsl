#version 410 core
// Debris bins: which pieces each tile of the debris render can see. One texel per tile of
// kTile × kTile output pixels holds a bit per piece, 24 pieces to a channel (whole numbers that a
// float holds exactly). A piece is in a tile's bins when it is alive and its reach, as the render
// pass works it out, touches the tile, or when it is low enough for its contact shadow and the
// tile reaches into the floor strip. A streak that neither flutters nor snaps to a grid is tested
// against the box its shape can fill instead of its whole reach. The render pass then visits only
// those pieces, in index order, and composites exactly what it would have composited visiting all
// 96.
uniform sampler2D s0Tex; // pos.xy vel.xy
uniform sampler2D s1Tex; // life grav ang spin
uniform sampler2D s2Tex; // size sd spawned lifeS
uniform sampler2D s3Tex; // z vz tilt tspd
uniform vec2 tileUV;     // one tile in uv units of the render
uniform float lastDt;
uniform float aspect;

out vec4 fragColor;


// A streak (shape 6) shows only inside a box along its travel and a disc round its head: the
// render's shape falls to the cut-off (m <= 0.001) beyond 1.073 sizes across the travel
// (exp(-6 q²)), a length behind and 0.3 of a length ahead, and its melting blob beyond 1.6716
// sizes. Both are made of the largest size a life can give, with slack, so a tile they miss gets
// nothing from the piece; true when the tile [Plo, Phi] is apart from the box on one of the four
// axes and outside the disc. A value that is not a number keeps the piece.
bool streakMisses(vec2 cp, vec2 vP, float spd, float sz0, vec2 Plo, vec2 Phi) {
    float szMax = max(sz0 * (1.0 + max(mExpand, 0.0)) * 1.35, 1e-6);
    vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
    vec2 n = vec2(-e.y, e.x);
    float back = (szMax * (1.0 + mStretch * spd * 14.0) + spd * lastDt * 0.5) * 1.01 + 1e-4;
    float ahead = 0.3 * back + 1e-4;
    float across = 1.1 * szMax + 1e-4;

    vec2 tileCentre = (Plo + Phi) * 0.5;
    vec2 tileHalf = (Phi - Plo) * 0.5;
    vec2 d = tileCentre - cp;
    // The box's own axes: the tile projected onto the travel and across it.
    float onE = dot(d, e), onN = dot(d, n);
    float rE = tileHalf.x * abs(e.x) + tileHalf.y * abs(e.y);
    float rN = tileHalf.x * abs(n.x) + tileHalf.y * abs(n.y);
    bool apart = onE + rE < -back || onE - rE > ahead || abs(onN) - rN > across;
    // The tile's axes: the box projected onto x and y.
    vec2 boxCentre = cp + e * ((ahead - back) * 0.5);
    float halfAlong = (ahead + back) * 0.5;
    vec2 boxHalf = abs(e) * halfAlong + abs(n) * across;
    apart = apart || any(greaterThan(abs(tileCentre - boxCentre) - tileHalf, boxHalf));
    // In the last half of its life the streak also melts into a soft blob round its head, in every
    // direction: its share, at most 0.35 · 0.85 · exp(-1.6 r²) · endB (1 - 0.85 endB) with r in
    // sizes, falls below the cut-off beyond r = 1.6716.
    bool blobApart = length(cp - clamp(cp, Plo, Phi)) > 1.6716 * szMax * 1.01 + 1e-4;
    return apart && blobApart;
}

void main() {
    vec2 lo = floor(gl_FragCoord.xy) * tileUV;
    vec2 hi = min(lo + tileUV, vec2(1.0));
    vec2 Plo = vec2(lo.x * aspect, lo.y);
    vec2 Phi = vec2(hi.x * aspect, hi.y);
    bool floorStrip = lo.y < 0.08;

    // The pieces up to the last live one. Every tile finds the same count, so both loops end for
    // all of them at once: with no piece alive a tile costs this scan alone, and with the last
    // piece alive the scan stops at once.
    int count = 96;
    while (count > 0 && !(texelFetch(s1Tex, ivec2(count - 1, 0), 0).x > 0.0))
        --count;

    uint words[4] = uint[4](0u, 0u, 0u, 0u);
    for (int index = 0; index < count; ++index) {
        ivec2 texel = ivec2(index, 0);
        // A dead piece adds nothing: no shape, and its shadow is weighted by zero.
        if (!(texelFetch(s1Tex, texel, 0).x > 0.0))
            continue;
        vec4 S0 = texelFetch(s0Tex, texel, 0);
        vec4 S2 = texelFetch(s2Tex, texel, 0);
        vec4 S3 = texelFetch(s3Tex, texel, 0);
        // The reach the render pass culls by.
        PieceView view = viewPiece(S0, S2.x, S3.x, aspect);
        vec2 cp = view.cp;
        vec2 vP = view.vP;
        float spd = view.spd;
        float sz0 = view.sz0;
        float ext = pieceReach(view, mStretch, mExpand, mFlutA, lastDt);
        // The nearest point of the tile; a little slack covers rounding, and a value that is not
        // a number keeps the piece, as the render pass would.
        vec2 nearest = clamp(cp, Plo, Phi);
        bool outOfReach = length(cp - nearest) > ext * 1.001 + 1e-4;
        if (!outOfReach && mShape == 6 && mFlutA == 0.0 && mQuant <= 0.5)
            outOfReach = streakMisses(cp, vP, spd, sz0, Plo, Phi);
        bool shadow = floorStrip && S0.y - 0.03 < 0.2;
        if (!outOfReach || shadow)
            words[index / 24] |= 1u << uint(index % 24);
    }
    fragColor = vec4(float(words[0]), float(words[1]), float(words[2]), float(words[3]));
}
