// The --param and --key settings of a chain of plugins, each routed to the plugin it is for: the
// one its position names (2:Mix=0), else the first plugin of the chain that has a parameter of
// that name or display name (ParameterTable::find). Each plugin then has its own settings and
// keys, checked against its own table as a single plugin's are.
#pragma once

#include <string>
#include <vector>

#include "ParameterAssignment.h"
#include "ParameterKeys.h"
#include "ParameterTable.h"

namespace qor {

class ChainSettings {
public:
    // `tables[i]` is the parameter table of plugin i + 1 and `labels[i]` how messages name it
    // ("plugin 2 (Qor Pyrella)"); positions in `params` and `keys` must be within the chain
    // (HostArgs checks them). Beats of keys are at `bpm`. False with one line in `error`: with one
    // plugin, the message a single plugin's settings give; in a longer chain it names the plugin,
    // or every plugin's parameters when none has the name.
    bool resolve(const std::vector<ParameterTable>& tables, const std::vector<std::string>& labels,
                 const std::vector<ParameterAssignment>& params, const std::vector<ParameterKey>& keys, double bpm,
                 std::string& error);

    // Plugin `plugin`'s (0-based) settings at `seconds` of the output: its --param settings in the
    // order given, then the value of each of its keyed parameters (ParameterKeys::settingsAt).
    std::vector<ParameterSetting> settingsAt(size_t plugin, double seconds) const;
    // Whether any plugin's settings change over time.
    bool keyed() const;

private:
    struct Plugin {
        std::vector<ParameterSetting> settings;
        ParameterKeys keys;
    };
    // The plugin (0-based) that a setting at `position` (0: none) naming `name` is for.
    static bool route(const std::vector<ParameterTable>& tables, const std::vector<std::string>& labels, int position,
                      const std::string& assignment, size_t& plugin, std::string& error);

    std::vector<Plugin> plugins_;
};

} // namespace qor
