#include "effects/tint/IMAG_Tint.h"

#include "gl/ShaderSources.h"

namespace {
constexpr int kFragment = 0;   // debris material when "Material" is "Auto"
constexpr int kMaskPerson = 0; // "Scope" Person, "Mask_Source" alpha
} // namespace

IMAG_Tint::IMAG_Tint() {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;

    AddParam(ParamOption::Create("Colour", {"Gold", "Teal", "Rose"}, 0));
    AddParam(ParamRange::Create("Amount", 0.5f, {0.0f, 1.0f}));
    // finish(), the IMAG helpers' last step, reads these two.
    AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));

    std::string body(fx::shaderSource("imag"));
    body += "\n";
    body += fx::shaderSource("tint");
    SetupEffect(body, false, kFragment, kMaskPerson);
}
