// A transposed convolution of KH x KW with stride and padding, plus bias: input cell (x, y) adds
// its taps to output cells (x, y) * stride - padding + (column, row); each output cell gathers
// the taps that reach it, those whose row and column leave a multiple of the stride. Weights laid
// out as a convolution's (output slice, tap, input slice: one 4x4 matrix; with SINGLE_OUTPUT one
// texel, the four input channels' weights to the one output). The block's pixels take different
// taps, so each reads its own.
uniform sampler2DArray src;
uniform ivec2 srcSize;
uniform int srcSlices;
uniform ivec4 strideAndPad; // the padding; the strides are STRIDE_X and STRIDE_Y, so that the
                            // divisions below are by constants
uniform int weightBase;
uniform int biasBase;

vec4 pixel(ivec2 o, int slice) {
    vec4 acc = weightAt(biasBase + slice);
    ivec2 reach = o + strideAndPad.zw; // >= 0: the padding crops at most the first cells
    const ivec2 stride = ivec2(STRIDE_X, STRIDE_Y);
    ivec2 first = reach % stride;
    for (int ky = first.y; ky < KH; ky += stride.y) {
        for (int kx = first.x; kx < KW; kx += stride.x) {
            ivec2 at = (reach - ivec2(kx, ky)) / stride;
            if (all(greaterThanEqual(at, ivec2(0))) && all(lessThan(at, srcSize))) {
#ifdef SINGLE_OUTPUT
                int w = weightBase + (ky * KW + kx) * srcSlices;
                for (int s = 0; s < srcSlices; ++s) acc.x += dot(weightAt(w + s), tensorAt(src, srcSize, at, s));
#else
                int w = weightBase + ((slice * KH + ky) * KW + kx) * srcSlices * 4;
                for (int s = 0; s < srcSlices; ++s) acc += weightMatrix(w + 4 * s) * tensorAt(src, srcSize, at, s);
#endif
            }
        }
    }
#ifdef SINGLE_OUTPUT
    return vec4(activate(acc).x, 0.0, 0.0, 0.0); // the channels past the one stay 0
#else
    return activate(acc);
#endif
}
