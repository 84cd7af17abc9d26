#version 410 core
// Debris tiles: the vertex program that draws the debris render only over the tiles of the frame
// some piece can reach. One instance of two triangles per tile (16 x 16 output pixels), placed by
// the instance and vertex numbers; no buffer is read. A tile whose bins are empty collapses to a
// point and draws nothing: its pixels already hold the effect alone, from the copy drawn first.
uniform sampler2D binTex; // debris_bins_fs: which pieces each tile can see
uniform int tilesAcross;
uniform vec2 tileUV;      // one tile in uv units of the frame
out vec2 uv;

const vec2 kCorner[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

void main() {
    ivec2 tile = ivec2(gl_InstanceID % tilesAcross, gl_InstanceID / tilesAcross);
    bool empty = texelFetch(binTex, tile, 0) == vec4(0.0);
    uv = min((vec2(tile) + kCorner[gl_VertexID]) * tileUV, vec2(1.0));
    gl_Position = empty ? vec4(0.0, 0.0, 0.0, 1.0) : vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
