#version 410 core
// The spring displacement low-passed once per frame at field resolution: the same nine-tap mean
// the main program would otherwise take in every output pixel. rg displacement, b 0, a 1.
uniform sampler2D physTex;
uniform float aspYX; // output height / width: keeps the spiral round on screen

in vec2 uv;
out vec4 fragColor;

void main() {
    // A golden-angle spiral of radius up to 0.04 picture heights; the centre counts twice.
    vec2 sum = vec2(0.0);
    float weightSum = 0.0;
    for (int k = 0; k < 9; ++k) {
        float a = 2.39996 * float(k);
        float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(a) * r * aspYX, sin(a) * r);
        float w = k == 0 ? 2.0 : 1.0;
        sum += texture(physTex, clamp(uv + o, 0.0, 1.0)).ba * w;
        weightSum += w;
    }
    fragColor = vec4(sum / weightSum, 0.0, 1.0);
}
