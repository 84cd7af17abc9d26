#version 410 core
// Body physics at field resolution, one solve for two targets reading the same previous frame:
// the spring target (spring velocity, this frame's soft mask and luma) and the physics field (body
// velocity, spring displacement). The pipeline draws it once into both (output 0 with `stage` 0 is
// the spring target, output 1 the physics field); drawn into one target, `stage` picks which of
// the two output 0 carries. Velocities are in uv units per second, displacements in uv units.
uniform sampler2D fieldTex; // mask field: g soft mask, a luma
uniform sampler2D physTex;  // last frame's physics field
uniform sampler2D physVTex; // last frame's spring target
uniform vec2 fieldTexel;
uniform float dt;      // frame step, 1/240..1/15 s
uniform float warm;    // 0 while the histories are stale
uniform float inertia; // how strongly the body's acceleration drives the spring
uniform float stage;
#ifdef FX_FLOW_TEX
// The window's terms worked out per texel by the flow pre-pass, with its margin: a field uv q is
// read at q * flowScale + flowOffset.
uniform sampler2D flowTex;
uniform vec2 flowScale;
uniform vec2 flowOffset;
#endif

in vec2 uv;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 physicsOut;

// The tracked signal: mostly the person's soft mask, with some luma so that motion inside the
// body (an arm in front of the chest) is seen too.
float sig(vec2 q) {
    vec4 f = texture(fieldTex, q);
    return 0.75 * f.g + 0.25 * f.a;
}

void main() {
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);

    // Optical flow: a Lucas-Kanade solve over a 5 x 5 Gaussian-weighted window.
    float Sxx = 0.0, Sxy = 0.0, Syy = 0.0, Sxt = 0.0, Syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(i, j) * e * 1.5;
#ifdef FX_FLOW_TEX
            vec3 d = texture(flowTex, q * flowScale + flowOffset).xyz;
            vec2 g = d.xy / (2.0 * e);
            float t = d.z / dt;
#else
            vec2 g = vec2((sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0))) / (2.0 * e.x),
                          (sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y))) / (2.0 * e.y));
            vec4 v = texture(physVTex, q);
            float previous = 0.75 * v.b + 0.25 * v.a;
            float t = (sig(q) - previous) / dt;
#endif
            float w = exp(-float(i * i + j * j) * 0.25);
            Sxx += g.x * g.x * w;
            Sxy += g.x * g.y * w;
            Syy += g.y * g.y * w;
            Sxt += g.x * t * w;
            Syt += g.y * t * w;
        }
    }
    // Tikhonov regularisation keeps the solve stable along straight edges (aperture problem) and
    // in flat regions, where the system is singular.
    float tr = Sxx + Syy;
    float lambda = tr * 0.02 + 0.001;
    float det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
    vec2 vn = -vec2((Syy + lambda) * Sxt - Sxy * Syt, (Sxx + lambda) * Syt - Sxy * Sxt) /
              max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    // Dead zone: sub-texel noise of the mask must not read as motion.
    vn *= smoothstep(0.03, 0.09, length(vn));
    // Trust the flow only where the window has structure.
    float wf = smoothstep(20.0, 200.0, tr) * warm;

    // The inside of a limb has no gradient; it takes the velocity of its neighbours (weighted
    // towards the body), so the limb moves as a whole.
    vec2 nbrSum = vec2(0.0);
    float nbrWeight = 0.0;
    for (int k = 0; k < 8; ++k) {
        float a = 6.2831853 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(a), sin(a)) * e * 2.5;
        float m = 0.3 + texture(fieldTex, q).g;
        nbrSum += texture(physTex, q).rg * m;
        nbrWeight += m;
    }
    vec2 nbr = nbrSum / nbrWeight;

    // Velocity fades at 4 per second outside the body and 1.5 per second inside it.
    float keep = exp(-dt * mix(4.0, 1.5, smoothstep(0.3, 0.7, F.g)));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, wf * 0.6) * warm;
    vec2 acc = clamp((vel - Pp.rg) / dt, -6.0, 6.0);

    // A damped spring (about 1.6 Hz, damping ratio 0.35) driven against the body's acceleration:
    // the picture lags behind a starting body and overshoots a stopping one. Semi-implicit Euler
    // stays stable over the whole range of frame steps.
    float k = 101.0;
    float c = 2.0 * 0.35 * sqrt(k);
    vec2 sv = Vp.rg + (-k * Pp.ba - c * Vp.rg - acc * 3.0 * inertia) * dt;
    vec2 D = clamp(Pp.ba + sv * dt, -0.08, 0.08);

    physicsOut = vec4(vel, D * warm);
    fragColor = stage < 0.5 ? vec4(sv * warm, F.g, F.a) : physicsOut;
}
