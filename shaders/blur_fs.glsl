#version 410 core
// One axis of the separable mask blurs. The horizontal pass blurs r into both g (small kernel) and
// b (large kernel); the vertical pass then blurs those two further, so each ends up a 2-D Gaussian.
// r and a pass through untouched. Reads beyond the border repeat the edge texel (the field
// targets clamp to edge), so a mask touching the frame border does not fade towards it.
uniform sampler2D src;
uniform vec2 dir; // one texel along the blur axis
uniform float passIndex; // 0 horizontal, 1 vertical

in vec2 uv;
out vec4 fragColor;

void main() {
    vec4 c = texture(src, uv);
    bool horizontal = passIndex < 0.5;

    // 9 taps, sigma 2 texels: the tight "soft" edge.
    float small = 0.0;
    float smallWeight = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = texture(src, uv + dir * float(i));
        small += (horizontal ? t.r : t.g) * w;
        smallWeight += w;
    }

    // 15 taps 3 texels apart, sigma 12 texels: a glow-sized halo for the price of 15 reads.
    float large = 0.0;
    float largeWeight = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = texture(src, uv + dir * float(i * 3));
        large += (horizontal ? t.r : t.b) * w;
        largeWeight += w;
    }

    fragColor = vec4(c.r, small / smallWeight, large / largeWeight, c.a);
}
