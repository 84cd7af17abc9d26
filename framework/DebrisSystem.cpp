/*
 * Runs the debris passes of a frame by ping-pong between two sets of textures. prepare() has to
 * succeed first, then the main pass fills the shared source target, simulate() reads set current_,
 * writes the other one and flips, and draw() composites the set that has just become current. The
 * composite has two routes: one instance in which each pixel visits all pieces, or one instance
 * per screen tile, guided by a bins texture. The second falls back to the first when its programs
 * or its target are not there.
 */
#include "framework/DebrisSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/ProgramAssembly.h"
#include "framework/RenderPass.h"
#include "gl/ShaderSources.h"

namespace fx {

namespace {

constexpr int kPieces = 96;
constexpr int kAtlasWidth = 384, kAtlasHeight = 256;

// Read by draw() alone; while it is on, the bins are neither made nor drawn there.
bool gReferenceRender = false;

// The render program that visits only the pieces in its tile's bins.
std::string binnedRender(std::string render) {
    // GLSL wants #version first and the define has to precede the code that tests it, so it goes
    // in right after the first line. In a text without a newline, npos + 1 wraps to 0 and the
    // define lands at the front.
    render.insert(render.find('\n') + 1, "#define FX_DEBRIS_BINS 1\n");
    return render;
}

std::string copyRender(std::string render) {
    render.insert(render.find('\n') + 1, "#define FX_DEBRIS_COPY 1\n");
    return render;
}

} // namespace

void DebrisSystem::useReferenceRender(bool on) { gReferenceRender = on; }

// Both arrays have a slot for each field under the same index, but only the slot of the field's
// own type is looked up; the other one stays unused, here and in set().
void DebrisSystem::MaterialUniforms::find(ffglex::FFGLShader& program) {
    for (size_t i = 0; i < kDebrisMaterialFieldCount; ++i) {
        if (kDebrisMaterialFields[i].integer)
            program.find(ints_[i]);
        else
            program.find(floats_[i]);
    }
}

// Reads each member through its byte offset, so a new field needs no code here. With 8-byte
// pointers mG lies at 8 and mShape, 18 fields later, at 8 + 18 × 4 = 80. memcpy avoids reading the
// struct through a pointer of another type.
void DebrisSystem::MaterialUniforms::set(const DebrisMaterial& material) const {
    const char* bytes = reinterpret_cast<const char*>(&material);
    for (size_t i = 0; i < kDebrisMaterialFieldCount; ++i) {
        const DebrisMaterialField& field = kDebrisMaterialFields[i];
        if (field.integer) {
            int value;
            std::memcpy(&value, bytes + field.offset, sizeof value);
            ints_[i].set(value);
        } else {
            float value;
            std::memcpy(&value, bytes + field.offset, sizeof value);
            floats_[i].set(value);
        }
    }
}

// Uniform locations belong to one linked program, so this has to run again after each build. For
// the same reason the plain and the binned render keep separate handles for the same names.
void DebrisSystem::findUniforms() {
    auto findState = [](ffglex::FFGLShader& p, StateSamplers& s) { p.find(s.s0, s.s1, s.s2, s.s3); };
    SimUniforms& sim = simU_;
    simProgram_.find(sim.fxTex, sim.physTex, sim.fieldTex, sim.motionTex, sim.useMotion, sim.dt, sim.amount,
                     sim.inertia, sim.seed, sim.stage, sim.aspect, sim.floor);
    findState(simProgram_, sim.state);
    sim.material.find(simProgram_);
    atlasProgram_.find(atlasU_.fxTex, atlasU_.prevAtlas, atlasU_.s0, atlasU_.s2, atlasU_.aspect);
    binProgram_.find(binU_.tileUV, binU_.lastDt, binU_.aspect);
    findState(binProgram_, binU_.state);
    binU_.material.find(binProgram_);
    for (auto [program, u] : {std::pair{&renderProgram_, &renderU_}, std::pair{&binnedRenderProgram_, &binnedRenderU_}}) {
        program->find(u->fxTex, u->atlasTex, u->binTex, u->viewRect, u->lastDt, u->aspect, u->ptime, u->binScale,
                      u->tileUV, u->tilesAcross);
        findState(*program, u->state);
        u->material.find(*program);
    }
    copyProgram_.find(copyU_.fxTex, copyU_.viewRect);
}

DebrisSystem::Sources DebrisSystem::Sources::embedded() {
    return {std::string(shaderSource("fullscreen_vs")), programSource("debris_sim_fs"), programSource("debris_atlas_fs"),
            programSource("debris_render_fs"), programSource("debris_bins_fs"),
            std::string(shaderSource("debris_tiles_vs"))};
}

// Gives three or six texts in the order of allPrograms(), which prepare() pairs with them by
// index; a text moved here alone would be compiled into the wrong program. startPrograms() uses
// the same list, so both work from identical texts.
std::vector<DebrisSystem::ProgramTexts> DebrisSystem::programTexts(const Sources& sources) {
    std::vector<ProgramTexts> texts = {{sources.vertex, sources.simulation},
                                       {sources.vertex, sources.render},
                                       {sources.vertex, sources.atlas}};
    // Without the bins texts (a test's own sources), every pixel visits every piece.
    if (sources.bins.empty() || sources.tiles.empty()) return texts;
    texts.push_back({sources.vertex, sources.bins});
    texts.push_back({sources.tiles, binnedRender(sources.render)});
    texts.push_back({sources.vertex, copyRender(sources.render)});
    return texts;
}

void DebrisSystem::startPrograms(const Sources& sources) {
    for (const ProgramTexts& t : programTexts(sources)) ffglex::FFGLShader::StartProgram(t.vertex, t.fragment);
}

bool DebrisSystem::prepare(const Sources& sources, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // Only the three basic programs are tested, because the build below is all or nothing: if one
    // of the bins programs fails, the basic ones are released too.
    if (!simProgram_.IsReady() || !atlasProgram_.IsReady() || !renderProgram_.IsReady()) {
        // Without this a broken program would be compiled again on each frame; release() clears
        // the flag.
        if (compileFailed_) return false;
        const std::vector<ProgramTexts> texts = programTexts(sources);
        const std::array<ffglex::FFGLShader*, kPrograms> programs = allPrograms();
        bool built = true;
        for (size_t i = 0; i < texts.size() && built; ++i)
            built = programs[i]->compileProgram(texts[i].vertex, texts[i].fragment);
        if (!built) {
            releasePrograms();
            compileFailed_ = true;
            return false;
        }
        findUniforms();
    }
    if (!acquireSharedTarget(source_, width, height)) return false;
    // The state and atlas textures have fixed sizes, so the frame size matters here only for
    // aspect(): 1920 × 1080 gives 1.7778.
    if (width == width_ && height == height_ && hasState()) return true;
    if (!hasState() && !createState()) return false;
    // A change of size alone keeps the pieces.
    width_ = width;
    height_ = height;
    return true;
}

bool DebrisSystem::createState() {
    bool ok = true;
    for (int set = 0; set < 2 && ok; ++set) {
        // Once one target has failed, ok short-circuits the remaining allocations.
        for (ffglex::FFGLFBO& target : state_[set]) ok = ok && target.Initialise(kPieces, 1, GL_RGBA32F);
        ok = ok && atlas_[set].Initialise(kAtlasWidth, kAtlasHeight, GL_RGBA8);
    }
    // hasState() looks at state_[0][0] alone, so a partly made state must not survive: the next
    // prepare() would take it for complete.
    if (!ok) {
        releaseState(); // tried again, whole, next frame
        return false;
    }
    // All pieces start dead.
    for (int set = 0; set < 2; ++set) {
        // Both sets are cleared because either can be read first: release() leaves current_ as it
        // was.
        for (const ffglex::FFGLFBO& target : state_[set]) target.ClearToTransparent();
        atlas_[set].ClearToTransparent();
    }
    return true;
}

// The four stages all read the current set and write one texture each of the other, so none sees
// another's result from this frame. The atlas pass reads the new state, so it follows them, and
// the flip comes last because both passes find their textures through current_.
void DebrisSystem::simulate(const ffglex::FFGLScreenQuad& quad, const DebrisMaterial& material,
                            const Inputs& inputs) {
    // Wrapping keeps the clock precise: below 4096 neighbouring floats are at most 1/4096 s apart,
    // while an ever-growing clock would in time swallow a small dt.
    ptime_ = std::fmod(ptime_ + inputs.dt, 4096.0f);
    ++frames_;
    // The four stages of a frame share one seed. The remainder keeps it between 1 and about 6164,
    // so its fraction survives in a float; frame 1 gives 1.61803, and the sequence repeats after
    // 9973 frames.
    const float seed = float(frames_ % 9973) * 0.61803f + 1.0f;

    // The simulation's collision strength is the material's times "Collide".
    DebrisMaterial simMaterial = material;
    // Done on a copy, as the caller's material is const and draw() takes it unscaled. Light has
    // mCollide 0, so it stays at 0 whatever the setting.
    simMaterial.mCollide = inputs.collide * material.mCollide;
    const SimUniforms& u = simU_;
    for (int stage = 0; stage < 4; ++stage) {
        const ffglex::FFGLFBO& target = state_[current_ ^ 1][stage];
        drawSimulation(target.GetGLID(), target.GetWidth(), target.GetHeight(), quad, inputs, [&] {
            u.useMotion.set(inputs.motion ? 1.0f : 0.0f);
            u.dt.set(inputs.dt);
            u.amount.set(inputs.amount);
            u.inertia.set(inputs.inertia);
            u.seed.set(seed);
            u.stage.set(float(stage));
            u.aspect.set(aspect());
            u.material.set(simMaterial);
            u.floor.set(inputs.ground);
        });
    }

    // Each piece's tile catches the picture around its birth point in the frame it is born.
    const ffglex::FFGLFBO& atlas = atlas_[current_ ^ 1];
    drawAtlas(atlas.GetGLID(), atlas.GetWidth(), atlas.GetHeight(), quad, [&] { atlasU_.aspect.set(aspect()); });
    // From here on the bins and render passes see the new pieces and their atlas.
    current_ ^= 1;
}

void DebrisSystem::draw(const ffglex::FFGLScreenQuad& quad, const DebrisMaterial& material, float dt,
                        const FrameContext& frame, GLuint hostFramebuffer) {
    // The bins: a small pass that sorts the pieces into tiles of the render, so that each pixel
    // visits only those that can reach it.
    const BinGrid grid = binGrid(frame);
    const bool binned = !gReferenceRender && binsReady(grid);
    // A tile's share of the viewport, not 1 / tilesY: at 1080 pixels it is 16 / 1080, and the last
    // of the 68 tiles ends at 1088, past the edge.
    const float tileU = float(kTile) / float(grid.viewWidth), tileV = float(kTile) / float(grid.viewHeight);
    if (binned) {
        drawBins(bins_.GetWidth(), bins_.GetHeight(), quad, [&] {
            binU_.tileUV.set({tileU, tileV});
            binU_.lastDt.set(dt);
            binU_.aspect.set(aspect());
            binU_.material.set(material);
        });
    }
    // Has to follow the bins pass, which leaves its own target bound.
    bindHostTarget(hostFramebuffer, frame.viewport);
    // Frame coordinates from the window position: a pixel gets the same ones in the copy, in a
    // tile and in the whole-frame pass.
    const Vec4 viewRect = {float(frame.viewport[0]), float(frame.viewport[1]), float(grid.viewWidth),
                           float(grid.viewHeight)};
    const RenderUniforms& u = binned ? binnedRenderU_ : renderU_;
    auto setRender = [&] {
        u.viewRect.set(viewRect);
        u.lastDt.set(dt);
        u.aspect.set(aspect());
        u.ptime.set(ptime_);
        u.material.set(material);
    };
    if (!binned) {
        drawRender(false, 1, quad, setRender);
        return;
    }
    // The effect alone over the whole frame, then the composite only over the tiles some piece
    // can reach: the others would show the effect alone anyway.
    drawBound(copyProgram_, quad, {{copyU_.fxTex, 0, source_->target.GetTextureName()}},
              [&] { copyU_.viewRect.set(viewRect); });
    // One instance per tile, drawn over the copy. binScale is the inverse of tileUV: 1920 × 1080
    // gives 120 and 67.5, the viewport measured in tiles.
    drawRender(true, grid.tilesX * grid.tilesY, quad, [&] {
        setRender();
        u.binScale.set({float(grid.viewWidth) / float(kTile), float(grid.viewHeight) / float(kTile)});
        u.tilesAcross.set(grid.tilesX);
        u.tileUV.set({tileU, tileV});
    });
}

// Rounds up so that a partial tile at the edge is covered: 1080 pixels give (1080 + 15) / 16 = 68
// tiles. The minimum of 1 keeps draw() from dividing by zero on an empty viewport.
DebrisSystem::BinGrid DebrisSystem::binGrid(const FrameContext& frame) {
    BinGrid grid;
    grid.viewWidth = std::max(frame.viewport[2], 1);
    grid.viewHeight = std::max(frame.viewport[3], 1);
    grid.tilesX = (grid.viewWidth + kTile - 1) / kTile;
    grid.tilesY = (grid.viewHeight + kTile - 1) / kTile;
    return grid;
}

// May allocate, so a resized viewport gets its new bins target here. The contents are not kept;
// draw() fills the bins again on each frame that uses them.
bool DebrisSystem::binsReady(const BinGrid& grid) {
    if (!binProgram_.IsReady() || !binnedRenderProgram_.IsReady() || !copyProgram_.IsReady()) return false;
    if (bins_.IsReady() && bins_.GetWidth() == grid.tilesX && bins_.GetHeight() == grid.tilesY) return true;
    return bins_.Initialise(grid.tilesX, grid.tilesY, GL_RGBA32F);
}

// The framebuffer has to belong to the set that is not current, since sampling a texture while
// rendering into it is undefined in GL.
template <class SetUniforms>
void DebrisSystem::drawSimulation(GLuint framebuffer, GLsizei width, GLsizei height, const ffglex::FFGLScreenQuad& quad,
                                  const Inputs& inputs, SetUniforms&& setUniforms) const {
    const ffglex::FFGLFBO* now = state_[current_];
    const SimUniforms& u = simU_;
    bindTarget(framebuffer, width, height);
    drawBound(simProgram_, quad,
              {{u.fxTex, 0, source_->target.GetTextureName()},
               {u.state.s0, 1, now[0].GetTextureName()},
               {u.state.s1, 2, now[1].GetTextureName()},
               {u.state.s2, 3, now[2].GetTextureName()},
               {u.state.s3, 4, now[3].GetTextureName()},
               {u.physTex, 5, inputs.physics},
               {u.fieldTex, 6, inputs.mask},
               {u.motionTex, 7, inputs.motion ? inputs.motion : inputs.mask}},
              std::forward<SetUniforms>(setUniforms));
}

// Works only before the flip. The previous atlas is bound as well because the two alternate and a
// piece's picture is caught only at birth, so the tiles of older pieces have to come from there.
template <class SetUniforms>
void DebrisSystem::drawAtlas(GLuint framebuffer, GLsizei width, GLsizei height, const ffglex::FFGLScreenQuad& quad,
                             SetUniforms&& setUniforms) const {
    // The pieces as the simulation just left them.
    const ffglex::FFGLFBO* next = state_[current_ ^ 1];
    bindTarget(framebuffer, width, height);
    drawBound(atlasProgram_, quad,
              {{atlasU_.fxTex, 0, source_->target.GetTextureName()},
               {atlasU_.prevAtlas, 1, atlas_[current_].GetTextureName()},
               {atlasU_.s0, 2, next[0].GetTextureName()},
               {atlasU_.s2, 3, next[2].GetTextureName()}},
              std::forward<SetUniforms>(setUniforms));
}

// Needs a successful binsReady() first, and runs after the flip, so current_ means the pieces just
// simulated.
template <class SetUniforms>
void DebrisSystem::drawBins(GLsizei width, GLsizei height, const ffglex::FFGLScreenQuad& quad,
                            SetUniforms&& setUniforms) const {
    const ffglex::FFGLFBO* now = state_[current_];
    const StateSamplers& s = binU_.state;
    bindTarget(bins_.GetGLID(), width, height);
    drawBound(binProgram_, quad,
              {{s.s0, 0, now[0].GetTextureName()},
               {s.s1, 1, now[1].GetTextureName()},
               {s.s2, 2, now[2].GetTextureName()},
               {s.s3, 3, now[3].GetTextureName()}},
              std::forward<SetUniforms>(setUniforms));
}

// Binds no framebuffer, so the caller has to bind the host's first. Without bins, unit 6 gets
// texture 0.
template <class SetUniforms>
void DebrisSystem::drawRender(bool binned, GLsizei instances, const ffglex::FFGLScreenQuad& quad,
                              SetUniforms&& setUniforms) const {
    const ffglex::FFGLFBO* now = state_[current_];
    const RenderUniforms& u = binned ? binnedRenderU_ : renderU_;
    drawBoundInstanced(binned ? binnedRenderProgram_ : renderProgram_, quad, instances,
                       {{u.fxTex, 0, source_->target.GetTextureName()},
                        {u.atlasTex, 1, atlas_[current_].GetTextureName()},
                        {u.state.s0, 2, now[0].GetTextureName()},
                        {u.state.s1, 3, now[1].GetTextureName()},
                        {u.state.s2, 4, now[2].GetTextureName()},
                        {u.state.s3, 5, now[3].GetTextureName()},
                        {u.binTex, 6, binned ? bins_.GetTextureName() : 0}},
                       std::forward<SetUniforms>(setUniforms));
}

void DebrisSystem::warmUp(const ffglex::FFGLScreenQuad& quad, const Inputs& inputs, const FrameContext& frame,
                          GLuint hostFramebuffer) {
    if (!hasState() || !source_) return;
    // One texture stands for all four stages, which share a program and a target format. No
    // uniforms are set, as the pixel is overwritten before it is read, and current_ does not flip,
    // so the live pieces stay untouched.
    drawSimulation(state_[current_ ^ 1][0].GetGLID(), 1, 1, quad, inputs, [] {});
    drawAtlas(atlas_[current_ ^ 1].GetGLID(), 1, 1, quad, [] {});
    const bool binned = binsReady(binGrid(frame));
    if (binned) {
        drawBins(1, 1, quad, [] {});
        bindHostPixel(hostFramebuffer, frame.viewport);
        drawBound(copyProgram_, quad, {{copyU_.fxTex, 0, source_->target.GetTextureName()}}, [] {});
    }
    // Both routes are warmed, whatever the reference switch says, since draw() can fall back to
    // the plain one. The tiled one is skipped when its bins are not ready.
    for (bool tiles : {false, true}) {
        if (!(tiles ? binnedRenderProgram_ : renderProgram_).IsReady() || (tiles && !binned)) continue;
        bindHostPixel(hostFramebuffer, frame.viewport);
        drawRender(tiles, 1, quad, [] {});
    }
}

// Also runs after a failed build, when some of the programs were never compiled.
void DebrisSystem::releasePrograms() {
    for (ffglex::FFGLShader* program : allPrograms()) program->releaseProgram();
}

void DebrisSystem::releaseState() {
    for (auto& set : state_)
        for (ffglex::FFGLFBO& target : set) target.Release();
    for (ffglex::FFGLFBO& atlas : atlas_) atlas.Release();
    // Made by binsReady() rather than createState(), but dropped with the state; the next binned
    // frame makes it again.
    bins_.Release();
}

// Clearing compileFailed_ lets the next prepare() try the build again. The clock, the frame count
// and current_ carry on, while the pieces are lost with their textures.
void DebrisSystem::release() {
    releasePrograms();
    compileFailed_ = false;
    releaseState();
    releaseSharedTarget(source_);
    width_ = height_ = 0;
}

} // namespace fx
