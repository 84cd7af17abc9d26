/*
 * Initialises GLEW for the current context; loadGL41 also turns down contexts below 4.1 with a
 * message and empties GL's error flags.
 */
#include "gl/GLLoader.h"

#include <GL/glew.h>

namespace fx {

bool loadGLEntryPoints() {
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    return status == GLEW_OK || status == GLEW_ERROR_NO_GLX_DISPLAY;
}

bool loadGL41(std::string& error) {
    if (!loadGLEntryPoints()) {
        error = "cannot load the OpenGL functions";
        return false;
    }
    if (!GLEW_VERSION_4_1) {
        const GLubyte* version = glGetString(GL_VERSION);
        error = std::string("the GL context offers OpenGL ") +
                (version ? reinterpret_cast<const char*>(version) : "?") + ", not 4.1";
        return false;
    }
    // glGetError reports one flag per call, so it is read until none is left.
    while (glGetError() != GL_NO_ERROR) {
    }
    return true;
}

} // namespace fx
