// The plugins qor-live plays, in the current GL context: one instance of each plugin of a
// PluginChain, drawn in the order and with the bypasses and values of a ChainState, which the VJ
// changes between frames. Only values that changed since they were last sent go to an instance
// (code 8), as a host sends a knob's moves; an event parameter is pressed for one frame. The first plugin drawn takes the uploaded input; each later one the output of the
// plugin drawn before it. A picture of another size than the output is placed into it by the
// chain's FitMode (InputTexture::fitTo). With every plugin bypassed, the input so placed is the
// output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ChainState.h"
#include "host/FrameClock.h"
#include "host/InputTexture.h"
#include "host/PluginChain.h"
#include "host/RenderSession.h"
#include "host/RenderTarget.h"

namespace qor {

class LiveChain {
public:
    // With the context current: an instance of every plugin of `plugins` at `width` × `height`,
    // and `state` filled with them in the chain's order, their parameters and current values.
    // Null with one line in `error`. `plugins` must outlive the chain.
    static std::unique_ptr<LiveChain> create(const PluginChain& plugins, int width, int height, ChainState& state,
                                             std::string& error);
    // De-instantiates the last plugin first; the context must be current.
    ~LiveChain();

    // Uploads the picture the first plugin draws from (straight alpha, top row first) when
    // `changed` or nothing was uploaded yet.
    void setInput(const RgbaImage& picture, bool changed);
    // How a picture of another size than the output goes into it (fit unless told).
    void setFit(FitMode mode) { fit_ = mode; }
    // Sends what changed in `state`, then draws its unbypassed plugins in its order with `clock`.
    // Events that were sent are set back to 0 in `state`. Each plugin's visibility events
    // (code 46) after the values it was sent go into its rows' `visible` (code 45 asked again). Leaves framebuffer 0 bound. False with
    // one line in `error` naming the plugin.
    bool drawFrame(ChainState& state, const FrameClock& clock, std::string& error);
    // Resizes every instance and its target (code 23).
    bool resize(int width, int height, std::string& error);

    // The plugin (its slot) whose value or frame failed in the last drawFrame that failed.
    size_t failedSlot() const { return failedSlot_; }

    // What goes to a plugin before a frame, as (row, value): every value that changed since
    // `sent`, which takes it. An event is a press: any value but 0 goes out even when it equals
    // the last press, the state's value goes back to 0, and the release (0) follows a frame later.
    static std::vector<std::pair<size_t, float>> takeChanges(PluginState& plugin, std::vector<float>& sent);

    // The framebuffer and texture holding the last frame's output (premultiplied, rows bottom
    // first, the output size): the last drawn plugin's target.
    GLuint outputFramebuffer() const { return output_->framebuffer(); }
    GLuint outputTexture() const { return output_->record().Handle; }
    // The output read back as qor-host writes frames: straight alpha, top row first.
    RgbaImage readOutput() const { return output_->read(); }
    int width() const { return passThrough_.width(); }
    // The instance of the plugin at `slot` (PluginState::slot).
    FFInstanceID instance(size_t slot) const { return sessions_[slot]->instance().handle(); }
    int height() const { return passThrough_.height(); }
    // The target the plugin at `slot` draws into: its output as of the last frame it drew.
    const RenderTarget& target(size_t slot) const { return sessions_[slot]->target(); }

private:
    explicit LiveChain(const PluginChain& plugins) : plugins_(plugins) {}
    // Copies `input` (the output's size) into passThrough_ (every plugin bypassed).
    void passInput(const FFGLTextureStruct& input);

    const PluginChain& plugins_;
    FitMode fit_ = FitMode::Fit;
    InputTexture input_;
    RenderTarget passThrough_;
    GLuint inputReader_ = 0; // a framebuffer on the input texture, for passInput
    const RenderTarget* output_ = &passThrough_;
    // One per plugin of `plugins_`, by slot; sent_[slot] the values it was last sent, by row.
    std::vector<std::unique_ptr<RenderSession>> sessions_;
    std::vector<std::vector<float>> sent_;
    size_t failedSlot_ = 0;
};

} // namespace qor
