// Shared set-up of the GL test process: one headless 4.1 core context made current before any
// test runs, GLEW loaded, and a synchronous debug-output callback that records every GL error.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HeadlessGL.h"

namespace qor::test {

// The context every test of this process runs in.
HeadlessGL& context();

// Messages of type GL_DEBUG_TYPE_ERROR seen since the last call; the call empties the list.
std::vector<std::string> takeGLErrors();

// A fixture that fails the test when GL reported an error during it (debug output or glGetError).
class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace qor::test
