#version 410 core
// Debris simulation: one fragment per piece of a 96 x 1 target. Every pass runs the whole update of
// the piece from the same previous state and writes the quarter of the new state that `stage`
// names, so four passes leave one consistent state without multiple render targets.
//
// State per piece (texel i of each texture):
//   s0 pos.xy vel.xy   s1 life grav ang spin   s2 size sd spawned lifeS   s3 z vz tilt tspd
// Positions are uv (y up); vel.x is in uv widths per second, so `aspect` turns it into true
// proportion. Sizes, gravity and depth are in frame heights.
uniform sampler2D fxTex;     // this frame's effect output, premultiplied
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D physTex;   // rg body velocity, uv per second
uniform sampler2D fieldTex;  // r mask, g small blur, b large blur
uniform sampler2D motionTex; // r motion history (the mask field when there is none)
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;
uniform float mFloor;   // Ground parameter

in vec2 uv;
out vec4 fragColor;

float largeBlur(vec2 p) {
    return texture(fieldTex, p).b;
}

// Gradient of the large blur: it rises into the body, so its negation points outwards.
vec2 largeBlurGradient(vec2 p) {
    return vec2(largeBlur(p + vec2(0.004, 0.0)) - largeBlur(p - vec2(0.004, 0.0)),
                largeBlur(p + vec2(0.0, 0.004)) - largeBlur(p - vec2(0.0, 0.004)));
}

void main() {
    int index = int(gl_FragCoord.x);
    float i = float(index);
    ivec2 texel = ivec2(index, 0);
    vec4 S0 = texelFetch(s0Tex, texel, 0);
    vec4 S1 = texelFetch(s1Tex, texel, 0);
    vec4 S2 = texelFetch(s2Tex, texel, 0);
    vec4 S3 = texelFetch(s3Tex, texel, 0);

    vec2 pos = S0.xy;
    vec2 vel = S0.zw;
    float life = S1.x;
    float grav = S1.y;
    float ang = S1.z;
    float spin = S1.w;
    float size = S2.x;
    float sd = S2.y;
    float spawned = 0.0;
    // A cleared texture holds 0 here; such a piece lives its material's plain lifetime.
    float lifeS = S2.w > 0.1 ? S2.w : 1.0;
    float z = S3.x;
    float vz = S3.y;
    float tilt = S3.z;
    float tspd = S3.w;

    if (life > 0.0) {
        // Linear drag towards the terminal velocity, solved exactly, so that a path does not
        // depend on the frame step. Bigger pieces respond more slowly and so fall faster.
        float sizeMid = (mSizeMin + mSizeMax) * 0.5;
        float tau = mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8);
        float k = exp(-dt / tau);
        vec2 gv = vec2(0.0, -grav * tau);
        vec2 vPrev = vel;
        vel = gv + (vPrev - gv) * k;

        // A random kick whose variance grows with dt, like a random walk.
        vel += vec2(h21(vec2(i, seed)) - 0.5, h21(vec2(seed, i + 5.0)) - 0.5) * mTurb *
               vec2(1.0 / aspect, 1.0) * sqrt(dt) * 4.0;

        pos += gv * dt + (vPrev - gv) * tau * (1.0 - k);

        // Body collision, only at the performer's depth and not in the first moments of life,
        // when a newborn piece still sits on the edge it broke from.
        float age = (1.0 - life) * mLife;
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 F = texture(fieldTex, pos);
            if (F.r > 0.5) {
                vec2 gn = largeBlurGradient(pos);
                vec2 gP = vec2(gn.x / aspect, gn.y);
                float gLen = length(gP);
                if (gLen > 1e-6) {
                    vec2 n = -gP / gLen;
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 bP = texture(physTex, pos).rg * 1.6;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        // Grazing hits make the piece tumble.
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;
                        tspd += abs(vn) * 6.0 * fr;
                        vec2 v = bP + vr;
                        vel = vec2(v.x / aspect, v.y);
                    }
                    // Deeper inside the body (higher small blur) pushes harder.
                    float pen = max((F.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / aspect, n.y) * pen * mCollide;
                }
            }
        }

        // Floor: floating and rising pieces never land.
        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    // Tiny bounces would jitter forever.
                    if (vel.y < 0.06)
                        vel.y = 0.0;
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tspd *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                // A piece on the floor lies down flat, face up or face down.
                float rest = floor(tilt / 3.14159 + 0.5) * 3.14159;
                tilt += (rest - tilt) * 0.25;
            }
        }

        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz *= k;
        z = clamp(z + vz * dt, -1.1, 3.0);

        ang += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tspd * dt;
        tspd *= exp(-dt / 2.0);

        life -= dt / (mLife * lifeS);

        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35)
            life = 0.0;
    } else if (h21(vec2(i, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
        // Birth: the first of a bounded number of random points that lies on the soft edge of a
        // moving body part where the effect is solidly visible.
        // The drip lottery does not depend on the candidate: a still underside drips only in about
        // one frame in four.
        bool dripAllowed = h21(vec2(i + 3.0, seed * 2.3)) <= 0.25;
        for (int kc = 0; kc < 24; ++kc) {
            float k = float(kc);
            vec2 c = vec2(h21(vec2(i * 1.37 + k, seed * 1.1)),
                          h21(vec2(k * 2.11 + i, seed * 1.7 + 3.0)));
            vec2 bv = texture(physTex, c).rg * 1.6;
            float spd = length(vec2(bv.x * aspect, bv.y));
            float edge = 1.0 - abs(largeBlur(c) - 0.5) * 2.0;
            float mot = useMotion > 0.5 ? texture(motionTex, c).r : 1.0;
            if (edge < 0.35 || mot < 0.3 || texture(fxTex, c).a < 0.6)
                continue;
            vec2 gn = largeBlurGradient(c);
            float gLen = length(gn);
            vec2 nout = gLen > 1e-5 ? -gn / gLen : vec2(0.0);
            bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
            if (spd < 0.15 && !drip)
                continue;
            if (drip && !dripAllowed)
                continue;

            vec4 hh = vec4(h21(vec2(i, seed + 7.0)), h21(vec2(i + 9.0, seed)),
                           h21(vec2(seed, i * 3.0)), h21(vec2(seed * 0.7, i + 11.0)));
            // Gentle to violent move.
            float strong = smoothstep(0.15, 1.2, spd);
            vec2 inherited = bv * mInherit * inertia;

            pos = c;
            z = 0.0;
            life = 1.0;
            ang = 0.0;
            tilt = 0.0;
            if (drip) {
                vel = vec2(0.0, -0.05);
                vz = 0.0;
            } else {
                vel = inherited +
                      nout * (mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong)) *
                          vec2(1.0 / aspect, 1.0) * inertia +
                      (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
                // Some fly at the camera, some away.
                vz = (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
            }
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tspd = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

            // Violent moves break off bigger chunks (or smaller drops, for a negative mSizeBy);
            // the log-normal spread gives mostly small bits and a few big ones.
            float sMid = (mSizeMin + mSizeMax) * 0.5;
            float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
            size *= exp((hh.w - 0.5) * 1.9);
            size = clamp(size, mSizeMin * 0.4, mSizeMax * 2.0);

            // Light pieces are flung harder, heavy ones lag behind the body.
            if (!drip) {
                float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
                vel = (vel - inherited) / sqrt(massK) +
                      inherited * (0.7 + 0.6 * fract(hh.y * 5.3));
            }

            lifeS = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
            sd = hh.x * 97.0;
            spawned = 1.0;
            break;
        }
    }

    if (stage < 0.5)
        fragColor = vec4(pos, vel);
    else if (stage < 1.5)
        fragColor = vec4(max(life, 0.0), grav, ang, spin);
    else if (stage < 2.5)
        fragColor = vec4(size, sd, spawned, lifeS);
    else
        fragColor = vec4(z, vz, tilt, tspd);
}
