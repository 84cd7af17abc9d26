// What the plugin has bound in the GL context during one host call, kept on the CPU so that a
// call asks GL nothing and hands it only the changes.
//
// The host boundary starts tracking when a call that draws begins (it reads the host's
// framebuffers and viewport once) and ends it before returning, when the host's framebuffers
// and viewport, program 0, vertex array 0, texture 0 on every unit the call bound and unit 0
// active are put back. In between, bindings are wishes: scoped bindings record them and put
// back the previous wish when they end, without a GL call; `flush` hands GL what differs just
// before something reads it (a draw, a clear, a uniform, an attachment). So a pass that ends by
// unbinding costs nothing when the next pass binds again.
//
// Outside a tracked call (a test drawing a pass on its own) nothing is tracked: `active()` is
// null and the scoped bindings query GL and restore at once.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>

namespace fx {

class BoundState {
public:
    static constexpr int kUnits = 16;

    // The tracker of the host call in progress, or null.
    static BoundState* active();

    // Starts tracking: GL holds `draw`, `read` and `viewport` (read by the caller); what else is
    // bound is unknown. Makes this the active tracker; false, tracking nothing, while another
    // call is tracked.
    bool begin(GLuint draw, GLuint read, const GLint viewport[4]);
    // Wishes for what the host expects back, hands them to GL and stops tracking.
    void end();

    // --- wishes ---
    void bindFramebuffer(GLuint framebuffer) { draw_.wish = read_.wish = framebuffer; }
    void bindDrawFramebuffer(GLuint framebuffer) { draw_.wish = framebuffer; }
    void bindReadFramebuffer(GLuint framebuffer) { read_.wish = framebuffer; }
    GLuint drawFramebuffer() const { return draw_.wish; }
    GLuint readFramebuffer() const { return read_.wish; }

    void setViewport(GLint x, GLint y, GLsizei width, GLsizei height) { viewport_.wish = {x, y, width, height}; }
    const std::array<GLint, 4>& viewport() const { return viewport_.wish; }

    void useProgram(GLuint program) { program_.wish = program; }
    void bindVertexArray(GLuint vao) { vertexArray_.wish = vao; }

    // A 2D texture on a unit (0 to kUnits − 1; others go to GL at once).
    void bindTexture(GLuint unit, GLuint texture);

    // --- handing wishes to GL ---
    void flush();            // everything: before a draw
    void flushFramebuffers(); // before a clear, an attachment or a framebuffer query
    void flushProgram();     // before a uniform is sent
    void flushVertexArray(); // before vertex attributes are set

private:
    template <class T> struct Slot {
        T wish{};
        T held{};
        bool known = false;
        bool differs() const { return !known || held != wish; }
        void settle() {
            held = wish;
            known = true;
        }
    };

    Slot<GLuint> draw_, read_, program_, vertexArray_;
    Slot<std::array<GLint, 4>> viewport_;
    std::array<Slot<GLuint>, kUnits> textures_{};
    uint32_t touchedUnits_ = 0; // units this call bound: texture 0 goes back on them at the end
    uint32_t pendingUnits_ = 0; // units whose wish may differ from what GL holds
    GLint activeUnit_ = -1; // the unit GL has active; -1 unknown
};

} // namespace fx
