// What every pass of the segmentation network shares. A pass's fragment draws one 2 x 2 block of
// its output tensor at one slice (four channels at four pixels) into the four layers of the
// target, so that the weights it reads serve four pixels; a pass that has nothing to share says
// PER_PIXEL and writes pixel(), which the main here calls for each of the block's pixels.
// Preceded by #version, the pass's defines (ACT: the fused activation) and the tensor addressing.
layout(location = 0) out vec4 out0;
layout(location = 1) out vec4 out1;
layout(location = 2) out vec4 out2;
layout(location = 3) out vec4 out3;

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

// This fragment's block: its first pixel (x and y even) and its slice. The slice is found by a
// float division, exact here (the quotient lies at least 0.5 / strip from a whole number, far
// beyond a float's error at these sizes) and much cheaper than an integer one, which a CPU driver
// does lane by lane.
ivec3 outputBlock() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    int strip = (dstSize.x + 1) >> 1;
    int slice = int((float(p.x) + 0.5) / float(strip));
    return ivec3(2 * (p.x - slice * strip), 2 * p.y, slice);
}

// Pixel k of a block (k = 0..3, the layer it is written to), from its first.
ivec2 blockPixel(ivec3 block, int k) { return block.xy + ivec2(k & 1, k >> 1); }

#ifdef RESIDUAL
// A tensor of the output's shape added to a convolution's result before its activation.
uniform sampler2DArray residual;
vec4 withResidual(vec4 v, ivec3 block, int k) { return v + tensorAt(residual, dstSize, blockPixel(block, k), block.z); }
#else
vec4 withResidual(vec4 v, ivec3 block, int k) { return v; }
#endif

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

#ifdef PER_PIXEL
// Output pixel `at` of `slice` (pixels past the tensor's edge are drawn too and never read).
vec4 pixel(ivec2 at, int slice);

void main() {
    ivec3 block = outputBlock();
    out0 = pixel(blockPixel(block, 0), block.z);
    out1 = pixel(blockPixel(block, 1), block.z);
    out2 = pixel(blockPixel(block, 2), block.z);
    out3 = pixel(blockPixel(block, 3), block.z);
}
#endif
