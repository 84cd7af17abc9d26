/*
 * Compares the live GL state with what a host expects after a call, using non-fatal checks so that
 * one run reports every mismatch.
 */
#include "support/HostFrame.h"

#include <gtest/gtest.h>

namespace qor::test {

namespace {

GLint held(GLenum what) {
    // A failed query leaves the -1 in place, which cannot pass for an expected 0.
    GLint value = -1;
    glGetIntegerv(what, &value);
    return value;
}

} // namespace

void expectHostBindings(const HostBindings& host) {
    EXPECT_EQ(GLuint(held(GL_DRAW_FRAMEBUFFER_BINDING)), host.draw);
    EXPECT_EQ(GLuint(held(GL_READ_FRAMEBUFFER_BINDING)), host.read);
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    EXPECT_EQ(viewport, host.viewport);
}

void expectNoPluginBindings() {
    EXPECT_EQ(held(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(held(GL_VERTEX_ARRAY_BINDING), 0);
    // Has to come before the loop, which changes the active unit itself.
    EXPECT_EQ(held(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    for (GLenum unit = 0; unit < 16; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        EXPECT_EQ(held(GL_TEXTURE_BINDING_2D), 0) << "unit " << unit;
        EXPECT_EQ(held(GL_TEXTURE_BINDING_2D_ARRAY), 0) << "unit " << unit;
    }
    glActiveTexture(GL_TEXTURE0);
}

} // namespace qor::test
