/*
 * Runs a single fragment program over a full-screen quad and reads the result back. The run
 * overloads create the target; the one taking a stem goes through draw, which finds or builds the
 * program and binds its samplers, and both end in drawQuad. Programs are kept until TearDown.
 */
#include "support/PassFixture.h"

#include "framework/ProgramAssembly.h"
#include "framework/RenderPass.h"
#include "gl/GLState.h"
#include "gl/ShaderSources.h"

namespace qor::test {

void PassFixture::SetUp() {
    GLTest::SetUp();
    ASSERT_TRUE(quad_.Initialise());
}

void PassFixture::TearDown() {
    // GL objects go before the base TearDown, so an error raised while releasing them still fails
    // this test.
    for (auto& entry : programs_) entry.second->releaseProgram();
    programs_.clear();
    quad_.Release();
    GLTest::TearDown();
}

ffglex::FFGLShader& PassFixture::program(const std::string& stem) {
    for (auto& entry : programs_)
        if (entry.first == stem) return *entry.second;
    auto shader = std::make_unique<ffglex::FFGLShader>();
    // A failed build does not stop the test: the shader is stored all the same, and later requests
    // for this stem return it without another attempt.
    EXPECT_TRUE(
        shader->compileProgram(std::string(fx::shaderSource("fullscreen_vs")), fx::programSource(stem)))
        << stem;
    programs_.emplace_back(stem, std::move(shader));
    // The reference stays valid when programs_ grows, because the vector moves only the pointers.
    return *programs_.back().second;
}

void PassFixture::drawQuad(GLuint program, PassTexture& target, const std::function<void()>& setUp) {
    // One call, as the plugin's passes draw in a host's: what it binds goes back when it ends.
    fx::GLCall call;
    fx::bindTarget(target.framebuffer(), target.width(), target.height());
    fx::GLState::get().useProgram(program);
    // Runs after useProgram because plain uniform calls write to the program in use.
    setUp();
    quad_.Draw();
}

void PassFixture::draw(const std::string& stem, PassTexture& target, Samplers samplers, const Uniforms& uniforms) {
    ffglex::FFGLShader& shader = program(stem);
    drawQuad(shader.GetGLID(), target, [&] {
        fx::GLState& gl = fx::GLState::get();
        int unit = 0;
        // The position in the list is the unit: the second pair binds its texture to unit 1 and
        // sets its uniform to 1.
        for (const auto& sampler : samplers) {
            gl.bindTexture(GLuint(unit), sampler.second->texture());
            shader.Set(sampler.first, unit);
            ++unit;
        }
        uniforms(shader);
    });
}

Image PassFixture::run(const std::string& stem, int width, int height, Samplers samplers, const Uniforms& uniforms,
                       GLenum format) {
    PassTexture target(width, height, format);
    draw(stem, target, samplers, uniforms);
    return target.read();
}

Image PassFixture::run(GLuint program, int width, int height) {
    PassTexture target(width, height, GL_RGBA32F, Sampling{GL_NEAREST, GL_CLAMP_TO_EDGE});
    // Nothing to set here, as the caller has already bound the textures and set the uniforms.
    drawQuad(program, target, [] {});
    return target.read();
}

} // namespace qor::test
