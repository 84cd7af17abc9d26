// What the VJ plays in qor-live, apart from GL: the plugins of the chain in the order they draw,
// each with its parameters' current values and its bypass. The panel, OSC messages and presets
// change it between frames; LiveChain sends what changed to the instances before the next frame.
// Needs no GL context.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/ParameterTable.h"

namespace qor {

struct PluginState {
    size_t slot = 0;          // the plugin's instance in LiveChain, which moves with it
    std::string name;         // the plugin's name ("Qor Pyrella")
    std::string id;           // its four-character unique ID from its info record ("QK01")
    ParameterTable table;     // its parameters as it reports them
    std::vector<float> values; // the current value of each row of `table`, in its own units
    bool bypass = false;      // drawn past: the plugin after it takes this one's input
};

struct ChainState {
    std::vector<PluginState> plugins; // in drawing order; OSC's /qor/N is plugins[N - 1]

    // The row of `table` whose name or display name is `name` (ParameterTable::find), or -1.
    static int row(const PluginState& plugin, const std::string& name) {
        const ParameterInfo* info = plugin.table.find(name);
        return info ? int(info - plugin.table.parameters().data()) : -1;
    }
    // Moves the plugin at `from` to `to` (both within the chain), the others keeping their order.
    void move(size_t from, size_t to) {
        if (from >= plugins.size() || to >= plugins.size() || from == to) return;
        PluginState moved = std::move(plugins[from]);
        plugins.erase(plugins.begin() + long(from));
        plugins.insert(plugins.begin() + long(to), std::move(moved));
    }
};

} // namespace qor
