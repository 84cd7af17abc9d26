#version 410 core
// Input stabilisation: only the alpha of the picture is smoothed over time, so a keyed edge stops
// flickering while the colour stays this frame's. Works on the whole texture (no maxUV): the
// padding beyond the image is carried along like the image.
uniform sampler2D inputTexture;
uniform sampler2D prevTex; // last frame's stabilised input
uniform float amin;
uniform float warm; // 0 while the history is stale

in vec2 uv;
out vec4 fragColor;

void main() {
    vec4 c = texture(inputTexture, uv);
    vec4 p = texture(prevTex, uv);

    // Changes below 0.1 are eased in at amin per frame; 0.45 or more (a body moving) at once.
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float a = warm > 0.5 ? mix(p.a, c.a, k) : c.a;

    // Where the input has faded to almost nothing its straight colour is noise; keep the last
    // visible colour so that a fading edge does not turn dark. A history that is not warm yet
    // holds whatever a new target held, so it lends no colour: the input passes with its own
    // straight colour (black only where its alpha is nothing at all).
    vec3 s;
    if (warm > 0.5)
        s = c.a > 0.02 ? c.rgb / c.a : (p.a > 0.001 ? p.rgb / p.a : vec3(0.0));
    else
        s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);

    fragColor = vec4(s * a, a);
}
