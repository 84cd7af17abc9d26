#include "support/PluginCopy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace qor::test {

std::unique_ptr<PluginLibrary> loadFreshCopy(const char* tag) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(QOR_TEST_OUTPUT_DIR) / "plugin-copies";
    fs::create_directories(dir);
    // The same suffix as the original (.so, .dll): some systems go by it.
    fs::path copy = dir / (std::string("QorPyrella_") + tag + fs::path(QOR_PLUGIN_PATH).extension().string());
    // Removed first: libstdc++ on Windows refuses to overwrite an existing copy.
    fs::remove(copy);
    fs::copy_file(QOR_PLUGIN_PATH, copy);
    std::string error;
    auto library = PluginLibrary::load(copy.string(), error);
    EXPECT_TRUE(library) << error;
    return library;
}

void setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

} // namespace qor::test
