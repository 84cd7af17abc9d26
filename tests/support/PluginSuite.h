// A GL test suite that shares one load of the built plugin library, initialised (the host's
// first call) before the suite's first test and unloaded after its last.
#pragma once

#include <memory>
#include <string>

#include "host/PluginLibrary.h"
#include "support/GLTest.h"

namespace qor::test {

class PluginSuite : public GLTest {
protected:
    // A suite with set-up of its own calls this first and stops when HasFatalFailure().
    static void SetUpTestSuite() {
        std::string error;
        library_ = PluginLibrary::load(QOR_PLUGIN_PATH, error);
        ASSERT_TRUE(library_) << error;
        ASSERT_TRUE(library_->initialise());
    }
    static void TearDownTestSuite() { library_.reset(); }

    inline static std::unique_ptr<PluginLibrary> library_;
};

} // namespace qor::test
