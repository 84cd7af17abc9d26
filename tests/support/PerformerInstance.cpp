/*
 * Runs one plugin instance through frames in two halves: prepare() uploads the picture and sets
 * target and viewport, then draw() makes the host calls on that texture and framebuffer. Both take
 * the time as frame / 60 s, so a test calls them in that order with the same number.
 */
#include "PerformerInstance.h"

#include <gtest/gtest.h>

#include "host/Performer.h"

namespace qor::test {

PerformerInstance::PerformerInstance(const PluginLibrary& library, int width, int height,
                                     const std::vector<std::pair<uint32_t, float>>& settings)
    : library_(library), width_(width), height_(height) {
    instance_ = library_.instantiate(uint32_t(width), uint32_t(height));
    EXPECT_NE(instance_, nullptr);
    if (!instance_) return;
    for (const auto& [index, value] : settings) EXPECT_TRUE(library_.setParameter(instance_, index, value));
    output_.create(width, height);
}

PerformerInstance::~PerformerInstance() {
    // Undoes the binding prepare() leaves behind before the target is released.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (instance_) {
        EXPECT_TRUE(library_.deinstantiate(instance_));
    }
    output_.release();
}

void PerformerInstance::prepare(int frame) {
    input_.upload(Performer::draw(frame / 60.0, width_, height_));
    glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
    glViewport(0, 0, width_, height_);
}

bool PerformerInstance::draw(int frame) {
    FrameRecord record(input_.name(), width_, height_, output_.framebuffer);
    // A failed set-time does not skip the process call: `timed` is tested after it.
    const bool timed = library_.setTime(instance_, frame / 60.0);
    return library_.processOpenGL(instance_, record.frame) && timed;
}

} // namespace qor::test
