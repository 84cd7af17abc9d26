// The library's only exported symbols.
#include "ffgl/FFGLDispatch.h"

#if defined(_WIN32)
// C linkage keeps the names unmangled, so a host can look them up by their plain spelling after
// loading the library.
#define QOR_EXPORT extern "C" __declspec(dllexport)
#else
#define QOR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QOR_EXPORT FFMixed plugMain(uint32_t functionCode, FFMixed inputValue, FFInstanceID instance) {
    return ffgl::dispatch(functionCode, inputValue, instance);
}

QOR_EXPORT void SetLogCallback(FFLogCallback callback) { ffgl::setLogCallback(callback); }
