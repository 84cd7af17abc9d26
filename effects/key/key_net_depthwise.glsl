// A depthwise convolution of KH x KW with stride and padding (the padding cells read 0): output
// channel c takes input channel c / MULT, plus bias, then the fused activation. Weights from
// weightBase: for each tap (row, column), one texel per output slice; the biases from biasBase.
uniform sampler2D src;
uniform ivec2 srcSize;
uniform int dstSlices;
uniform ivec4 strideAndPad;
uniform int weightBase;
uniform int biasBase;

vec4 sourceFor(ivec2 at, int slice) {
#if MULT == 1
    return tensorAt(src, srcSize, at, slice);
#else
    vec4 v;
    for (int j = 0; j < 4; ++j) {
        int c = (slice * 4 + j) / MULT;
        v[j] = tensorAt(src, srcSize, at, c / 4)[c % 4];
    }
    return v;
#endif
}

void main() {
    ivec3 o = outputTexel();
    vec4 acc = weightAt(biasBase + o.z);
    ivec2 origin = o.xy * strideAndPad.xy - strideAndPad.zw;
    for (int ky = 0; ky < KH; ++ky) {
        for (int kx = 0; kx < KW; ++kx) {
            ivec2 at = origin + ivec2(kx, ky);
            if (all(greaterThanEqual(at, ivec2(0))) && all(lessThan(at, srcSize)))
                acc += weightAt(weightBase + (ky * KW + kx) * dstSlices + o.z) * sourceFor(at, o.z);
        }
    }
    fragColor = activate(acc);
}
