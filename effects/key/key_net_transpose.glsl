// A transposed convolution of KH x KW with stride and padding, plus bias: input cell (x, y) adds
// its taps to output cells (x, y) * stride - padding + (column, row); each output cell gathers
// those. Weights laid out as a convolution's (output slice, tap, input slice: one 4x4 matrix).
uniform sampler2D src;
uniform ivec2 srcSize;
uniform int srcSlices;
uniform ivec4 strideAndPad;
uniform int weightBase;
uniform int biasBase;

void main() {
    ivec3 o = outputTexel();
    vec4 acc = weightAt(biasBase + o.z);
    int w = weightBase + o.z * KH * KW * srcSlices * 4;
    for (int ky = 0; ky < KH; ++ky) {
        for (int kx = 0; kx < KW; ++kx) {
            ivec2 reach = o.xy + strideAndPad.zw - ivec2(kx, ky);
            ivec2 at = reach / strideAndPad.xy;
            if (all(greaterThanEqual(reach, ivec2(0))) && all(equal(at * strideAndPad.xy, reach)) &&
                all(lessThan(at, srcSize))) {
                for (int s = 0; s < srcSlices; ++s) acc += weightMatrix(w + 4 * s) * tensorAt(src, srcSize, at, s);
            }
            w += 4 * srcSlices;
        }
    }
    fragColor = activate(acc);
}
