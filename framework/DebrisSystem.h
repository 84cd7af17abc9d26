// Debris: up to 96 pieces that break off the moving body, simulated and drawn on the GPU. The
// state of the pieces lives in two sets of four 96×1 float textures (current and next) with one
// picture atlas per set; nothing is read back. Built on the first frame that wants debris and
// released by the GL de-initialise hook.
#pragma once

#include <array>
#include <string>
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
