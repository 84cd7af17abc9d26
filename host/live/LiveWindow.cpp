/*
 * Opens a GLFW window with its GL context, draws the show's finished picture into it and collects
 * key presses. open() and the destructor bracket GLFW's lifetime, and monitors() brackets it again
 * for itself, so calling that while a window exists would end GLFW under the window. Presses
 * arrive through onKey() while GLFW processes events and wait in keys_ until takeKeys(). GLFW
 * wants window and monitor calls made on the main thread.
 */
#include "LiveWindow.h"

#include <GL/glew.h>
// GLFW after GLEW, which must come before any other GL header.
#include <GLFW/glfw3.h>

#include "host/FitMode.h"

namespace qor {

namespace {

// Reads and clears GLFW's last error. GLFW owns the description, which may be null, so the text is
// copied into the returned string.
std::string glfwFailure(const char* what) {
    const char* description = nullptr;
    glfwGetError(&description);
    return std::string(what) + (description ? std::string(": ") + description : std::string());
}

} // namespace

std::unique_ptr<LiveWindow> LiveWindow::open(int width, int height, const std::string& title, std::string& error) {
    if (!glfwInit()) {
        error = glfwFailure("no window system");
        return nullptr;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
    if (!window) {
        // The error is fetched before glfwTerminate(), which ends the life of GLFW's description.
        error = glfwFailure("no OpenGL 4.1 core window");
        glfwTerminate();
        return nullptr;
    }
    std::unique_ptr<LiveWindow> live(new LiveWindow(window));
    // onKey() is static and finds its object through this raw pointer. LiveWindow can be neither
    // copied nor moved, so the address holds until the destructor.
    glfwSetWindowUserPointer(window, live.get());
    glfwSetKeyCallback(window, onKey);
    // glfwSwapInterval() acts on the current context, so this has to come first.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    return live;
}

LiveWindow::~LiveWindow() {
    glfwDestroyWindow(window_);
    glfwTerminate();
}

std::vector<std::string> LiveWindow::monitors(std::string& error) {
    if (!glfwInit()) {
        error = glfwFailure("no window system");
        return {};
    }
    int count = 0;
    GLFWmonitor** list = glfwGetMonitors(&count);
    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        const GLFWvidmode* mode = glfwGetVideoMode(list[i]);
        // Counted from 1, in the order of glfwGetMonitors(), as toggleFullScreen() takes its
        // number.
        std::string line = std::to_string(i + 1) + ": " + (glfwGetMonitorName(list[i]) ? glfwGetMonitorName(list[i]) : "?");
        if (mode) {
            line += " " + std::to_string(mode->width) + "x" + std::to_string(mode->height) + " at " +
                    std::to_string(mode->refreshRate) + " Hz";
        }
        if (list[i] == primary) line += " (primary)";
        lines.push_back(line);
    }
    if (lines.empty()) error = "no monitor found";
    glfwTerminate();
    return lines;
}

bool LiveWindow::shouldClose() const { return glfwWindowShouldClose(window_) != 0; }

void LiveWindow::framebufferSize(int& width, int& height) const { glfwGetFramebufferSize(window_, &width, &height); }

void LiveWindow::showOutput(unsigned int framebuffer, int width, int height) const {
    int windowWidth = 0, windowHeight = 0;
    framebufferSize(windowWidth, windowHeight);
    // Scissoring would clip both the clear and the blit, and sRGB writes could change the colours.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, windowWidth, windowHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (windowWidth > 0 && windowHeight > 0) {
        // For example, 1280x720 in a 1280x800 window keeps its size with 40 black lines above and
        // below, so it is copied with GL_NEAREST. Another size is filtered linearly.
        const PixelRect d = placePicture(width, height, windowWidth, windowHeight, FitMode::Fit).destination;
        const bool same = d.width == width && d.height == height;
        glBlitFramebuffer(0, 0, width, height, d.x, d.y, d.x + d.width, d.y + d.height, GL_COLOR_BUFFER_BIT,
                          same ? GL_NEAREST : GL_LINEAR);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool LiveWindow::toggleFullScreen(int monitor, std::string& error) {
    // On the way back `monitor` is not looked at, so an invalid number cannot keep the show in
    // full screen.
    if (fullScreen_) {
        glfwSetWindowMonitor(window_, nullptr, windowedX_, windowedY_, windowedWidth_, windowedHeight_, GLFW_DONT_CARE);
        fullScreen_ = false;
        return true;
    }
    int count = 0;
    GLFWmonitor** list = glfwGetMonitors(&count);
    if (monitor < 1 || monitor > count) {
        error = "there is no monitor " + std::to_string(monitor) + " (" + std::to_string(count) +
                " found; see qor-live --monitors)";
        return false;
    }
    const GLFWvidmode* mode = glfwGetVideoMode(list[monitor - 1]);
    if (!mode) {
        error = "monitor " + std::to_string(monitor) + " reports no video mode";
        return false;
    }
    // Saved before the switch, since afterwards GLFW would report the full-screen geometry and the
    // way back would be lost.
    glfwGetWindowPos(window_, &windowedX_, &windowedY_);
    glfwGetWindowSize(window_, &windowedWidth_, &windowedHeight_);
    glfwSetWindowMonitor(window_, list[monitor - 1], 0, 0, mode->width, mode->height, mode->refreshRate);
    // Going full screen may drop the swap interval on some systems.
    glfwSwapInterval(1);
    fullScreen_ = true;
    return true;
}

std::vector<int> LiveWindow::takeKeys() {
    std::vector<int> keys;
    keys.swap(keys_);
    return keys;
}

void LiveWindow::onKey(GLFWwindow* window, int key, int, int action, int) {
    // Releases and repeats are dropped, so a key held down counts once.
    if (action != GLFW_PRESS) return;
    auto* live = static_cast<LiveWindow*>(glfwGetWindowUserPointer(window));
    if (live) live->keys_.push_back(key);
}

} // namespace qor
