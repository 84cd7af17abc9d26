/*
 * Makes an OpenGL 4.1 core context current with no surface at all, through EGL. create() takes the
 * display of the context it shares with, or opens the surfaceless one, then binds the desktop API,
 * creates the context, makes it current and pins the driver. Each failure returns null with its
 * reason in `error`. The destructor destroys the context but never the display, which several
 * contexts may use.
 */
#include "HeadlessGL.h"

#include <cstdio>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <dlfcn.h>

namespace qor {

// Plain handles without a destructor: create() and ~HeadlessGL() destroy the context themselves.
struct HeadlessGL::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

namespace {

EGLDisplay surfacelessDisplay(std::string& error) {
    // An extension function, so it is looked up at run time and may be absent.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error = "cannot make a GL context: EGL has no eglGetPlatformDisplayEXT";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        error = "cannot make a GL context: no surfaceless EGL display";
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    // Initialising a display that is already initialised is harmless in EGL, so every unshared
    // context can come through here.
    if (!eglInitialize(display, &major, &minor)) {
        error = "cannot make a GL context: eglInitialize failed";
        return EGL_NO_DISPLAY;
    }
    return display;
}

// Mesa's llvmpipe keeps two small allocations alive after eglTerminate that LeakSanitizer
// reports as leaks; keeping the driver loaded for the life of the process makes them reachable.
void pinDriver() {
    static bool pinned = false;
    if (pinned) return;
    pinned = true;
    for (const char* name : {"swrast_dri.so", "libgallium_dri.so"}) {
        // RTLD_NOLOAD gives a handle only if the library is already loaded, and RTLD_NODELETE
        // makes it stay. The dlclose returns just the reference taken here.
        if (void* handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
    }
}

} // namespace

std::unique_ptr<HeadlessGL> HeadlessGL::create(std::string& error, HeadlessGL* shareWith) {
    auto impl = std::make_unique<Impl>();
    // EGL shares objects only between contexts of one display, so a sharing context must take over
    // the other's.
    impl->display = shareWith ? shareWith->impl_->display : surfacelessDisplay(error);
    if (impl->display == EGL_NO_DISPLAY) return nullptr;
    // The bound API is per thread and starts as OpenGL ES; without this call eglCreateContext
    // would not make a desktop context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "cannot make a GL context: EGL does not offer desktop OpenGL";
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4,
                                 EGL_CONTEXT_MINOR_VERSION, 1,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext share = shareWith ? shareWith->impl_->context : EGL_NO_CONTEXT;
    // No config is needed, as the context is never bound to a surface.
    impl->context = eglCreateContext(impl->display, EGL_NO_CONFIG_KHR, share, attributes);
    if (impl->context == EGL_NO_CONTEXT) {
        error = "cannot make a GL context: no OpenGL 4.1 core context (EGL error 0x" +
                [] { char b[16]; snprintf(b, sizeof b, "%04X", eglGetError()); return std::string(b); }() + ")";
        return nullptr;
    }
    if (!eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl->context)) {
        // Impl would not release the context when it goes out of scope.
        eglDestroyContext(impl->display, impl->context);
        error = "cannot make a GL context: eglMakeCurrent failed";
        return nullptr;
    }
    // Runs after the context is current, when the driver is loaded and RTLD_NOLOAD can find it.
    pinDriver();
    return std::unique_ptr<HeadlessGL>(new HeadlessGL(std::move(impl)));
}

HeadlessGL::HeadlessGL(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HeadlessGL::~HeadlessGL() {
    // EGL puts off destroying a context while it is current, so it is released first. This covers
    // the calling thread only.
    if (eglGetCurrentContext() == impl_->context) releaseCurrent();
    eglDestroyContext(impl_->display, impl_->context);
    // The display is left initialised: other contexts of the process may still use it, and
    // terminating it would strand the driver's allocations mentioned above.
}

bool HeadlessGL::makeCurrent() {
    return eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl_->context) == EGL_TRUE;
}

void HeadlessGL::releaseCurrent() {
    // The function is static and has no display of its own, so it asks EGL for the current one;
    // with none current there is nothing to release.
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::string HeadlessGL::describe() const {
    auto text = [](GLenum name) {
        // glGetString returns null when no context is current, which shows as "?". The strings
        // describe the thread's current context, so this one should be current.
        const GLubyte* s = glGetString(name);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return text(GL_RENDERER) + ", OpenGL " + text(GL_VERSION);
}

} // namespace qor
