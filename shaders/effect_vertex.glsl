#version 410 core
// The vertex program of every effect program: the image occupies 0..maxUV of the input texture.
uniform vec2 maxUV;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;

void main() {
    i_uv = vUV * maxUV;
    gl_Position = vPosition;
}
