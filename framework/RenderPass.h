// How every framework pass draws: into its own target, with its own viewport, its textures on
// fixed units and every uniform it reads set for its draw through handles (programs are shared
// between instances, so a value is sent only when the program holds another). Bindings go
// through the GL state record and stay as the pass left them; the host gets its own back when
// the call ends.
#pragma once

#include <GL/glew.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "gl/GLState.h"
#include "gl/Uniform.h"

namespace fx {

// A texture a pass reads: its sampler's handle, the unit, the texture and its target (2D or 2D
// array).
struct PassTexture {
    const Uniform<int>& sampler;
    GLuint unit;
    GLuint texture;
    GLenum target = GL_TEXTURE_2D;
};

// A ping-pong pair: a pass reads the target at the index and writes the other, then flips, so
// the newest result is always at the index.
struct TargetPair {
    ffglex::FFGLFBO targets[2];
    int index = 0;

    ffglex::FFGLFBO& newest() { return targets[index]; }
    ffglex::FFGLFBO& next() { return targets[index ^ 1]; }
    void flip() { index ^= 1; }
    bool ready() const { return targets[0].IsReady() && targets[1].IsReady(); }
    void release() {
        targets[0].Release();
        targets[1].Release();
    }
};

// A framebuffer that writes two textures at once (outputs 0 and 1 of one pass), for passes whose
// two results share one expensive computation. It owns only the framebuffer; the textures belong
// to their targets. Made and released with the GL context current.
class DualTarget {
public:
    DualTarget() = default;
    ~DualTarget() = default; // GL objects go through release, never here
    DualTarget(const DualTarget&) = delete;
    DualTarget& operator=(const DualTarget&) = delete;

    // Attaches the colour textures of `first` and `second` (of one size); false, holding
    // nothing, when the framebuffer is not complete.
    bool attach(const ffglex::FFGLFBO& first, const ffglex::FFGLFBO& second);
    void release();
    bool ready() const { return framebuffer_ != 0; }
    GLuint framebuffer() const { return framebuffer_; }
    GLsizei width() const { return width_; }
    GLsizei height() const { return height_; }

private:
    GLuint framebuffer_ = 0;
    GLsizei width_ = 0, height_ = 0;
};

// The warm-up rule of every history: `warm` is 1 once the counter has run down.
inline float warmValue(int counter) { return counter <= 0 ? 1.0f : 0.0f; }
inline void coolDown(int& counter) {
    if (counter > 0) --counter;
}

// Uses the program, binds the textures, lets `setUniforms()` set the rest and draws the quad's
// two triangles `instances` times (a vertex program may place each instance by gl_InstanceID),
// into the framebuffer and viewport bound.
template <class SetUniforms>
void drawBoundInstanced(const ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, GLsizei instances,
                        std::initializer_list<PassTexture> textures, SetUniforms&& setUniforms) {
    GLState& gl = GLState::get();
    gl.useProgram(program.GetGLID());
    for (const PassTexture& t : textures) {
        if (t.target == GL_TEXTURE_2D_ARRAY) gl.bindTextureArray(t.unit, t.texture);
        else gl.bindTexture(t.unit, t.texture);
        t.sampler.set(int(t.unit));
    }
    std::forward<SetUniforms>(setUniforms)();
    quad.Draw(instances);
}

// The same, drawn once: a full-screen pass.
template <class SetUniforms>
void drawBound(const ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
               std::initializer_list<PassTexture> textures, SetUniforms&& setUniforms) {
    drawBoundInstanced(program, quad, 1, textures, std::forward<SetUniforms>(setUniforms));
}

// Binds `framebuffer` with a viewport of its whole size.
inline void bindTarget(GLuint framebuffer, GLsizei width, GLsizei height) {
    GLState& gl = GLState::get();
    gl.bindFramebuffer(framebuffer);
    gl.setViewport(0, 0, width, height);
}

// Binds the host's framebuffer with the host's viewport.
inline void bindHostTarget(GLuint hostFramebuffer, const GLint viewport[4]) {
    GLState& gl = GLState::get();
    gl.bindFramebuffer(hostFramebuffer);
    gl.setViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// One full-screen pass into `target` at the target's size.
template <class SetUniforms>
void drawPass(const ffglex::FFGLShader& program, const ffglex::FFGLFBO& target, const ffglex::FFGLScreenQuad& quad,
              std::initializer_list<PassTexture> textures, SetUniforms&& setUniforms) {
    bindTarget(target.GetGLID(), target.GetWidth(), target.GetHeight());
    drawBound(program, quad, textures, std::forward<SetUniforms>(setUniforms));
}

// Draws the pass's first pixel only, into `framebuffer`: the driver finishes the program for what
// is bound (the target's format, the textures, their filtering) as for a whole draw, for one
// pixel's work. Warm-ups use it, into targets a later pass of the same frame draws whole.
template <class SetUniforms>
void drawOnePixel(const ffglex::FFGLShader& program, GLuint framebuffer, const ffglex::FFGLScreenQuad& quad,
                  std::initializer_list<PassTexture> textures, SetUniforms&& setUniforms) {
    bindTarget(framebuffer, 1, 1);
    drawBound(program, quad, textures, std::forward<SetUniforms>(setUniforms));
}

// Binds the host's framebuffer with a viewport of the first pixel of the host's viewport, for a
// warm-up the frame then draws over; a viewport without pixels has no first pixel, so it stays
// empty.
inline void bindHostPixel(GLuint hostFramebuffer, const GLint viewport[4]) {
    GLState& gl = GLState::get();
    gl.bindFramebuffer(hostFramebuffer);
    gl.setViewport(viewport[0], viewport[1], std::min(viewport[2], 1), std::min(viewport[3], 1));
}

// One full-screen pass into both textures of `target`.
template <class SetUniforms>
void drawPass(const ffglex::FFGLShader& program, const DualTarget& target, const ffglex::FFGLScreenQuad& quad,
              std::initializer_list<PassTexture> textures, SetUniforms&& setUniforms) {
    bindTarget(target.framebuffer(), target.width(), target.height());
    drawBound(program, quad, textures, std::forward<SetUniforms>(setUniforms));
}

} // namespace fx
