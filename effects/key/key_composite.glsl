// Qor Key's output: the host's picture with alpha = the matte, premultiplied. After the effect
// header (one float uniform per parameter, inputTexture, i_uv).
//
// Chroma: the distance of the pixel's chroma (BT.709 CbCr) from the key colour's, ramped from
// Similarity over Smoothness; spill, the part of a pixel's chroma that points the key colour's
// way, is pulled toward the pixel's luma by Spill.
uniform int keyMode;   // 0 person, 1 chroma
uniform vec4 keyColour; // rgb, straight

const vec3 kLuma = vec3(0.2126, 0.7152, 0.0722);

vec2 chromaOf(vec3 rgb) {
    float y = dot(rgb, kLuma);
    return vec2((rgb.b - y) / 1.8556, (rgb.r - y) / 1.5748);
}

// The straight colour with the key colour's spill pulled toward its luma, and the matte.
vec4 chromaKey(vec3 rgb) {
    vec2 c = chromaOf(rgb);
    vec2 k = chromaOf(keyColour.rgb);
    float d = distance(c, k);
    float matte = Smoothness > 0.0 ? clamp((d - Similarity) / Smoothness, 0.0, 1.0) : step(Similarity, d);
    float kLen = length(k);
    float spill = kLen > 1e-4 ? clamp(dot(c, k) / (kLen * kLen), 0.0, 1.0) : 0.0;
    vec3 despilled = mix(rgb, vec3(dot(rgb, kLuma)), spill * Spill);
    return vec4(despilled, matte);
}

void main() {
    vec4 picture = texture(inputTexture, i_uv); // premultiplied
    vec3 straight = picture.a > 0.0 ? picture.rgb / picture.a : vec3(0.0);
    float matte = 1.0;
    vec3 colour = straight;
    if (keyMode == 1) {
        vec4 keyed = chromaKey(straight);
        colour = keyed.rgb;
        matte = keyed.a;
    }
    if (Show > 0.5) {
        fragColor = vec4(vec3(matte * picture.a), 1.0);
        return;
    }
    float a = matte * picture.a;
    fragColor = vec4(colour * a, a);
}
