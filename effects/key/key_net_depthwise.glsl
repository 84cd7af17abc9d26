// A depthwise convolution of KH x KW with stride and padding (the padding cells read 0): output
// channel c takes input channel c / MULT, plus bias, then the fused activation. Weights from
// weightBase: for each tap (row, column), one texel per output slice; the biases from biasBase.
// Each weight read serves the block's four pixels, and with MULT 1 the block's input window is
// read once (the strides are the program's constants STRIDE_X and STRIDE_Y).
uniform sampler2DArray src;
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
    ivec3 block = outputBlock();
    vec4 bias = weightAt(biasBase + block.z);
    vec4 acc[4] = vec4[4](bias, bias, bias, bias);
#if MULT == 1
    // The cells the block's taps reach: a pixel's window starts one stride after its left (or
    // upper) neighbour's. Padding cells read 0, which adds nothing.
    const int WW = STRIDE_X + KW, WH = STRIDE_Y + KH;
    vec4 window[WW * WH];
    ivec2 corner = block.xy * ivec2(STRIDE_X, STRIDE_Y) - strideAndPad.zw;
    for (int y = 0; y < WH; ++y) {
        for (int x = 0; x < WW; ++x) {
            ivec2 at = corner + ivec2(x, y);
            bool inside = all(greaterThanEqual(at, ivec2(0))) && all(lessThan(at, srcSize));
            window[y * WW + x] = inside ? tensorAt(src, srcSize, at, block.z) : vec4(0.0);
        }
    }
    for (int ky = 0; ky < KH; ++ky) {
        for (int kx = 0; kx < KW; ++kx) {
            vec4 w = weightAt(weightBase + (ky * KW + kx) * dstSlices + block.z);
            for (int k = 0; k < 4; ++k)
                acc[k] += w * window[(ky + (k >> 1) * STRIDE_Y) * WW + kx + (k & 1) * STRIDE_X];
        }
    }
#else
    ivec2 origin[4];
    for (int k = 0; k < 4; ++k) origin[k] = blockPixel(block, k) * strideAndPad.xy - strideAndPad.zw;
    for (int ky = 0; ky < KH; ++ky) {
        for (int kx = 0; kx < KW; ++kx) {
            vec4 w = weightAt(weightBase + (ky * KW + kx) * dstSlices + block.z);
            for (int k = 0; k < 4; ++k) {
                ivec2 at = origin[k] + ivec2(kx, ky);
                if (all(greaterThanEqual(at, ivec2(0))) && all(lessThan(at, srcSize)))
                    acc[k] += w * sourceFor(at, block.z);
            }
        }
    }
#endif
    out0 = activate(withResidual(acc[0], block, 0));
    out1 = activate(withResidual(acc[1], block, 1));
    out2 = activate(withResidual(acc[2], block, 2));
    out3 = activate(withResidual(acc[3], block, 3));
}
