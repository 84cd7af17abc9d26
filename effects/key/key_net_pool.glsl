// Average pooling over a filter with stride and padding: the mean of the cells of the window that
// lie inside the input (padding cells are not counted), then the fused activation. A mean over
// the whole picture is the pool whose filter is the input.
uniform sampler2DArray src;
uniform ivec2 srcSize;
uniform ivec4 strideAndPad;
uniform ivec2 filterSize;

vec4 pixel(ivec2 o, int slice) {
    ivec2 origin = o * strideAndPad.xy - strideAndPad.zw;
    ivec2 lo = max(origin, ivec2(0));
    ivec2 hi = min(origin + filterSize, srcSize);
    vec4 sum = vec4(0.0);
    for (int y = lo.y; y < hi.y; ++y) {
        vec4 row = vec4(0.0);
        for (int x = lo.x; x < hi.x; ++x) row += tensorAt(src, srcSize, ivec2(x, y), slice);
        sum += row;
    }
    int count = max((hi.x - lo.x) * (hi.y - lo.y), 1);
    return activate(sum / float(count));
}
