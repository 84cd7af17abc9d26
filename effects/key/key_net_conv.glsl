// A convolution of KH x KW with stride and padding (the padding cells read 0), plus bias, then the
// fused activation. Weights from weightBase: for each output slice, tap (row, column) and input
// slice, one 4x4 matrix; the output slice's bias at biasBase + slice.
uniform sampler2D src;
uniform ivec2 srcSize;
uniform int srcSlices;
uniform ivec4 strideAndPad; // stride x, y; padding before x, y
uniform int weightBase;
uniform int biasBase;

void main() {
    ivec3 o = outputTexel();
    vec4 acc = weightAt(biasBase + o.z);
    int w = weightBase + o.z * KH * KW * srcSlices * 4;
    ivec2 origin = o.xy * strideAndPad.xy - strideAndPad.zw;
    for (int ky = 0; ky < KH; ++ky) {
        for (int kx = 0; kx < KW; ++kx) {
            ivec2 at = origin + ivec2(kx, ky);
            if (all(greaterThanEqual(at, ivec2(0))) && all(lessThan(at, srcSize))) {
                for (int s = 0; s < srcSlices; ++s) acc += weightMatrix(w + 4 * s) * tensorAt(src, srcSize, at, s);
            }
            w += 4 * srcSlices;
        }
    }
    fragColor = activate(acc);
}
