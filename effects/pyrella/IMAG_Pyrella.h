// IMAG_Pyrella: flames that rise from the parts of a person that move, coloured by one of four
// palettes over a dimmed copy of the picture. All of its behaviour is fixed in its constructor;
// the drawing is its GLSL body (pyrella.glsl after the shared IMAG helpers).
#pragma once

#include "framework/FXBase.h"

class IMAG_Pyrella : public FXBase {
public:
    IMAG_Pyrella();
    ~IMAG_Pyrella() override = default;
};
