// Main of the state program: the effect's fxState at the undisplaced image position. The memory is
// half-float and fed back every frame, so it is kept non-negative and below the format's largest
// finite value (65504).
void main() {
    fragColor = clamp(fxState(i_uv / maxUV), vec4(0.0), vec4(65000.0));
}
