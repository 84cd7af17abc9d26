// Test suites whose tests share one headless context, made with GL's entry points loaded before
// the first test and destroyed after the last; a suite without it fails as a whole, with the reason.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/HeadlessGL.h"
#include "host/RenderSession.h"

namespace qor::test {

class HeadlessSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        context_ = HeadlessGL::create(error);
        if (context_ && !RenderSession::loadGL(error)) context_.reset();
        why_ = context_ ? std::string() : error;
        ASSERT_NE(context_, nullptr) << why_;
    }
    static void TearDownTestSuite() { context_.reset(); }

    static inline std::unique_ptr<HeadlessGL> context_;
    static inline std::string why_;
};

// The same for tests that run plugins: they follow the host's clock, as in every repeatable run
// (they read it once, when loaded).
class HeadlessPluginSuite : public HeadlessSuite {
protected:
    static void SetUpTestSuite() {
        setenv("FX_DEMO_CLOCK", "1", 1);
        HeadlessSuite::SetUpTestSuite();
    }
};

} // namespace qor::test
