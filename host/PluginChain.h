// The plugin libraries of a chain (qor-host info/render LIB LIB ...), loaded as a host loads them:
// a file named at two positions, by one path or two, is loaded and initialised once and gives an
// instance at each position. A library's statics (its instance table, shared scratch targets,
// switches read once) are per loaded file, so one file loaded once is what its plugin expects of
// a host; a copy of the file under another name is another library. Needs no GL context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PluginLibrary.h"

namespace qor {

class PluginChain {
public:
    // Loads, checks and initialises every library of `paths` in order (see openPlugin). Null with
    // one line in `error`; in a chain of more than one it starts with the plugin's position.
    static std::unique_ptr<PluginChain> open(const std::vector<std::string>& paths, std::string& error);

    size_t size() const { return positions_.size(); }
    // The library at `position` (0-based); positions that name one file share it.
    const PluginLibrary& library(size_t position) const { return *libraries_[positions_[position]]; }
    const std::string& path(size_t position) const { return paths_[position]; }
    // Which loaded library `position` uses, from 0 in the order they were first named.
    size_t libraryIndex(size_t position) const { return positions_[position]; }
    size_t libraryCount() const { return libraries_.size(); }
    // The positions (0-based, in order) that use loaded library `library`.
    std::vector<size_t> positionsOf(size_t library) const;
    // The plugin's name from its info record ("Qor Pyrella").
    const std::string& name(size_t position) const { return names_[position]; }
    // The plugin's four-character unique ID from its info record ("QK01").
    const std::string& id(size_t position) const { return ids_[position]; }
    // "plugin 2 (Qor Pyrella)": how messages name a plugin of a chain.
    std::string label(size_t position) const;

private:
    PluginChain() = default;

    std::vector<std::unique_ptr<PluginLibrary>> libraries_;
    std::vector<size_t> positions_;
    std::vector<std::string> paths_, names_, ids_;
};

} // namespace qor
