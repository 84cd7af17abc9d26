// IMAG_Tint: the person washed towards one colour. The smallest effect of the tree, and the one
// docs/writing-an-effect.md walks through: a constructor that names the parameters, a GLSL body.
#pragma once

#include "framework/FXBase.h"

class IMAG_Tint : public FXBase {
public:
    IMAG_Tint();
};
