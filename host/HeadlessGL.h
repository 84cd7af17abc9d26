// A headless OpenGL 4.1 core context for our host program, the tests and the benchmarks.
// On Linux it is an EGL context on Mesa's surfaceless platform (HeadlessGL_egl.cpp), on Windows
// a WGL context on a window that is never shown (HeadlessGL_wgl.cpp). Neither has a usable
// default framebuffer, so everything renders into framebuffer objects.
#pragma once

#include <memory>
#include <string>

namespace qor {

class HeadlessGL {
public:
    // Makes a 4.1 core context current on the calling thread; on failure returns null and
    // describes the reason in `error` (one line). `shareWith` makes the new context share
    // objects with another (null: its own share group).
    static std::unique_ptr<HeadlessGL> create(std::string& error, HeadlessGL* shareWith = nullptr);
    ~HeadlessGL();

    HeadlessGL(const HeadlessGL&) = delete;
    HeadlessGL& operator=(const HeadlessGL&) = delete;

    // Makes this context current on the calling thread.
    bool makeCurrent();
    // Releases whatever context is current on the calling thread.
    static void releaseCurrent();

    // GL_RENDERER and GL_VERSION, for logs.
    std::string describe() const;

    struct Impl;

private:
    explicit HeadlessGL(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace qor
