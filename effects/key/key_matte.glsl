// The person matte at the picture's size, from the regions' views: each region's cells (rgb the
// view as the network saw it, a the probability) brought to the picture by a joint bilateral
// upsampling, faded in over the view's edges that lie inside the picture, the regions merged by
// their largest value; then mixed with last frame's matte by `retention` (0: this frame's alone).
//
// A region that ran this frame (its view this frame has a width: a view that runs is never 0
// wide) draws its new cells when they found somebody (`found`, the mean probability of its
// read-back mask, reaches `foundMean`), else its held cells (the last that found somebody) at its
// held weight; a region fading draws its held cells alone.
//
// The upsampling takes the 3 x 3 cells around the pixel, weighted by a quadratic B-spline of their
// distance (which reproduces a linear ramp, so the one-half contour stays where it is when the
// picture has no edge) times how alike the cell's colour is to the pixel's (so the matte's edge
// moves to the picture's edge). Views are in the matte's pixels, row 0 at the bottom: x, y, w, h.
uniform sampler2D picture; // premultiplied
uniform vec2 maxUV;
uniform ivec2 size;
uniform sampler2D previous;
uniform float retention;
uniform sampler2D found; // pixel s: region s's mean probability this frame
uniform float foundMean;
uniform sampler2D now0, now1, now2, now3, held0, held1, held2, held3;
uniform vec4 nowView0, nowView1, nowView2, nowView3, heldView0, heldView1, heldView2, heldView3;
uniform vec4 heldWeights;
out vec4 fragColor;

// How sharply colour tells cells apart: exp(-|difference|^2 * kColourFalloff), a sigma of 0.1.
const float kColourFalloff = 50.0;
// The fade at a view's edge inside the picture, as a share of its side.
const float kFeather = 1.0 / 16.0;

vec3 bspline(float f) { return vec3(0.5 * (0.5 - f) * (0.5 - f), 0.75 - f * f, 0.5 * (0.5 + f) * (0.5 + f)); }

float upsample(sampler2D cells, vec2 uv, vec3 colour) {
    ivec2 cellsSize = textureSize(cells, 0);
    vec2 p = uv * vec2(cellsSize) - 0.5;
    ivec2 n = ivec2(floor(p + 0.5));
    vec2 f = p - vec2(n);
    vec3 wx = bspline(f.x), wy = bspline(f.y);
    float sum = 0.0, acc = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec4 cell = texelFetch(cells, clamp(n + ivec2(i, j), ivec2(0), cellsSize - 1), 0);
            vec3 d = cell.rgb - colour;
            float w = wx[i + 1] * wy[j + 1] * exp(-dot(d, d) * kColourFalloff);
            acc += w * cell.a;
            sum += w;
        }
    }
    // No cell like the pixel at all: the nearest cell's own value.
    return sum > 1e-20 ? acc / sum : texelFetch(cells, clamp(n, ivec2(0), cellsSize - 1), 0).a;
}

// The matte of one view at `p`: 0 outside it.
float viewMatte(sampler2D cells, vec4 view, vec2 p, vec3 colour) {
    vec2 from = p - view.xy, to = view.xy + view.zw - p;
    if (view.z <= 0.0 || min(min(from.x, from.y), min(to.x, to.y)) < 0.0) return 0.0;
    vec2 feather = max(view.zw * kFeather, vec2(1.0));
    vec2 edge = vec2(size) - 0.5;
    float fade = 1.0;
    if (view.x > 0.5) fade = min(fade, from.x / feather.x);
    if (view.y > 0.5) fade = min(fade, from.y / feather.y);
    if (view.x + view.z < edge.x) fade = min(fade, to.x / feather.x);
    if (view.y + view.w < edge.y) fade = min(fade, to.y / feather.y);
    return upsample(cells, from / view.zw, colour) * clamp(fade, 0.0, 1.0);
}

float regionMatte(int s, sampler2D nowCells, vec4 nowView, sampler2D heldCells, vec4 heldView, vec2 p, vec3 colour) {
    if (nowView.z > 0.0 && texelFetch(found, ivec2(s, 0), 0).r >= foundMean) return viewMatte(nowCells, nowView, p, colour);
    return heldWeights[s] > 0.0 ? heldWeights[s] * viewMatte(heldCells, heldView, p, colour) : 0.0;
}

void main() {
    vec2 p = gl_FragCoord.xy;
    vec3 colour = clamp(texture(picture, p / vec2(size) * maxUV).rgb, 0.0, 1.0);
    float m = regionMatte(0, now0, nowView0, held0, heldView0, p, colour);
    m = max(m, regionMatte(1, now1, nowView1, held1, heldView1, p, colour));
    m = max(m, regionMatte(2, now2, nowView2, held2, heldView2, p, colour));
    m = max(m, regionMatte(3, now3, nowView3, held3, heldView3, p, colour));
    float before = texelFetch(previous, ivec2(p), 0).r;
    // A fresh start reads nothing of the previous target, whatever it holds.
    fragColor = vec4(retention > 0.0 ? mix(m, before, retention) : m);
}
