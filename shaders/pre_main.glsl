// Main of the pre program: the effect's fxPre at the undisplaced image position. The pre target is
// usually half-float, whose largest finite value is 65504; the clamp keeps outputs finite there.
void main() {
    fragColor = clamp(fxPre(i_uv / maxUV), vec4(-65000.0), vec4(65000.0));
}
