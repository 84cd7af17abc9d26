// The matte at the network's size, in the picture's orientation (row 0 at the bottom): rgb the
// picture as the network saw it (the guide of the upsampling), a the person's probability mixed
// with last frame's by `retention` (0: this frame's alone).
// Preceded by #version and the tensor addressing.
uniform sampler2DArray probability; // the network's output tensor, row 0 at the top
uniform sampler2DArray guide;       // the network's input tensor, row 0 at the top
uniform sampler2D previous;    // last frame's matte
uniform float retention;
uniform ivec2 size; // the matte's, the network's input's and output's
out vec4 fragColor;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 t = ivec2(p.x, size.y - 1 - p.y);
    float now = tensorAt(probability, size, t, 0).r;
    float before = texelFetch(previous, p, 0).a;
    // A fresh start reads nothing of the previous target, whatever it holds.
    fragColor = vec4(tensorAt(guide, size, t, 0).rgb, retention > 0.0 ? mix(now, before, retention) : now);
}
