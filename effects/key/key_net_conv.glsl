// A convolution of KH x KW with stride and padding (the padding cells read 0), plus bias, then the
// fused activation. Weights from weightBase: for each output slice, tap (row, column) and input
// slice, one 4x4 matrix; the output slice's bias at biasBase + slice. Each matrix read serves the
// block's four pixels.
uniform sampler2DArray src;
uniform ivec2 srcSize;
uniform int srcSlices;
uniform ivec4 strideAndPad; // stride x, y; padding before x, y
uniform int weightBase;
uniform int biasBase;

void main() {
    ivec3 block = outputBlock();
    vec4 bias = weightAt(biasBase + block.z);
    vec4 acc[4] = vec4[4](bias, bias, bias, bias);
#ifdef POINTWISE
    // 1 x 1, stride 1, no padding: the input's blocks are the output's, at the same places.
    ivec2 at = ivec2(gl_FragCoord.xy) - ivec2(block.z * ((dstSize.x + 1) >> 1), 0);
    int strip = (srcSize.x + 1) >> 1;
    int w = weightBase + block.z * srcSlices * 4;
    for (int s = 0; s < srcSlices; ++s) {
        mat4 m = weightMatrix(w + 4 * s);
        ivec2 cell = at + ivec2(s * strip, 0);
        acc[0] += m * texelFetch(src, ivec3(cell, 0), 0);
        acc[1] += m * texelFetch(src, ivec3(cell, 1), 0);
        acc[2] += m * texelFetch(src, ivec3(cell, 2), 0);
        acc[3] += m * texelFetch(src, ivec3(cell, 3), 0);
    }
#else
    ivec2 origin[4];
    for (int k = 0; k < 4; ++k) origin[k] = blockPixel(block, k) * strideAndPad.xy - strideAndPad.zw;
    int w = weightBase + block.z * KH * KW * srcSlices * 4;
    for (int ky = 0; ky < KH; ++ky) {
        for (int kx = 0; kx < KW; ++kx) {
            ivec2 at[4];
            bool inside[4];
            for (int k = 0; k < 4; ++k) {
                at[k] = origin[k] + ivec2(kx, ky);
                inside[k] = all(greaterThanEqual(at[k], ivec2(0))) && all(lessThan(at[k], srcSize));
            }
            for (int s = 0; s < srcSlices; ++s) {
                mat4 m = weightMatrix(w + 4 * s);
                for (int k = 0; k < 4; ++k)
                    if (inside[k]) acc[k] += m * tensorAt(src, srcSize, at[k], s);
            }
            w += 4 * srcSlices;
        }
    }
#endif
    out0 = activate(withResidual(acc[0], block, 0));
    out1 = activate(withResidual(acc[1], block, 1));
    out2 = activate(withResidual(acc[2], block, 2));
    out3 = activate(withResidual(acc[3], block, 3));
}
