#version 410 core
// The per-texel terms of the physics pass's optical-flow window, worked out once per frame: the
// central differences of the tracked signal across x and y and its change since the last frame.
// The target is the field with a margin of kFlowMargin texels on every side, each margin texel
// holding what the window would read there through clamp-to-edge, so that the physics pass can
// read the window through one filtered fetch per point (the terms are linear in the texels, so
// interpolating them equals working them out from interpolated signals).
uniform sampler2D fieldTex; // mask field: g soft mask, a luma
uniform sampler2D physVTex; // last frame's spring target: b soft mask, a luma
uniform vec2 fieldTexel;
uniform vec2 margin;        // kFlowMargin, in texels

out vec4 fragColor;

float sig(vec2 q) {
    vec4 f = texture(fieldTex, q);
    return 0.75 * f.g + 0.25 * f.a;
}

void main() {
    // The field texel this target texel stands for (outside 0..size in the margin), at its centre.
    vec2 q = (gl_FragCoord.xy - margin) * fieldTexel;
    vec2 e = fieldTexel;
    vec4 v = texture(physVTex, q);
    fragColor = vec4(sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0)),
                     sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y)),
                     sig(q) - (0.75 * v.b + 0.25 * v.a), 0.0);
}
