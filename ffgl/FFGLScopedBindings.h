// Scoped GL bindings: each binds on construction and undoes it on destruction, so an early return
// cannot leave a binding behind. The framebuffer and viewport ones put back what was there
// before; the program, vertex array and texture ones return to 0 (a texture with unit 0 made
// active again). The host's own state is handed back by the boundary at the end of every call.
//
// Inside a host call the boundary tracks the bindings (fx::BoundState): then binding and putting
// back are wishes that reach GL only when something draws, and nothing is queried. Outside one
// (a pass drawn on its own) they query and restore at once.
#pragma once

#include <GL/glew.h>

#include "gl/BoundState.h"

namespace ffglex {

// Binds a framebuffer for drawing and reading; restores both previous bindings.
class ScopedFBOBinding {
public:
    explicit ScopedFBOBinding(GLuint framebuffer) : state_(fx::BoundState::active()) {
        if (state_) {
            previousDraw_ = GLint(state_->drawFramebuffer());
            previousRead_ = GLint(state_->readFramebuffer());
            state_->bindFramebuffer(framebuffer);
            return;
        }
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
    ~ScopedFBOBinding() {
        if (state_) {
            state_->bindDrawFramebuffer(GLuint(previousDraw_));
            state_->bindReadFramebuffer(GLuint(previousRead_));
            return;
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead_));
    }
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

    // GL holds the binding now, for calls that act on the bound framebuffer themselves.
    void now() const {
        if (state_) state_->flushFramebuffers();
    }

private:
    fx::BoundState* state_;
    GLint previousDraw_ = 0, previousRead_ = 0;
};

// Binds a 2D texture on a unit (tracked inside a host call; otherwise at once, leaving that unit
// active).
inline void BindTexture(GLuint unit, GLuint texture) {
    if (fx::BoundState* state = fx::BoundState::active()) {
        state->bindTexture(unit, texture);
        return;
    }
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

// Makes texture unit 0 active (a no-op inside a host call, whose end does it).
inline void ActivateUnitZero() {
    if (!fx::BoundState::active()) glActiveTexture(GL_TEXTURE0);
}

// Sets the viewport.
inline void SetViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (fx::BoundState* state = fx::BoundState::active()) {
        state->setViewport(x, y, width, height);
        return;
    }
    glViewport(x, y, width, height);
}

// Uses a program.
inline void UseProgram(GLuint program) {
    if (fx::BoundState* state = fx::BoundState::active()) {
        state->useProgram(program);
        return;
    }
    glUseProgram(program);
}

// Binds a vertex array.
inline void BindVertexArray(GLuint vao) {
    if (fx::BoundState* state = fx::BoundState::active()) {
        state->bindVertexArray(vao);
        return;
    }
    glBindVertexArray(vao);
}

// Everything bound reaches GL, before a draw.
inline void FlushBindings() {
    if (fx::BoundState* state = fx::BoundState::active()) state->flush();
}

// Uses a program; returns to program 0.
class ScopedShaderBinding {
public:
    explicit ScopedShaderBinding(GLuint program) { UseProgram(program); }
    ~ScopedShaderBinding() { UseProgram(0); }
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

// Binds a vertex array; returns to vertex array 0.
class ScopedVAOBinding {
public:
    explicit ScopedVAOBinding(GLuint vao) { BindVertexArray(vao); }
    ~ScopedVAOBinding() { BindVertexArray(0); }
    ScopedVAOBinding(const ScopedVAOBinding&) = delete;
    ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;

    // GL holds the binding now, for vertex attribute calls.
    void now() const {
        if (fx::BoundState* state = fx::BoundState::active()) state->flushVertexArray();
    }
};

// Binds a 2D texture on a unit; unbinds it and makes unit 0 active again.
class ScopedTextureBinding {
public:
    ScopedTextureBinding(GLuint unit, GLuint texture) : unit_(unit) { BindTexture(unit_, texture); }
    ~ScopedTextureBinding() {
        BindTexture(unit_, 0);
        ActivateUnitZero();
    }
    ScopedTextureBinding(const ScopedTextureBinding&) = delete;
    ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

private:
    GLuint unit_;
};

// Sets a viewport; restores the previous one.
class ScopedViewport {
public:
    ScopedViewport(GLint x, GLint y, GLsizei width, GLsizei height) : state_(fx::BoundState::active()) {
        if (state_) {
            const auto& v = state_->viewport();
            for (int i = 0; i < 4; ++i) previous_[i] = v[size_t(i)];
            state_->setViewport(x, y, width, height);
            return;
        }
        glGetIntegerv(GL_VIEWPORT, previous_);
        glViewport(x, y, width, height);
    }
    ~ScopedViewport() { SetViewport(previous_[0], previous_[1], previous_[2], previous_[3]); }
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    fx::BoundState* state_;
    GLint previous_[4] = {};
};

} // namespace ffglex
