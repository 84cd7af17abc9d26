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
// Person: the person matte at the picture's size (key_matte.glsl), then Threshold (alpha one half)
// and Softness (the width of the ramp around it).
uniform vec4 keyColour; // rgb, straight
uniform sampler2D personMatte; // the picture's image at its size
uniform vec2 maxUV;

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
    float p = texture(personMatte, i_uv / maxUV).r;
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
