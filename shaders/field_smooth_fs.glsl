#version 410 core
// Temporal smoothing of the mask field. Small frame-to-frame differences (a flickering keyed edge)
// are eased in at the rate amin; a difference of 0.35 or more is taken at once, so a moving body is
// never trailed by its own mask. Each channel decides on its own.
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm; // 0 while the history is stale (fresh targets): take the new field as it is

in vec2 uv;
out vec4 fragColor;

void main() {
    vec4 c = texture(curTex, uv);
    vec4 p = texture(prevTex, uv);
    vec4 a = clamp(amin + smoothstep(vec4(0.06), vec4(0.35), abs(c - p)), 0.0, 1.0);
    fragColor = warm > 0.5 ? mix(p, c, a) : c;
}
