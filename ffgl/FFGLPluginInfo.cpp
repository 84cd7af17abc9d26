#include "ffgl/FFGLPluginInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const CFFGLPluginInfo* gRegistered = nullptr;

} // namespace

const CFFGLPluginInfo& CFFGLPluginInfo::Get() {
    if (!gRegistered) {
        // A library built without a plugin definition: a build fault, not a host's.
        std::fputs("no plugin definition is linked into this library\n", stderr);
        std::abort();
    }
    return *gRegistered;
}

CFFGLPluginInfo::CFFGLPluginInfo(Factory factory, const char* uniqueId, const char* name, uint32_t apiMajor,
                                 uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor,
                                 uint32_t pluginType, const char* description, const char* about)
    : factory_(factory) {
    info_.APIMajorVersion = apiMajor;
    info_.APIMinorVersion = apiMinor;
    // Fixed-size fields without terminator: the ID fills its four bytes, the name is cut at 16
    // and padded with NULs.
    std::memset(info_.PluginUniqueID, 0, sizeof info_.PluginUniqueID);
    std::memcpy(info_.PluginUniqueID, uniqueId, std::min(std::strlen(uniqueId), sizeof info_.PluginUniqueID));
    std::memset(info_.PluginName, 0, sizeof info_.PluginName);
    std::memcpy(info_.PluginName, name, std::min(std::strlen(name), sizeof info_.PluginName));
    info_.PluginType = pluginType;
    extended_.PluginMajorVersion = pluginMajor;
    extended_.PluginMinorVersion = pluginMinor;
    extended_.Description = description;
    extended_.About = about;
    extended_.FreeFrameExtendedDataSize = 0;
    extended_.FreeFrameExtendedDataBlock = nullptr;
    gRegistered = this;
}
