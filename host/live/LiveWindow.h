// qor-live's window (GLFW): an OpenGL 4.1 core context with vsync, full screen on a chosen
// monitor and back, and the keys the show answers to. Keys are queued by the window and taken
// once a frame, so the show acts on them between frames; the panel decides whether it wants
// the keyboard before they count.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct GLFWwindow;

namespace qor {

class LiveWindow {
public:
    // Starts GLFW and opens a `width` × `height` window titled `title` with its context current
    // and vsync on. Null with one line in `error` (no display, no OpenGL 4.1 core).
    static std::unique_ptr<LiveWindow> open(int width, int height, const std::string& title, std::string& error);
    // Destroys the window and ends GLFW; the caller has released its GL objects before.
    ~LiveWindow();
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    // "1: DP-1 1920x1080 at 60 Hz (primary)" for every monitor. Starts and ends GLFW itself: call
    // it with no window open. Empty with one line in `error` when there is no display.
    static std::vector<std::string> monitors(std::string& error);

    GLFWwindow* handle() const { return window_; }
    // The window's close button was pressed.
    bool shouldClose() const;
    // The framebuffer's size in pixels (0 × 0 while minimised).
    void framebufferSize(int& width, int& height) const;
    // Clears the window's back buffer to black and draws into it the colour of `framebuffer`
    // (`width` × `height`, premultiplied, so it shows over black) whole and centred, scaled to the
    // window's size with its shape kept (black bars where the shapes differ; pixel for pixel at
    // the window's size). Leaves the scissor test and sRGB writes off, the viewport on the whole
    // window and framebuffer 0 bound.
    void showOutput(unsigned int framebuffer, int width, int height) const;
    // Full screen on monitor `monitor` (from 1) at its own mode, or back to the window as it was.
    // False with one line in `error` when there is no such monitor.
    bool toggleFullScreen(int monitor, std::string& error);
    bool fullScreen() const { return fullScreen_; }

    // Keys pressed since the last call (GLFW key codes), in order.
    std::vector<int> takeKeys();

private:
    explicit LiveWindow(GLFWwindow* window) : window_(window) {}
    static void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);

    GLFWwindow* window_ = nullptr;
    bool fullScreen_ = false;
    int windowedX_ = 0, windowedY_ = 0, windowedWidth_ = 0, windowedHeight_ = 0;
    std::vector<int> keys_;
};

} // namespace qor
