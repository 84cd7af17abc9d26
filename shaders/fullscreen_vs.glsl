#version 410 core
// The vertex program of every framework helper pass. The screen quad already spans clip space and
// each pass addresses its own target in 0..1, so nothing is transformed.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;

void main() {
    uv = vUV;
    gl_Position = vPosition;
}
