/*
 * Drives a plugin instance with either a caller's texture or the performer's picture, and both
 * ways end in process(). frame() wraps that call in bind and unbind, while draw() leaves binding
 * and upload to a prepare() with the same frame number. The output exists even when instantiation
 * fails, so read() needs no instance.
 */
#include "support/PluginInstance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/Performer.h"
#include "support/HostFrame.h"

namespace qor::test {

PluginInstance::PluginInstance(const PluginLibrary& library, int width, int height, const Settings& settings)
    : library_(library), width_(width), height_(height), output_(width, height, GL_RGBA8) {
    instance_ = library_.instantiate(uint32_t(width), uint32_t(height));
    EXPECT_NE(instance_, nullptr);
    if (!instance_) return;
    for (const auto& [index, value] : settings) EXPECT_TRUE(library_.setParameter(instance_, index, value));
}

PluginInstance::~PluginInstance() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (instance_) {
        EXPECT_TRUE(library_.deinstantiate(instance_));
    }
}

void PluginInstance::bind() const {
    bindAsHost(output_);
}

bool PluginInstance::process(GLuint input, double seconds) {
    FrameRecord record(output_, input, width_, height_);
    // NaN sends no time and counts as success. A failed set-time still lets the process call run,
    // as `timed` is tested last.
    const bool timed = std::isnan(seconds) || library_.setTime(instance_, seconds);
    return library_.processOpenGL(instance_, record.frame) && timed;
}

bool PluginInstance::frame(GLuint input, double seconds) {
    bind();
    const bool ok = process(input, seconds);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok;
}

void PluginInstance::prepare(int frame) {
    performer_.upload(Performer::draw(frame / 60.0, width_, height_));
    bind();
}

bool PluginInstance::draw(int frame) {
    return process(performer_.name(), frame / 60.0);
}

} // namespace qor::test
