/*
 * Ties a plugin's instance handle to a C++ object, so that the handle is given back to its library
 * exactly once, when the object goes.
 */
#include "PluginInstance.h"

namespace qor {

std::unique_ptr<PluginInstance> PluginInstance::create(const PluginLibrary& library, uint32_t width,
                                                       uint32_t height, std::string& error) {
    FFInstanceID handle = library.instantiate(width, height);
    if (!handle) {
        error = "the plugin failed to create an instance at " + std::to_string(width) + "x" +
                std::to_string(height);
        return nullptr;
    }
    return std::unique_ptr<PluginInstance>(new PluginInstance(library, handle, width, height));
}

PluginInstance::~PluginInstance() { library_.deinstantiate(handle_); }

bool PluginInstance::resize(uint32_t width, uint32_t height) {
    // The stored size changes only after the plugin accepts, so width() and height() keep the last
    // accepted size.
    if (!library_.resize(handle_, width, height)) return false;
    width_ = width;
    height_ = height;
    return true;
}

} // namespace qor
