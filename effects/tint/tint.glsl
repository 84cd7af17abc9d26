// Tint: the picture washed towards one colour by Amount, keeping its light and dark. Follows the
// IMAG helpers block.

const vec3 kTintColours[3] = vec3[3](vec3(1.0, 0.78, 0.3), vec3(0.2, 0.85, 0.8), vec3(1.0, 0.45, 0.6));

void main() {
    SETUP
    vec3 tint = kTintColours[clamp(int(floor(Colour + 0.5)), 0, 2)];
    vec3 col = mix(s, tint * L * 1.6, Amount);
    fragColor = finish(col, a, uv);
}
