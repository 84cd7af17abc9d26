/*
 * Builds a complete fragment program by plain concatenation, header first, because GLSL wants the
 * version line ahead of the declarations and each uniform declared before its use.
 */
#include "ffgl/FFGLShaderText.h"

#include "gl/ShaderSources.h"

namespace ffglex {

std::string effectFragmentHeader() {
    return "#version 410 core\n"
           "out vec4 fragColor;\n"
           "uniform vec2 resolution;\n"
           "uniform float time;\n"
           "uniform float deltaTime;\n"
           "uniform int frame;\n"
           "uniform float bpm;\n"
           "uniform float phase;\n"
           "in vec2 i_uv;\n"
           "uniform sampler2D inputTexture;\n";
}

std::string completeEffectFragment(const std::vector<std::string>& parameterNames, std::string_view text) {
    std::string source = effectFragmentHeader();
    // The name is pasted in as it stands, so it has to be a valid GLSL identifier: "gain" becomes
    // "uniform float gain;".
    for (const std::string& name : parameterNames) source += "uniform float " + name + ";\n";
    source += text;
    return source;
}

std::string_view effectVertexShader() { return fx::shaderSource("effect_vertex"); }

} // namespace ffglex
