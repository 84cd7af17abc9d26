/*
 * Makes an OpenGL 4.1 core context current through WGL, on a hidden window that supplies the
 * device context. create() registers the window class, makes the window, sets its pixel format,
 * borrows a legacy context to look up the creation function, and then makes the real context. The
 * handles gather in Impl, whose destructor frees whatever exists so far on any early return. Once
 * the legacy context is gone, later failures make the caller's earlier context current again; on
 * success the new one stays current.
 */
#include "HeadlessGL.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <GL/gl.h>

#include <cstdio>

namespace qor {

// WGL_ARB_create_context and WGL_ARB_create_context_profile.
namespace {

// The Windows GL/gl.h stops at OpenGL 1.1 and lacks these tokens, so they and the function type
// are declared here.
constexpr int kContextMajorVersion = 0x2091;
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextFlags = 0x2094;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfileBit = 0x0001;
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

constexpr wchar_t kWindowClass[] = L"QorHeadlessGL";

std::string windowsError(const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "%s (Windows error %lu)", what, static_cast<unsigned long>(GetLastError()));
    return text;
}

bool registerWindowClass() {
    // The static runs the registration once per process and keeps its result. A class that already
    // exists counts as success, since only its name is needed.
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        // Gives each window a device context of its own, which Impl holds for as long as the
        // window lives.
        windowClass.style = CS_OWNDC;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

} // namespace

// The context lives on a window that is never shown: WGL draws only through a device context
// with a pixel format, and a hidden window's is the one every driver supports. Nothing is ever
// drawn into it; everything renders into framebuffer objects, as on the other systems.
struct HeadlessGL::Impl {
    HWND window = nullptr;
    HDC device = nullptr;
    HGLRC context = nullptr;

    // Runs for half-built objects too, hence the null checks. The order is the reverse of
    // creation: the context depends on the device context, and that on the window.
    ~Impl() {
        if (context) wglDeleteContext(context);
        if (device) ReleaseDC(window, device);
        if (window) DestroyWindow(window);
    }
};

std::unique_ptr<HeadlessGL> HeadlessGL::create(std::string& error, HeadlessGL* shareWith) {
    auto impl = std::make_unique<Impl>();
    if (!registerWindowClass()) {
        error = "cannot make a GL context: " + windowsError("no window class");
        return nullptr;
    }
    // Created without WS_VISIBLE and never shown, so the size of 64x64 has no effect on what is
    // rendered.
    impl->window = CreateWindowExW(0, kWindowClass, L"qor-host", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    if (!impl->window) {
        error = "cannot make a GL context: " + windowsError("no window");
        return nullptr;
    }
    impl->device = GetDC(impl->window);

    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 32;
    wanted.cAlphaBits = 8;
    wanted.cDepthBits = 24;
    wanted.cStencilBits = 8;
    wanted.iLayerType = PFD_MAIN_PLANE;
    // ChoosePixelFormat returns the closest match, not necessarily an exact one, so the format it
    // really chose is read back for SetPixelFormat. A window's pixel format can be set only once
    // and must be set before wglCreateContext.
    const int format = ChoosePixelFormat(impl->device, &wanted);
    PIXELFORMATDESCRIPTOR chosen{};
    if (format == 0 || !DescribePixelFormat(impl->device, format, sizeof chosen, &chosen) ||
        !SetPixelFormat(impl->device, format, &chosen)) {
        error = "cannot make a GL context: " + windowsError("no OpenGL pixel format");
        return nullptr;
    }

    // wglCreateContextAttribsARB is an extension function: it can only be looked up while some
    // context is current, so a legacy context serves for the look-up and is then dropped.
    const HGLRC previous = wglGetCurrentContext();
    // wglMakeCurrent takes a device context and a rendering context together, so both are
    // remembered for putting the caller's state back.
    const HDC previousDevice = wglGetCurrentDC();
    HGLRC legacy = wglCreateContext(impl->device);
    if (!legacy || !wglMakeCurrent(impl->device, legacy)) {
        // Reached with a context when only wglMakeCurrent failed; Impl does not know about the
        // legacy context, so it is deleted here.
        if (legacy) wglDeleteContext(legacy);
        error = "cannot make a GL context: " + windowsError("no OpenGL driver for the window");
        return nullptr;
    }
    auto createContextAttribs = reinterpret_cast<CreateContextAttribsFn>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    // Released before it is deleted. The function pointer remains usable: WGL ties it to the pixel
    // format, and the new context is made on the same device context.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (!createContextAttribs) {
        if (previous) wglMakeCurrent(previousDevice, previous);
        error = "cannot make a GL context: the driver has no wglCreateContextAttribsARB";
        return nullptr;
    }

    // Name and value pairs ended by a zero: the first of the two closing zeros is the value of
    // kContextFlags, the second ends the list.
    const int attributes[] = {kContextMajorVersion,
                              4,
                              kContextMinorVersion,
                              1,
                              kContextProfileMask,
                              kContextCoreProfileBit,
                              kContextFlags,
                              0,
                              0};
    HGLRC share = shareWith ? shareWith->impl_->context : nullptr;
    // Sharing is settled at creation, so objects of `shareWith` are visible in the new context
    // from the start.
    impl->context = createContextAttribs(impl->device, share, attributes);
    if (!impl->context) {
        if (previous) wglMakeCurrent(previousDevice, previous);
        error = "cannot make a GL context: " + windowsError("no OpenGL 4.1 core context");
        return nullptr;
    }
    if (!wglMakeCurrent(impl->device, impl->context)) {
        if (previous) wglMakeCurrent(previousDevice, previous);
        error = "cannot make a GL context: " + windowsError("wglMakeCurrent failed");
        return nullptr;
    }
    return std::unique_ptr<HeadlessGL>(new HeadlessGL(std::move(impl)));
}

HeadlessGL::HeadlessGL(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HeadlessGL::~HeadlessGL() {
    // Only the calling thread's current context is checked. Impl's destructor runs after this body
    // and deletes the context and the window.
    if (wglGetCurrentContext() == impl_->context) releaseCurrent();
}

bool HeadlessGL::makeCurrent() {
    return wglMakeCurrent(impl_->device, impl_->context) != FALSE;
}

void HeadlessGL::releaseCurrent() {
    wglMakeCurrent(nullptr, nullptr);
}

std::string HeadlessGL::describe() const {
    auto text = [](GLenum name) {
        // Null without a current context, shown as "?". What is read belongs to whichever context
        // is current on the thread.
        const GLubyte* s = glGetString(name);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return text(GL_RENDERER) + ", OpenGL " + text(GL_VERSION);
}

} // namespace qor
