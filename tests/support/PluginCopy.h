// The plugin library as a host loads it, once more: a private copy starts with fresh statics
// (prototype, GLEW state, the switches read once per process from the environment).
#pragma once

#include <memory>
#include <string>

#include "host/PluginLibrary.h"

namespace qor::test {

// Loads a copy of the plugin under a name of its own (`tag`); null, with a test failure, when it
// cannot be loaded.
std::unique_ptr<PluginLibrary> loadFreshCopy(const char* tag);

// Sets (or, with a null value, removes) an environment variable of this process, for switches a
// fresh copy reads when it first needs them.
void setEnvironment(const char* name, const char* value);

} // namespace qor::test
