// What the plugin has bound in the GL context, kept on the CPU so that a binding reaches GL only
// when it changes and a host call asks GL for nothing but the host's own framebuffers and
// viewport.
//
// Every binding the plugin makes goes through the one GLState of the library. A change is applied
// at once when it differs from what GL holds, so GL calls made right after a binding see it;
// nothing is put back when a pass ends (the next pass binds what it needs). A host call is one
// GLCall: its start reads the host's framebuffers and viewport and forgets everything else (the
// host may have changed anything between calls); its end hands the host back its framebuffers
// and viewport, program 0, vertex array 0, texture 0 on every unit and target (2D, 2D array) the
// call bound with unit 0 active, and the array buffer as the host had it when the call bound one.
//
// Outside a call nothing is known, so every binding goes to GL.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>

namespace fx {

class GLState {
public:
    static constexpr int kUnits = 16;

    // The state of this library's GL work (the plugin makes one call at a time).
    static GLState& get();

    // --- a host call ---
    // Starts a call (a call inside a call joins the outer one); see GLCall.
    void begin();
    void end();
    bool inCall() const { return depth_ > 0; }
    // The host's draw framebuffer and viewport as the call began.
    GLuint hostDrawFramebuffer() const { return host_.draw; }
    const std::array<GLint, 4>& hostViewport() const { return host_.viewport; }

    // --- bindings ---
    void bindFramebuffer(GLuint framebuffer); // for drawing and reading
    void bindDrawFramebuffer(GLuint framebuffer);
    void bindReadFramebuffer(GLuint framebuffer);
    void setViewport(GLint x, GLint y, GLsizei width, GLsizei height);
    void useProgram(GLuint program);
    void bindVertexArray(GLuint vao);
    void bindArrayBuffer(GLuint buffer);
    // A 2D texture on a unit, which becomes the active unit.
    void bindTexture(GLuint unit, GLuint texture);
    // A 2D array texture on a unit, which becomes the active unit.
    void bindTextureArray(GLuint unit, GLuint texture);

    // GL drops a deleted object from every binding; these keep the record in step. Call them
    // just before deleting.
    void deletingFramebuffer(GLuint framebuffer);
    void deletingTexture(GLuint texture);
    void deletingVertexArray(GLuint vao);
    void deletingBuffer(GLuint buffer);

private:
    // One binding: what GL holds, when known.
    template <class T> struct Slot {
        T held{};
        bool known = false;
        // True (and now held) when `value` must go to GL.
        bool change(const T& value, bool remember) {
            if (known && held == value) return false;
            held = value;
            known = remember;
            return true;
        }
        void drop(const T& deleted) {
            if (known && held == deleted) held = T{};
        }
    };

    void saveHostArrayBuffer();
    void activate(GLuint unit);
    // A texture on a unit's `target`, through that target's record.
    void bind(GLenum target, std::array<Slot<GLuint>, kUnits>& slots, uint32_t& touched, GLuint unit, GLuint texture);

    int depth_ = 0;
    struct {
        GLuint draw = 0, read = 0;
        std::array<GLint, 4> viewport{};
    } host_;
    Slot<GLuint> draw_, read_, program_, vertexArray_, arrayBuffer_;
    Slot<std::array<GLint, 4>> viewport_;
    std::array<Slot<GLuint>, kUnits> textures_{}, arrays_{};
    Slot<GLuint> activeUnit_;
    // Units this call bound a 2D (or 2D array) texture on: texture 0 goes back on them at the end.
    uint32_t touchedUnits_ = 0, touchedArrayUnits_ = 0;
    // The host's array buffer, read when the call first binds one; bound again at the end.
    struct {
        GLuint buffer = 0;
        bool saved = false;
    } hostArrayBuffer_;
};

// One host call, from construction to destruction (see GLState). Calls nest: the outermost one
// reads and hands back.
class GLCall {
public:
    GLCall() { GLState::get().begin(); }
    ~GLCall() { GLState::get().end(); }
    GLCall(const GLCall&) = delete;
    GLCall& operator=(const GLCall&) = delete;
};

} // namespace fx
