// What every pass of the segmentation network shares. A tensor of H x W x C lives in one float
// texture, H rows of ceil(C / 4) slices side by side, each slice W texels wide holding four
// channels (channels past C are 0); tensor row 0 (the top of the picture) is texture row 0. A
// pass draws one texel of its output tensor per fragment: four channels at one place.
// Preceded by #version and the pass's defines (ACT: the fused activation).
out vec4 fragColor;

// The weights of every layer, four floats a texel, WEIGHT_ROW texels a row.
uniform sampler2D weights;
uniform ivec2 dstSize; // the output tensor's W, H

#define ACT_NONE 0
#define ACT_RELU 1
#define ACT_RELU6 2
#define ACT_HARD_SWISH 3
#define ACT_LOGISTIC 4
#define ACT_RELU_N1_TO_1 5

vec4 weightAt(int i) { return texelFetch(weights, ivec2(i % WEIGHT_ROW, i / WEIGHT_ROW), 0); }

// Column j of the matrix at i holds the weights from input channel j to the four output channels.
mat4 weightMatrix(int i) { return mat4(weightAt(i), weightAt(i + 1), weightAt(i + 2), weightAt(i + 3)); }

vec4 tensorAt(sampler2D t, ivec2 size, ivec2 at, int slice) {
    return texelFetch(t, ivec2(slice * size.x + at.x, at.y), 0);
}

// This fragment's place in the output: x, y and the slice.
ivec3 outputTexel() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    int slice = p.x / dstSize.x;
    return ivec3(p.x - slice * dstSize.x, p.y, slice);
}

vec4 activate(vec4 v) {
#if ACT == ACT_RELU
    return max(v, 0.0);
#elif ACT == ACT_RELU6
    return clamp(v, 0.0, 6.0);
#elif ACT == ACT_HARD_SWISH
    return v * clamp(v + 3.0, 0.0, 6.0) / 6.0;
#elif ACT == ACT_RELU_N1_TO_1
    return clamp(v, -1.0, 1.0);
#elif ACT == ACT_LOGISTIC
    return 1.0 / (1.0 + exp(-v));
#else
    return v;
#endif
}
