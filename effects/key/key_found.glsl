// Whether each region's view found somebody this frame: pixel s the mean of region s's block in
// the read-back masks (`maskSize` cells at x = s * maskSize.x), so the matte can fall back to the
// region's last matte in the very frame its person is lost, before the CPU reads it back.
uniform sampler2D masks;
uniform ivec2 maskSize;
out vec4 fragColor;

void main() {
    int x0 = int(gl_FragCoord.x) * maskSize.x;
    float sum = 0.0;
    for (int y = 0; y < maskSize.y; ++y) {
        float row = 0.0;
        for (int x = 0; x < maskSize.x; ++x) row += texelFetch(masks, ivec2(x0 + x, y), 0).r;
        sum += row;
    }
    fragColor = vec4(sum / float(maskSize.x * maskSize.y));
}
