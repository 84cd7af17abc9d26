// Addition (OP_ADD) or multiplication of two tensors of one channel count, then the fused
// activation. A side whose height and width are 1 is broadcast over the other's.
uniform sampler2DArray srcA;
uniform sampler2DArray srcB;
uniform ivec2 srcSizeA;
uniform ivec2 srcSizeB;

vec4 pixel(ivec2 o, int slice) {
    vec4 a = tensorAt(srcA, srcSizeA, min(o, srcSizeA - 1), slice);
    vec4 b = tensorAt(srcB, srcSizeB, min(o, srcSizeB - 1), slice);
#ifdef OP_ADD
    return activate(a + b);
#else
    return activate(a * b);
#endif
}
