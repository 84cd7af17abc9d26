// The shader-based plugin base: a parameter list that becomes GLSL uniforms, a main program
// completed from the effect's fragment text, a screen quad, and the per-frame prologue that sends
// the clock, the host values and every parameter to the main program before the render hook.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
    // The frame prologue, then Render; the program is unbound afterwards.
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

protected:
    // Hooks for the effect framework.
    virtual bool Init() { return true; }
    virtual bool Render(const ProcessOpenGLStruct& frame) = 0;
    virtual void Clean() {}

    // Sends this frame's clock, host values and every parameter to `program` (bound by the
    // caller), as the prologue does for the main program; `resolution` as given.
    void SendDefaultUniforms(ffglex::FFGLShader& program, float width, float height);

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
};

// An effect: one input texture, drawn with the effect vertex program.
class Effect : public Plugin {
public:
    Effect();
};

} // namespace ffglqs
