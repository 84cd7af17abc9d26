/*
 * Provides the test program's main, its single GL context and the list where GL errors gather.
 * main creates the context, loads the GL functions and installs the debug callback before running
 * the tests. Each GLTest empties the list when it starts and turns whatever has gathered by its
 * end into failures.
 */
#include "support/GLTest.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "gl/GLLoader.h"

namespace qor::test {

namespace {

std::unique_ptr<HeadlessGL> gContext;
std::vector<std::string> gErrors;

void GLAPIENTRY onDebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                               const void*) {
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) gErrors.emplace_back(message);
}

} // namespace

HeadlessGL& context() { return *gContext; }

std::vector<std::string> takeGLErrors() {
    std::vector<std::string> errors;
    errors.swap(gErrors);
    // glGetError hands out one recorded flag per call, so it is asked until none is left. The same
    // mistake can appear twice, as a debug message and as a code.
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
        char text[32];
        std::snprintf(text, sizeof text, "glGetError 0x%04X", e);
        errors.emplace_back(text);
    }
    return errors;
}

void GLTest::SetUp() {
    ASSERT_TRUE(gContext->makeCurrent());
    // Drops errors left from before this test, so they are not charged to it.
    takeGLErrors();
}

void GLTest::TearDown() {
    for (const std::string& e : takeGLErrors()) ADD_FAILURE() << "GL error: " << e;
}

} // namespace qor::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery) needs no GL driver.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    std::string error;
    qor::test::gContext = qor::HeadlessGL::create(error);
    if (!qor::test::gContext) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!fx::loadGL41(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous delivery runs the callback inside the GL call that caused it, so the message
    // lands in the right test and gErrors needs no lock.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(qor::test::onDebugMessage, nullptr);
    int result = RUN_ALL_TESTS();
    // Destroys the context while main is still running, not during static destruction.
    qor::test::gContext.reset();
    return result;
}
