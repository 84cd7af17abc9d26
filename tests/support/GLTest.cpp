#include "GLTest.h"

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
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
        char text[32];
        std::snprintf(text, sizeof text, "glGetError 0x%04X", e);
        errors.emplace_back(text);
    }
    return errors;
}

void GLTest::SetUp() {
    ASSERT_TRUE(gContext->makeCurrent());
    takeGLErrors();
}

void GLTest::TearDown() {
    for (const std::string& e : takeGLErrors()) ADD_FAILURE() << "GL error: " << e;
}

std::vector<float> renderToFloats(GLuint program, int width, int height) {
    GLuint texture = 0, fbo = 0, vao = 0, vbo = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);

    // Position (xy) at location 0 and texture coordinate at location 1, as the effect vertex
    // program expects.
    const float quad[] = {-1, -1, 0, 1, 0, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, 1, 0, 1,
                          -1, 1,  0, 1, 0, 1, 1, -1, 0, 1, 1, 0, 1,  1, 0, 1, 1, 1};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<void*>(4 * sizeof(float)));

    glViewport(0, 0, width, height);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    std::vector<float> pixels(size_t(width) * size_t(height) * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());

    glUseProgram(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
    return pixels;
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
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(qor::test::onDebugMessage, nullptr);
    int result = RUN_ALL_TESTS();
    qor::test::gContext.reset();
    return result;
}
