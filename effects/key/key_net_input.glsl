// The picture as the network's input: RGB in 0..1 of a view of the picture stretched to the
// input size (the aspect is not kept), tensor row 0 at the top of the view. Each cell averages a
// grid of 4 x 4 bilinear taps over its footprint, so a large view does not alias.
uniform sampler2D picture; // premultiplied
uniform vec4 view;         // texture coordinates: the bottom-left corner, then the extent

vec4 pixel(ivec2 o, int slice) {
    vec2 cell = vec2(1.0) / vec2(dstSize);
    // The cell's bottom-left corner in the view's coordinates (v upwards).
    vec2 corner = vec2(float(o.x), float(dstSize.y - 1 - o.y)) * cell;
    vec3 sum = vec3(0.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            sum += texture(picture, view.xy + (corner + (vec2(i, j) + 0.5) * 0.25 * cell) * view.zw).rgb;
    return vec4(clamp(sum / 16.0, 0.0, 1.0), 0.0);
}
