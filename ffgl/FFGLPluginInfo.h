// The plugin's identity record and its factory, as the dispatch hands them to the host. The
// plugin library defines exactly one, built during static initialisation (plugin/).
#pragma once

#include "ffgl/CFFGLPlugin.h"
#include "ffgl/FFGL.h"

class CFFGLPluginInfo {
public:
    using Factory = CFFGLPlugin* (*)();

    // Made once per plugin library, at namespace scope in the plugin's own folder: the record
    // registers itself as the library's while the library loads, before any call reaches it.
    CFFGLPluginInfo(Factory factory, const char* uniqueId, const char* name, uint32_t apiMajor, uint32_t apiMinor,
                    uint32_t pluginMajor, uint32_t pluginMinor, uint32_t pluginType, const char* description,
                    const char* about);
    CFFGLPluginInfo(const CFFGLPluginInfo&) = delete;
    CFFGLPluginInfo& operator=(const CFFGLPluginInfo&) = delete;

    const PluginInfoStruct* GetPluginInfo() const { return &info_; }
    const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extended_; }
    Factory GetFactory() const { return factory_; }

    // The record this library registered.
    static const CFFGLPluginInfo& Get();

private:
    Factory factory_;
    PluginInfoStruct info_{};
    PluginExtendedInfoStruct extended_{};
};
