// Qor Key: the picture passed through with alpha on the person, premultiplied, for the effects
// after it in the host's chain. "Person" finds the person with a segmentation network run as GLSL
// passes; "Chroma" keys a green or blue screen by its chroma.
//
// No GL call is made by construction or destruction; GL objects live between Init and Clean,
// both called with the host's context current.
#pragma once

#include "ffgl/FFGLPlugin.h"
#include "gl/Uniform.h"

class KeyEffect : public ffglqs::Effect {
public:
    // The parameters, in the order the host lists them.
    enum Param : uint32_t {
        Mode,
        Threshold,
        Softness,
        Smoothing,
        Show,
        Model,
        KeyColour,
        KeyRed,
        KeyGreen,
        KeyBlue,
        Similarity,
        Smoothness,
        Spill,
        ParamCount
    };
    enum class KeyMode { Person = 0, Chroma = 1 };

    KeyEffect();

protected:
    bool Init() override;
    bool Render(const ProcessOpenGLStruct& frame) override;
    void Clean() override;

private:
    float value(Param p) const;
    int option(Param p) const;

    struct CompositeUniforms {
        fx::Uniform<int> inputTexture{"inputTexture"};
        fx::Uniform<fx::Vec2> maxUV{"maxUV"};
        fx::Uniform<int> keyMode{"keyMode"};
        fx::Uniform<fx::Vec4> keyColour{"keyColour"};
    } composite_;
};
