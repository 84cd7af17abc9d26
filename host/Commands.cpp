/*
 * Shared helpers of the commands: reporting a failure, loading a plugin, turning raw plugin fields
 * into text and printing tables. openPlugin() hands back a library only once its info record, API
 * version and initialisation have all passed; on failure it returns null with the reason in
 * `error`, and the caller can pass that to fail().
 */
#include "Commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace qor {

namespace {

void logFromPlugin(const char* message) { std::fprintf(stderr, "plugin: %s\n", message ? message : ""); }

} // namespace

int fail(const std::string& message, int status) {
    std::fprintf(stderr, "qor-host: %s\n", message.c_str());
    return status;
}

std::string fixedText(const char* field, size_t size) {
    std::string text;
    // The size is tested before the byte is read, because a field that fills its whole width has
    // no terminator.
    for (size_t i = 0; i < size && field[i] != '\0'; ++i) {
        // std::isprint is undefined for negative values, which a plain char above 0x7F can be.
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (std::isprint(c)) {
            text += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

std::string typeName(uint32_t type) {
    switch (type) {
    case ffgl::FF_EFFECT: return "effect";
    case ffgl::FF_SOURCE: return "source";
    case ffgl::FF_MIXER: return "mixer";
    default: return "type " + std::to_string(type);
    }
}

std::unique_ptr<PluginLibrary> openPlugin(const std::string& path, std::string& error) {
    auto library = PluginLibrary::load(path, error);
    if (!library) return nullptr;
    const PluginInfoStruct* info = library->info();
    if (!info) {
        error = path + " gives no plugin information (code 0)";
        return nullptr;
    }
    if (info->APIMajorVersion < 2) {
        error = path + " is an FFGL " + std::to_string(info->APIMajorVersion) + "." +
                std::to_string(info->APIMinorVersion) + " plugin; qor-host needs FFGL 2 or later";
        return nullptr;
    }
    // Set before initialising, so that what the plugin logs while it initialises is printed too.
    library->setLogCallback(logFromPlugin);
    if (!library->initialise()) {
        error = path + " failed to initialise (code 34)";
        return nullptr;
    }
    return library;
}

bool allDisplayNamesReported(const std::vector<ParameterInfo>& parameters) {
    return std::all_of(parameters.begin(), parameters.end(),
                       [](const ParameterInfo& p) { return p.displayNameReported; });
}

void printTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; the widths grow to fit the longest row.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    for (const auto& row : rows) {
        std::string line = " ";
        for (size_t c = 0; c < row.size(); ++c) {
            line += " " + row[c];
            // Pads to the column width plus one; the next cell's leading space makes the gap two.
            // In a column 5 wide, "ab" gets 4 spaces here.
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 1, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

} // namespace qor
