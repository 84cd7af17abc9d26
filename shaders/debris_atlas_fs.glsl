#version 410 core
// Debris atlas: a 384 x 256 grid of 12 x 8 tiles of 32 x 32 texels, tile i belonging to piece i
// (column i mod 12, row i div 12). In the frame a piece is born its tile captures the effect's
// picture around the birth point; every other tile is carried forward, so a piece keeps the picture
// it broke off with for its whole life without any older frame being kept.
uniform sampler2D fxTex;     // this frame's effect output, premultiplied
uniform sampler2D prevAtlas; // the atlas of the previous frame, same size
uniform sampler2D s0Tex;     // new state: pos.xy
uniform sampler2D s2Tex;     // new state: size, sd, spawned, lifeS
uniform float aspect;

in vec2 uv;
out vec4 fragColor;

void main() {
    const vec2 grid = vec2(12.0, 8.0);
    vec2 tile = min(floor(uv * grid), grid - 1.0);
    int index = int(tile.y) * 12 + int(tile.x);
    vec4 S2 = texelFetch(s2Tex, ivec2(index, 0), 0);
    if (S2.b < 0.5) {
        // Same size and texel centres: a filtered read at uv is an exact copy.
        fragColor = texture(prevAtlas, uv);
        return;
    }
    vec2 pos = texelFetch(s0Tex, ivec2(index, 0), 0).xy;
    // -1..1 across the tile spans the piece's square of half-side `size` (x narrowed by aspect).
    vec2 loc = fract(uv * grid) * 2.0 - 1.0;
    fragColor = texture(fxTex, pos + loc * S2.x * vec2(1.0 / aspect, 1.0));
}
