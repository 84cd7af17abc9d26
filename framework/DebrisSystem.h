// Debris: up to 96 pieces that break off the moving body, simulated and drawn on the GPU. The
// state of the pieces lives in two sets of four 96×1 float textures (current and next) with one
// picture atlas per set; nothing is read back. Built on the first frame that wants debris and
// released by the GL de-initialise hook.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "framework/DebrisMaterial.h"
#include "framework/FrameContext.h"
#include "framework/SharedTargetRegistry.h"

namespace fx {

class DebrisSystem {
public:
    // The program texts; the defaults are the embedded ones.
    struct Sources {
        std::string vertex, simulation, atlas, render, bins, tiles; // tiles: a vertex program
        static Sources embedded();
    };

    // What the simulation reads besides the state.
    struct Inputs {
        GLuint physics = 0, mask = 0, motion = 0; // motion 0: the mask is bound in its place
        float dt = 1.0f / 60.0f;
        float amount = 0.0f;   // "Debris"
        float inertia = 1.0f;  // "Inertia"
        float collide = 1.0f;  // "Collide"
        float ground = 1.0f;   // "Ground"
    };

    // Builds the programs on first use (a failure turns debris off until release), acquires the
    // shared debris source target at width × height and creates the state on first use. True when
    // the main pass can be drawn into sourceTarget() this frame.
    bool prepare(const Sources& sources, int width, int height);
    // Starts the programs of `sources` compiling in the background, where the driver can, so that
    // the first frame with debris does not wait for all of them.
    static void startPrograms(const Sources& sources);
    const ffglex::FFGLFBO& sourceTarget() const { return source_->target; }

    // The four simulation passes into the next set, the atlas pass, and the flip.
    void simulate(const ffglex::FFGLScreenQuad& quad, const DebrisMaterial& material, const Inputs& inputs);
    // After prepare: draws the first pixel of every debris program into the targets a debris frame
    // draws into (the next state set, the next atlas, the bins, the host's framebuffer), each of
    // which that frame draws whole before anything reads it, so that the first frame with debris
    // does not wait for the driver. The pieces and their clock are left as they are.
    void warmUp(const ffglex::FFGLScreenQuad& quad, const Inputs& inputs, const FrameContext& frame,
                GLuint hostFramebuffer);

    // The final composite of the pieces and the main-pass output into the host's framebuffer.
    void draw(const ffglex::FFGLScreenQuad& quad, const DebrisMaterial& material, float dt,
              const FrameContext& frame, GLuint hostFramebuffer);

    void release();

    // Tests compare the render that visits every piece at every pixel (the reference) with the
    // binned one; process-wide, off by default.
    static void useReferenceRender(bool on);
    // Output pixels per side of a bin tile.
    static constexpr int kTile = 16;

    // For tests: the state and its clocks.
    bool compileFailed() const { return compileFailed_; }
    bool hasState() const { return state_[0][0].IsReady(); }
    int currentSet() const { return current_; }
    const ffglex::FFGLFBO& stateTarget(int set, int k) const { return state_[set][k]; }
    float clock() const { return ptime_; }
    int frameCount() const { return frames_; }

private:
    // The material's uniforms in one program: a handle per field of kDebrisMaterialFields.
    class MaterialUniforms {
    public:
        MaterialUniforms() : MaterialUniforms(std::make_index_sequence<kDebrisMaterialFieldCount>()) {}
        void find(ffglex::FFGLShader& program);
        void set(const DebrisMaterial& material) const;

    private:
        template <size_t... I>
        explicit MaterialUniforms(std::index_sequence<I...>)
            : floats_{Uniform<float>(kDebrisMaterialFields[I].name)...},
              ints_{Uniform<int>(kDebrisMaterialFields[I].name)...} {}
        std::array<Uniform<float>, kDebrisMaterialFieldCount> floats_;
        std::array<Uniform<int>, kDebrisMaterialFieldCount> ints_;
    };
    // The state textures, as the simulation, bins and render programs name them.
    struct StateSamplers {
        Uniform<int> s0{"s0Tex"}, s1{"s1Tex"}, s2{"s2Tex"}, s3{"s3Tex"};
    };
    struct SimUniforms {
        Uniform<int> fxTex{"fxTex"}, physTex{"physTex"}, fieldTex{"fieldTex"}, motionTex{"motionTex"};
        StateSamplers state;
        Uniform<float> useMotion{"useMotion"}, dt{"dt"}, amount{"amount"}, inertia{"inertia"}, seed{"seed"},
            stage{"stage"}, aspect{"aspect"}, floor{"mFloor"};
        MaterialUniforms material;
    };
    struct AtlasUniforms {
        Uniform<int> fxTex{"fxTex"}, prevAtlas{"prevAtlas"}, s0{"s0Tex"}, s2{"s2Tex"};
        Uniform<float> aspect{"aspect"};
    };
    struct BinUniforms {
        StateSamplers state;
        Uniform<Vec2> tileUV{"tileUV"};
        Uniform<float> lastDt{"lastDt"}, aspect{"aspect"};
        MaterialUniforms material;
    };
    // The render program's, and the binned render's (which adds the bins).
    struct RenderUniforms {
        Uniform<int> fxTex{"fxTex"}, atlasTex{"atlasTex"}, binTex{"binTex"};
        StateSamplers state;
        Uniform<Vec4> viewRect{"viewRect"};
        Uniform<float> lastDt{"lastDt"}, aspect{"aspect"}, ptime{"ptime"};
        Uniform<Vec2> binScale{"binScale"}, tileUV{"tileUV"};
        Uniform<int> tilesAcross{"tilesAcross"};
        MaterialUniforms material;
    };
    struct CopyUniforms {
        Uniform<int> fxTex{"fxTex"};
        Uniform<Vec4> viewRect{"viewRect"};
    };
    void findUniforms();

    // The render's tiles: the viewport's size (at least 1) and how many tiles cover it.
    struct BinGrid {
        int viewWidth = 1, viewHeight = 1, tilesX = 1, tilesY = 1;
    };
    static BinGrid binGrid(const FrameContext& frame);
    // Whether the binned render can draw `grid`: its programs are made and the bins target has
    // the grid's size (made now when it has not). A grid that cannot be made falls back to
    // visiting all pieces.
    bool binsReady(const BinGrid& grid);

    // Each pass with its textures bound, drawn into `framebuffer` within a viewport of `width` x
    // `height` (the whole target in a frame, one pixel in the warm-up); `setUniforms` sets the rest.
    template <class SetUniforms>
    void drawSimulation(GLuint framebuffer, GLsizei width, GLsizei height, const ffglex::FFGLScreenQuad& quad,
                        const Inputs& inputs, SetUniforms&& setUniforms) const;
    template <class SetUniforms>
    void drawAtlas(GLuint framebuffer, GLsizei width, GLsizei height, const ffglex::FFGLScreenQuad& quad,
                   SetUniforms&& setUniforms) const;
    template <class SetUniforms>
    void drawBins(GLsizei width, GLsizei height, const ffglex::FFGLScreenQuad& quad, SetUniforms&& setUniforms) const;
    // The render (binned: `instances` tiles) into what is bound.
    template <class SetUniforms>
    void drawRender(bool binned, GLsizei instances, const ffglex::FFGLScreenQuad& quad,
                    SetUniforms&& setUniforms) const;

    float aspect() const { return height_ > 0 ? float(width_) / float(height_) : 1.7778f; }
    bool createState();
    void releaseState();
    void releasePrograms();

    // The texts of the programs, in the order of allPrograms(): simulation, render and atlas,
    // then, when the sources have the bins texts, bins, binned render and copy.
    struct ProgramTexts {
        std::string vertex, fragment;
    };
    static std::vector<ProgramTexts> programTexts(const Sources& sources);
    static constexpr size_t kPrograms = 6;
    std::array<ffglex::FFGLShader*, kPrograms> allPrograms() {
        return {&simProgram_, &renderProgram_, &atlasProgram_, &binProgram_, &binnedRenderProgram_, &copyProgram_};
    }

    ffglex::FFGLShader simProgram_, atlasProgram_, renderProgram_;
    ffglex::FFGLShader binProgram_, binnedRenderProgram_, copyProgram_;
    SimUniforms simU_;
    AtlasUniforms atlasU_;
    BinUniforms binU_;
    RenderUniforms renderU_, binnedRenderU_;
    CopyUniforms copyU_;
    ffglex::FFGLFBO bins_; // one texel per tile of the render: the pieces it can see
    bool compileFailed_ = false;
    ffglex::FFGLFBO state_[2][4];
    ffglex::FFGLFBO atlas_[2];
    int current_ = 0;
    SharedTarget* source_ = nullptr;
    int width_ = 0, height_ = 0;
    float ptime_ = 0.0f;
    int frames_ = 0;
};

} // namespace fx
