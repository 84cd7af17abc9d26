#version 410 core
// Debris render: the frame the host receives. Every output pixel visits all 96 pieces, shapes and
// lights each one by its material, sorts it in front of or behind the effect by its depth, gathers
// the glow of emissive materials and a soft contact shadow on the floor, and composites all of it
// with the effect's picture. No geometry per piece: one full-screen pass (or, with the bins, the
// tiles some piece reaches, over a copy of the effect made by this program's FX_DEBRIS_COPY
// variant), so the per-piece work before the reach test must stay at three texel reads.
//
// Coordinates: P = (uv.x * aspect, uv.y), one frame height per unit; z is the depth offset from
// the performer's plane in frame heights, negative towards the camera.
uniform sampler2D fxTex;    // this frame's effect output, premultiplied
uniform sampler2D atlasTex; // one 32 x 32 tile of picture per piece, premultiplied
uniform sampler2D s0Tex;    // pos.xy vel.xy
uniform sampler2D s1Tex;    // life grav ang spin
uniform sampler2D s2Tex;    // size sd spawned lifeS
uniform sampler2D s3Tex;    // z vz tilt tspd
uniform float lastDt;       // the frame step: one frame of shutter for the motion blur
uniform float aspect;
uniform float ptime;        // debris clock, seconds (wraps at 4096)
#ifdef FX_DEBRIS_BINS
// Which pieces this pixel's tile can see (debris_bins_fs): 24 pieces to a channel.
uniform sampler2D binTex;
uniform vec2 binScale; // tiles per uv unit
#endif

// The host's viewport (x, y, width, height). Set, a pixel's frame coordinates come from its
// window position, so it gets the same ones whichever geometry covers it; zero, they are the
// interpolated uv.
uniform vec4 viewRect;

in vec2 uv;
out vec4 fragColor;

vec2 frameUV() {
    return viewRect.z > 0.0 ? (gl_FragCoord.xy - viewRect.xy) / viewRect.zw : uv;
}

const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202); // key light, as in the Studio 3D relief
const vec2 kGrid = vec2(12.0, 8.0);            // atlas tiles

// Piece i's atlas tile read at x in 0..1 across the tile.
vec4 atlasAt(vec2 tile, vec2 x) {
    return texture(atlasTex, (tile + x) / kGrid);
}

void main() {
    // Any shape number the table does not know draws as pixel blocks.
    int shape = (mShape >= 0 && mShape <= 7) ? mShape : 8;
    bool shiny = shape == 1 || shape == 8;

    vec2 st = frameUV();
    vec4 f = texture(fxTex, st);
#ifdef FX_DEBRIS_COPY
    // The effect alone, as the composite shows it with nothing added.
    float a0 = clamp(f.a, 0.0, 1.0);
    fragColor = vec4(clamp(f.rgb, 0.0, a0), a0);
    return;
#endif
#ifdef FX_DEBRIS_BINS
    // A tile no piece can reach shows the effect alone, as the full composite would with nothing
    // added: the light around it need not be read.
    vec4 bins = texelFetch(binTex, ivec2(floor(st * binScale)), 0);
    if (bins == vec4(0.0)) {
        float a = clamp(f.a, 0.0, 1.0);
        fragColor = vec4(clamp(f.rgb, 0.0, a), a);
        return;
    }
#endif
    vec2 P = vec2(st.x * aspect, st.y);

    // Light bounced from the effect around the pixel, and from the floor under it: the same for
    // every piece, so read once.
    vec4 envS = texture(fxTex, st + vec2(0.05 / aspect, 0.0)) +
                texture(fxTex, st - vec2(0.05 / aspect, 0.0)) +
                texture(fxTex, st + vec2(0.0, 0.05)) + texture(fxTex, st - vec2(0.0, 0.05));
    vec3 env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
    vec3 floorColour = unpm(texture(fxTex, vec2(st.x, 0.04)), env);

    vec4 front = vec4(0.0);
    vec4 back = vec4(0.0);
    vec3 glowF = vec3(0.0);
    vec3 glowB = vec3(0.0);
    float floorShadow = 0.0;

#ifdef FX_DEBRIS_BINS
    // Only the pieces in this tile's bins, in index order; the others would add nothing.
    uint words[4] = uint[4](uint(bins.x), uint(bins.y), uint(bins.z), uint(bins.w));
    int word = 0;
    for (int visit = 0; visit < 96; ++visit) {
        while (word < 4 && words[word] == 0u)
            ++word;
        if (word >= 4)
            break;
        int index = word * 24 + findLSB(words[word]);
        words[word] &= words[word] - 1u;
#else
    for (int index = 0; index < 96; ++index) {
#endif
        ivec2 texel = ivec2(index, 0);
        vec4 S0 = texelFetch(s0Tex, texel, 0);
        vec4 S2 = texelFetch(s2Tex, texel, 0);
        vec4 S3 = texelFetch(s3Tex, texel, 0);
        vec2 pos = S0.xy;
        vec2 vel = S0.zw;
        float size = S2.x;
        float z = S3.x;

        PieceView view = viewPiece(S0, size, z, aspect);
        float persp = view.persp;
        vec2 cp = view.cp;
        vec2 vP = view.vP;
        float spd = view.spd;
        float sz0 = view.sz0;
        float ext = pieceReach(view, mStretch, mExpand, mFlutA, lastDt);
        vec2 dp0 = P - cp;

        // The contact shadow reaches beyond the piece, so it comes before the reach test; the
        // life texel is read only in the floor strip.
        float hgt = pos.y - 0.03;
        if (hgt < 0.2 && st.y < 0.08) {
            float alive = texelFetch(s1Tex, texel, 0).x >= 0.001 ? 1.0 : 0.0;
            vec2 sp = vec2(P.x - cp.x, (P.y - 0.03) * 5.0);
            floorShadow = max(floorShadow, exp(-dot(sp, sp) / max(2.0 * sz0 * sz0, 1e-6)) *
                                               exp(-max(hgt, 0.0) * 12.0) * alive * 0.5);
        }

        if (length(dp0) > ext)
            continue;
        vec4 S1 = texelFetch(s1Tex, texel, 0);
        float life = S1.x;
        if (life <= 0.0)
            continue;
        float ang = S1.z;
        float tilt = S3.z;

        float age = (1.0 - life) * mLife;
        float ph = S2.y;
        // In the last half of its life a piece swells and melts into a soft blob.
        float endB = 1.0 - smoothstep(0.0, 0.5, life);
        float sz = sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
        // A zero size only comes from a damaged state; it must not turn into NaN.
        float szSafe = max(sz, 1e-6);

        float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
        vec2 dp = dp0;
        if (mQuant > 0.5) {
            // Snap to the centre of a grid cell of the piece's own size.
            float q = max(sz, 0.004);
            dp = P - (floor(cp / q) + 0.5) * q;
        } else {
            // Flutter: a falling leaf sways sideways.
            dp -= vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * persp;
            // One frame of shutter draws the piece longer along its travel; drops and sparks
            // stretch by their own rule.
            if (shape != 3 && shape != 6 && spd > 1e-4) {
                vec2 e = vP / spd;
                dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
            }
        }

        float a = ang;
        float t = tilt;
        if (mFlutW > 0.0) {
            a += 0.7 * sin(mFlutW * age + ph * 1.3);
            t += 0.9 * sin(mFlutW * 0.7 * age + ph);
        }
        float ct = cos(t);
        // Edge-on pieces look thin; leaves glide mostly face-on.
        float fore = max(abs(ct), shape == 2 ? 0.38 : 0.2);
        float ca = cos(a);
        float sa = sin(a);
        vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / szSafe;
        vec2 lf = vec2(l.x / fore, l.y);

        float st = sin(t);
        vec3 n = normalize(vec3(ca * st, sa * st, ct));
        float dif = abs(dot(n, Lk));
        float backside = ct < 0.0 ? 0.62 : 1.0;

        vec2 tile = vec2(float(index % 12), float(index / 12));
        vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
        float th = satan(lf.y, lf.x);
        float r = length(lf);

        float m = 0.0;
        vec4 c = vec4(0.0);
        float emissive = 0.0;
        float thick = 0.0;
        if (shape == 0) {
            // Irregular chip.
            float rr = 0.72 + 0.14 * sin(th * 3.0 + ph) + 0.08 * sin(th * 5.0 + ph * 1.7);
            m = 1.0 - smoothstep(rr - 0.06, rr, r);
            thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
            c = atlasAt(tile, tuv);
        } else if (shape == 1) {
            // Cut polygon of 3, 4 or 5 sides, turned by its phase.
            float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
            float rp = cos(3.14159 / nn) / cos(mod(th + ph, 6.28318 / nn) - 3.14159 / nn);
            m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
            thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
            c = atlasAt(tile, tuv);
            // The polished edge catches light.
            c.rgb += 0.3 * thick * c.a;
        } else if (shape == 2) {
            // Leaf with a midrib.
            float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
            m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
            thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
            c = atlasAt(tile, tuv);
            c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
            c.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * c.a;
        } else if (shape == 3) {
            // A small sphere stretched along its travel: clear body, bright rim reflecting the
            // room. Its colour is not premultiplied.
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / szSafe;
            q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
            m = 1.0 - smoothstep(0.85, 1.0, length(q));
            vec3 body = unpm(atlasAt(tile, vec2(0.5)), vec3(0.6));
            vec3 nd = vec3(q * 0.9, sqrt(max(1.0 - dot(q, q) * 0.81, 0.0)));
            float rim = 1.0 - nd.z;
            float fr = rim * rim * rim;
            vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr) +
                       vec3(1.0) * pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) *
                           1.6;
            c = vec4(col, 0.85 + 0.15 * fr);
        } else if (shape == 4) {
            // Three soft lobes rolling round each other, unforeshortened.
            float rot = age * (0.6 + 0.4 * fract(ph));
            vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
            vec2 o2 = vec2(cos(ph * 1.7 - rot), sin(ph * 1.7 - rot)) * 0.4;
            m = (exp(-dot(l, l) * 2.2) + 0.7 * exp(-dot(l - o1, l - o1) * 3.0) +
                 0.6 * exp(-dot(l - o2, l - o2) * 3.5)) *
                0.32;
            c = vec4(unpm(atlasAt(tile, clamp(l * 0.15 + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
            emissive = mAdditive;
        } else if (shape == 5) {
            // Twinkling star point.
            float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + ph * 5.0);
            m = (exp(-dot(l, l) * 14.0) + (exp(-abs(l.x) * 22.0) * exp(-l.y * l.y * 1.5) +
                                           exp(-abs(l.y) * 22.0) * exp(-l.x * l.x * 1.5)) *
                                              0.5) *
                mix(1.0, tw, mTwinkle);
            c = vec4(mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
            emissive = 1.0;
        } else if (shape == 6) {
            // Streak with a bright head, white over orange to red as it cools.
            vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
            vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / szSafe;
            float len = 1.0 + mStretch * spd * 14.0 + blurLen;
            float along = clamp(q.x / len, -1.0, 0.3);
            m = exp(-q.y * q.y * 6.0) * smoothstep(-1.0, -0.2, along) *
                (1.0 - smoothstep(0.0, 0.3, q.x / len)) *
                mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + ph * 7.0), mTwinkle);
            float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
            vec3 hot = mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)),
                           vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
            c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), cool * 0.6), 1.0);
            emissive = 1.0;
        } else if (shape == 7) {
            // Round grain.
            m = 1.0 - smoothstep(0.7, 1.0, length(l));
            c = vec4(unpm(atlasAt(tile, vec2(0.5)), vec3(0.7)) *
                         (0.8 + 0.4 * h21(vec2(float(index), 3.0))),
                     1.0);
        } else {
            // Flickering pixel block, never rotated: gone for a 1/15 s step now and then.
            if (h21(vec2(float(index), floor(ptime * 15.0))) < 0.18)
                continue;
            vec2 lq = dp / szSafe;
            float d = max(abs(lq.x), abs(lq.y));
            m = d <= 0.7 ? 1.0 : 0.0;
            thick = d >= 0.55 ? 0.4 : 0.0;
            c = atlasAt(tile, clamp(lq * 0.5 + 0.5, 0.02, 0.98));
        }

        if (emissive < 0.5 && shape != 3) {
            vec3 alb = unpm(c, vec3(0.5));
            float nearFloor = exp(-max(pos.y - 0.03, 0.0) * 10.0);
            vec3 floorBounce = floorColour * 0.25 * nearFloor;
            vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
            // The side face is in shade.
            col = mix(col, col * 0.55, thick);
            if (shiny)
                col += vec3(1.0) *
                       pow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8;
            c = vec4(min(col, vec3(1.0)) * c.a, c.a);
        }

        c.rgb *= 0.72 + 0.56 * fract(ph * 3.17);

        if (shape == 4) {
            // Gas spreads the same mass over its growth.
            float grow = 1.0 + mExpand * (1.0 - life);
            m /= grow * grow;
        } else if (shape == 5) {
            m += 0.18 / (1.0 + dot(l, l) * 10.0);
        }

        float rb = length(lf);
        float blob = exp(-rb * rb * 1.6) * 0.85;
        m = mix(m, min(m, blob) + blob * 0.35, endB) * (1.0 - 0.85 * endB);

        // Out of the performer's plane a piece is out of focus, and far ones are dimmer.
        float dz = z;
        float dof = clamp(abs(dz) * 0.35, 0.0, 0.6);
        m *= 1.0 - dof * 0.35;
        if (dz > 0.0)
            c.rgb *= 1.0 - clamp(dz * 0.18, 0.0, 0.45);

        m *= smoothstep(0.0, 0.3, life) / (1.0 + blurLen * 0.3);
        if (m <= 0.001)
            continue;

        // Flying at the camera, a piece passes in front of the body.
        bool inFront = dz < -0.05;
        if (emissive > 0.0) {
            if (inFront)
                glowF += c.rgb * m * emissive;
            else
                glowB += c.rgb * m * emissive;
            c *= 1.0 - emissive;
        }
        c *= m;
        if (inFront)
            front = c + front * (1.0 - c.a);
        else
            back = c + back * (1.0 - c.a);
    }

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind += vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    // The effect lies over the pieces behind it.
    vec4 res = f + behind * (1.0 - f.a);
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    float alpha = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, 0.0, alpha), alpha);
}
