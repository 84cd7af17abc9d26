// A fixture that runs full-screen passes one at a time, outside the pipeline: the framework's
// fragment programs shaders/<stem>.glsl with shaders/fullscreen_vs.glsl, their samplers on units
// 0, 1, 2… and their other uniforms set by the test, or a program the test built and set up itself;
// each drawn with the screen quad into a PassTexture.
#pragma once

#include <GL/glew.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "support/GLTest.h"
#include "support/Image.h"
#include "support/PassTexture.h"

namespace qor::test {

class PassFixture : public GLTest {
protected:
    // Sampler uniform names and their textures, bound to units 0, 1, 2… in this order.
    using Samplers = std::initializer_list<std::pair<const char*, const PassTexture*>>;
    // Sets every uniform that is not a sampler; called with the program in use.
    using Uniforms = std::function<void(ffglex::FFGLShader&)>;

    // Makes the screen quad.
    void SetUp() override;
    // Releases every program built and the screen quad while the context is current.
    void TearDown() override;

    // The pass program whose fragment text is shaders/<stem>.glsl, built once per test and owned by
    // the fixture; a failed build is a test failure.
    ffglex::FFGLShader& program(const std::string& stem);

    // Draws the pass into `target` as the pipeline does, in a call of its own: samplers on units
    // 0, 1, 2 in the order given, every other uniform set by `uniforms`, viewport = target. The
    // call's end hands back the framebuffer, viewport, program and units as they were.
    void draw(const std::string& stem, PassTexture& target, Samplers samplers, const Uniforms& uniforms);

    // One pass into a fresh target of the given size and format, read back.
    Image run(const std::string& stem, int width, int height, Samplers samplers, const Uniforms& uniforms,
              GLenum format = GL_RGBA32F);

    // `program`, built by the test with its textures bound and its uniforms set, drawn in a call of
    // its own into a fresh RGBA32F target of the given size, read back. The call's end hands back
    // the framebuffer and viewport, program 0 and unit 0 active.
    Image run(GLuint program, int width, int height);

private:
    // The screen quad drawn with `program` into `target` in one call: `setUp` binds and sets what
    // the program reads, with the program in use.
    void drawQuad(GLuint program, PassTexture& target, const std::function<void()>& setUp);

    ffglex::FFGLScreenQuad quad_;
    std::vector<std::pair<std::string, std::unique_ptr<ffglex::FFGLShader>>> programs_;
};

} // namespace qor::test
