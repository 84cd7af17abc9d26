// What the benchmarks share: the wall clock around glFinish(), medians, the host's frame rate, the
// plugin a library is and Mesa's shader cache turned off.
#pragma once

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/PluginLibrary.h"

namespace qor::bench {

using Clock = std::chrono::steady_clock;

constexpr double kFps = 30.0;
constexpr double kBpm = 120.0;

struct Size {
    int width, height;
};

inline std::string sizeText(const Size& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

inline double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// Wall clock of `draw` and of the GPU work it queues, with the GPU idle at the start.
template <typename Draw> double timeFrame(Draw&& draw) {
    glFinish();
    const Clock::time_point start = Clock::now();
    draw();
    glFinish();
    return milliseconds(Clock::now() - start);
}

// The library's unique ID (code 0): "QV27" is Qor Pyrella, "QK01" Qor Key; empty when the plugin
// gives no record.
inline std::string uniqueIdOf(const PluginLibrary& library) {
    const PluginInfoStruct* info = library.info();
    if (!info) return {};
    const char* id = info->PluginUniqueID;
    return std::string(id, std::find(id, id + sizeof info->PluginUniqueID, '\0'));
}

// Turns Mesa's shader cache off unless MESA_SHADER_CACHE_DISABLE is given, so that a first
// instance compiles every program as on a fresh machine, whatever earlier runs left in the cache.
// Mesa reads it when the context is made: call before. Returns how the cache stands, for the table.
inline std::string turnShaderCacheOff() {
    if (const char* given = std::getenv("MESA_SHADER_CACHE_DISABLE"))
        return std::string("as given (MESA_SHADER_CACHE_DISABLE=") + given + ")";
    ::setenv("MESA_SHADER_CACHE_DISABLE", "1", 1);
    return "off (MESA_SHADER_CACHE_DISABLE=1, set by the bench)";
}

} // namespace qor::bench
