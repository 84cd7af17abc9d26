/*
 * Keeps a ring of up to four copies of the input picture, each stamped with the host's moment of
 * its capture. capture writes at next_ and steps it on, so the oldest copy is the one overwritten.
 * texture and age find their slot through the same echoSlot call, which keeps a picture and its
 * age together.
 */
#include "framework/EchoHistory.h"

#include <algorithm>

#include "framework/RenderPass.h"
#include "gl/ShaderSources.h"

namespace fx {

bool EchoHistory::compile(const std::string& vertex) {
    if (!program_.compileProgram(vertex, std::string(shaderSource("echo_copy_fs")))) return false;
    program_.find(inputTexture_, maxUV_);
    return true;
}

void EchoHistory::capture(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, int count, Size size,
                          const ffglqs::HostInstant& now, double interval) {
    count = std::clamp(count, 0, 4);
    bool recreated = false;
    if (size != stored_ || count != count_ || !targets_[0].IsReady()) {
        for (ffglex::FFGLFBO& target : targets_) target.Release();
        bool ok = count > 0;
        for (int i = 0; i < count && ok; ++i) ok = targets_[i].Initialise(size.width, size.height, GL_RGBA8);
        count_ = count;
        // One failed target empties stored_, so ready() turns false and the next capture tries the
        // whole set again.
        stored_ = ok ? size : Size{};
        recreated = true;
    }
    const std::optional<double> elapsed = now.since(last_);
    const bool fill = recreated || !elapsed || *elapsed < 0.0 || *elapsed > 1.5;
    if (stored_.width == 0) return;
    // An empty elapsed has already set fill, so it is dereferenced only when it holds a value.
    if (!fill && *elapsed < interval) return;

    auto copyInto = [&](int slot) {
        drawPass(program_, targets_[slot], quad, {{inputTexture_, 0, frame.currentInput}},
                 [&] { maxUV_.set({frame.maxU, frame.maxV}); });
        captured_[slot] = now;
    };
    if (fill) {
        for (int slot = 0; slot < count_; ++slot) copyInto(slot);
        next_ = 0;
    } else {
        copyInto(next_);
        // Three slots are written 0, 1, 2, 0; count_ is above zero whenever stored_ has a width.
        next_ = (next_ + 1) % count_;
    }
    last_ = now;
}

GLuint EchoHistory::texture(int i) const { return targets_[echoSlot(next_, i, count_)].GetTextureName(); }

float EchoHistory::age(int i, const ffglqs::HostInstant& now) const {
    return float(std::max(0.0, now.since(captured_[echoSlot(next_, i, count_)]).value_or(0.0)));
}

void EchoHistory::release() {
    program_.releaseProgram();
    for (ffglex::FFGLFBO& target : targets_) target.Release();
    stored_ = {};
    next_ = 0;
    last_ = {};
}

} // namespace fx
