#include "PassFixture.h"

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
    for (auto& entry : programs_) entry.second->releaseProgram();
    programs_.clear();
    quad_.Release();
    GLTest::TearDown();
}

ffglex::FFGLShader& PassFixture::program(const std::string& stem) {
    for (auto& entry : programs_)
        if (entry.first == stem) return *entry.second;
    auto shader = std::make_unique<ffglex::FFGLShader>();
    EXPECT_TRUE(
        shader->compileProgram(std::string(fx::shaderSource("fullscreen_vs")), fx::programSource(stem)))
        << stem;
    programs_.emplace_back(stem, std::move(shader));
    return *programs_.back().second;
}

void PassFixture::draw(const std::string& stem, PassTexture& target, Samplers samplers, const Uniforms& uniforms) {
    ffglex::FFGLShader& shader = program(stem);
    // One call, as the plugin's passes draw in a host's: what it binds goes back when it ends.
    fx::GLCall call;
    fx::GLState& gl = fx::GLState::get();
    fx::bindTarget(target.framebuffer(), target.width(), target.height());
    gl.useProgram(shader.GetGLID());
    int unit = 0;
    for (const auto& sampler : samplers) {
        gl.bindTexture(GLuint(unit), sampler.second->texture());
        shader.Set(sampler.first, unit);
        ++unit;
    }
    uniforms(shader);
    quad_.Draw();
}

Image PassFixture::run(const std::string& stem, int width, int height, Samplers samplers, const Uniforms& uniforms,
                       GLenum format) {
    PassTexture target(width, height, format);
    draw(stem, target, samplers, uniforms);
    return target.read();
}

} // namespace qor::test
