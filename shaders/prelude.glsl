// ============================================================================================
// QorFX common
// The contract between the framework and every effect program: the uniforms through which the
// framework hands over its per-frame fields, clamped accessors, the premultiplied output
// conventions, and the noise, colour and relief helpers effects build on.
//
// Spaces: i_uv runs over 0..maxUV of the input texture and is used only to derive uv; uv runs
// over 0..1 across the image, y up, and addresses every framework field; P = (uv.x * ASPECT(),
// uv.y) keeps lengths equal in x and y.
// Colours: inputs and outputs are premultiplied (rgb <= a); effects compute in straight colour.
// Declared ahead of this block: the host header (resolution, time, inputTexture, ...), one float
// uniform per parameter (Scope, Mask_Source, Luma_Key, Inertia, ...) and the program's defines.
// Every function here is pure; none writes fragColor.
// ============================================================================================

#define PI 3.14159265359
#define TAU 6.28318530718

uniform vec2 maxUV;

// r mask, g soft blur, b wide blur, a luma; reduced resolution.
uniform sampler2D maskField;
uniform vec2 fieldTexel;

uniform float beatClock;

// r fading motion history, g raw motion of this frame, b luma. Bound only in motion effects.
uniform sampler2D motionField;

// rg body velocity (uv per second), ba inertial spring displacement (uv).
uniform sampler2D physField;

// Effect memory; bound only in effects that enable it, so others must not read these.
uniform sampler2D stateTex;
uniform vec2 stateTexel;
uniform float stateDt;
uniform int stateIter;

uniform sampler2D echoTex0;
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform vec4 echoAge;
uniform int echoCount;

uniform sampler2D preTex;
uniform vec2 preTexel;

// Brand kit; bound only when the brand switch is on, otherwise everything reads as zero.
uniform sampler2D brandTex;
uniform vec4 brandRow[16];
uniform int brandLines;
uniform sampler2D brandLogo;
uniform vec4 brandLogoInfo;
uniform vec4 brandLogoPos;

// The wrapper main hands the effect its coordinates through this. fxUV and fxUV0 are declared
// ahead of this block and set by the wrapper, which stands after the effect body; a write in the
// text ahead of the body keeps compilers that track assignments in text order (Mesa) from
// warning that the body reads them uninitialised. Never called in the pre and state programs.
void fxSetUV(vec2 displaced, vec2 fixedToScreen) {
    fxUV = displaced;
    fxUV0 = fixedToScreen;
}

// --------------------------------------------------------------------------------------------
// Hashes and noise. Pure functions of position: the same input gives the same pattern every
// frame, on every driver. Only multiplications, additions and fract, no trigonometry.

// Rec. 601 weights, the same the mask and motion passes use.
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

float hash11(float p) {
    p = fract(p * 0.1031);
    p *= p + 33.33;
    p *= p + p;
    return fract(p);
}

float hash21(vec2 p) {
    vec3 q = fract(vec3(p.x, p.y, p.x) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}

vec2 hash22(vec2 p) {
    vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yzx + 33.33);
    return fract(vec2((q.x + q.y) * q.z, (q.x + q.z) * q.y));
}

vec3 hash32(vec2 p) {
    vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yxz + 33.33);
    return fract(vec3((q.x + q.y) * q.z, (q.x + q.z) * q.y, (q.y + q.z) * q.x));
}

// Columns (cos a, sin a) and (-sin a, cos a): rot2(a) * v turns v counter-clockwise.
mat2 rot2(float a) {
    float c = cos(a);
    float s = sin(a);
    return mat2(c, s, -s, c);
}

float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float bottom = mix(hash21(i), hash21(i + vec2(1.0, 0.0)), u.x);
    float top = mix(hash21(i + vec2(0.0, 1.0)), hash21(i + vec2(1.0, 1.0)), u.x);
    return mix(bottom, top, u.y);
}

vec3 fxMod289(vec3 x) { return x - floor(x / 289.0) * 289.0; }
vec4 fxMod289(vec4 x) { return x - floor(x / 289.0) * 289.0; }
vec4 fxPermute289(vec4 x) { return fxMod289((x * 34.0 + 1.0) * x); }

// 3D simplex noise in the mod-289 formulation; about -1..1.
float snoise(vec3 v) {
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);

    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);

    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g, l.zxy);
    vec3 i2 = max(g, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;

    i = fxMod289(i);
    vec4 p = fxPermute289(fxPermute289(fxPermute289(i.z + vec4(0.0, i1.z, i2.z, 1.0)) + i.y +
                                       vec4(0.0, i1.y, i2.y, 1.0)) +
                          i.x + vec4(0.0, i1.x, i2.x, 1.0));

    // Gradients on a 7 x 7 grid folded onto an octahedron.
    float n_ = 0.142857142857;
    vec3 ns = n_ * D.wyz - D.xzx;
    vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
    vec4 gx = floor(j * ns.z);
    vec4 gy = floor(j - 7.0 * gx);
    vec4 x = gx * ns.x + ns.yyyy;
    vec4 y = gy * ns.x + ns.yyyy;
    vec4 h = 1.0 - abs(x) - abs(y);

    vec4 b0 = vec4(x.xy, y.xy);
    vec4 b1 = vec4(x.zw, y.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));
    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;

    vec3 p0 = vec3(a0.xy, h.x);
    vec3 p1 = vec3(a0.zw, h.y);
    vec3 p2 = vec3(a1.xy, h.z);
    vec3 p3 = vec3(a1.zw, h.w);

    // First-order inverse square root: cheaper than normalising, close enough for noise.
    vec4 norm = 1.79284291400159 - 0.85373472095314 * vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3));
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;

    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3)));
}

// Five octaves of value noise; the sum is divided by the total amplitude so it spans 0..1.
float fbm2(vec2 p) {
    float sum = 0.0;
    float amp = 0.5;
    for (int k = 0; k < 5; ++k) {
        sum += amp * vnoise(p);
        amp *= 0.5;
        p = rot2(0.5) * p * 2.03 + 11.7;
    }
    return sum / 0.96875;
}

// Four octaves of simplex noise, centred on 0.5.
float fbm3(vec3 p) {
    float sum = 0.0;
    float amp = 0.5;
    for (int k = 0; k < 4; ++k) {
        sum += amp * snoise(p);
        amp *= 0.5;
        p = p * 2.02 + vec3(5.1, 1.7, 9.3);
    }
    return 0.5 + 0.5 * sum / 0.9375;
}

// --------------------------------------------------------------------------------------------
// Colour helpers.

// Stops at 0, 1/3, 2/3 and 1.
vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d) {
    t = clamp(t, 0.0, 1.0) * 3.0;
    if (t < 1.0) return mix(a, b, t);
    if (t < 2.0) return mix(b, c, t - 1.0);
    return mix(c, d, t - 2.0);
}

// Packed 0xRRGGBB.
vec3 hex(int h) {
    return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0;
}

// Lays a premultiplied overlay onto a straight colour in place. Dividing by the new coverage
// keeps soft overlay edges at their own colour over transparent areas.
void hudOver(inout vec3 col, inout float alpha, vec4 hud) {
    float na = hud.a + alpha * (1.0 - hud.a);
    if (na > 1e-4) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
    alpha = na;
}

// --------------------------------------------------------------------------------------------
// Accessors. Positions are uv and are clamped to [0, 1] before reading, so reads beyond the
// image repeat its edge whatever the texture's wrap mode. Only the input picture is addressed
// through maxUV; the framework's own textures cover exactly the image.

vec4 motionAt(vec2 p) { return texture(motionField, clamp(p, 0.0, 1.0)); }

vec2 bodyVel(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).rg; }

vec2 inertiaD(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).ba; }

vec4 echoAt(int i, vec2 p) {
    vec2 c = clamp(p, 0.0, 1.0);
    if (i == 0) return texture(echoTex0, c);
    if (i == 1) return texture(echoTex1, c);
    if (i == 2) return texture(echoTex2, c);
    return texture(echoTex3, c);
}

vec4 stateAt(vec2 p) { return texture(stateTex, clamp(p, 0.0, 1.0)); }

// Clamping the position first keeps the float-to-int conversion in range; the index clamp then
// stops p = 1 from reading one texel past the end.
vec4 stateCell(vec2 p) {
    ivec2 size = textureSize(stateTex, 0);
    ivec2 cell = clamp(ivec2(clamp(p, 0.0, 1.0) * vec2(size)), ivec2(0), max(size - 1, ivec2(0)));
    return texelFetch(stateTex, cell, 0);
}

vec4 preAt(vec2 p) { return texture(preTex, clamp(p, 0.0, 1.0)); }

vec4 preCell(vec2 p) {
    ivec2 size = textureSize(preTex, 0);
    ivec2 cell = clamp(ivec2(clamp(p, 0.0, 1.0) * vec2(size)), ivec2(0), max(size - 1, ivec2(0)));
    return texelFetch(preTex, cell, 0);
}

// A zero height (no target yet) must not divide by zero.
float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
float PX() { return 1.0 / max(resolution.y, 1.0); }

vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }

vec4 srcPM(vec2 p) { return texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV); }

// Below 1e-4 coverage the colour is meaningless; black avoids dividing by (almost) zero.
vec3 srcRGB(vec2 p) {
    vec4 c = srcPM(p);
    return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
}

vec4 field(vec2 p) { return texture(maskField, clamp(p, 0.0, 1.0)); }

// Full-resolution person mask. Follows the same rule as the mask-field builder, so the two agree
// apart from resolution and blur.
float maskAt(vec2 p) {
    vec4 c = srcPM(p);
    if (Scope < 0.5) return 1.0;
    int source = int(Mask_Source + 0.5);
    if (source == 1) {
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float key = smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(s));
        return c.a < 1e-4 ? 0.0 : key;
    }
    return c.a;
}

vec4 outPM(vec3 c, float a) {
    float cover = clamp(a, 0.0, 1.0);
    return vec4(clamp(c, 0.0, 1.0) * cover, cover);
}

// The last word on every output: colour above alpha would show as bright fringes once the host
// composites the premultiplied result, and a NaN would poison the host's blending.
vec4 safePM(vec4 c) {
    if (any(isnan(c)) || any(isinf(c))) return vec4(0.0);
    c = clamp(c, 0.0, 1.0);
    return vec4(min(c.rgb, vec3(c.a)), c.a);
}

vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }

// --------------------------------------------------------------------------------------------
// Brand kit: a logo laid over the finished effect. The text-line uniforms serve effects that
// draw brand text themselves.

float brandLogoAsp() { return max(brandLogoInfo.y, 0.05); }

// The logo is stored top row first, hence 1 - q.y. The negated inside test also rejects a NaN q.
vec4 brandLogoPML(vec2 q, float lod) {
    if (brandLogoInfo.x < 0.5) return vec4(0.0);
    if (!(all(greaterThanEqual(q, vec2(0.0))) && all(lessThanEqual(q, vec2(1.0))))) return vec4(0.0);
    return textureLod(brandLogo, vec2(q.x, 1.0 - q.y), lod) * brandLogoInfo.w;
}

float brandLogoLod(float h) {
    return max(0.0, log2(max(brandLogoPos.w, 1.0) / max(h * resolution.y, 1.0)));
}

// An explicit mip level, because the logo is read inside per-pixel branches where automatic
// derivatives are undefined on some drivers.
vec4 brandLogoAt(vec2 P, vec2 org, float h) {
    vec2 q = (P - org) / vec2(h * brandLogoAsp(), h);
    return brandLogoPML(q, brandLogoLod(h));
}

vec4 brandScreen(vec4 c, vec2 uv) {
    int placement = int(floor(brandLogoInfo.z + 0.5));
    if (brandLogoInfo.x < 0.5 || placement < 2) return c;
    float A = ASPECT();
    float h = 0.16 * brandLogoPos.z;
    float w = h * brandLogoAsp();
    if (w > 0.92 * A) {
        h *= 0.92 * A / w;
        w = 0.92 * A;
    }
    const float m = 0.045;
    vec2 corner;
    if (placement == 2) corner = vec2(m, 1.0 - m - h);
    else if (placement == 3) corner = vec2(A - m - w, 1.0 - m - h);
    else if (placement == 4) corner = vec2(m, m);
    else if (placement == 5) corner = vec2(A - m - w, m);
    else corner = vec2((A - w) * 0.5, (1.0 - h) * 0.5);
    corner += brandLogoPos.xy * vec2(A, 1.0);
    vec4 l = brandLogoAt(toP(uv), corner, h);
    return l + c * (1.0 - l.a);
}

// --------------------------------------------------------------------------------------------
// Studio 3D relief and body helpers. Lighting frame: x right, y up, z towards the viewer; the
// blurred mask serves as an inflated height field, rounded like a body.

// Volume shading of a straight colour. The flat-surface terms normalise the lighting so that a
// flat full-frame field leaves the colour as it was.
vec3 vol3D(vec3 col, vec2 uv, float amount) {
    if (amount <= 0.001) return col;
    vec2 e = 2.0 * fieldTexel;
    vec4 F = field(uv);
    vec4 Fx1 = field(uv + vec2(e.x, 0.0));
    vec4 Fx0 = field(uv - vec2(e.x, 0.0));
    vec4 Fy1 = field(uv + vec2(0.0, e.y));
    vec4 Fy0 = field(uv - vec2(0.0, e.y));
    vec2 gB = vec2(0.65 * Fx1.b + 0.35 * Fx1.g - (0.65 * Fx0.b + 0.35 * Fx0.g),
                   0.65 * Fy1.b + 0.35 * Fy1.g - (0.65 * Fy0.b + 0.35 * Fy0.g));
    // Luma detail only where the mask is solid, so background texture does not get relief.
    vec2 gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * (F.r < 0.2 ? 0.0 : 1.0);
    vec2 gM = vec2(Fx1.r - Fx0.r, Fy1.r - Fy0.r);

    vec3 N = normalize(vec3(-(7.0 * gB + 1.2 * gM + 1.8 * gL), 1.0));
    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
    float flatD = 0.3 + Ld.z;
    float flatS = pow(H.z, 40.0);

    float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    // Deep inside (or a full-frame mask) there is no crease to darken.
    float ao = F.b <= 0.98 ? 0.55 + 0.45 * smoothstep(0.0, 0.6, F.b) : 1.0;

    vec3 lit = col * dif * ao + (0.6 * col + 0.4) * rim * 0.7 + vec3(spc) * 0.55;
    return mix(col, lit, amount * smoothstep(0.02, 0.25, F.r + 0.5 * F.g));
}

vec4 vol3DPM(vec4 c, vec2 uv, float amount) {
    vec3 straight = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
    return vec4(vol3D(straight, uv, amount) * c.a, c.a);
}

// Channel units per uv unit; for the mask channels it points into the person.
vec2 fieldGrad(vec2 uv, int ch) {
    int k = clamp(ch, 0, 3);
    vec2 e = 1.5 * fieldTexel;
    float x1 = field(uv + vec2(e.x, 0.0))[k];
    float x0 = field(uv - vec2(e.x, 0.0))[k];
    float y1 = field(uv + vec2(0.0, e.y))[k];
    float y0 = field(uv - vec2(0.0, e.y))[k];
    return vec2(x1 - x0, y1 - y0) / (2.0 * e);
}

vec2 bodyVelP(vec2 uv) {
    vec2 v = bodyVel(uv) * 1.6;
    return vec2(v.x * ASPECT(), v.y);
}

vec2 inertiaP(vec2 uv) {
    vec2 d = inertiaD(uv);
    return vec2(d.x * ASPECT(), d.y) * Inertia;
}

// A lit tube following the silhouette at wide-blur level 0.5 + 0.2 * inset, coloured from c0
// (shadow side) to c1 (lit side).
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset, float lumpy) {
    if (width <= 0.001) return vec4(0.0);
    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + 0.2 * inset;
    vec2 pp = toP(uv);
    float nz = (fbm2(pp * 7.0 + vec2(0.0, 0.1 * time)) - 0.5) * lumpy * 1.2;

    float b = field(uv).b;
    float w = 1.0 - abs(b - cb) / hw + nz;
    if (w <= 0.0) return vec4(0.0);

    vec2 e = 1.5 * fieldTexel;
    float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
    float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);

    // Round cross-section: the normal tilts more steeply towards the tube's sides.
    float prof = sqrt(clamp(w, 0.0, 1.0));
    vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + vec2(nz) * 0.6, 1.0));

    vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
    float df = max(dot(N, Ld), 0.0);
    float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
    float fr = (1.0 - N.z) * (1.0 - N.z);

    vec3 colour = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
    float al = smoothstep(0.0, 0.15, w);
    return vec4(colour * al, al);
}

// Studio 3D: relights the effect's premultiplied output as a glossy object whose key light swings
// with the body's motion, adds an edge tube made of the effect's own colours and drops a soft and
// a contact shadow behind the figure.
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow) {
    vec2 e = 2.0 * fieldTexel;
    vec4 F = field(uv);
    vec4 Fx1 = field(uv + vec2(e.x, 0.0));
    vec4 Fx0 = field(uv - vec2(e.x, 0.0));
    vec4 Fy1 = field(uv + vec2(0.0, e.y));
    vec4 Fy0 = field(uv - vec2(0.0, e.y));
    vec2 gB = vec2(0.65 * Fx1.b + 0.35 * Fx1.g - (0.65 * Fx0.b + 0.35 * Fx0.g),
                   0.65 * Fy1.b + 0.35 * Fy1.g - (0.65 * Fy0.b + 0.35 * Fy0.g));
    vec2 gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * (F.r < 0.2 ? 0.0 : 1.0);

    vec3 N = normalize(vec3(-(7.5 * gB + 2.2 * gL) * relief, 1.0));
    vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3(0.0);
    float cm = max(c.r, max(c.g, c.b));
    vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0);

    // The key light swings against the motion so reflections slide as on a turning object.
    vec2 bv = bodyVel(uv) * 1.6;
    vec3 Lk = normalize(vec3(-0.45 - 0.5 * bv.x, 0.62 - 0.5 * bv.y, 0.62));
    vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
    vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));
    vec3 V = vec3(0.0, 0.0, 1.0);

    float dk = max(dot(N, Lk), 0.0);
    float df = max(dot(N, Lf), 0.0);
    float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    float fres = pow(1.0 - max(N.z, 0.0), 2.5);
    float nh = max(dot(N, normalize(Lk + V)), 0.0);
    float coat = pow(nh, 110.0);
    float broad = pow(nh, 14.0);
    float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, F.b));

    vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * df * 0.28 + 0.4) * ao +
               vec3(1.0, 0.97, 0.92) * (0.95 * coat + 0.18 * broad) +
               mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;
    // Filmic curve so that no channel clips, then push away from grey to keep the effect's
    // colours vivid.
    lit = 1.0 - exp(-1.7 * lit);
    lit = mix(vec3(luma(lit)), lit, 1.18);
    vec4 r = vec4(mix(c, lit, clamp(1.1 * relief, 0.0, 1.0)) * fx.a, fx.a);

    // Where the effect itself is thin, the edge takes the colour of the picture just inside the
    // outline.
    vec2 g = fieldGrad(uv, 2);
    vec2 inward = length(g) > 1e-3 ? normalize(g) * 0.015 : vec2(0.0);
    vec4 s4 = srcPM(uv + inward);
    vec3 tint = fx.a > 0.25 ? c : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));
    vec4 rim = rimTube3(uv, edge, 0.3 * tint, 1.15 * tint + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
    vec4 res = over(rim, r);

    // Soft drop shadow to the lower right plus a tight contact shadow: the figure floats just off
    // the background.
    float sh = 0.55 * smoothstep(0.05, 0.55, field(uv + vec2(-0.02, 0.032)).b) +
               0.35 * smoothstep(0.3, 0.6, field(uv + vec2(-0.004, 0.006)).b);
    return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
}
