// The per-frame work of the host: one plugin instance in the current GL context drawing an input
// texture into the host's output framebuffer, following the call order of an FFGL 2 host.
//
// Built so that more can follow: the instances are a list (a chain would draw each into an
// intermediate target that feeds the next), and the output size lives in the target and the
// instances' viewports, which resize() would change together (code 23 and a reallocation).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "InputTexture.h"
#include "ParameterTable.h"
#include "PluginInstance.h"
#include "PluginLibrary.h"
#include "RenderTarget.h"

namespace qor {

// The host's clock and tempo for one frame.
struct FrameClock {
    double seconds = 0.0;
    float bpm = 120.0f;
    float barPhase = 0.0f; // position within a 4-beat bar, 0..1

    // Frame `index` (0-based) of a run at `fps`: seconds = index / fps, bar phase =
    // fract(seconds × bpm / 240).
    static FrameClock at(int index, double fps, double bpm);
};

class RenderSession {
public:
    // Loads the GL entry points (GLEW) in the current context and checks it offers OpenGL 4.1.
    // Call once after the context is made current; false with one line in `error`.
    static bool loadGL(std::string& error);

    // With the context current: the output target and one instance at `width` × `height`. On
    // failure returns null with one line in `error`. The library must outlive the session.
    static std::unique_ptr<RenderSession> create(const PluginLibrary& library, int width,
                                                 int height, std::string& error);
    // De-instantiates with the context current, then frees the host's textures and framebuffer.
    ~RenderSession();

    // Draws one frame: uploads `input` when `inputChanged` (straight alpha, top row first), sends
    // time (when the plugin takes it), beat and parameters, and processes. The result is read
    // back into `output` (straight alpha, top row first). False with one line in `error` when the
    // plugin fails the frame or refuses a value.
    bool renderFrame(const RgbaImage& input, bool inputChanged, const FrameClock& clock,
                     RgbaImage& output, std::string& error);

    // Keeps `settings` and sends them to every instance now and again before every frame. False
    // with one line in `error` when the plugin refuses one.
    bool setParameters(std::vector<ParameterSetting> settings, std::string& error);

    const PluginInstance& instance(size_t i = 0) const { return *instances_[i]; }
    size_t instanceCount() const { return instances_.size(); }
    const RenderTarget& target() const { return target_; }

private:
    explicit RenderSession(const PluginLibrary& library) : library_(library) {}

    bool sendParameters(const PluginInstance& instance, std::string& error) const;

    const PluginLibrary& library_;
    std::vector<ParameterSetting> settings_;
    bool sendsTime_ = false;
    InputTexture input_;
    RenderTarget target_;
    std::vector<std::unique_ptr<PluginInstance>> instances_;
};

} // namespace qor
