// Plugins drawn one after the other in the current GL context, as a host chains effects: one
// RenderSession per plugin of a PluginChain, in order. The first draws from the uploaded input;
// each later one takes the output target of the plugin before it as its input texture (RGBA8,
// premultiplied, rows bottom first, the output size), and the last one's outputs are the chain's.
// With several instances, instance K of every plugin forms chain K: they share the input, and
// each draws from instance K of the plugin before it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FrameClock.h"
#include "PluginChain.h"
#include "RenderSession.h"

namespace qor {

class RenderChain {
public:
    // With the context current: `instanceCount` instances of every plugin of `plugins` at `width`
    // × `height`, plugin after plugin. Null with one line in `error`, which in a chain of more
    // than one names the plugin. `plugins` must outlive the chain.
    static std::unique_ptr<RenderChain> create(const PluginChain& plugins, int width, int height, std::string& error,
                                               int instanceCount = 1);
    // De-instantiates the last plugin first, while the targets it drew from still exist.
    ~RenderChain();

    RenderSession& session(size_t position) { return *sessions_[position]; }

    // Uploads the input the first plugin draws from (RenderSession::setInput).
    void setInput(const RgbaImage& input, bool inputChanged) { sessions_.front()->setInput(input, inputChanged); }
    // How an input of another size than the output goes into it (RenderSession::setFit).
    void setFit(FitMode mode) { sessions_.front()->setFit(mode); }
    // Every plugin draws, in order, with the same clock; `drawn(position)` is called after each
    // plugin's instances have drawn. False with one line in `error`.
    bool drawFrame(const FrameClock& clock, std::string& error, const std::function<void(size_t position)>& drawn = {});
    // Chain `i`'s output: the last plugin's instance `i`, straight alpha, top row first.
    RgbaImage readOutput(size_t i) const { return sessions_.back()->readOutput(i); }

    // Sends plugin `position`'s settings (RenderSession::setParameters). False with one line.
    bool setParameters(size_t position, std::vector<ParameterSetting> settings, std::string& error);
    // Resizes every instance of every plugin and its target (RenderSession::resize).
    bool resize(int width, int height, std::string& error);

private:
    explicit RenderChain(const PluginChain& plugins) : plugins_(plugins) {}
    // Leads `error` with the plugin's label in a chain of more than one.
    void name(size_t position, std::string& error) const;

    const PluginChain& plugins_;
    std::vector<std::unique_ptr<RenderSession>> sessions_;
};

} // namespace qor
