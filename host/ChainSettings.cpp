/*
 * Sorts parameter assignments and keys by the plugin they are for and checks them against that
 * plugin's table. resolve() sends each one through route(), gathers settings and keys per plugin,
 * then has each plugin's ParameterKeys resolve its share. The result sits in plugins_, which
 * settingsAt() and keyed() read, so resolve() has to succeed before settingsAt() is called.
 */
#include "ChainSettings.h"

namespace qor {

bool ChainSettings::route(const std::vector<ParameterTable>& tables, const std::vector<std::string>& labels,
                          int position, const std::string& assignment, size_t& plugin, std::string& error) {
    // An explicit position wins without a look at the name, so a name that plugin lacks is
    // reported by its table's resolve, not here. Position 2 gives index 1.
    if (position > 0) {
        plugin = size_t(position - 1);
        return true;
    }
    const std::string name = ParameterTable::nameOf(assignment);
    for (size_t i = 0; i < tables.size(); ++i) {
        if (tables[i].find(name)) {
            plugin = i;
            return true;
        }
    }
    // One plugin: its own table says what it has, in the words of a single plugin's settings.
    if (tables.size() == 1) {
        plugin = 0;
        return true;
    }
    error = "unknown parameter \"" + name + "\": no plugin of the chain has it;";
    for (size_t i = 0; i < tables.size(); ++i) {
        std::string names;
        for (const ParameterInfo& p : tables[i].parameters()) names += (names.empty() ? "" : ", ") + p.name;
        error += (i == 0 ? " " : "; ") + labels[i] + " has " + (names.empty() ? "none" : names);
    }
    return false;
}

bool ChainSettings::resolve(const std::vector<ParameterTable>& tables, const std::vector<std::string>& labels,
                            const std::vector<ParameterAssignment>& params, const std::vector<ParameterKey>& keys,
                            double bpm, std::string& error) {
    // Starts from empty entries, so a second call keeps nothing of the first; after a failure the
    // entries may be partly filled.
    plugins_.assign(tables.size(), Plugin());
    const bool chain = tables.size() > 1;
    for (const ParameterAssignment& param : params) {
        size_t plugin = 0;
        if (!route(tables, labels, param.position, param.assignment, plugin, error)) {
            error = "--param " + param.text() + ": " + error;
            return false;
        }
        ParameterSetting setting;
        if (!tables[plugin].resolve(param.assignment, setting, error)) {
            if (chain) error = "--param " + param.text() + ": " + labels[plugin] + ": " + error;
            return false;
        }
        plugins_[plugin].settings.push_back(setting);
    }
    std::vector<std::vector<ParameterKey>> keysOf(tables.size());
    for (const ParameterKey& key : keys) {
        size_t plugin = 0;
        if (!route(tables, labels, key.position, key.assignment, plugin, error)) {
            error = "--key " + key.text() + ": " + error;
            return false;
        }
        // Checked here as well, so that a chain's message can name the plugin.
        ParameterSetting setting;
        // Only the check matters here and the setting is dropped. A single plugin skips it and
        // gets its message from the keys' own resolve below.
        if (chain && !tables[plugin].resolve(key.assignment, setting, error)) {
            error = "--key " + key.text() + ": " + labels[plugin] + ": " + error;
            return false;
        }
        keysOf[plugin].push_back(key);
    }
    for (size_t i = 0; i < tables.size(); ++i) {
        if (!plugins_[i].keys.resolve(keysOf[i], tables[i], bpm, plugins_[i].settings, error)) return false;
    }
    return true;
}

std::vector<ParameterSetting> ChainSettings::settingsAt(size_t plugin, double seconds) const {
    // The index is not checked: it must be below the number of tables given to resolve().
    return plugins_[plugin].keys.settingsAt(plugins_[plugin].settings, seconds);
}

bool ChainSettings::keyed() const {
    for (const Plugin& plugin : plugins_)
        if (!plugin.keys.empty()) return true;
    return false;
}

} // namespace qor
