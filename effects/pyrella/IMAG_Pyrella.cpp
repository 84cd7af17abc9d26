/*
 * Sets the effect up once, at construction: it asks the base class for a motion field, lists the
 * knobs, then passes on one GLSL body with the debris and mask defaults.
 */
#include "effects/pyrella/IMAG_Pyrella.h"

#include "gl/ShaderSources.h"

namespace {
constexpr int kGasFire = 5;   // debris material when "Material" is "Auto"
constexpr int kMaskPerson = 0; // "Scope" Person, "Mask_Source" alpha
} // namespace

IMAG_Pyrella::IMAG_Pyrella() {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;

    SetMotionField(true);
    // The heat gather's pre pass reads the motion field row by row.
    EnablePreAtFieldSize();

    // The host addresses parameters by their index in the list, so one inserted here shifts the
    // index of those after it.
    AddParam(ParamOption::Create("Palette", {"Solar", "Plasma", "Ice", "Toxic"}, 0));
    AddParam(ParamRange::Create("Intensity", 0.8f, {0.0f, 3.0f}));
    AddParam(ParamRange::Create("Reach", 0.55f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Speed", 1.0f, {0.0f, 4.0f}));
    AddParam(ParamRange::Create("Turbulence", 0.6f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Edge_Glow", 0.3f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Body", 0.15f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
    AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));

    // The helpers go first because GLSL needs a function declared before its use; the newline
    // keeps the two sources' adjoining lines apart.
    std::string body(fx::shaderSource("imag"));
    body += "\n";
    body += fx::shaderSource("pyrella");
    SetupEffect(body, true, kGasFire, kMaskPerson);
}
