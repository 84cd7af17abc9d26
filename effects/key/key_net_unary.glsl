// An activation alone, for one no other pass could take in.
uniform sampler2DArray src;
uniform ivec2 srcSize;

vec4 pixel(ivec2 o, int slice) { return activate(tensorAt(src, srcSize, min(o, srcSize - 1), slice)); }
