// Loading the GL entry points (GLEW) in the current context: the one way the plugins, the host
// programs, the tests and the bench do it.
#pragma once

#include <string>

namespace fx {

// Loads the entry points GLEW knows in the current context; true when they are there. A GLEW
// built for GLX reports a missing GLX display when the context is EGL, after it has loaded every
// entry point: that counts as loaded.
bool loadGLEntryPoints();

// loadGLEntryPoints(), then checks that the context offers OpenGL 4.1 and clears the error GLEW
// may leave from probing extensions a core profile lacks. False with one line in `error`.
bool loadGL41(std::string& error);

} // namespace fx
