// The dispatch behind the exported plugMain: decodes the function code, keeps the prototype and
// the table of live instances, and answers with the host's codes. No exception leaves it.
#pragma once

#include "ffgl/FFGL.h"

class CFFGLPlugin;

namespace ffgl {

FFMixed dispatch(uint32_t functionCode, FFMixed inputValue, FFInstanceID instance) noexcept;

// Stores the host's log function; the plugin sends nothing through it.
void setLogCallback(FFLogCallback callback) noexcept;

// Whether a GL_VERSION text names desktop OpenGL `major`.`minor` or later ("4.1 (Core Profile)
// Mesa …", "4.6.0 NVIDIA …"); false for null, OpenGL ES and anything else.
bool glVersionAtLeast(const char* version, int major, int minor);

namespace testing {
// Replaces the GLEW initialisation (true = success) and forgets earlier results, so a test can
// see how instantiation behaves after a failed initialisation. Null restores the real one.
void overrideGlewInit(bool (*init)());
// Replaces the current context's GL_VERSION text, as instantiation reads it. Null restores it.
void overrideGLVersion(const char* (*version)());
// Replaces the factory that makes instances (the prototype included), so a test can watch the
// dispatch with an effect of its own. Null restores the plugin's factory. Drops the prototype.
void overrideFactory(CFFGLPlugin* (*factory)());
} // namespace testing

} // namespace ffgl
