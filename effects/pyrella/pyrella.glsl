// Pyrella: flames rising from the parts of the person that move. Heat is gathered from the motion
// history below each pixel, shaped by drifting noise into tongues and wisps and coloured through
// one of four palettes over a dimmed copy of the input. Follows the IMAG helpers block.

// The heat below a pixel is gathered by six taps, 0 to 5 sixths of the reach below it, each
// standing for the stretch of the reach from itself to the next tap. Along tap k's stretch the
// weight (1 - d)^1.2 of motion at distance d falls from w(k / 6) to w((k + 1) / 6), close to a
// straight line: w(k / 6) × (1 - a_k × e), e from 0 at the tap to 1 at the next, with the slope
// a_k = 1 - w((k + 1) / 6) / w(k / 6): 0.19650625, 0.23491800, 0.29193437, 0.38526139,
// 0.56472472 and 1. The pre pass finds the largest motion so weighted along the stretch below
// every texel of the motion field, at the field's own rows, for the slopes of taps 0, 2, 4 and 5;
// taps 1 and 3 read between their neighbours (their largest weighted motion, as a function of the
// slope, is convex, so the straight line between its neighbours is a close bound from above).
const vec4 kPyrellaPreSlopes = vec4(0.19650625, 0.29193437, 0.56472472, 1.0);
const float kPyrellaTap1 = 0.40252028; // (a_1 - a_0) / (a_2 - a_0)
const float kPyrellaTap3 = 0.34211997; // (a_3 - a_2) / (a_4 - a_2)
const int kPyrellaStretchRows = 64;    // rows a stretch reads at most; taller ones are strided

#ifdef FX_PRE

vec4 fxPre(vec2 uv) {
    ivec2 size = textureSize(motionField, 0);
    ivec2 at = min(ivec2(gl_FragCoord.xy), size - 1);
    // One stretch (a sixth of a quarter picture height × Reach) in field rows.
    float rows = Reach * 0.25 / 6.0 / fieldTexel.y;
    int last = int(ceil(rows));
    int stride = max(1, (last + kPyrellaStretchRows - 1) / kPyrellaStretchRows);
    vec4 best = vec4(0.0);
    for (int j = 0; j <= kPyrellaStretchRows; ++j) {
        int down = j * stride;
        if (down > last) break;
        float e = float(down) / max(rows, 1e-6);
        float m = texelFetch(motionField, ivec2(at.x, max(at.y - down, 0)), 0).r;
        best = max(best, m * max(1.0 - kPyrellaPreSlopes * e, 0.0));
    }
    return best;
}

#else

// Four stops per palette, darkest first: Solar, Plasma, Ice, Toxic.
const int kPyrellaPalettes[16] = int[16](
    0x2a0500, 0xb02a00, 0xff7a10, 0xffe0a0,
    0x14002a, 0x6a10c0, 0xff40d0, 0xffd8ff,
    0x001428, 0x0a4ab0, 0x40c0ff, 0xe8faff,
    0x061a00, 0x2a8a00, 0x9aff20, 0xf4ffd0);

vec3 framp(int p, float x) {
    int base = clamp(p, 0, 3) * 4;
    return grad4(x, hex(kPyrellaPalettes[base]), hex(kPyrellaPalettes[base + 1]),
                 hex(kPyrellaPalettes[base + 2]), hex(kPyrellaPalettes[base + 3]));
}

// The largest weighted motion along tap k's stretch below p, relative to the tap's own weight.
float pyrellaStretch(vec2 p, int k) {
    vec4 g = texture(preTex, clamp(p, 0.0, 1.0));
    // Written as a + (b - a) × t, which gives a exactly where nothing lies below the tap.
    if (k == 1) return g.x + (g.y - g.x) * kPyrellaTap1;
    if (k == 3) return g.y + (g.z - g.y) * kPyrellaTap3;
    return k == 0 ? g.x : k == 2 ? g.y : k == 4 ? g.z : g.w;
}

void main() {
    SETUP
    int pal = int(floor(Palette + 0.5));
    float t = time * Speed;

    // Coarse noise at 3 units per picture height across and 2.2 upwards, and a 2.3 times finer
    // layer; both rise and evolve with t.
    vec2 q = P * vec2(3.0, 2.2);
    float n1 = fbm3(vec3(q.x, q.y - 1.3 * t, 0.35 * t));
    float n2 = fbm3(vec3(2.3 * q.x, 2.3 * q.y - 2.4 * t, 0.6 * t + 2.0));

    // A moving limb heats the column above it: look down up to a quarter picture height times
    // Reach, swaying sideways with the coarse noise, and fade the weight with distance. The sway
    // is divided by the aspect so it has the same size in P units at any aspect ratio. Each tap
    // reads the largest weighted motion of its stretch (above), so the column has no gaps.
    float heat = 0.0;
    for (int k = 0; k < 6; ++k) {
        float fk = float(k) / 6.0;
        vec2 w = vec2((n1 - 0.5) * 0.1 * Turbulence * (0.3 + fk) / ASPECT(), -fk * Reach * 0.25);
        heat = max(heat, pyrellaStretch(uv + w, k) * pow(1.0 - fk, 1.2));
    }

    // Glow peaks on the outline (soft mask 0.5) and falls off linearly inside and outside.
    float g = field(uv).g;
    heat = max(heat, (1.0 - abs(g - 0.5) * 2.0) * 0.3 * Edge_Glow);

    // Ridged noise: thin bright ridges where the noise crosses zero, stretched upwards.
    float wisp = smoothstep(0.25, 0.75, 1.0 - abs(snoise(vec3(6.0 * P.x, 2.5 * P.y - 1.8 * t, 0.3 * t))));

    float f = smoothstep(0.15, 0.95, heat * (0.35 + n1) * (0.35 + 0.9 * wisp) + (n2 - 0.5) * 0.3 * heat) *
              Intensity;
    float fa = smoothstep(0.03, 0.4, f);

    // The brightest stop needs f >= 1 / 0.85, i.e. Intensity above 1.
    vec3 col = s * Body + framp(pal, f * 0.85) * fa;
    fragColor = finish(col, max(a, fa), uv);
}

#endif
