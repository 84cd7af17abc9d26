// Where a tensor's values live. A tensor of H x W x C is a 2D array texture of four layers: each
// 2 x 2 block of pixels is one texel place, its pixel (x, y) in layer (x & 1) + 2 (y & 1), so that
// one fragment can write a block through four outputs. Blocks of a slice (four channels) make a
// strip ceil(W / 2) wide, the slices' strips side by side; block row 0 holds the picture's top.
vec4 tensorAt(sampler2DArray t, ivec2 size, ivec2 at, int slice) {
    return texelFetch(t, ivec3(slice * ((size.x + 1) >> 1) + (at.x >> 1), at.y >> 1, (at.x & 1) | ((at.y & 1) << 1)), 0);
}
