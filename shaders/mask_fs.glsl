#version 410 core
// Mask pass: coverage (r) and alpha-weighted luma (a) of the person at field resolution, from four
// sub-samples per field texel, so that a field texel covering several input pixels sees all of
// them rather than whichever one its centre happens to hit.
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode; // 0 alpha, 1 luma key, 2 full frame; a float like every parameter
uniform float lumaKey;

in vec2 uv;
out vec4 fragColor;

void main() {
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    float maskSum = 0.0;
    float lumaSum = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        // The image occupies only 0..maxUV of the texture; clamping first keeps the sub-samples of
        // border texels out of the padding beyond it.
        vec4 c = texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV);
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float y = 0.299 * s.r + 0.587 * s.g + 0.114 * s.b;
        float m;
        if (mode == 0)
            m = c.a;
        else if (mode == 1)
            // Straight colour of a nearly transparent pixel is noise; it never counts as person.
            m = c.a >= 1e-4 ? smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) : 0.0;
        else
            m = 1.0;
        maskSum += m;
        lumaSum += y * c.a;
    }
    fragColor = vec4(maskSum * 0.25, 0.0, 0.0, lumaSum * 0.25);
}
