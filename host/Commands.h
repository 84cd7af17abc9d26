// The commands of qor-host and what they share: one line per failure, loading a plugin library
// the way a host does, aligned tables.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "HostArgs.h"
#include "PluginLibrary.h"

namespace qor {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;

// Prints "qor-host: MESSAGE" on stderr and returns `status`.
int fail(const std::string& message, int status = kFailure);

// Loads, checks and initialises the library: code 0 (API 2 or later), SetLogCallback, code 34.
std::unique_ptr<PluginLibrary> openPlugin(const std::string& path, std::string& error);

// A fixed-size text field of the info record, which needs no terminator; bytes that do not print
// are shown as \xNN.
std::string fixedText(const char* field, size_t size);

// "effect", "source", "mixer", "type N".
std::string typeName(uint32_t type);

bool allDisplayNamesReported(const std::vector<ParameterInfo>& parameters);

// Prints rows of cells with every column as wide as its widest cell.
void printTable(const std::vector<std::vector<std::string>>& rows);

// qor-host render; `started` is when the command started (progress counts from there).
int runRender(const HostArgs& args, std::chrono::steady_clock::time_point started);

} // namespace qor
