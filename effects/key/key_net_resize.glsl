// Bilinear resizing as TFLite does it: the source coordinate is the output's times the scale
// (with half-pixel centres: of the centres, less one half); the lower neighbour is clamped to 0
// and the upper to the last cell, and the weights are taken from the clamped lower neighbour, so
// outside the centres the edge cell holds.
uniform sampler2DArray src;
uniform ivec2 srcSize;
uniform vec2 scale;
uniform int halfPixelCentres;

vec4 pixel(ivec2 o, int slice) {
    vec2 at = halfPixelCentres != 0 ? (vec2(o) + 0.5) * scale - 0.5 : vec2(o) * scale;
    ivec2 lo = min(max(ivec2(floor(at)), ivec2(0)), srcSize - 1);
    ivec2 hi = min(ivec2(ceil(at)), srcSize - 1);
    vec2 f = at - vec2(lo);
    vec4 top = tensorAt(src, srcSize, lo, slice) * (1.0 - f.x) + tensorAt(src, srcSize, ivec2(hi.x, lo.y), slice) * f.x;
    vec4 bottom = tensorAt(src, srcSize, ivec2(lo.x, hi.y), slice) * (1.0 - f.x) + tensorAt(src, srcSize, hi, slice) * f.x;
    return activate(top * (1.0 - f.y) + bottom * f.y);
}
