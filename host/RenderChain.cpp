/*
 * Passes each chain-wide call through one session per plugin, front to back, and stops at the
 * first failure. The session writes the error text, and the chain then puts the plugin's label
 * before it.
 */
#include "RenderChain.h"

namespace qor {

std::unique_ptr<RenderChain> RenderChain::create(const PluginChain& plugins, int width, int height, std::string& error,
                                                 int instanceCount) {
    std::unique_ptr<RenderChain> chain(new RenderChain(plugins));
    for (size_t p = 0; p < plugins.size(); ++p) {
        auto session = RenderSession::create(plugins.library(p), width, height, error, instanceCount);
        if (!session) {
            // The unfinished chain goes out of scope here, so its destructor takes down the
            // sessions already made, last first.
            chain->name(p, error);
            return nullptr;
        }
        chain->sessions_.push_back(std::move(session));
    }
    return chain;
}

// A vector does not promise the order in which it destroys its elements, hence the explicit
// popping.
RenderChain::~RenderChain() {
    while (!sessions_.empty()) sessions_.pop_back();
}

void RenderChain::name(size_t position, std::string& error) const {
    if (plugins_.size() > 1) error = plugins_.label(position) + ": " + error;
}

bool RenderChain::drawFrame(const FrameClock& clock, std::string& error,
                            const std::function<void(size_t position)>& drawn) {
    for (size_t p = 0; p < sessions_.size(); ++p) {
        const bool ok = sessions_[p]->drawFrame(clock, error, p > 0 ? sessions_[p - 1].get() : nullptr);
        // Called even after a failed draw, so the caller can pass on what the plugin printed
        // before the error is reported.
        if (drawn) drawn(p);
        if (!ok) {
            name(p, error);
            return false;
        }
    }
    return true;
}

bool RenderChain::setParameters(size_t position, std::vector<ParameterSetting> settings, std::string& error) {
    if (sessions_[position]->setParameters(std::move(settings), error)) return true;
    name(position, error);
    return false;
}

// A failure at plugin p leaves those before it at the new size.
bool RenderChain::resize(int width, int height, std::string& error) {
    for (size_t p = 0; p < sessions_.size(); ++p) {
        if (!sessions_[p]->resize(width, height, error)) {
            name(p, error);
            return false;
        }
    }
    return true;
}

} // namespace qor
