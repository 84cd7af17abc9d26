// The GLSL texts of shaders/ and effects/, embedded into the library at build time.
#pragma once

#include <string_view>

namespace fx {

// The text of the embedded file whose name, without folder and extension, is `name`
// ("prelude" for shaders/prelude.glsl); empty when there is none.
std::string_view shaderSource(std::string_view name);

} // namespace fx
