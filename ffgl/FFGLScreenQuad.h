// The full-screen quad every pass draws: two triangles, positions −1..1 at attribute 0 and
// texture coordinates 0..1 at attribute 1, (0, 0) at the bottom-left.
#pragma once

#include <GL/glew.h>

namespace ffglex {

class FFGLScreenQuad {
public:
    FFGLScreenQuad() = default;
    ~FFGLScreenQuad() = default; // GL objects go through Release, never here
    FFGLScreenQuad(const FFGLScreenQuad&) = delete;
    FFGLScreenQuad& operator=(const FFGLScreenQuad&) = delete;

    // Creates the vertex array and buffer in the current context.
    bool Initialise();
    // Draws the two triangles with the program in use, `instances` times over (for vertex
    // programs that place each instance); leaves the quad's vertex array bound.
    void Draw(GLsizei instances = 1) const;
    // Deletes the GL objects; safe when Initialise never ran.
    void Release();
    bool IsReady() const { return vao_ != 0; }

private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
};

} // namespace ffglex
