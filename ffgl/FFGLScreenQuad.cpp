/*
 * Uploads six constant vertices once and draws them as two triangles on demand. The vertex array
 * remembers the attribute layout, so Draw only has to bind it. Bindings and deletions are reported
 * to fx::GLState, and all three methods need the GL context current.
 */
#include "ffgl/FFGLScreenQuad.h"

#include <cstddef>

#include "gl/GLState.h"

namespace ffglex {

namespace {

struct Vertex {
    float x, y, z, w;
    float u, v;
};

constexpr Vertex kQuad[6] = {
    {-1, -1, 0, 1, 0, 0}, {1, -1, 0, 1, 1, 0}, {-1, 1, 0, 1, 0, 1},
    {-1, 1, 0, 1, 0, 1},  {1, -1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1},
};

} // namespace

bool FFGLScreenQuad::Initialise() {
    // Running Initialise again replaces the old objects instead of leaking them.
    Release();
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    if (!vao_ || !vbo_) {
        Release();
        return false;
    }
    fx::GLState& gl = fx::GLState::get();
    gl.bindVertexArray(vao_);
    gl.bindArrayBuffer(vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(1);
    // The texture coordinates start after the four position floats, 16 bytes into each 24 byte
    // vertex.
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offsetof(Vertex, u)));
    return true;
}

void FFGLScreenQuad::Draw(GLsizei instances) const {
    fx::GLState::get().bindVertexArray(vao_);
    if (instances == 1) {
        glDrawArrays(GL_TRIANGLES, 0, 6);
    } else {
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
    }
}

void FFGLScreenQuad::Release() {
    fx::GLState& gl = fx::GLState::get();
    if (vbo_) {
        // Told before the deletion, because GL may hand the same name out again and a binding
        // remembered for it would be stale.
        gl.deletingBuffer(vbo_);
        glDeleteBuffers(1, &vbo_);
    }
    if (vao_) {
        gl.deletingVertexArray(vao_);
        glDeleteVertexArrays(1, &vao_);
    }
    vbo_ = 0;
    vao_ = 0;
}

} // namespace ffglex
