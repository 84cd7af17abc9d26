// A view's probability at a quarter of its cells' size, for the CPU to read back: each output
// pixel the mean of a 4 x 4 block of cells, drawn within the viewport at `origin` (a view's place
// among the others read back at once).
uniform sampler2D cells;
uniform ivec2 origin;
out vec4 fragColor;

void main() {
    ivec2 block = (ivec2(gl_FragCoord.xy) - origin) * 4;
    float sum = 0.0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) sum += texelFetch(cells, block + ivec2(i, j), 0).a;
    fragColor = vec4(sum / 16.0);
}
