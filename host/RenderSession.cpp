/*
 * Drives the instances of one plugin through creation, frames and resizes, pairing instance i with
 * target i by index throughout. Both drawFrame overloads end in drawInstances, which settles the
 * input texture, then sends time, beat and parameters to an instance before its draw call.
 * renderFrame wraps that with the upload before and the read-back after. The first failure ends a
 * call at once, so earlier instances may be a step ahead of later ones.
 */
#include "RenderSession.h"

#include "gl/GLLoader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qor {

namespace {

// Six significant digits: 12.3456789 becomes 12.3457 and 1234567 becomes 1.23457e+06, well within
// the buffer.
std::string timeText(double hostTime) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6g", hostTime);
    return text;
}

} // namespace

bool RenderSession::loadGL(std::string& error) { return fx::loadGL41(error); }

std::unique_ptr<RenderSession> RenderSession::create(const PluginLibrary& library, int width,
                                                     int height, std::string& error,
                                                     int instanceCount) {
    std::unique_ptr<RenderSession> session(new RenderSession(library));
    session->sendsTime_ = library.capability(ffgl::FF_CAP_SET_TIME) == ffgl::FF_TRUE;
    // A count of 0 or less still makes one instance, which width(), height() and the single-output
    // renderFrame rely on when they use index 0.
    for (int i = 0; i < std::max(1, instanceCount); ++i) {
        auto target = std::make_unique<RenderTarget>();
        if (!target->resize(width, height, error)) return nullptr;
        auto instance = PluginInstance::create(library, uint32_t(width), uint32_t(height), error);
        if (!instance) {
            if (instanceCount > 1) error += " (instance " + std::to_string(i + 1) + ")";
            return nullptr;
        }
        // Stored only once both exist, so the two vectors keep equal lengths and matching indices.
        session->targets_.push_back(std::move(target));
        session->instances_.push_back(std::move(instance));
    }
    return session;
}

RenderSession::~RenderSession() {
    // Instances go first, while the host's texture and framebuffer they were handed still exist.
    instances_.clear();
}

bool RenderSession::setParameters(std::vector<ParameterSetting> settings, std::string& error) {
    // Kept before sending, so a list the plugin refuses stays and is sent again with the next
    // frame.
    settings_ = std::move(settings);
    for (const auto& instance : instances_) {
        if (!sendParameters(*instance, error)) return false;
    }
    return true;
}

bool RenderSession::sendParameters(const PluginInstance& instance, std::string& error) const {
    for (const ParameterSetting& setting : settings_) {
        if (!library_.setParameter(instance.handle(), setting.index, setting.value)) {
            error = "the plugin refused " + setting.name + "=" +
                    ParameterTable::numberText(setting.value);
            return false;
        }
    }
    return true;
}

void RenderSession::setInput(const RgbaImage& input, bool inputChanged) {
    if (inputChanged || input_.name() == 0) input_.upload(input);
}

bool RenderSession::drawFrame(const FrameClock& clock, std::string& error, const RenderSession* from) {
    return drawInstances(clock, error, from, nullptr);
}

bool RenderSession::drawFrame(const FrameClock& clock, std::string& error, const FFGLTextureStruct& input) {
    return drawInstances(clock, error, nullptr, &input);
}

bool RenderSession::drawInstances(const FrameClock& clock, std::string& error, const RenderSession* from,
                                  const FFGLTextureStruct* input) {
    FFGLTextureStruct texture{};
    // The callers set at most one of `input` and `from`; with neither, the uploaded picture is
    // fitted once and shared by all instances.
    if (input) {
        texture = *input;
    } else if (!from && !input_.fitTo(width(), height(), fit_, texture, error)) {
        return false;
    }
    // Points at the local record, so assigning `texture` inside the loop changes what the next
    // draw call receives without rebuilding this array.
    FFGLTextureStruct* textures[1] = {&texture};

    for (size_t i = 0; i < instances_.size(); ++i) {
        if (from) texture = from->targets_[i]->record();
        const PluginInstance& instance = *instances_[i];
        if (sendsTime_ && !library_.setTime(instance.handle(), clock.hostTime)) {
            error = "the plugin refused the time " + timeText(clock.hostTime);
            return false;
        }
        library_.setBeat(instance.handle(), clock.bpm, clock.barPhase);
        // Sent every frame because keepParameters only stores its list and depends on this call to
        // deliver it.
        if (!sendParameters(instance, error)) return false;

        RenderTarget& target = *targets_[i];
        target.bindAndClear();
        ProcessOpenGLStruct frame{};
        frame.numInputTextures = 1;
        frame.inputTextures = textures;
        frame.HostFBO = target.framebuffer();
        const bool drawn = library_.processOpenGL(instance.handle(), frame);
        // Unbound before the result is tested, so a failed draw leaves framebuffer 0 bound too.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!drawn) {
            error =
                "the plugin failed to draw the frame at " + std::to_string(clock.seconds) + " s";
            if (instances_.size() > 1) error += " (instance " + std::to_string(i + 1) + ")";
            return false;
        }
    }
    return true;
}

bool RenderSession::renderFrame(const RgbaImage& input, bool inputChanged, const FrameClock& clock,
                                std::vector<RgbaImage>& outputs, std::string& error) {
    setInput(input, inputChanged);
    if (!drawFrame(clock, error)) return false;
    // Read-back starts only after all instances have drawn; when the frame fails, `outputs` is
    // left as it was.
    outputs.resize(targets_.size());
    for (size_t i = 0; i < targets_.size(); ++i)
        outputs[i] = targets_[i]->read();
    return true;
}

bool RenderSession::renderFrame(const RgbaImage& input, bool inputChanged, const FrameClock& clock,
                                RgbaImage& output, std::string& error) {
    std::vector<RgbaImage> outputs;
    if (!renderFrame(input, inputChanged, clock, outputs, error)) return false;
    output = std::move(outputs[0]);
    return true;
}

bool RenderSession::resize(int width, int height, std::string& error) {
    for (const auto& target : targets_) {
        if (!target->resize(width, height, error)) return false;
    }
    for (size_t i = 0; i < instances_.size(); ++i) {
        if (!instances_[i]->resize(uint32_t(width), uint32_t(height))) {
            error = "the plugin refused the resize to " + std::to_string(width) + "x" +
                    std::to_string(height) + " (code 23";
            // For the second of several instances the message ends in (code 23, instance 2); a
            // lone instance gives just (code 23).
            error += instances_.size() > 1 ? ", instance " + std::to_string(i + 1) + ")" : ")";
            return false;
        }
    }
    return true;
}

} // namespace qor
