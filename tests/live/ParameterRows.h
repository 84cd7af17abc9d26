// Parameter rows made by hand, for tests of what qor-live does with a chain's parameters (OSC,
// presets, what is sent) without loading a plugin.
#pragma once

#include <cstdint>
#include <string>

#include "host/PluginLibrary.h"

namespace qor::test {

// A row named `name` (its display name too) at plugin index `index`, of FFGL type `type`.
inline ParameterInfo row(uint32_t index, const std::string& name, uint32_t type, float minimum = 0.0f,
                         float maximum = 1.0f) {
    ParameterInfo p;
    p.index = index;
    p.name = name;
    p.displayName = name;
    p.type = type;
    p.minimum = minimum;
    p.maximum = maximum;
    return p;
}

} // namespace qor::test
