// The shader-based plugin base: a parameter list that becomes GLSL uniforms, a main program
// completed from the effect's fragment text, a screen quad, and the per-frame prologue that sends
// the clock, the host values and every parameter to the main program before the render hook.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ffgl/CFFGLPlugin.h"
#include "ffgl/FFGLClock.h"
#include "ffgl/FFGLHostTime.h"
#include "ffgl/FFGLParams.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"

namespace ffglqs {

class Plugin : public CFFGLPlugin {
public:
    Plugin();
    ~Plugin() override = default;

    // The GL initialisation: completes and compiles the main program, creates the quad, then
    // calls Init. On any failure everything made is released (ending in Clean) and false returned.
    bool InitGL(const FFGLViewportStruct& viewport) final;
    // Releases the main program and the quad, then calls Clean.
    void DeInitGL() final;
    // The frame prologue, then Render. A frame fails at once, drawing nothing, when the view has
    // no pixels: the size the instance was given (instantiation, resize) or the viewport the host
    // has bound, zero wide or zero high.
    bool ProcessOpenGL(const ProcessOpenGLStruct& frame) final;

    // The fragment text as compiled: the effect header, one float uniform per parameter, then
    // `text`.
    std::string CompleteFragment(std::string_view text) const;

    // Whether every instance of the process takes `time` from the host (decided once, at the
    // first frame prologue of the process, by the FX_DEMO_CLOCK environment variable).
    static bool UsesHostClock();
    // The unit FX_HOST_TIME_UNIT forces on every instance's host clock, if any (read once).
    static std::optional<TimeUnit> ForcedHostTimeUnit();

    // This frame's moment of the host's clock, in seconds (set by the frame prologue).
    const HostInstant& HostNow() const { return hostNow_; }
    TimeUnit HostTimeUnit() const { return hostClock_.unit(); }

    // The uniforms the frame prologue sends: the clock, the host values and one per parameter.
    class DefaultUniforms {
    public:
        // Finds them in `program` (compiled), for the parameters `plugin` has.
        void find(ffglex::FFGLShader& program, const Plugin& plugin);

    private:
        friend class Plugin;
        fx::Uniform<float> time_{"time"}, deltaTime_{"deltaTime"}, bpm_{"bpm"}, phase_{"phase"};
        fx::Uniform<int> frame_{"frame"};
        fx::Uniform<fx::Vec2> resolution_{"resolution"};
        std::vector<fx::Uniform<float>> params_; // in the order of the parameter list
    };
    // Sends this frame's clock, host values and every parameter through `uniforms`, as the
    // prologue does for the main program; `resolution` as given.
    void SendDefaultUniforms(const DefaultUniforms& uniforms, float width, float height) const;

protected:
    // Hooks for the effect framework.
    virtual bool Init() { return true; }
    virtual bool Render(const ProcessOpenGLStruct& frame) = 0;
    virtual void Clean() {}

    void AddParam(std::shared_ptr<Param> param) { AddParamToList(std::move(param)); }
    // Sets the name the host shows for a parameter; raises no parameter event.
    void SetParamDisplayName(uint32_t index, std::string displayName);
    void SetFragmentShader(std::string text) { fragmentText_ = std::move(text); }
    void SetVertexShader(std::string text) { vertexText_ = std::move(text); }
    const std::string& GetFragmentShader() const { return fragmentText_; }
    const std::string& GetVertexShader() const { return vertexText_; }

    ffglex::FFGLShader shader;     // the main program
    ffglex::FFGLScreenQuad quad;   // the full-screen quad every pass draws

private:
    std::string fragmentText_;
    std::string vertexText_;
    std::chrono::steady_clock::time_point created_;
    HostClock hostClock_;
    HostInstant hostNow_;
    FrameClock clock_;
    FrameClock::Reading now_{};
    int frame_ = 0;
    DefaultUniforms mainUniforms_;
};

// An effect: one input texture, drawn with the effect vertex program.
class Effect : public Plugin {
public:
    Effect();

    // The host's picture of a frame: its texture, the image's size, the texture's, and the part
    // of the texture the image fills (0..maxU, 0..maxV).
    struct InputPicture {
        GLuint texture = 0;
        int width = 0, height = 0;
        int textureWidth = 0, textureHeight = 0;
        float maxU = 1.0f, maxV = 1.0f;
    };
    // The frame's first input, or nothing when the host sent none a frame can draw from (no list,
    // a null entry, texture 0 or a size of 0).
    static std::optional<InputPicture> FirstInput(const ProcessOpenGLStruct& frame);
};

} // namespace ffglqs
