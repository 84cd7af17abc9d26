// IMAG helpers: the shared start, end and toolbox of the IMAG family (effects for live camera
// pictures of people). An IMAG effect puts this block at the head of its own body, so it is
// rewritten with the body: its i_uv becomes the framework's displaced coordinate and its built-in
// calls run guarded. finish() reads the parameter uniforms Volume_3D and Mix, so every effect that
// includes the block must register both.

// Opens an effect's main: the pixel's uv, its P position, one target pixel in uv, the
// premultiplied input, its alpha, its straight colour (black where the alpha is too small to
// divide by) and its luma. The effect must not declare these names itself.
// One line: line continuations are not part of GLSL 4.10.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = a > 1e-4 ? s4.rgb / a : vec3(0.0); float L = luma(s);

vec3 S(vec2 p) { return srcRGB(p); }

float LU(vec2 p) { return luma(srcRGB(p)); }

// A counter that steps r times per second.
float tick(float r) { return floor(time * r); }

// Per-pixel noise in [-amount / 2, amount / 2), redrawn as time runs.
float grain(float amount) {
    return (hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0) - 0.5) * amount;
}

// Branch-free; the 1e-10 terms keep black and grey finite.
vec3 rgb2hsv(vec3 c) {
    const vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.b, c.g, K.w, K.z), vec4(c.g, c.b, K.x, K.y), step(c.b, c.g));
    vec4 q = mix(vec4(p.x, p.y, p.w, c.r), vec4(c.r, p.y, p.z, p.x), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}

vec3 hsv2rgb(vec3 c) {
    vec3 p = abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}

// A fully bright colour of the given hue.
vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }

// c = 0 leaves v, 0.5 doubles the slope around mid grey, -0.5 flattens everything to 0.5.
float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

// Sobel gradient magnitude of the input's luma, r pixels out.
float edgeMag(vec2 uv, float r) {
    vec2 o = r / resolution;
    float tl = LU(uv + vec2(-o.x, o.y));
    float tc = LU(uv + vec2(0.0, o.y));
    float tr = LU(uv + vec2(o.x, o.y));
    float ml = LU(uv + vec2(-o.x, 0.0));
    float mr = LU(uv + vec2(o.x, 0.0));
    float bl = LU(uv + vec2(-o.x, -o.y));
    float bc = LU(uv + vec2(0.0, -o.y));
    float br = LU(uv + vec2(o.x, -o.y));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
    return length(vec2(gx, gy));
}

// Disc blur of the straight input colour: the centre and two rings of eight taps, turned off the
// axes so that horizontal and vertical lines do not line up with the taps.
vec3 blurR(vec2 uv, float r) {
    vec3 sum = S(uv) * 2.0;
    for (int i = 0; i < 8; ++i) {
        float angle = float(i) * 0.785398 + 0.39;
        vec2 d = vec2(cos(angle), sin(angle)) / resolution;
        sum += S(uv + d * r);
        sum += S(uv + d * r * 0.5) * 1.5;
    }
    return sum / 22.0;
}

// Distances to the nearest and second-nearest cell point; the point of cell id lies at
// id + hash22(id). A tie never displaces the nearest, it sets the second.
vec2 vor(vec2 q) {
    vec2 base = floor(q);
    float d1 = 9.0;
    float d2 = 9.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec2 id = base + vec2(float(x), float(y));
            float d = length(q - (id + hash22(id)));
            if (d < d1) {
                d2 = d1;
                d1 = d;
            } else if (d < d2) {
                d2 = d;
            }
        }
    }
    return vec2(d1, d2);
}

// The effect's final output from its straight colour and coverage: volume light, the blend with
// the unprocessed input by Mix (linear in straight form) and the premultiplied guard.
vec4 finish(vec3 col, float alpha, vec2 uv) {
    // clamp() may quietly turn NaN into a bound on some drivers; a broken effect colour must still
    // come out as transparent black.
    if (any(isnan(col)) || any(isinf(col)) || isnan(alpha) || isinf(alpha)) return vec4(0.0);
    vec4 o = srcPM(uv);
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
    vec3 lit = clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0);
    vec3 c = mix(orig, lit, Mix);
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * aa, aa));
}
