#version 410 core
// Motion field: r a fading, slightly spreading history of luma change, g this frame's raw change,
// b this frame's luma for the next frame to compare against, a 1.
uniform sampler2D inputTexture;
uniform sampler2D prevTex; // last frame's motion field
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay; // history retention for this frame's step, computed on the CPU
uniform float warm;  // 0 while the history is stale: no change is measured against it

in vec2 uv;
out vec4 fragColor;

// Rec. 601 luma of the colour as sampled. Premultiplied on purpose: a keyed edge that fades in
// or out is a change of picture too.
float lum(vec3 x) {
    return 0.299 * x.r + 0.587 * x.g + 0.114 * x.b;
}

float lumAt(vec2 q) {
    // Clamped before scaling so that border texels never read the padding beyond the image.
    return lum(texture(inputTexture, clamp(q, 0.0, 1.0) * maxUV).rgb);
}

void main() {
    vec2 o = fieldTexel * 0.25;
    float Lc = 0.25 * (lumAt(uv + vec2(-o.x, -o.y)) + lumAt(uv + vec2(o.x, -o.y)) +
                       lumAt(uv + vec2(-o.x, o.y)) + lumAt(uv + vec2(o.x, o.y)));
    vec4 p = texture(prevTex, uv);

    // Sensitivity 1 reacts to a luma change of about 1 %, sensitivity 0 only to 14 %.
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(Lc - p.b)) * warm;

    // Half of the history spreads to the four neighbours each frame, so trails soften as they fade.
    float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r +
                       texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);

    fragColor = vec4(hist, raw, Lc, 1.0);
}
