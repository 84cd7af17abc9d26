#version 410 core
// Stretches the reduced-size render onto the host's framebuffer; the target's linear filter does
// the scaling. Premultiplied colour and alpha are copied as they are.
uniform sampler2D src;

in vec2 uv;
out vec4 fragColor;

void main() {
    fragColor = texture(src, uv);
}
