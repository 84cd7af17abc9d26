#include "gl/BoundState.h"

namespace fx {

namespace {
// The tracked call in progress. Not thread_local: hosts load and unload the library (several
// copies at once, some), and a plain pointer needs no per-module thread storage. Like the rest
// of the boundary, tracking assumes the host makes one call at a time.
BoundState* gActive = nullptr;
} // namespace

BoundState* BoundState::active() { return gActive; }

bool BoundState::begin(GLuint draw, GLuint read, const GLint viewport[4]) {
    if (gActive) return false; // a call inside a call: the outer one tracks
    *this = BoundState();
    draw_.wish = draw;
    read_.wish = read;
    viewport_.wish = {viewport[0], viewport[1], viewport[2], viewport[3]};
    draw_.settle();
    read_.settle();
    viewport_.settle();
    gActive = this;
    return true;
}

void BoundState::end() {
    // What the host gets back. The program, vertex array and active unit are put to 0 even when
    // this call never changed them: hosts rely on that after every call.
    program_.wish = 0;
    program_.known = program_.known && program_.held == 0;
    vertexArray_.wish = 0;
    vertexArray_.known = vertexArray_.known && vertexArray_.held == 0;
    for (uint32_t touched = touchedUnits_; touched != 0; touched &= touched - 1)
        textures_[size_t(__builtin_ctz(touched))].wish = 0;
    pendingUnits_ |= touchedUnits_;
    flush();
    if (activeUnit_ != 0) glActiveTexture(GL_TEXTURE0);
    gActive = nullptr;
}

void BoundState::bindTexture(GLuint unit, GLuint texture) {
    if (unit >= GLuint(kUnits)) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, texture);
        activeUnit_ = GLint(unit);
        return;
    }
    textures_[unit].wish = texture;
    touchedUnits_ |= 1u << unit;
    pendingUnits_ |= 1u << unit;
}

void BoundState::flushFramebuffers() {
    if (draw_.differs() && read_.differs() && draw_.wish == read_.wish) {
        glBindFramebuffer(GL_FRAMEBUFFER, draw_.wish);
        draw_.settle();
        read_.settle();
        return;
    }
    if (draw_.differs()) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_.wish);
        draw_.settle();
    }
    if (read_.differs()) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, read_.wish);
        read_.settle();
    }
}

void BoundState::flushProgram() {
    if (!program_.differs()) return;
    glUseProgram(program_.wish);
    program_.settle();
}

void BoundState::flushVertexArray() {
    if (!vertexArray_.differs()) return;
    glBindVertexArray(vertexArray_.wish);
    vertexArray_.settle();
}

void BoundState::flush() {
    flushFramebuffers();
    if (viewport_.differs()) {
        const std::array<GLint, 4>& v = viewport_.wish;
        glViewport(v[0], v[1], v[2], v[3]);
        viewport_.settle();
    }
    flushProgram();
    flushVertexArray();
    for (uint32_t pending = pendingUnits_; pending != 0; pending &= pending - 1) {
        const int unit = __builtin_ctz(pending);
        Slot<GLuint>& slot = textures_[size_t(unit)];
        if (!slot.differs()) continue;
        if (activeUnit_ != unit) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            activeUnit_ = unit;
        }
        glBindTexture(GL_TEXTURE_2D, slot.wish);
        slot.settle();
    }
    pendingUnits_ = 0;
}

} // namespace fx
