// Bilinear resizing as TFLite does it: the source coordinate is the output's times the scale
// (with half-pixel centres: of the centres, less one half); the lower neighbour is clamped to 0
// and the upper to the last cell, and the weights are taken from the clamped lower neighbour, so
// outside the centres the edge cell holds.
uniform sampler2D src;
uniform ivec2 srcSize;
uniform vec2 scale;
uniform int halfPixelCentres;

void main() {
    ivec3 o = outputTexel();
    vec2 at = halfPixelCentres != 0 ? (vec2(o.xy) + 0.5) * scale - 0.5 : vec2(o.xy) * scale;
    ivec2 lo = max(ivec2(floor(at)), ivec2(0));
    ivec2 hi = min(ivec2(ceil(at)), srcSize - 1);
    vec2 f = at - vec2(lo);
    vec4 top = tensorAt(src, srcSize, lo, o.z) * (1.0 - f.x) + tensorAt(src, srcSize, ivec2(hi.x, lo.y), o.z) * f.x;
    vec4 bottom = tensorAt(src, srcSize, ivec2(lo.x, hi.y), o.z) * (1.0 - f.x) + tensorAt(src, srcSize, hi, o.z) * f.x;
    fragColor = activate(top * (1.0 - f.y) + bottom * f.y);
}
