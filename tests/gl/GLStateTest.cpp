// The GL state record and the uniform handles, against what GL itself says it holds.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLShader.h"
#include "gl/GLState.h"
#include "gl/GLTexture.h"
#include "gl/Uniform.h"
#include "support/GLTest.h"

namespace {

// A state of one integer.
GLint held(GLenum what) {
    GLint value = 0;
    glGetIntegerv(what, &value);
    return value;
}

GLint textureOn(GLuint unit) {
    GLint active = held(GL_ACTIVE_TEXTURE);
    glActiveTexture(GL_TEXTURE0 + unit);
    const GLint texture = held(GL_TEXTURE_BINDING_2D);
    glActiveTexture(GLenum(active));
    return texture;
}

class GLStateTest : public qor::test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        ASSERT_TRUE(target_.Initialise(32, 16, GL_RGBA8));
        ASSERT_TRUE(texture_.create(4, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
        // What the host has bound when it calls.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(1, 2, 30, 20);
        glActiveTexture(GL_TEXTURE0);
    }
    void TearDown() override {
        target_.Release();
        texture_.release();
        GLTest::TearDown();
    }

    ffglex::FFGLFBO target_;
    fx::GLTexture texture_;
};

// Within a call a binding reaches GL at once, so GL calls right after it see it; the end hands
// the host back its framebuffers and viewport, program 0, vertex array 0, texture 0 on the units
// the call bound and unit 0 active.
TEST_F(GLStateTest, ACallHandsTheHostItsStateBack) {
    fx::GLState& gl = fx::GLState::get();
    ffglex::FFGLShader program;
    ASSERT_TRUE(program.compileProgram("#version 410 core\nvoid main() { gl_Position = vec4(0); }\n",
                                       "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1); }\n"));
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    {
        fx::GLCall call;
        gl.bindFramebuffer(target_.GetGLID());
        EXPECT_EQ(held(GL_DRAW_FRAMEBUFFER_BINDING), GLint(target_.GetGLID()));
        EXPECT_EQ(held(GL_READ_FRAMEBUFFER_BINDING), GLint(target_.GetGLID()));
        gl.setViewport(0, 0, 32, 16);
        std::array<GLint, 4> viewport{};
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 32, 16}));
        gl.useProgram(program.GetGLID());
        EXPECT_EQ(held(GL_CURRENT_PROGRAM), GLint(program.GetGLID()));
        gl.bindVertexArray(vao);
        gl.bindTexture(5, texture_.name());
        EXPECT_EQ(held(GL_ACTIVE_TEXTURE), GL_TEXTURE5);
        EXPECT_EQ(textureOn(5), GLint(texture_.name()));
        {
            fx::GLCall inner; // joins the outer call: its end puts nothing back
        }
        EXPECT_EQ(held(GL_DRAW_FRAMEBUFFER_BINDING), GLint(target_.GetGLID()));
        EXPECT_EQ(held(GL_CURRENT_PROGRAM), GLint(program.GetGLID()));
    }
    EXPECT_EQ(held(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(held(GL_READ_FRAMEBUFFER_BINDING), 0);
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    EXPECT_EQ(viewport, (std::array<GLint, 4>{1, 2, 30, 20}));
    EXPECT_EQ(held(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(held(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(held(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(textureOn(5), 0);
    glDeleteVertexArrays(1, &vao);
    program.releaseProgram();
}

// The record starts each call from what GL holds, not from what it knew at the end of the last
// one: the host may bind anything between calls.
TEST_F(GLStateTest, ACallForgetsWhatTheHostMayHaveChanged) {
    fx::GLState& gl = fx::GLState::get();
    {
        fx::GLCall call;
        gl.bindTexture(2, texture_.name());
    }
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    {
        fx::GLCall call;
        gl.bindTexture(2, texture_.name()); // the same as at the end of the last call
        EXPECT_EQ(textureOn(2), GLint(texture_.name()));
    }
}

// A unit holds a 2D and a 2D array texture at once: the record keeps them apart, and the call's end
// gives 0 back on each target it bound.
TEST_F(GLStateTest, TwoDimensionalAndArrayBindingsAreKeptApart) {
    GLuint array = 0;
    glGenTextures(1, &array);
    glBindTexture(GL_TEXTURE_2D_ARRAY, array);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 2, 2, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    auto arrayOn = [](GLuint unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        const GLint name = held(GL_TEXTURE_BINDING_2D_ARRAY);
        glActiveTexture(GL_TEXTURE0);
        return name;
    };
    {
        fx::GLCall call;
        fx::GLState& gl = fx::GLState::get();
        gl.bindTexture(4, texture_.name());
        gl.bindTextureArray(4, array);
        gl.bindTexture(4, texture_.name()); // known: the array did not replace it
        EXPECT_EQ(textureOn(4), GLint(texture_.name()));
        EXPECT_EQ(arrayOn(4), GLint(array));
        gl.bindTextureArray(6, array);
    }
    EXPECT_EQ(textureOn(4), 0);
    EXPECT_EQ(arrayOn(4), 0);
    EXPECT_EQ(arrayOn(6), 0);
    EXPECT_EQ(held(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    glDeleteTextures(1, &array);
}

// GL drops a deleted object from its bindings and may hand its name to the next object made: the
// record must not take the new object for bound.
TEST_F(GLStateTest, ANameMadeAgainAfterADeleteIsBound) {
    fx::GLCall call;
    ffglex::FFGLFBO first, second;
    ASSERT_TRUE(first.Initialise(8, 8, GL_RGBA8));
    const GLuint name = first.GetGLID();
    fx::GLState::get().bindFramebuffer(name);
    first.Release();
    ASSERT_TRUE(second.Initialise(8, 8, GL_RGBA8)); // binds it to attach its texture
    fx::GLState::get().bindFramebuffer(0);
    EXPECT_EQ(held(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    fx::GLState::get().bindFramebuffer(second.GetGLID());
    EXPECT_EQ(held(GL_DRAW_FRAMEBUFFER_BINDING), GLint(second.GetGLID())) << "name " << name << " made again";

    fx::GLTexture a, b;
    ASSERT_TRUE(a.create(2, 2, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
    fx::GLState::get().bindTexture(3, a.name());
    a.release();
    ASSERT_TRUE(b.create(2, 2, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
    fx::GLState::get().bindTexture(3, b.name());
    EXPECT_EQ(textureOn(3), GLint(b.name()));
    second.Release();
    b.release();
}

// A handle sends a value only when its program holds another, whichever holder of the shared
// program sent the last one; a name the program lacks, or declares with another type, leaves the
// handle empty and its sets harmless.
TEST_F(GLStateTest, UniformHandles) {
    const std::string vertex = "#version 410 core\nvoid main() { gl_Position = vec4(0); }\n";
    const std::string fragment = "#version 410 core\nuniform float amount;\nuniform vec2 size;\nuniform int count;\n"
                                 "out vec4 c;\nvoid main() { c = vec4(amount, size, float(count)); }\n";
    ffglex::FFGLShader a, b;
    ASSERT_TRUE(a.compileProgram(vertex, fragment));
    ASSERT_TRUE(b.compileProgram(vertex, fragment));
    ASSERT_EQ(a.GetGLID(), b.GetGLID());

    fx::Uniform<float> amountA("amount"), amountB("amount"), missing("nothing");
    fx::Uniform<fx::Vec2> size("size");
    fx::Uniform<int> count("count");
    fx::Uniform<float> countAsFloat("count");
    testing::internal::CaptureStderr();
    a.find(amountA, size, count, missing, countAsFloat);
    const std::string log = testing::internal::GetCapturedStderr();
    b.find(amountB);
    EXPECT_TRUE(amountA.found() && amountB.found() && size.found() && count.found());
    EXPECT_FALSE(missing.found());
    EXPECT_FALSE(countAsFloat.found());
    EXPECT_NE(log.find("count"), std::string::npos) << "the mistyped handle is said: " << log;

    auto value = [&](const char* name) {
        GLfloat v[2] = {};
        glGetUniformfv(a.GetGLID(), glGetUniformLocation(a.GetGLID(), name), v);
        return v[0];
    };
    amountA.set(0.25f);
    EXPECT_FLOAT_EQ(value("amount"), 0.25f);
    // Set behind the cache's back: a repeat of the cached value is not sent, a new one is.
    glProgramUniform1f(a.GetGLID(), glGetUniformLocation(a.GetGLID(), "amount"), 0.75f);
    amountB.set(0.25f);
    EXPECT_FLOAT_EQ(value("amount"), 0.75f) << "0.25 is what the program holds by the cache: not sent again";
    amountB.set(0.5f);
    EXPECT_FLOAT_EQ(value("amount"), 0.5f);
    size.set({3.0f, 4.0f});
    count.set(7);
    GLint c = 0;
    glGetUniformiv(a.GetGLID(), glGetUniformLocation(a.GetGLID(), "count"), &c);
    EXPECT_EQ(c, 7);
    missing.set(1.0f);
    countAsFloat.set(1.0f);
    a.releaseProgram();
    b.releaseProgram();
}

} // namespace
