// One view's matte at the network's size, in the picture's orientation (row 0 at the bottom): rgb
// the view as the network saw it (the guide of the upsampling), a the person's probability.
// Preceded by #version and the tensor addressing.
uniform sampler2DArray probability; // the network's output tensor, row 0 at the top
uniform sampler2DArray guide;       // the network's input tensor, row 0 at the top
uniform ivec2 size;                 // the cells', the network's input's and output's
out vec4 fragColor;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 t = ivec2(p.x, size.y - 1 - p.y);
    fragColor = vec4(tensorAt(guide, size, t, 0).rgb, tensorAt(probability, size, t, 0).r);
}
