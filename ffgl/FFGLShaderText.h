// How the boundary layer completes an effect's fragment text: the effect header (version, output,
// standard uniforms, input texture) and one float uniform per parameter go in front of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ffglex {

// "#version 410 core" followed by the standard effect declarations, one per line.
std::string effectFragmentHeader();

// Header + "uniform float <name>;" per parameter, in the order given + text.
std::string completeEffectFragment(const std::vector<std::string>& parameterNames, std::string_view text);

// The vertex program of every effect program: passes position (location 0) through and scales
// the texture coordinate (location 1) by maxUV into i_uv.
std::string_view effectVertexShader();

} // namespace ffglex
