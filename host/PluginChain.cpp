/*
 * Opens the libraries of a chain in path order and keeps two numberings apart: positions in the
 * chain and loaded libraries, with positions_ mapping the first to the second. The path, name and
 * ID tables get one entry per position, while libraries_ grows only for a file not met before.
 */
#include "PluginChain.h"

#include <filesystem>
#include <system_error>

#include "Commands.h"

namespace qor {

std::unique_ptr<PluginChain> PluginChain::open(const std::vector<std::string>& paths, std::string& error) {
    std::unique_ptr<PluginChain> chain(new PluginChain());
    for (size_t i = 0; i < paths.size(); ++i) {
        size_t shared = i;
        for (size_t j = 0; j < i && shared == i; ++j) {
            std::error_code ignored;
            // The error_code form reports failure without throwing; a pair that cannot be compared
            // counts as different, which leaves a bad path to openPlugin.
            if (std::filesystem::equivalent(paths[j], paths[i], ignored)) shared = j;
        }
        if (shared < i) {
            // shared is a position, not a library index: for files A, A, B, B the last path finds
            // shared = 2 and stores positions_[2], which is 1.
            chain->positions_.push_back(chain->positions_[shared]);
        } else {
            auto library = openPlugin(paths[i], error);
            if (!library) {
                if (paths.size() > 1)
                    error = "plugin " + std::to_string(i + 1) + " of " + std::to_string(paths.size()) + ": " + error;
                return nullptr;
            }
            chain->positions_.push_back(chain->libraries_.size());
            chain->libraries_.push_back(std::move(library));
        }
        // library(i) goes through positions_[i], so both branches must have pushed their entry by
        // now.
        const PluginInfoStruct* info = chain->library(i).info();
        chain->paths_.push_back(paths[i]);
        chain->names_.push_back(fixedText(info->PluginName, sizeof info->PluginName));
        chain->ids_.push_back(fixedText(info->PluginUniqueID, sizeof info->PluginUniqueID));
    }
    return chain;
}

std::vector<size_t> PluginChain::positionsOf(size_t library) const {
    std::vector<size_t> positions;
    for (size_t p = 0; p < positions_.size(); ++p)
        if (positions_[p] == library) positions.push_back(p);
    return positions;
}

std::string PluginChain::label(size_t position) const {
    return "plugin " + std::to_string(position + 1) + " (" + names_[position] + ")";
}

} // namespace qor
