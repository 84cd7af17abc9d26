// Qor Key: the picture passed through with alpha on the person, premultiplied, for the effects
// after it in the host's chain. "Person" finds people with a segmentation network run as GLSL
// passes, on square views around the people it has found and one view a frame searching for
// more (PersonRegions plans them); "Chroma" keys a green or blue screen by its chroma.
//
// No GL call is made by construction or destruction; GL objects live between Init and Clean,
// both called with the host's context current.
#pragma once

#include <array>

#include "effects/key/GpuNetwork.h"
#include "effects/key/MaskReadback.h"
#include "effects/key/PersonRegions.h"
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
        TemporalSmoothing, // how much of last frame's person matte each frame keeps
        Show,
        Model,
        KeyColour,
        KeyRed,
        KeyGreen,
        KeyBlue,
        Similarity,
        Smoothness,
        Spill,
        People,
        ParamCount
    };
    // What the output pass does: the values of its keyMode.
    enum class KeyMode { Person = 0, Chroma = 1, Unkeyed = 2 };
    enum class Network { General = 0, Landscape = 1 };

    KeyEffect();

    // The network "Model" takes for a picture of `width` x `height`: Auto takes Landscape for
    // pictures wider than 3:2.
    static Network networkFor(int modelOption, int width, int height);

    // What the current mode uses (code 45): Threshold, Softness, Temporal Smoothing, Model and
    // People in Person mode; Key Colour, Similarity, Smoothness and Spill in Chroma mode, and Key
    // Red, Green and Blue there only with Key Colour Custom; Mode and Show always.
    bool IsParamVisible(uint32_t index) const override;

protected:
    bool Init() override;
    bool Render(const ProcessOpenGLStruct& frame) override;
    void Clean() override;

private:
    float value(Param p) const;
    int option(Param p) const;

    // The person matte of this frame into matte_: the views PersonRegions plans from last
    // frame's read-back masks, each run and reduced, the matte drawn from them, and this frame's
    // masks asked for.
    // False when the targets of the picture's size cannot be made (the picture then passes
    // unkeyed).
    bool runPerson(const InputPicture& picture, Network search);
    // The targets of a picture of `width` x `height` (the matte, the motion grid), made when the
    // size changes, which starts the regions afresh.
    bool makePictureTargets(int width, int height);
    // Last frame's masks into `found`, by what `before` (last frame's plan) ran.
    void readMasks(const key::PersonRegions::Plan& before, key::PersonRegions::Findings& found);
    // The view `box` (picture pixels, y down) as texture coordinates of the picture, for the
    // network's input pass.
    fx::Vec4 textureView(const key::Box& box, const InputPicture& picture) const;
    // The output of the network the regions run (the general one), whose cells each region holds.
    const key::PlanTensor& regionOutput() const;
    // The network's output and input of `which` into `cells` (the view's matte and guide), then
    // their mean probability by 4 x 4 blocks into the masks at `slot`.
    void drawCells(Network which, const ffglex::FFGLFBO& cells, int width, int height);
    void drawReduce(const ffglex::FFGLFBO& cells, int slot, int width, int height);
    void drawMotion(const InputPicture& picture, int width, int height);
    void drawFound(int width);
    void drawMatte(const InputPicture& picture, const ffglex::FFGLFBO& target, int width, int height, float retention);
    // Draws every program once, into one pixel of targets the frame then draws whole, so that the
    // driver finishes them in the first frame of the instance that made them rather than at a
    // change in a show: with the host's own picture and framebuffer, as the driver finishes a
    // program for the kinds of texture and target it draws with.
    void warmUp(const InputPicture& picture, GLuint hostFramebuffer);
    // Releases what person mode needs (it is then off: the picture passes unkeyed).
    void releasePerson();
    void releasePictureTargets();

    // The output pass of one mode: the main program (person) or one of this effect's own, which
    // get the parameters and clock as the main one does.
    struct Composite {
        ffglex::FFGLShader own;
        DefaultUniforms defaults;
        fx::Uniform<int> inputTexture{"inputTexture"}, personMatte{"personMatte"};
        fx::Uniform<fx::Vec2> maxUV{"maxUV"};
        fx::Uniform<fx::Vec4> keyColour{"keyColour"};
    };
    std::array<Composite, 3> composites_; // by KeyMode
    ffglex::FFGLShader& compositeProgram(KeyMode mode);
    // Draws the output pass of `mode` over `picture` with `matte`, into the framebuffer bound.
    void drawComposite(KeyMode mode, GLuint picture, float maxU, float maxV, GLuint matte, const fx::Vec4& key,
                       float width, float height);
    // The person passes' programs and their handles.
    struct CellsPass {
        ffglex::FFGLShader program;
        fx::Uniform<int> probability{"probability"}, guide{"guide"};
        fx::Uniform<fx::IVec2> size{"size"};
    } cellsPass_;
    struct ReducePass {
        ffglex::FFGLShader program;
        fx::Uniform<int> cells{"cells"};
        fx::Uniform<fx::IVec2> origin{"origin"};
    } reducePass_;
    struct FoundPass {
        ffglex::FFGLShader program;
        fx::Uniform<int> masks{"masks"};
        fx::Uniform<fx::IVec2> maskSize{"maskSize"};
    } foundPass_;
    struct MotionPass {
        ffglex::FFGLShader program;
        fx::Uniform<int> picture{"picture"}, previousLuma{"previousLuma"}, fresh{"fresh"};
        fx::Uniform<fx::Vec2> maxUV{"maxUV"};
        fx::Uniform<fx::IVec2> size{"size"};
    } motionPass_;
    struct MattePass {
        ffglex::FFGLShader program;
        fx::Uniform<int> picture{"picture"}, previous{"previous"}, found{"found"};
        fx::Uniform<fx::Vec2> maxUV{"maxUV"};
        fx::Uniform<fx::IVec2> size{"size"};
        fx::Uniform<float> retention{"retention"}, foundMean{"foundMean"};
        fx::Uniform<fx::Vec4> heldWeights{"heldWeights"};
        std::array<fx::Uniform<int>, 4> now{{fx::Uniform<int>{"now0"}, fx::Uniform<int>{"now1"},
                                            fx::Uniform<int>{"now2"}, fx::Uniform<int>{"now3"}}};
        std::array<fx::Uniform<int>, 4> held{{fx::Uniform<int>{"held0"}, fx::Uniform<int>{"held1"},
                                             fx::Uniform<int>{"held2"}, fx::Uniform<int>{"held3"}}};
        std::array<fx::Uniform<fx::Vec4>, 4> nowView{
            {fx::Uniform<fx::Vec4>{"nowView0"}, fx::Uniform<fx::Vec4>{"nowView1"}, fx::Uniform<fx::Vec4>{"nowView2"},
             fx::Uniform<fx::Vec4>{"nowView3"}}};
        std::array<fx::Uniform<fx::Vec4>, 4> heldView{
            {fx::Uniform<fx::Vec4>{"heldView0"}, fx::Uniform<fx::Vec4>{"heldView1"},
             fx::Uniform<fx::Vec4>{"heldView2"}, fx::Uniform<fx::Vec4>{"heldView3"}}};
    } mattePass_;

    static constexpr int kRegions = key::PersonRegions::kMaxPeople;
    // The read-back masks: region s at x = s * kMaskSide, the search view after them (each a
    // quarter of its network's size).
    static constexpr int kMaskSide = 64;
    static constexpr int kMaskSlots = kRegions + 1;

    std::array<key::GpuNetwork, 2> networks_;
    // Each region's cells, two so that the last that found somebody is kept while a new run is
    // drawn. The search view's by network.
    std::array<fx::TargetPair, kRegions> regionCells_;
    std::array<ffglex::FFGLFBO, 2> searchCells_;
    ffglex::FFGLFBO masks_, found_;
    key::MaskReadback readback_;
    // At the picture's size and the motion grid's: made when the picture's size changes.
    fx::TargetPair matte_;
    ffglex::FFGLFBO motion_;
    fx::TargetPair luma_;
    std::array<fx::DualTarget, 2> motionTargets_; // writing motion_ and luma_ target k

    key::PersonRegions regions_;
    // The network last frame's search ran (-1: none), whose mask size the read-back has.
    int searchNetwork_ = -1;
    bool personFresh_ = true; // no last frame to mix with or read back
    std::vector<uint8_t> readBytes_;
    std::array<key::ViewMask, kMaskSlots> readMasks_;
    key::ViewMask readMotion_;
    bool personReady_ = false;
    bool warmUpDue_ = false;
};
