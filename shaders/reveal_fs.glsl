#version 410 core
// Reveal field at the stabilised input's size: r a fading history of picture change, g this
// frame's raw change, b 0, a 1. A pixel counts as moving only when enough of its 3 x 3
// neighbourhood changed, so camera noise on isolated pixels never reveals the effect.
uniform sampler2D curTex;  // this frame's stabilised input
uniform sampler2D prevTex; // last frame's stabilised input
uniform sampler2D histTex; // last frame's reveal field
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm; // 0 while either history is stale

in vec2 uv;
out vec4 fragColor;

float lum(vec3 x) {
    return 0.299 * x.r + 0.587 * x.g + 0.114 * x.b;
}

float changed(vec2 q) {
    vec4 c = texture(curTex, q);
    vec4 p = texture(prevTex, q);
    // An edge that only fades (alpha) moves a little less than a change of picture.
    float d = max(abs(lum(c.rgb) - lum(p.rgb)), abs(c.a - p.a) * 0.8);
    return d >= thr ? 1.0 : 0.0;
}

void main() {
    float n = 0.0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) n += changed(uv + vec2(i, j) * texel);
    float raw = smoothstep(2.5, 5.0, n) * warm;

    // Spread over two texels: the history widens while it fades, so revealed parts close softly.
    float hb = 0.5 * texture(histTex, uv).r +
               0.125 * (texture(histTex, uv + vec2(2.0 * texel.x, 0.0)).r +
                        texture(histTex, uv - vec2(2.0 * texel.x, 0.0)).r +
                        texture(histTex, uv + vec2(0.0, 2.0 * texel.y)).r +
                        texture(histTex, uv - vec2(0.0, 2.0 * texel.y)).r);
    float h = max(raw, hb * decay);

    fragColor = vec4(h, raw, 0.0, 1.0);
}
