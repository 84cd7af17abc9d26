// The dispatch behind the exported plugMain: decodes the function code, keeps the prototype and
// the table of live instances, and answers with the host's codes. No exception leaves it.
#pragma once

#include "ffgl/FFGL.h"

class CFFGLPlugin;

namespace ffgl {

FFMixed dispatch(uint32_t functionCode, FFMixed inputValue, FFInstanceID instance) noexcept;

// Stores the host's log function; the plugin sends nothing through it.
void setLogCallback(FFLogCallback callback) noexcept;

namespace testing {
// Replaces the GLEW initialisation (true = success) and forgets earlier results, so a test can
// see how instantiation behaves after a failed initialisation. Null restores the real one.
void overrideGlewInit(bool (*init)());
// Replaces the factory that makes instances (the prototype included), so a test can watch the
// dispatch with an effect of its own. Null restores the plugin's factory. Drops the prototype.
void overrideFactory(CFFGLPlugin* (*factory)());
} // namespace testing

} // namespace ffgl
