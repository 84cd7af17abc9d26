/*
 * Turns the host's picture into a keyed one, by finding people with a network or by distance from
 * a key colour. Each frame Render settles on a mode, lets runPerson build a matte if that mode
 * needs one, then draws the result into the host's framebuffer. Person mode is a loop across
 * frames: masks and motion read back from an earlier frame decide which views the networks run on
 * now, and this frame's masks are requested for a later one. Init must succeed first; if only the
 * person half of it fails, that half is released and the other modes still work. personFresh_ is
 * the shared mark that no earlier frame may be used.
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

// Of one frame's probability, the part last frame's keeps at "Temporal Smoothing" 1.
constexpr float kMostRetained = 0.9f;

// The plan of one embedded network, read and planned once per process. Null when it cannot run
// (said once on the debugger output).
const key::NetworkPlan* planFor(KeyEffect::Network which) {
    // `tried` and `ok` are separate so that a failure is remembered too, not only a success.
    struct Loaded {
        bool tried = false, ok = false;
        key::NetworkPlan plan;
    };
    // Static storage keeps each plan at one address for the life of the process, which GpuNetwork
    // relies on: it holds a pointer to its plan, not a copy.
    static Loaded loaded[2];
    Loaded& entry = loaded[size_t(which)];
    if (!entry.tried) {
        // Set before the work, so a model that fails is neither read again nor reported again by
        // later instances.
        entry.tried = true;
        const bool landscape = which == KeyEffect::Network::Landscape;
        const key::ModelBytes bytes =
            key::embeddedModel(landscape ? key::EmbeddedModel::Landscape : key::EmbeddedModel::General);
        key::Model model;
        std::string error;
        // Planning runs only on a model that was read, so `error` comes from the first step that
        // failed.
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
    // The define stands ahead of the shader body so the body can branch on it at compile time. The
    // number is the enumerator's value, so the order of KeyMode and the tests in key_composite
    // must change together.
    return "#define KEY_MODE " + std::to_string(int(mode)) + "\n" + std::string(fx::shaderSource("key_composite"));
}

// A person pass's fragment text: the body after #version, and the tensor addressing if it reads
// tensors.
std::string personText(const char* body, bool tensors = false) {
    // GLSL wants #version ahead of everything else, and the tensor functions must be declared
    // before the body that calls them; hence this order.
    std::string text = "#version 410 core\n";
    if (tensors) text += std::string(fx::shaderSource("key_net_tensor")) + "\n";
    return text + std::string(fx::shaderSource(body));
}

// The motion grid of a picture: 128 cells along its longer side (10 px at 1280x720, so that a
// small dancer's arm changes a cell's mean luma).
constexpr int kMotionCells = 128;
// The shorter side follows the picture's shape: 1280x720 gives 128 x 72, as 128 * 720 / 1280 = 72,
// and 720x1280 gives 72 x 128. A very flat picture such as 4000x10 would round 0.32 to 0, so the
// side is held to at least 1. A height or width of 0 on the longer side is not expected here.
std::array<int, 2> motionGrid(int width, int height) {
    if (width >= height) return {kMotionCells, std::max(1, int(std::lround(double(kMotionCells) * height / width)))};
    return {std::max(1, int(std::lround(double(kMotionCells) * width / height))), kMotionCells};
}

const key::PlanTensor& outputOf(const key::NetworkPlan& plan) { return plan.tensors[size_t(plan.output)]; }
const key::PlanTensor& inputOf(const key::NetworkPlan& plan) { return plan.tensors[size_t(plan.input)]; }

} // namespace

// Parameters are found by position: the order of the AddParam calls must match the Param
// enumerators used by value, option and IsParamVisible. A new one therefore goes at the end, in
// both places.
KeyEffect::KeyEffect() {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;

    AddParam(ParamOption::Create("Mode", {"Person", "Chroma"}, 0));
    AddParam(ParamRange::Create("Threshold", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Softness", 0.25f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Temporal_Smoothing", 0.3f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Show", {"Picture", "Matte"}, 0));
    AddParam(ParamOption::Create("Model", {"Auto", "General", "Landscape"}, 0));
    AddParam(ParamOption::Create("Key_Colour", {"Green", "Blue", "Custom"}, 0));
    AddParam(ParamRange::Create("Key_Red", kGreenScreen[0], {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Key_Green", kGreenScreen[1], {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Key_Blue", kGreenScreen[2], {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Similarity", 0.25f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Smoothness", 0.08f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Spill", 1.0f, {0.0f, 1.0f}));
    // Appended: how many people the person mode follows at once, each a network run a frame.
    AddParam(ParamRange::Create("People", 2.0f, {1.0f, float(key::PersonRegions::kMaxPeople)}));
    // The names above carry underscores because ffglqs uses a parameter's name as a shader
    // uniform, which cannot contain a space. These calls change only what the user reads.
    SetParamDisplayName(TemporalSmoothing, "Temporal Smoothing");
    SetParamDisplayName(KeyColour, "Key Colour");
    SetParamDisplayName(KeyRed, "Key Red");
    SetParamDisplayName(KeyGreen, "Key Green");
    SetParamDisplayName(KeyBlue, "Key Blue");

    // Sets the text of the base class's own program, `shader`, which serves as the person
    // composite; Init compiles only the other two modes.
    SetFragmentShader(compositeText(KeyMode::Person));
}

// An index with no parameter reads as 0, which for an option is its first choice.
float KeyEffect::value(Param p) const {
    const ffglqs::Param* param = GetParam(p);
    return param ? param->GetValue() : 0.0f;
}

int KeyEffect::option(Param p) const { return int(std::lround(value(p))); }

// Decides what the host shows, not what is used: a hidden parameter keeps its value. The three
// custom colour sliders need both chroma mode and "Custom"; "Mode" and "Show" fall to the default
// and stay visible.
bool KeyEffect::IsParamVisible(uint32_t index) const {
    const bool chroma = option(Mode) == 1;
    switch (index) {
    case Threshold:
    case Softness:
    case TemporalSmoothing:
    case Model:
    case People: return !chroma;
    case KeyColour:
    case Similarity:
    case Smoothness:
    case Spill: return chroma;
    case KeyRed:
    case KeyGreen:
    case KeyBlue: return chroma && option(KeyColour) == 2;
    default: return true;
    }
}

KeyEffect::Network KeyEffect::networkFor(int modelOption, int width, int height) {
    if (modelOption == 1) return Network::General;
    if (modelOption == 2) return Network::Landscape;
    // Auto takes the landscape network for pictures wider than 3:2, tested without division:
    // 1920x1080 gives 3840 > 3240, so Landscape, while 1200x800 gives 2400 > 2400, which is false,
    // so General. The 64-bit products cannot overflow.
    return int64_t(width) * 2 > int64_t(height) * 3 ? Network::Landscape : Network::General;
}

// The person entry of composites_ holds uniforms only; its `own` program stays unbuilt, so reach
// programs through here and not through `own`.
ffglex::FFGLShader& KeyEffect::compositeProgram(KeyMode mode) {
    return mode == KeyMode::Person ? shader : composites_[size_t(mode)].own;
}

bool KeyEffect::Init() {
    for (KeyMode mode : {KeyMode::Person, KeyMode::Chroma, KeyMode::Unkeyed}) {
        Composite& c = composites_[size_t(mode)];
        ffglex::FFGLShader& program = compositeProgram(mode);
        if (mode != KeyMode::Person) {
            // A failure here fails the whole plugin, unlike the person passes below, whose failure
            // only turns person mode off.
            if (!program.compileProgram(GetVertexShader(), CompleteFragment(compositeText(mode)))) return false;
            c.defaults.find(program, *this);
        }
        program.find(c.inputTexture, c.personMatte, c.maxUV, c.keyColour);
    }
    // Person mode needs both networks (a VJ may switch "Model" in a show); without them the
    // picture passes unkeyed and chroma mode still works.
    const std::string vertex(fx::shaderSource("fullscreen_vs"));
    // The chain stops at the first program that fails, which may leave some built; releasePerson
    // at the end of Init takes care of those.
    personReady_ = cellsPass_.program.compileProgram(vertex, personText("key_cells", true)) &&
                   reducePass_.program.compileProgram(vertex, personText("key_reduce")) &&
                   foundPass_.program.compileProgram(vertex, personText("key_found")) &&
                   motionPass_.program.compileProgram(vertex, personText("key_motion")) &&
                   mattePass_.program.compileProgram(vertex, personText("key_matte"));
    if (personReady_) {
        cellsPass_.program.find(cellsPass_.probability, cellsPass_.guide, cellsPass_.size);
        reducePass_.program.find(reducePass_.cells, reducePass_.origin);
        foundPass_.program.find(foundPass_.masks, foundPass_.maskSize);
        motionPass_.program.find(motionPass_.picture, motionPass_.previousLuma, motionPass_.fresh, motionPass_.maxUV,
                                 motionPass_.size);
        MattePass& m = mattePass_;
        m.program.find(m.picture, m.previous, m.found, m.maxUV, m.size, m.retention, m.foundMean, m.heldWeights);
        for (int s = 0; s < kRegions; ++s) m.program.find(m.now[size_t(s)], m.held[size_t(s)], m.nowView[size_t(s)], m.heldView[size_t(s)]);
    }
    for (Network which : {Network::General, Network::Landscape}) {
        const key::NetworkPlan* plan = personReady_ ? planFor(which) : nullptr;
        key::GpuNetwork& net = networks_[size_t(which)];
        // Both networks have to be created. The first failure leaves personReady_ false and ends
        // the loop, so the second cannot set it back to true.
        personReady_ = plan && net.create(*plan, vertex);
        if (!personReady_) break;
        const key::PlanTensor& out = outputOf(*plan);
        // The read-back masks are a quarter of the output's size, within their slots.
        personReady_ = out.width <= 4 * kMaskSide && out.height <= 4 * kMaskSide &&
                       searchCells_[size_t(which)].Initialise(out.width, out.height, GL_RGBA16F);
        // Regions run the general network, on square views.
        if (which == Network::General)
            for (fx::TargetPair& pair : regionCells_)
                for (ffglex::FFGLFBO& cells : pair.targets)
                    personReady_ = personReady_ && cells.Initialise(out.width, out.height, GL_RGBA16F);
        if (!personReady_) break;
    }
    // The atlas is one row of square slots, kMaskSide each: slots 0 to kRegions - 1 belong to the
    // regions and slot kRegions to the search view. found_ has one texel per region.
    personReady_ = personReady_ && masks_.Initialise(kMaskSide * kMaskSlots, kMaskSide, GL_R8) &&
                   found_.Initialise(kRegions, 1, GL_R16F) && readback_.create();
    // A new texture's contents are undefined, and a slot is drawn only when its view runs, so the
    // atlas has to start out empty for the passes that read it.
    if (personReady_) masks_.ClearToTransparent();
    if (!personReady_) {
        platform::debugOutput("Qor Key: person mode is off, the picture passes unkeyed in it");
        releasePerson();
    }
    // The first instance in the context made the programs (the later ones found them made).
    warmUpDue_ = compositeProgram(KeyMode::Chroma).Built();
    personFresh_ = true;
    searchNetwork_ = -1;
    return true;
}

// Gathers what depends on the picture's size, so that a resize can drop it without touching the
// networks or the programs.
void KeyEffect::releasePictureTargets() {
    matte_.release();
    motion_.Release();
    luma_.release();
    for (fx::DualTarget& t : motionTargets_) t.release();
}

// Also runs after an Init that stopped half way, so it must cope with objects that were never
// made. The composites are left alone, which keeps chroma mode and the unkeyed picture working.
void KeyEffect::releasePerson() {
    for (key::GpuNetwork& net : networks_) net.release();
    for (fx::TargetPair& pair : regionCells_) pair.release();
    for (ffglex::FFGLFBO& cells : searchCells_) cells.Release();
    masks_.Release();
    found_.Release();
    readback_.release();
    releasePictureTargets();
    for (ffglex::FFGLShader* p : {&cellsPass_.program, &reducePass_.program, &foundPass_.program, &motionPass_.program,
                                  &mattePass_.program})
        p->releaseProgram();
    personReady_ = false;
    personFresh_ = true;
    searchNetwork_ = -1;
}

void KeyEffect::Clean() {
    for (Composite& c : composites_) c.own.releaseProgram();
    releasePerson();
}

// Called every frame and does nothing while the size holds. On a new size it rebuilds everything
// or, on failure, keeps nothing.
bool KeyEffect::makePictureTargets(int width, int height) {
    // One matte target stands for the whole set, since all of it is made together from the same
    // size.
    if (width == matte_.targets[0].GetWidth() && height == matte_.targets[0].GetHeight()) return true;
    releasePictureTargets();
    const std::array<int, 2> grid = motionGrid(width, height);
    bool ok = true;
    for (ffglex::FFGLFBO& t : matte_.targets) ok = ok && t.Initialise(width, height, GL_R16F);
    ok = ok && motion_.Initialise(grid[0], grid[1], GL_R8);
    // Both framebuffers share motion_ and differ in their luma texture, so a draw can write the
    // motion and the new luma while it reads the other, older luma.
    for (int k = 0; k < 2; ++k)
        ok = ok && luma_.targets[k].Initialise(grid[0], grid[1], GL_R16F) &&
             motionTargets_[size_t(k)].attach(motion_, luma_.targets[k]);
    if (!ok) {
        releasePictureTargets();
        return false;
    }
    // The new textures hold no earlier frame, and masks requested at the old size no longer fit.
    personFresh_ = true;
    return true;
}

const key::PlanTensor& KeyEffect::regionOutput() const { return outputOf(networks_[size_t(Network::General)].plan()); }

// Boxes are in pixels with y counted down from the top; texture coordinates start at the bottom.
// In a 1280x720 picture with maxU and maxV 1, a 640x360 box at (320, 0) becomes {0.25, 0.5, 0.5,
// 0.5}. maxU and maxV scale this to the part of the host's texture that the picture fills.
fx::Vec4 KeyEffect::textureView(const key::Box& box, const InputPicture& picture) const {
    const float w = float(picture.width), h = float(picture.height);
    return {box.x / w * picture.maxU, (h - box.y - box.h) / h * picture.maxV, box.w / w * picture.maxU,
            box.h / h * picture.maxV};
}

// `before` must be the plan the masks were drawn under, so this runs before regions_.next replaces
// it. Whatever is not available stays unset in `found`. The pointers put there lead to members
// that the next call overwrites.
void KeyEffect::readMasks(const key::PersonRegions::Plan& before, key::PersonRegions::Findings& found) {
    if (personFresh_ || !readback_.take(readBytes_)) return;
    const int atlasWidth = kMaskSide * kMaskSlots;
    const size_t atlasBytes = size_t(atlasWidth) * kMaskSide;
    // The bytes are the whole atlas followed by the motion grid, one byte a cell. Any other length
    // cannot be split that way and is dropped.
    if (readBytes_.size() != atlasBytes + size_t(motion_.GetWidth()) * size_t(motion_.GetHeight())) return;
    // Rows come from the bottom; a mask's row 0 is its view's top.
    const auto unpack = [&](key::ViewMask& mask, size_t start, int stride, int x0, int width, int height) {
        mask.width = width;
        mask.height = height;
        mask.cells.resize(size_t(width) * size_t(height));
        // Turns the rows over: with a height of 72, y = 0 copies stored row 71. The stride is the
        // full width of the stored image, so x0 can pick one slot out of the atlas.
        for (int y = 0; y < height; ++y)
            std::copy_n(readBytes_.begin() + std::ptrdiff_t(start + size_t(height - 1 - y) * size_t(stride) + size_t(x0)),
                        width, mask.cells.begin() + std::ptrdiff_t(size_t(y) * size_t(width)));
    };
    const key::PlanTensor& region = regionOutput();
    for (int s = 0; s < kRegions; ++s) {
        // The slot of a region that did not run still shows an older mask, which must not pass for
        // a new finding.
        if (!before.regions[size_t(s)].runs()) continue;
        unpack(readMasks_[size_t(s)], 0, atlasWidth, s * kMaskSide, region.width / 4, region.height / 4);
        found.regions[size_t(s)] = &readMasks_[size_t(s)];
    }
    // searchNetwork_ still names the network of the last frame here, as runPerson updates it only
    // afterwards; the two networks' outputs may differ in size.
    if (before.search && searchNetwork_ >= 0) {
        const key::PlanTensor& search = outputOf(networks_[size_t(searchNetwork_)].plan());
        unpack(readMasks_[kRegions], 0, atlasWidth, kRegions * kMaskSide, search.width / 4, search.height / 4);
        found.search = &readMasks_[kRegions];
    }
    unpack(readMotion_, atlasBytes, motion_.GetWidth(), 0, motion_.GetWidth(), motion_.GetHeight());
    found.motion = &readMotion_;
}

bool KeyEffect::runPerson(const InputPicture& picture, Network search) {
    // Comes first because a change of size sets personFresh_, which the steps below test.
    if (!makePictureTargets(picture.width, picture.height)) return false;
    const key::PlanTensor& searchInput = inputOf(networks_[size_t(search)].plan());
    const float searchAspect = float(searchInput.width) / float(searchInput.height);
    // Starts the region tracking over and discards pending read-backs, which belong to a picture
    // no longer followed.
    if (personFresh_) {
        regions_.reset(picture.width, picture.height, searchAspect);
        readback_.forget();
    }
    // Last frame's masks, by what last frame ran; then this frame's views.
    key::PersonRegions::Findings found;
    readMasks(regions_.plan(), found);
    regions_.searchWith(searchAspect);
    const key::PersonRegions::Plan& plan = regions_.next(found, option(People));
    // Kept for the next frame's readMasks, and so set only after this frame's call.
    searchNetwork_ = int(search);

    const key::PlanTensor& regionOut = regionOutput();
    for (int s = 0; s < kRegions; ++s) {
        const key::PersonRegions::Region& r = plan.regions[size_t(s)];
        if (!r.runs()) continue;
        networks_[size_t(Network::General)].run(picture.texture, textureView(r.view, picture), quad);
        fx::TargetPair& pair = regionCells_[size_t(s)];
        // Flipping before the draw makes newest() the target about to be drawn and leaves the
        // region's previous cells in next(), where drawMatte picks them up as the held ones.
        pair.flip();
        const ffglex::FFGLFBO& cells = pair.newest();
        drawCells(Network::General, cells, regionOut.width, regionOut.height);
        // The mask has a quarter of the cells on each side, the size readMasks unpacks.
        drawReduce(cells, s, regionOut.width / 4, regionOut.height / 4);
    }
    if (plan.search) {
        const key::PlanTensor& out = outputOf(networks_[size_t(search)].plan());
        networks_[size_t(search)].run(picture.texture, textureView(*plan.search, picture), quad);
        // The search result goes to the last slot of the atlas for planning later views; drawMatte
        // does not bind these cells.
        drawCells(search, searchCells_[size_t(search)], out.width, out.height);
        drawReduce(searchCells_[size_t(search)], kRegions, out.width / 4, out.height / 4);
    }
    drawMotion(picture, motion_.GetWidth(), motion_.GetHeight());
    // Reads the atlas, so it follows every drawReduce, and fills found_, which drawMatte samples
    // next.
    drawFound(kRegions);
    // At the default smoothing of 0.3 the previous frame keeps 0.9 * 0.3 = 0.27. A fresh start
    // keeps 0, as the previous matte means nothing then.
    const float retention = personFresh_ ? 0.0f : kMostRetained * std::clamp(value(TemporalSmoothing), 0.0f, 1.0f);
    // The pass samples newest() as the previous matte while it draws into next(). Flipping any
    // earlier would have it read the texture it writes.
    drawMatte(picture, matte_.next(), picture.width, picture.height, retention);
    matte_.flip();

    // The order here, atlas then motion, is the byte layout readMasks takes apart.
    const key::MaskReadback::Source sources[2] = {{masks_.GetGLID(), masks_.GetWidth(), masks_.GetHeight()},
                                                  {motion_.GetGLID(), motion_.GetWidth(), motion_.GetHeight()}};
    readback_.request(sources, 2);
    // Cleared last, since readMasks, drawMotion and the retention all depend on it during the
    // frame.
    personFresh_ = false;
    return true;
}

// `width` and `height` set only the viewport, while the shader is told the target's full size;
// that lets warmUp draw a single texel with the same uniforms.
void KeyEffect::drawCells(Network which, const ffglex::FFGLFBO& cells, int width, int height) {
    const key::GpuNetwork& net = networks_[size_t(which)];
    const CellsPass& c = cellsPass_;
    fx::bindTarget(cells.GetGLID(), width, height);
    fx::drawBound(c.program, quad,
                  {{c.probability, 0, net.outputTexture(), GL_TEXTURE_2D_ARRAY},
                   {c.guide, 1, net.inputTexture(), GL_TEXTURE_2D_ARRAY}},
                  [&] { c.size.set({cells.GetWidth(), cells.GetHeight()}); });
}

void KeyEffect::drawReduce(const ffglex::FFGLFBO& cells, int slot, int width, int height) {
    const ReducePass& r = reducePass_;
    fx::GLState& gl = fx::GLState::get();
    gl.bindFramebuffer(masks_.GetGLID());
    // The viewport confines the draw to one slot and leaves its neighbours as they are. Fragment
    // coordinates still count from the atlas's corner, so the shader also gets the slot's origin.
    gl.setViewport(slot * kMaskSide, 0, width, height);
    fx::drawBound(r.program, quad, {{r.cells, 0, cells.GetTextureName()}},
                  [&] { r.origin.set({slot * kMaskSide, 0}); });
}

// Compares the picture with the last luma and stores the new luma in the same draw. It flips luma_
// itself, so callers must not, unlike with matte_.
void KeyEffect::drawMotion(const InputPicture& picture, int width, int height) {
    const MotionPass& m = motionPass_;
    const int next = luma_.index ^ 1;
    fx::bindTarget(motionTargets_[size_t(next)].framebuffer(), width, height);
    fx::drawBound(m.program, quad,
                  {{m.picture, 0, picture.texture}, {m.previousLuma, 1, luma_.newest().GetTextureName()}}, [&] {
                      m.maxUV.set({picture.maxU, picture.maxV});
                      m.size.set({motion_.GetWidth(), motion_.GetHeight()});
                      m.fresh.set(personFresh_ ? 1 : 0);
                  });
    luma_.flip();
}

void KeyEffect::drawFound(int width) {
    const FoundPass& f = foundPass_;
    const key::PlanTensor& out = regionOutput();
    // The viewport is one texel per region wide; warmUp narrows it to a single texel.
    fx::bindTarget(found_.GetGLID(), width, 1);
    fx::drawBound(f.program, quad, {{f.masks, 0, masks_.GetTextureName()}},
                  [&] { f.maskSize.set({out.width / 4, out.height / 4}); });
}

// Joins the regions' cells into one matte at the picture's size. It uses the plan made by
// regions_.next, so the regions' cells must already be drawn for it.
void KeyEffect::drawMatte(const InputPicture& picture, const ffglex::FFGLFBO& target, int width, int height,
                          float retention) {
    const MattePass& m = mattePass_;
    const key::PersonRegions::Plan& plan = regions_.plan();
    fx::GLState& gl = fx::GLState::get();
    fx::bindTarget(target.GetGLID(), width, height);
    fx::drawBound(m.program, quad,
                  {{m.picture, 0, picture.texture}, {m.previous, 1, matte_.newest().GetTextureName()},
                   {m.found, 2, found_.GetTextureName()}},
                  [&] {
                      m.maxUV.set({picture.maxU, picture.maxV});
                      m.size.set({target.GetWidth(), target.GetHeight()});
                      m.retention.set(retention);
                      m.foundMean.set(key::PersonRegions::kFoundMean);
                      // Four components, one per region, so kRegions cannot go above 4 without
                      // changing this uniform.
                      fx::Vec4 weights{};
                      const float h = float(target.GetHeight());
                      // Views in the matte's pixels, row 0 at the bottom.
                      const auto glView = [&](const key::Box& b) { return fx::Vec4{b.x, h - b.y - b.h, b.w, b.h}; };
                      // Units 0 to 2 are taken above; this frame's cells follow from unit 3 and
                      // the held cells from 3 + kRegions. Textures are bound for idle regions too,
                      // but their views are zero, and a region that does not draw has a held
                      // weight of 0.
                      for (int s = 0; s < kRegions; ++s) {
                          const key::PersonRegions::Region& r = plan.regions[size_t(s)];
                          fx::TargetPair& cells = regionCells_[size_t(s)];
                          gl.bindTexture(GLuint(3 + s), cells.newest().GetTextureName());
                          gl.bindTexture(GLuint(3 + kRegions + s), cells.next().GetTextureName());
                          m.now[size_t(s)].set(3 + s);
                          m.held[size_t(s)].set(3 + kRegions + s);
                          m.nowView[size_t(s)].set(r.runs() ? glView(r.view) : fx::Vec4{});
                          m.heldView[size_t(s)].set(r.draws() ? glView(r.heldView) : fx::Vec4{});
                          weights[size_t(s)] = r.draws() ? r.heldWeight : 0.0f;
                      }
                      m.heldWeights.set(weights);
                  });
}

// Uses the real draw functions at a size of 1 x 1. The leftover texels do no harm: personFresh_ is
// still set, so the first person frame ignores earlier contents and draws its targets whole.
void KeyEffect::warmUp(const InputPicture& picture, GLuint hostFramebuffer) {
    if (personReady_ && makePictureTargets(picture.width, picture.height)) {
        for (Network which : {Network::General, Network::Landscape}) {
            networks_[size_t(which)].warmUp(quad, picture.texture);
            drawCells(which, searchCells_[size_t(which)], 1, 1);
        }
        // One call is enough, as both networks' cells go through the same reduce program.
        drawReduce(searchCells_[0], kRegions, 1, 1);
        drawFound(1);
        drawMotion(picture, 1, 1);
        drawMatte(picture, matte_.next(), 1, 1, 0.0f);
    }
    // The composites are drawn against the host's framebuffer, so it has to be bound again after
    // the person passes, and this step runs even when those are skipped.
    fx::bindHostPixel(hostFramebuffer, fx::GLState::get().hostViewport().data());
    for (KeyMode mode : {KeyMode::Person, KeyMode::Chroma, KeyMode::Unkeyed})
        drawComposite(mode, picture.texture, picture.maxU, picture.maxV, matte_.newest().GetTextureName(), kGreenScreen,
                      1.0f, 1.0f);
}

bool KeyEffect::Render(const ProcessOpenGLStruct& frame) {
    const std::optional<InputPicture> input = FirstInput(frame);
    if (!input) return false;
    if (warmUpDue_) {
        // Cleared before the call, so the warm-up happens at most once per Init.
        warmUpDue_ = false;
        warmUp(*input, frame.HostFBO);
    }

    KeyMode mode = option(Mode) == 1 ? KeyMode::Chroma : personReady_ ? KeyMode::Person : KeyMode::Unkeyed;
    fx::Vec4 key = kGreenScreen;
    if (option(KeyColour) == 1) key = kBlueScreen;
    if (option(KeyColour) == 2) key = {value(KeyRed), value(KeyGreen), value(KeyBlue), 1.0f};

    if (mode == KeyMode::Person) {
        // If the picture's targets cannot be made, this frame falls back to the plain picture and
        // does not fail.
        if (!runPerson(*input, networkFor(option(Model), input->width, input->height))) mode = KeyMode::Unkeyed;
    } else {
        // A return to person mode starts afresh.
        personFresh_ = true;
    }

    const std::array<GLint, 4>& viewport = fx::GLState::get().hostViewport();
    // The person passes leave their own framebuffer and viewport bound, so the host's are set
    // again before the final draw.
    fx::bindHostTarget(frame.HostFBO, viewport.data());
    // The matte is passed in every mode; after runPerson, newest() is the one just drawn. A
    // viewport side of 0 is raised to 1.
    drawComposite(mode, input->texture, input->maxU, input->maxV, matte_.newest().GetTextureName(), key,
                  float(std::max(viewport[2], 1)), float(std::max(viewport[3], 1)));
    return true;
}

// Expects the destination to be bound already, as both Render and warmUp do. `width` and `height`
// matter only to the programs that get their default uniforms here.
void KeyEffect::drawComposite(KeyMode mode, GLuint picture, float maxU, float maxV, GLuint matte, const fx::Vec4& key,
                              float width, float height) {
    const Composite& c = composites_[size_t(mode)];
    fx::drawBound(compositeProgram(mode), quad, {{c.inputTexture, 0, picture}, {c.personMatte, 1, matte}}, [&] {
        // The main program got them in the frame's prologue.
        if (mode != KeyMode::Person) SendDefaultUniforms(c.defaults, width, height);
        c.maxUV.set({maxU, maxV});
        c.keyColour.set(key);
    });
}
