// The per-frame work of the host: instances of one plugin in the current GL context, each drawing
// the same input texture (or, in a chain, its own instance's output of the plugin before) into an
// output framebuffer of its own, following the call order of an FFGL 2 host. The output size lives
// in the targets and the instances' viewports, which resize() changes together (a reallocation and
// code 23).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FrameClock.h"
#include "InputTexture.h"
#include "ParameterTable.h"
#include "PluginInstance.h"
#include "PluginLibrary.h"
#include "RenderTarget.h"

namespace qor {

class RenderSession {
public:
    // Loads the GL entry points (GLEW) in the current context and checks it offers OpenGL 4.1.
    // Call once after the context is made current; false with one line in `error`.
    static bool loadGL(std::string& error);

    // With the context current: `instanceCount` instances (at least 1) at `width` × `height`,
    // each with its output target, created in order. On failure returns null with one line in
    // `error`. The library must outlive the session.
    static std::unique_ptr<RenderSession> create(const PluginLibrary& library, int width,
                                                 int height, std::string& error,
                                                 int instanceCount = 1);
    // De-instantiates with the context current, then frees the host's textures and framebuffers.
    ~RenderSession();

    // Draws one frame: setInput, drawFrame, then every instance's output read back into
    // `outputs` (one per instance, in order; straight alpha, top row first). False with one line
    // in `error` when the plugin fails the frame or refuses a value.
    bool renderFrame(const RgbaImage& input, bool inputChanged, const FrameClock& clock,
                     std::vector<RgbaImage>& outputs, std::string& error);
    // The same for a session of one instance (or the first instance's output of several).
    bool renderFrame(const RgbaImage& input, bool inputChanged, const FrameClock& clock,
                     RgbaImage& output, std::string& error);

    // The pieces of renderFrame, for callers that time the drawing alone. setInput uploads
    // `input` (straight alpha, top row first) when `inputChanged` or nothing was uploaded yet;
    // its size need not be the output size: the instances take it placed into the output size
    // by setFit's mode (InputTexture::fitTo). drawFrame has every instance, in order, take time
    // (when the plugin takes it), beat and parameters and draw into its cleared target; it
    // leaves framebuffer 0 bound and does not wait for the GPU. Given `from` (a chain: a session
    // of as many instances, drawn before), instance `i` draws from `from`'s target `i` instead of
    // the uploaded input. readOutput reads instance `i`'s target back.
    void setInput(const RgbaImage& input, bool inputChanged);
    // How an input of another size than the output goes into it (fit unless told).
    void setFit(FitMode mode) { fit_ = mode; }
    bool drawFrame(const FrameClock& clock, std::string& error, const RenderSession* from = nullptr);
    // The same with every instance drawing from `input`, a texture the caller owns (a live host
    // whose chain is reordered or bypassed at will).
    bool drawFrame(const FrameClock& clock, std::string& error, const FFGLTextureStruct& input);
    RgbaImage readOutput(size_t i) const { return targets_[i]->read(); }

    // Reallocates every output target at `width` × `height`, then tells every instance with
    // code 23. False with one line in `error` when a target cannot be made or the plugin refuses
    // the size; the session may then hold targets of the new size and instances of the old.
    bool resize(int width, int height, std::string& error);

    // Keeps `settings` and sends them to every instance now and again before every frame. False
    // with one line in `error` when the plugin refuses one.
    bool setParameters(std::vector<ParameterSetting> settings, std::string& error);

    // Replaces the kept settings without sending them: they go to every instance before the next
    // frame (parameters that change over time).
    void keepParameters(std::vector<ParameterSetting> settings) { settings_ = std::move(settings); }

    const PluginInstance& instance(size_t i = 0) const { return *instances_[i]; }
    size_t instanceCount() const { return instances_.size(); }
    const RenderTarget& target(size_t i = 0) const { return *targets_[i]; }
    int width() const { return targets_[0]->width(); }
    int height() const { return targets_[0]->height(); }

private:
    explicit RenderSession(const PluginLibrary& library) : library_(library) {}

    bool sendParameters(const PluginInstance& instance, std::string& error) const;
    bool drawInstances(const FrameClock& clock, std::string& error, const RenderSession* from,
                       const FFGLTextureStruct* input);

    const PluginLibrary& library_;
    std::vector<ParameterSetting> settings_;
    bool sendsTime_ = false;
    FitMode fit_ = FitMode::Fit;
    InputTexture input_;
    // One per instance, same index. Targets are destroyed after the instances (declared first).
    std::vector<std::unique_ptr<RenderTarget>> targets_;
    std::vector<std::unique_ptr<PluginInstance>> instances_;
};

} // namespace qor
