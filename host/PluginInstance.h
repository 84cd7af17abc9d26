// One GL instance of a plugin (code 18), de-instantiated (code 19) when destroyed. The GL
// context it was created in must be current whenever it draws and when it is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "PluginLibrary.h"

namespace qor {

class PluginInstance {
public:
    // Instantiates with the viewport (0, 0, width, height). On failure returns null with one
    // line in `error`. The library must outlive the instance.
    static std::unique_ptr<PluginInstance> create(const PluginLibrary& library, uint32_t width,
                                                  uint32_t height, std::string& error);
    ~PluginInstance();

    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    FFInstanceID handle() const { return handle_; }
    const PluginLibrary& library() const { return library_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    // Code 23 with the viewport (0, 0, width, height).
    bool resize(uint32_t width, uint32_t height);

private:
    PluginInstance(const PluginLibrary& library, FFInstanceID handle, uint32_t width,
                   uint32_t height)
        : library_(library), handle_(handle), width_(width), height_(height) {}

    const PluginLibrary& library_;
    FFInstanceID handle_;
    uint32_t width_, height_;
};

} // namespace qor
