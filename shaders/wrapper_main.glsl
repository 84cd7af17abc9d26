// The framework's main of the main program. The effect's own main has been renamed fxMainQor and
// reads the picture at fxUV wherever it wrote i_uv; this main moves fxUV with the body before the
// effect runs and applies the framework's per-pixel features after it.
void main() {
    vec2 uv0 = i_uv / maxUV;
    // fxUV0 stays undisplaced: screen-fixed overlays (text, frames) must not ride with the body.
    fxSetUV(i_uv, i_uv);

#if FX_GENERIC_INERTIA
    if (Inertia > 0.0) {
        vec2 Dm;
        if (fxInertiaPre > 0.5) {
            // The frame pipeline already low-passed the spring once for the whole frame.
            Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        } else {
            // Nine taps on a golden-angle spiral within 0.04 picture heights; the x offset is
            // scaled by the aspect ratio so the spiral stays round on screen.
            vec2 sum = vec2(0.0);
            float heightOverWidth = resolution.y / max(resolution.x, 1.0);
            for (int k = 0; k < 9; ++k) {
                float angle = 2.39996 * float(k);
                float radius = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
                vec2 offset = vec2(cos(angle) * radius * heightOverWidth, sin(angle) * radius);
                float weight = k == 0 ? 2.0 : 1.0;
                sum += weight * inertiaD(uv0 + offset);
            }
            Dm = sum / 10.0;
        }
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        // Drop small displacements entirely so a body at rest does not jitter.
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif

    fxMainQor();

#if FX_MAKE_3D
    if (Studio_3D > 0.001)
        fragColor = make3DPM(fragColor, uv0, 0.9 * Studio_3D, 0.6 * Studio_3D, 0.7 * Studio_3D);
#endif

#if FX_MOTION_REVEAL
    if (Motion_Mode > 0.5 && Motion > 0.001) {
        // The reveal history is kept in texture coordinates, hence i_uv rather than uv0.
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
    }
#endif

#if FX_BRAND
    fragColor = brandScreen(fragColor, uv0);
#endif

    // make3DPM's colour push and edge tube can leave rgb above alpha, and the effect itself may
    // not have guarded its output; the host must only ever receive valid premultiplied colour.
    fragColor = safePM(fragColor);
}
