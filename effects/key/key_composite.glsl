// Qor Key's output: the host's picture with alpha = the matte, premultiplied. After the effect
// header (one float uniform per parameter, inputTexture, i_uv) and KEY_MODE: 0 person, 1 chroma,
// 2 person without a matte (the picture passed as it is). Each mode is a program of its own: a
// CPU driver would run every branch of a choice made by a uniform.
//
// Chroma: the distance of the pixel's chroma (BT.709 CbCr) from the key colour's, ramped from
// Similarity over Smoothness (a grey is as far from the key colour as the key colour's own
// chroma, so a key colour should be saturated); spill, the part of a pixel's chroma that points
// the key colour's way, is pulled toward the pixel's luma by Spill.
//
// Person: the network's matte (rgb the picture as the network saw it, a the probability), brought
// to the picture's size by a joint bilateral upsampling: the 3 x 3 matte cells around the pixel,
// weighted by a quadratic B-spline of their distance (which reproduces a linear ramp, so the
// one-half contour stays where it is when the picture has no edge) times how alike the cell's
// colour is to the pixel's (so the matte's edge moves to the picture's edge); then Threshold
// (alpha one half) and Softness (the width of the ramp around it).
uniform vec4 keyColour; // rgb, straight
uniform sampler2D matteCells;
uniform ivec2 matteSize;
uniform vec2 maxUV;

// How sharply colour tells cells apart: exp(-|difference|^2 * kColourFalloff), a sigma of 0.1.
const float kColourFalloff = 50.0;

const vec3 kLuma = vec3(0.2126, 0.7152, 0.0722);

vec2 chromaOf(vec3 rgb) {
    float y = dot(rgb, kLuma);
    return vec2((rgb.b - y) / 1.8556, (rgb.r - y) / 1.5748);
}

vec3 rgbOf(float y, vec2 c) {
    float r = y + 1.5748 * c.y;
    float b = y + 1.8556 * c.x;
    return vec3(r, (y - kLuma.r * r - kLuma.b * b) / kLuma.g, b);
}

// The straight colour with its spill taken out, and the matte. Spill is the part of the pixel's
// chroma along the key colour's; taking it out keeps the luma and the chroma across it (skin
// stays skin), so a grey lit by a green screen goes back to grey.
vec4 chromaKey(vec3 rgb) {
    vec2 c = chromaOf(rgb);
    vec2 k = chromaOf(keyColour.rgb);
    float d = distance(c, k);
    float matte = Smoothness > 0.0 ? clamp((d - Similarity) / Smoothness, 0.0, 1.0) : step(Similarity, d);
    float kLen = length(k);
    vec2 kDir = kLen > 1e-4 ? k / kLen : vec2(0.0);
    vec2 despilled = c - kDir * max(dot(c, kDir), 0.0) * Spill;
    return vec4(rgbOf(dot(rgb, kLuma), despilled), matte);
}

vec3 bspline(float f) { return vec3(0.5 * (0.5 - f) * (0.5 - f), 0.75 - f * f, 0.5 * (0.5 + f) * (0.5 + f)); }

float personProbability(vec2 uv, vec3 colour) {
    vec2 p = uv * vec2(matteSize) - 0.5;
    ivec2 n = ivec2(floor(p + 0.5));
    vec2 f = p - vec2(n);
    vec3 wx = bspline(f.x), wy = bspline(f.y);
    float sum = 0.0, acc = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec4 cell = texelFetch(matteCells, clamp(n + ivec2(i, j), ivec2(0), matteSize - 1), 0);
            vec3 d = cell.rgb - colour;
            float w = wx[i + 1] * wy[j + 1] * exp(-dot(d, d) * kColourFalloff);
            acc += w * cell.a;
            sum += w;
        }
    }
    // No cell like the pixel at all: the nearest cell's own value.
    return sum > 1e-20 ? acc / sum : texelFetch(matteCells, clamp(n, ivec2(0), matteSize - 1), 0).a;
}

void main() {
    vec4 picture = texture(inputTexture, i_uv); // premultiplied
    vec3 straight = picture.a > 0.0 ? picture.rgb / picture.a : vec3(0.0);
    float matte = 1.0;
    vec3 colour = straight;
#if KEY_MODE == 1
    vec4 keyed = chromaKey(straight);
    colour = keyed.rgb;
    matte = keyed.a;
#elif KEY_MODE == 0
    float p = personProbability(i_uv / maxUV, clamp(picture.rgb, 0.0, 1.0));
    float ramp = max(Softness, 0.002);
    matte = smoothstep(Threshold - 0.5 * ramp, Threshold + 0.5 * ramp, p);
#endif
    if (Show > 0.5) {
        fragColor = vec4(vec3(matte * picture.a), 1.0);
        return;
    }
    float a = matte * picture.a;
    fragColor = vec4(colour * a, a);
}
