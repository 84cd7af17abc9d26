// The plugin's identity record and its factory, as the dispatch hands them to the host. The
// plugin library defines exactly one, built during static initialisation (plugin/).
#pragma once

#include "ffgl/CFFGLPlugin.h"
#include "ffgl/FFGL.h"

class CFFGLPluginInfo {
public:
    using Factory = CFFGLPlugin* (*)();

    CFFGLPluginInfo(Factory factory, const char* uniqueId, const char* name, uint32_t apiMajor, uint32_t apiMinor,
                    uint32_t pluginMajor, uint32_t pluginMinor, uint32_t pluginType, const char* description,
                    const char* about);

    const PluginInfoStruct* GetPluginInfo() const { return &info_; }
    const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extended_; }
    Factory GetFactory() const { return factory_; }

    // The one record of this library.
    static const CFFGLPluginInfo& Get();

private:
    Factory factory_;
    PluginInfoStruct info_{};
    PluginExtendedInfoStruct extended_{};
};
