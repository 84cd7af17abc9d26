#version 410 core
// Echo capture: the visible part of the input (inside maxUV), stretched over the whole echo
// target, so the effect samples past frames at uv like every other field.
uniform sampler2D inputTexture;
uniform vec2 maxUV;

in vec2 uv;
out vec4 fragColor;

void main() { fragColor = texture(inputTexture, uv * maxUV); }
