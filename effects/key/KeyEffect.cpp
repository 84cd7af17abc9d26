/*
 * Keys one picture per frame, either by a person network or by chroma, and writes it to the host's
 * framebuffer. Init builds the output program of each mode, then the smoothing program, both
 * networks and their mattes; if any part of person mode fails, all of it is released and the
 * picture passes unkeyed. Render picks the mode and the network, and in person mode runs the
 * network and blends its probability with the last matte before the output pass reads the newest
 * one. lastNetwork_ ties the frames together: a matte is blended with its predecessor only when
 * the frame before used the same network.
 */
#include "effects/key/KeyEffect.h"

#include <algorithm>
#include <cmath>

#include "effects/key/EmbeddedModels.h"
#include "effects/key/NetworkPlan.h"
#include "effects/key/TfliteModel.h"
#include "gl/ShaderSources.h"
#include "platform/Platform.h"

namespace {

// Of one frame's probability, the part last frame's keeps at "Smoothing" 1.
constexpr float kMostRetained = 0.9f;

// The plan of one embedded network, read and planned once per process. Null when it cannot run
// (said once on the debugger output).
const key::NetworkPlan* planFor(KeyEffect::Network which) {
    struct Loaded {
        bool tried = false, ok = false;
        key::NetworkPlan plan;
    };
    // Static, so the returned pointer stays valid for every instance: a GpuNetwork keeps the
    // plan's address and needs it to outlive the network.
    static Loaded loaded[2];
    Loaded& entry = loaded[size_t(which)];
    if (!entry.tried) {
        // Set before the attempt, so a network that fails is neither read again nor reported again
        // by later instances.
        entry.tried = true;
        const bool landscape = which == KeyEffect::Network::Landscape;
        const key::ModelBytes bytes =
            key::embeddedModel(landscape ? key::EmbeddedModel::Landscape : key::EmbeddedModel::General);
        // Needed only while planning: planNetwork copies the weights it uses into the plan.
        key::Model model;
        std::string error;
        // Planning is tried only on a model that was read, so error holds the message of whichever
        // step failed.
        entry.ok = key::readModel(bytes.data, bytes.size, model, error) && key::planNetwork(model, entry.plan, error);
        if (!entry.ok)
            platform::debugOutput(std::string("Qor Key: the ") + (landscape ? "landscape" : "general") +
                                  " network cannot run: " + error);
    }
    return entry.ok ? &entry.plan : nullptr;
}

// The key colours of "Key Colour": a lit green screen and a lit blue screen, saturated enough
// that a grey (whose chroma is 0) is farther from them than the default Similarity and
// Smoothness reach; "Custom" takes the three colour parameters.
constexpr fx::Vec4 kGreenScreen{0.05f, 0.8f, 0.15f, 1.0f};
constexpr fx::Vec4 kBlueScreen{0.05f, 0.15f, 0.85f, 1.0f};

// The output pass's text for one mode.
std::string compositeText(KeyEffect::KeyMode mode) {
    // The define goes ahead of the shader's text so that the text can test it; Chroma, for
    // example, gives "#define KEY_MODE 1".
    return "#define KEY_MODE " + std::to_string(int(mode)) + "\n" + std::string(fx::shaderSource("key_composite"));
}

} // namespace

KeyEffect::KeyEffect() {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;

    // The order of these calls must match the Param enum, whose values are used as the parameters'
    // indices; a new parameter goes at the same place in both.
    AddParam(ParamOption::Create("Mode", {"Person", "Chroma"}, 0));
    AddParam(ParamRange::Create("Threshold", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Softness", 0.25f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Smoothing", 0.3f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Show", {"Picture", "Matte"}, 0));
    AddParam(ParamOption::Create("Model", {"Auto", "General", "Landscape"}, 0));
    AddParam(ParamOption::Create("Key_Colour", {"Green", "Blue", "Custom"}, 0));
    // The custom colour starts at the green screen's, so choosing "Custom" changes nothing until a
    // slider moves.
    AddParam(ParamRange::Create("Key_Red", kGreenScreen[0], {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Key_Green", kGreenScreen[1], {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Key_Blue", kGreenScreen[2], {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Similarity", 0.25f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Smoothness", 0.08f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Spill", 1.0f, {0.0f, 1.0f}));
    SetParamDisplayName(KeyColour, "Key Colour");
    SetParamDisplayName(KeyRed, "Key Red");
    SetParamDisplayName(KeyGreen, "Key Green");
    SetParamDisplayName(KeyBlue, "Key Blue");

    // Person's output pass is the effect's main program; Init compiles the other two modes.
    SetFragmentShader(compositeText(KeyMode::Person));
}

float KeyEffect::value(Param p) const {
    const ffglqs::Param* param = GetParam(p);
    return param ? param->GetValue() : 0.0f;
}

// Rounds rather than truncates, so an option that arrives as 0.9999 is still 1.
int KeyEffect::option(Param p) const { return int(std::lround(value(p))); }

KeyEffect::Network KeyEffect::networkFor(int modelOption, int width, int height) {
    if (modelOption == 1) return Network::General;
    if (modelOption == 2) return Network::Landscape;
    // Width / height > 3 / 2 in whole numbers, widened so that large sizes cannot overflow: 1920 x
    // 1080 gives 3840 > 3240, Landscape; 1440 x 1080 gives 2880, General; exactly 3:2 is General.
    return int64_t(width) * 2 > int64_t(height) * 3 ? Network::Landscape : Network::General;
}

ffglex::FFGLShader& KeyEffect::compositeProgram(KeyMode mode) {
    // The Person entry's own program stays unused, though its uniforms are found in the main
    // program and set through that entry.
    return mode == KeyMode::Person ? shader : composites_[size_t(mode)].own;
}

// Returns false only when a chroma or unkeyed program fails to compile; a failure in person mode
// just turns that mode off.
bool KeyEffect::Init() {
    for (KeyMode mode : {KeyMode::Person, KeyMode::Chroma, KeyMode::Unkeyed}) {
        Composite& c = composites_[size_t(mode)];
        ffglex::FFGLShader& program = compositeProgram(mode);
        if (mode != KeyMode::Person) {
            if (!program.compileProgram(GetVertexShader(), CompleteFragment(compositeText(mode)))) return false;
            c.defaults.find(program, *this);
        }
        program.find(c.inputTexture, c.matteCells, c.maxUV, c.keyColour, c.matteSize);
    }
    // Person mode needs both networks (a VJ may switch "Model" in a show); without them the
    // picture passes unkeyed and chroma mode still works.
    const std::string vertex(fx::shaderSource("fullscreen_vs"));
    // GLSL wants the version line first, and the tensor functions have to stand before the
    // smoothing code that reads tensors with them.
    personReady_ = smooth_.compileProgram(vertex, "#version 410 core\n" + std::string(fx::shaderSource("key_net_tensor")) +
                                                      "\n" + std::string(fx::shaderSource("key_matte_smooth")));
    if (personReady_) smooth_.find(smoothU_.probability, smoothU_.guide, smoothU_.previous, smoothU_.retention, smoothU_.size);
    for (Network which : {Network::General, Network::Landscape}) {
        const key::NetworkPlan* plan = personReady_ ? planFor(which) : nullptr;
        key::GpuNetwork& net = networks_[size_t(which)];
        // personReady_ carries the result through the loop: the first network or target that fails
        // ends it, and the cleanup below then releases what was already made.
        personReady_ = plan && net.create(*plan, vertex);
        if (!personReady_) break;
        const key::PlanTensor& out = plan->tensors[size_t(plan->output)];
        for (ffglex::FFGLFBO& target : mattes_[size_t(which)].targets) {
            personReady_ = personReady_ && target.Initialise(out.width, out.height, GL_RGBA16F);
            // Cleared because a matte can be read before anything is drawn into it, as in chroma
            // mode, where the output pass still binds one.
            if (personReady_) target.ClearToTransparent();
        }
    }
    if (!personReady_) {
        platform::debugOutput("Qor Key: person mode is off, the picture passes unkeyed in it");
        releasePerson();
    }
    // The first instance in the context made the programs (the later ones found them made).
    warmUpDue_ = compositeProgram(KeyMode::Chroma).Built();
    lastNetwork_ = -1;
    return true;
}

// Also runs after a partly failed Init, so it has to cope with networks and targets that were
// never made.
void KeyEffect::releasePerson() {
    for (key::GpuNetwork& net : networks_) net.release();
    for (fx::TargetPair& pair : mattes_) pair.release();
    smooth_.releaseProgram();
    personReady_ = false;
    lastNetwork_ = -1;
}

void KeyEffect::Clean() {
    for (Composite& c : composites_) c.own.releaseProgram();
    releasePerson();
}

void KeyEffect::runPerson(const InputPicture& picture, Network which) {
    networks_[size_t(which)].run(picture.texture, picture.maxU, picture.maxV, quad);
    // At the default Smoothing of 0.3 the last matte keeps 0.9 * 0.3 = 0.27 of the result. After a
    // change of network it keeps 0, as the other pair's newest matte may be many frames old.
    const float retention = int(which) == lastNetwork_ ? kMostRetained * std::clamp(value(Smoothing), 0.0f, 1.0f) : 0.0f;
    lastNetwork_ = int(which);
    fx::TargetPair& matte = mattes_[size_t(which)];
    // Draws into next() while reading newest(); the flip has to come after, since it makes the
    // matte just drawn the newest.
    drawSmoothing(which, matte.next().GetWidth(), matte.next().GetHeight(), retention);
    matte.flip();
}

void KeyEffect::drawSmoothing(Network which, int width, int height, float retention) {
    const key::GpuNetwork& net = networks_[size_t(which)];
    fx::TargetPair& matte = mattes_[size_t(which)];
    const ffglex::FFGLFBO& target = matte.next();
    fx::bindTarget(target.GetGLID(), width, height);
    fx::drawBound(smooth_, quad,
                  {{smoothU_.probability, 0, net.outputTexture(), GL_TEXTURE_2D_ARRAY},
                   {smoothU_.guide, 1, net.inputTexture(), GL_TEXTURE_2D_ARRAY},
                   {smoothU_.previous, 2, matte.newest().GetTextureName()}},
                  [&] {
                      smoothU_.retention.set(retention);
                      // The whole target's size, even when the viewport is the single pixel of a
                      // warm-up.
                      smoothU_.size.set({target.GetWidth(), target.GetHeight()});
                  });
}

void KeyEffect::warmUp(const InputPicture& picture, GLuint hostFramebuffer) {
    if (personReady_) {
        for (Network which : {Network::General, Network::Landscape}) {
            networks_[size_t(which)].warmUp(quad, picture.texture);
            // Without a flip, the pixel stays in the target that this network's next run draws
            // whole, and a retention of 0 keeps the old matte out of it.
            drawSmoothing(which, 1, 1, 0.0f);
        }
    }
    fx::bindHostPixel(hostFramebuffer, fx::GLState::get().hostViewport().data());
    // Unkeyed is drawn too, though it may never be needed. The key colour and the 1 x 1 size are
    // placeholders, as the frame then draws over the pixel.
    for (KeyMode mode : {KeyMode::Person, KeyMode::Chroma, KeyMode::Unkeyed})
        drawComposite(mode, picture.texture, picture.maxU, picture.maxV, mattes_[size_t(Network::General)].newest(),
                      kGreenScreen, 1.0f, 1.0f);
}

bool KeyEffect::Render(const ProcessOpenGLStruct& frame) {
    const std::optional<InputPicture> input = FirstInput(frame);
    // Leaves before the warm-up, which therefore stays due until a frame brings a picture.
    if (!input) return false;
    if (warmUpDue_) {
        warmUpDue_ = false;
        warmUp(*input, frame.HostFBO);
    }

    // An explicit choice of Chroma wins; otherwise Person is used if it is ready, and Unkeyed
    // stands in for it if not.
    const KeyMode mode = option(Mode) == 1 ? KeyMode::Chroma : personReady_ ? KeyMode::Person : KeyMode::Unkeyed;
    fx::Vec4 key = kGreenScreen;
    if (option(KeyColour) == 1) key = kBlueScreen;
    if (option(KeyColour) == 2) key = {value(KeyRed), value(KeyGreen), value(KeyBlue), 1.0f};

    const Network which = networkFor(option(Model), input->width, input->height);
    // Forgetting the network outside person mode makes the first frame after a return to it start
    // without the stale matte.
    if (mode == KeyMode::Person) runPerson(*input, which);
    else lastNetwork_ = -1;
    const ffglex::FFGLFBO& matte = mattes_[size_t(which)].newest();

    // Bound only now, because the network and smoothing passes bind framebuffers and viewports of
    // their own.
    const std::array<GLint, 4>& viewport = fx::GLState::get().hostViewport();
    fx::bindHostTarget(frame.HostFBO, viewport.data());
    drawComposite(mode, input->texture, input->maxU, input->maxV, matte, key, float(std::max(viewport[2], 1)),
                  float(std::max(viewport[3], 1)));
    return true;
}

void KeyEffect::drawComposite(KeyMode mode, GLuint picture, float maxU, float maxV, const ffglex::FFGLFBO& matte,
                              const fx::Vec4& key, float width, float height) {
    const Composite& c = composites_[size_t(mode)];
    fx::drawBound(compositeProgram(mode), quad,
                  {{c.inputTexture, 0, picture}, {c.matteCells, 1, matte.GetTextureName()}}, [&] {
                      // The main program got them in the frame's prologue.
                      if (mode != KeyMode::Person) SendDefaultUniforms(c.defaults, width, height);
                      c.maxUV.set({maxU, maxV});
                      c.keyColour.set(key);
                      // At least 1 x 1, so the shader never gets a zero size for a matte without
                      // storage.
                      c.matteSize.set({std::max(matte.GetWidth(), 1), std::max(matte.GetHeight(), 1)});
                  });
}
