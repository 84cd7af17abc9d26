// Qor Key: the picture passed through with alpha on the person, premultiplied, for the effects
// after it in the host's chain. "Person" finds the person with a segmentation network run as GLSL
// passes; "Chroma" keys a green or blue screen by its chroma.
//
// No GL call is made by construction or destruction; GL objects live between Init and Clean,
// both called with the host's context current.
#pragma once

#include <array>

#include "effects/key/GpuNetwork.h"
#include "ffgl/FFGLPlugin.h"
#include "framework/RenderPass.h"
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
    // What the output pass does: the values of its keyMode.
    enum class KeyMode { Person = 0, Chroma = 1, Unkeyed = 2 };
    enum class Network { General = 0, Landscape = 1 };

    KeyEffect();

    // The network "Model" takes for a picture of `width` x `height`: Auto takes Landscape for
    // pictures wider than 3:2.
    static Network networkFor(int modelOption, int width, int height);

protected:
    bool Init() override;
    bool Render(const ProcessOpenGLStruct& frame) override;
    void Clean() override;

private:
    float value(Param p) const;
    int option(Param p) const;

    // The person's probability at the network's size, smoothed over time, into the matte.
    void runPerson(const InputPicture& picture, Network which);
    // The smoothing pass of network `which` into the next matte target, within a viewport of
    // `width` x `height` (the whole target, or one pixel to warm the program up).
    void drawSmoothing(Network which, int width, int height, float retention);
    // Draws every program once, into one pixel of targets the frame then draws whole, so that the
    // driver finishes them in the first frame of the instance that made them rather than at a
    // change in a show: with the host's own picture and framebuffer, as the driver finishes a
    // program for the kinds of texture and target it draws with.
    void warmUp(const InputPicture& picture, GLuint hostFramebuffer);
    // Releases what person mode needs (it is then off: the picture passes unkeyed).
    void releasePerson();

    // The output pass of one mode: the main program (person) or one of this effect's own, which
    // get the parameters and clock as the main one does.
    struct Composite {
        ffglex::FFGLShader own;
        DefaultUniforms defaults;
        fx::Uniform<int> inputTexture{"inputTexture"}, matteCells{"matteCells"};
        fx::Uniform<fx::Vec2> maxUV{"maxUV"};
        fx::Uniform<fx::Vec4> keyColour{"keyColour"};
        fx::Uniform<fx::IVec2> matteSize{"matteSize"};
    };
    std::array<Composite, 3> composites_; // by KeyMode
    ffglex::FFGLShader& compositeProgram(KeyMode mode);
    // Draws the output pass of `mode` over `picture` with `matte`, into the framebuffer bound.
    void drawComposite(KeyMode mode, GLuint picture, float maxU, float maxV, const ffglex::FFGLFBO& matte,
                       const fx::Vec4& key, float width, float height);
    struct SmoothUniforms {
        fx::Uniform<int> probability{"probability"}, guide{"guide"}, previous{"previous"};
        fx::Uniform<float> retention{"retention"};
        fx::Uniform<fx::IVec2> size{"size"};
    } smoothU_;
    ffglex::FFGLShader smooth_;

    std::array<key::GpuNetwork, 2> networks_;
    std::array<fx::TargetPair, 2> mattes_;
    // The network whose matte last frame made (-1: none yet), so a change starts afresh.
    int lastNetwork_ = -1;
    bool personReady_ = false;
    bool warmUpDue_ = false;
};
