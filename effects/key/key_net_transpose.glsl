// A transposed convolution of KH x KW with stride and padding, plus bias: input cell (x, y) adds
// its taps to output cells (x, y) * stride - padding + (column, row); each output cell gathers
// the taps that reach it, those whose row and column leave a multiple of the stride. Weights laid
// out as a convolution's (output slice, tap, input slice: one 4x4 matrix). The block's pixels
// take different taps, so each reads its own.
uniform sampler2DArray src;
uniform ivec2 srcSize;
uniform int srcSlices;
uniform ivec4 strideAndPad;
uniform int weightBase;
uniform int biasBase;

vec4 pixel(ivec2 o, int slice) {
    vec4 acc = weightAt(biasBase + slice);
    ivec2 reach = o + strideAndPad.zw; // >= 0: the padding crops at most the first cells
    ivec2 first = reach % strideAndPad.xy;
    for (int ky = first.y; ky < KH; ky += strideAndPad.y) {
        for (int kx = first.x; kx < KW; kx += strideAndPad.x) {
            ivec2 at = (reach - ivec2(kx, ky)) / strideAndPad.xy;
            if (all(greaterThanEqual(at, ivec2(0))) && all(lessThan(at, srcSize))) {
                int w = weightBase + ((slice * KH + ky) * KW + kx) * srcSlices * 4;
                for (int s = 0; s < srcSlices; ++s) acc += weightMatrix(w + 4 * s) * tensorAt(src, srcSize, at, s);
            }
        }
    }
    return activate(acc);
}
