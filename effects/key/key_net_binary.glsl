// Addition (OP_ADD) or multiplication of two tensors of one channel count, then the fused
// activation. A side whose height and width are 1 is broadcast over the other's.
uniform sampler2D srcA;
uniform sampler2D srcB;
uniform ivec2 srcSizeA;
uniform ivec2 srcSizeB;

void main() {
    ivec3 o = outputTexel();
    vec4 a = tensorAt(srcA, srcSizeA, min(o.xy, srcSizeA - 1), o.z);
    vec4 b = tensorAt(srcB, srcSizeB, min(o.xy, srcSizeB - 1), o.z);
#ifdef OP_ADD
    fragColor = activate(a + b);
#else
    fragColor = activate(a * b);
#endif
}
