// An activation alone, for one no other pass could take in.
uniform sampler2D src;
uniform ivec2 srcSize;

void main() {
    ivec3 o = outputTexel();
    fragColor = activate(tensorAt(src, srcSize, o.xy, o.z));
}
