// What moves, on a coarse grid over the picture: output 0 the change of each cell's mean luma
// since last frame, times four (1 for a change of a quarter or more), output 1 the mean luma
// itself for the next frame. Each cell averages 4 x 4 bilinear taps over its footprint.
uniform sampler2D picture;      // premultiplied
uniform sampler2D previousLuma; // last frame's output 1
uniform vec2 maxUV;
uniform ivec2 size;  // the grid's
uniform int fresh;   // 1: no last frame, nothing moves
layout(location = 0) out vec4 motion;
layout(location = 1) out vec4 luma;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 cell = vec2(1.0) / vec2(size);
    vec2 corner = vec2(p) * cell;
    float sum = 0.0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            sum += dot(texture(picture, (corner + (vec2(i, j) + 0.5) * 0.25 * cell) * maxUV).rgb,
                       vec3(0.2126, 0.7152, 0.0722));
    float now = clamp(sum / 16.0, 0.0, 1.0);
    float before = texelFetch(previousLuma, p, 0).r;
    motion = vec4(fresh != 0 ? 0.0 : clamp(abs(now - before) * 4.0, 0.0, 1.0));
    luma = vec4(now);
}
