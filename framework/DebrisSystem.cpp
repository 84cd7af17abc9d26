#include "framework/DebrisSystem.h"

#include "framework/ProgramAssembly.h"

#include <algorithm>
#include <cmath>

#include "ffgl/FFGLScopedBindings.h"
#include "framework/RenderPass.h"
#include "gl/ShaderSources.h"

namespace fx {

namespace {

constexpr int kPieces = 96;
constexpr int kAtlasWidth = 384, kAtlasHeight = 256;

// Material fields as uniforms of the same names, for the programs that read them.
void setSimulationMaterial(ffglex::FFGLShader& p, const DebrisMaterial& m) {
    p.Set("mG", m.mG);
    p.Set("mTau", m.mTau);
    p.Set("mInherit", m.mInherit);
    p.Set("mPop", m.mPop);
    p.Set("mSpin", m.mSpin);
    p.Set("mLife", m.mLife);
    p.Set("mSizeMin", m.mSizeMin);
    p.Set("mSizeMax", m.mSizeMax);
    p.Set("mSpawn", m.mSpawn);
    p.Set("mDrip", m.mDrip);
    p.Set("mTurb", m.mTurb);
    p.Set("mSizeBy", m.mSizeBy);
    p.Set("mRest", m.mRest);
    p.Set("mFric", m.mFric);
}

void setRenderMaterial(ffglex::FFGLShader& p, const DebrisMaterial& m) {
    p.Set("mLife", m.mLife);
    p.Set("mStretch", m.mStretch);
    p.Set("mExpand", m.mExpand);
    p.Set("mTwinkle", m.mTwinkle);
    p.Set("mAdditive", m.mAdditive);
    p.Set("mQuant", m.mQuant);
    p.Set("mFlutA", m.mFlutA);
    p.Set("mFlutW", m.mFlutW);
    p.Set("mShape", m.mShape);
}

bool gReferenceRender = false;

// The render program that visits only the pieces in its tile's bins.
std::string binnedRender(std::string render) {
    render.insert(render.find('\n') + 1, "#define FX_DEBRIS_BINS 1\n");
    return render;
}

std::string copyRender(std::string render) {
    render.insert(render.find('\n') + 1, "#define FX_DEBRIS_COPY 1\n");
    return render;
}

} // namespace

void DebrisSystem::useReferenceRender(bool on) { gReferenceRender = on; }

DebrisSystem::Sources DebrisSystem::Sources::embedded() {
    return {std::string(shaderSource("fullscreen_vs")), programSource("debris_sim_fs"), programSource("debris_atlas_fs"),
            programSource("debris_render_fs"), programSource("debris_bins_fs"),
            std::string(shaderSource("debris_tiles_vs"))};
}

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
    if (!simProgram_.IsReady() || !atlasProgram_.IsReady() || !renderProgram_.IsReady()) {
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
    }
    if (!acquireSharedTarget(source_, width, height)) return false;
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
        for (ffglex::FFGLFBO& target : state_[set]) ok = ok && target.Initialise(kPieces, 1, GL_RGBA32F);
        ok = ok && atlas_[set].Initialise(kAtlasWidth, kAtlasHeight, GL_RGBA8);
    }
    if (!ok) {
        releaseState(); // tried again, whole, next frame
        return false;
    }
    // All pieces start dead.
    for (int set = 0; set < 2; ++set) {
        for (const ffglex::FFGLFBO& target : state_[set]) target.ClearToTransparent();
        atlas_[set].ClearToTransparent();
    }
    return true;
}

void DebrisSystem::simulate(const ffglex::FFGLScreenQuad& quad, const DebrisMaterial& material,
                            const Inputs& inputs) {
    ptime_ = std::fmod(ptime_ + inputs.dt, 4096.0f);
    ++frames_;
    const float seed = float(frames_ % 9973) * 0.61803f + 1.0f;
    const ffglex::FFGLFBO* now = state_[current_];
    const GLuint motion = inputs.motion ? inputs.motion : inputs.mask;

    for (int stage = 0; stage < 4; ++stage) {
        drawPass(simProgram_, state_[current_ ^ 1][stage], quad,
                 {{"fxTex", 0, source_->target.GetTextureName()},
                  {"s0Tex", 1, now[0].GetTextureName()},
                  {"s1Tex", 2, now[1].GetTextureName()},
                  {"s2Tex", 3, now[2].GetTextureName()},
                  {"s3Tex", 4, now[3].GetTextureName()},
                  {"physTex", 5, inputs.physics},
                  {"fieldTex", 6, inputs.mask},
                  {"motionTex", 7, motion}},
                 [&](ffglex::FFGLShader& p) {
                     p.Set("useMotion", inputs.motion ? 1.0f : 0.0f);
                     p.Set("dt", inputs.dt);
                     p.Set("amount", inputs.amount);
                     p.Set("inertia", inputs.inertia);
                     p.Set("seed", seed);
                     p.Set("stage", float(stage));
                     p.Set("aspect", aspect());
                     setSimulationMaterial(p, material);
                     p.Set("mCollide", inputs.collide * material.mCollide);
                     p.Set("mFloor", inputs.ground);
                 });
    }

    // Each piece's tile catches the picture around its birth point in the frame it is born.
    const ffglex::FFGLFBO* next = state_[current_ ^ 1];
    drawPass(atlasProgram_, atlas_[current_ ^ 1], quad,
             {{"fxTex", 0, source_->target.GetTextureName()},
              {"prevAtlas", 1, atlas_[current_].GetTextureName()},
              {"s0Tex", 2, next[0].GetTextureName()},
              {"s2Tex", 3, next[2].GetTextureName()}},
             [&](ffglex::FFGLShader& p) { p.Set("aspect", aspect()); });
    current_ ^= 1;
}

void DebrisSystem::draw(const ffglex::FFGLScreenQuad& quad, const DebrisMaterial& material, float dt,
                        const FrameContext& frame, GLuint hostFramebuffer) {
    const ffglex::FFGLFBO* now = state_[current_];
    // The bins: a small pass that sorts the pieces into tiles of the render, so that each pixel
    // visits only those that can reach it. A grid that cannot be made falls back to visiting all.
    const int viewWidth = std::max(frame.viewport[2], 1), viewHeight = std::max(frame.viewport[3], 1);
    const int tilesX = (viewWidth + kTile - 1) / kTile, tilesY = (viewHeight + kTile - 1) / kTile;
    bool binned = !gReferenceRender && binProgram_.IsReady() && binnedRenderProgram_.IsReady() &&
                  copyProgram_.IsReady();
    if (binned && (bins_.GetWidth() != tilesX || bins_.GetHeight() != tilesY || !bins_.IsReady()))
        binned = bins_.Initialise(tilesX, tilesY, GL_RGBA32F);
    if (binned) {
        drawPass(binProgram_, bins_, quad,
                 {{"s0Tex", 0, now[0].GetTextureName()},
                  {"s1Tex", 1, now[1].GetTextureName()},
                  {"s2Tex", 2, now[2].GetTextureName()},
                  {"s3Tex", 3, now[3].GetTextureName()}},
                 [&](ffglex::FFGLShader& p) {
                     p.Set("tileUV", float(kTile) / float(viewWidth), float(kTile) / float(viewHeight));
                     p.Set("lastDt", dt);
                     p.Set("aspect", aspect());
                     p.Set("mStretch", material.mStretch);
                     p.Set("mExpand", material.mExpand);
                     p.Set("mFlutA", material.mFlutA);
                     p.Set("mQuant", material.mQuant);
                     p.Set("mShape", material.mShape);
                 });
    }
    ffglex::ScopedFBOBinding bind(hostFramebuffer);
    ffglex::ScopedViewport viewport(frame.viewport[0], frame.viewport[1], frame.viewport[2], frame.viewport[3]);
    // Frame coordinates from the window position: a pixel gets the same ones in the copy, in a
    // tile and in the whole-frame pass.
    const float viewRect[4] = {float(frame.viewport[0]), float(frame.viewport[1]), float(viewWidth),
                               float(viewHeight)};
    auto setRender = [&](ffglex::FFGLShader& p) {
        p.Set("viewRect", viewRect[0], viewRect[1], viewRect[2], viewRect[3]);
        p.Set("lastDt", dt);
        p.Set("aspect", aspect());
        p.Set("ptime", ptime_);
        setRenderMaterial(p, material);
    };
    const std::initializer_list<PassTexture> textures = {{"fxTex", 0, source_->target.GetTextureName()},
                                                         {"atlasTex", 1, atlas_[current_].GetTextureName()},
                                                         {"s0Tex", 2, now[0].GetTextureName()},
                                                         {"s1Tex", 3, now[1].GetTextureName()},
                                                         {"s2Tex", 4, now[2].GetTextureName()},
                                                         {"s3Tex", 5, now[3].GetTextureName()},
                                                         {"binTex", 6, binned ? bins_.GetTextureName() : 0}};
    if (!binned) {
        drawBound(renderProgram_, quad, textures, setRender);
        return;
    }
    // The effect alone over the whole frame, then the composite only over the tiles some piece
    // can reach: the others would show the effect alone anyway.
    drawBound(copyProgram_, quad, {{"fxTex", 0, source_->target.GetTextureName()}}, [&](ffglex::FFGLShader& p) {
        p.Set("viewRect", viewRect[0], viewRect[1], viewRect[2], viewRect[3]);
    });
    drawBoundInstanced(binnedRenderProgram_, quad, tilesX * tilesY, textures, [&](ffglex::FFGLShader& p) {
        setRender(p);
        p.Set("binScale", float(viewWidth) / float(kTile), float(viewHeight) / float(kTile));
        p.Set("tilesAcross", tilesX);
        p.Set("tileUV", float(kTile) / float(viewWidth), float(kTile) / float(viewHeight));
    });
}

void DebrisSystem::releasePrograms() {
    for (ffglex::FFGLShader* program : allPrograms()) program->releaseProgram();
}

void DebrisSystem::releaseState() {
    for (auto& set : state_)
        for (ffglex::FFGLFBO& target : set) target.Release();
    for (ffglex::FFGLFBO& atlas : atlas_) atlas.Release();
    bins_.Release();
}

void DebrisSystem::release() {
    releasePrograms();
    compileFailed_ = false;
    releaseState();
    releaseSharedTarget(source_);
    width_ = height_ = 0;
}

} // namespace fx
