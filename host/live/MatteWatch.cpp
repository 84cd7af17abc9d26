/*
 * Watches the alpha of a keying plugin's output and returns a notice once its matte has stayed
 * empty for a while. afterFrame() drives it: it picks the plugin, collects a sample begun in an
 * earlier frame, passes its coverage to EmptyMatte and starts another when due. A sample is shrunk
 * to a small grid and read into a pixel buffer behind a fence, so the frame does not wait for the
 * GPU. A non-null fence_ means buffer_ is in use, which limits it to one sample at a time. The GL
 * context must be current, also for the destructor.
 */
#include "MatteWatch.h"

#include <cstdint>

#include "LiveChain.h"

namespace qor {

namespace {

// Whether `plugin`'s option parameter `name` holds the option labelled `label`; `absent` when the
// plugin has no such parameter or option.
bool optionIs(const PluginState& plugin, const char* name, const char* label, bool absent) {
    // Compares stored values, not labels: the label only finds the option whose value the
    // parameter must hold.
    const int row = ChainState::row(plugin, name);
    if (row < 0 || size_t(row) >= plugin.values.size()) return absent;
    for (const ParameterOption& option : plugin.table.parameters()[size_t(row)].options) {
        if (option.label == label) return plugin.values[size_t(row)] == option.value;
    }
    return absent;
}

} // namespace

// Keeps the samples of the last kEmptyFor seconds and returns true once per empty spell. Coverage
// between kEmptyBelow and kFoundFrom is neither empty nor found: it counts towards the strays that
// hold the notice back, but does not help to allow a new one.
bool EmptyMatte::add(double seconds, double coverage) {
    // A clock that went back (a new run of the show) starts again.
    if (!samples_.empty() && seconds < samples_.back().seconds) forget();
    // Samples older than the window are removed, so their times alone cannot prove that a full
    // kEmptyFor has been watched. since_ keeps the first time for that.
    if (since_ < 0.0) since_ = seconds;
    samples_.push_back({seconds, coverage});
    while (samples_.front().seconds < seconds - kEmptyFor) samples_.pop_front();
    int empty = 0, found = 0;
    for (const Sample& sample : samples_) {
        empty += sample.coverage < kEmptyBelow ? 1 : 0;
        found += sample.coverage >= kFoundFrom ? 1 : 0;
    }
    // More than half must be found before the notice may come again: of 10 samples, 6 are enough
    // and 5 are not.
    if (2 * found > int(samples_.size())) said_ = false;
    if (said_ || int(samples_.size()) - empty > kStray || seconds - since_ < kEmptyFor) return false;
    said_ = true;
    return true;
}

MatteWatch::~MatteWatch() {
    drop();
    if (buffer_) glDeleteBuffers(1, &buffer_);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
}

// Gives the plugin's place in the chain, or -1. Bypassed ones are passed over, but the first
// active one decides alone: if it is not in Person mode showing Picture, a later one that is does
// not count.
int MatteWatch::watched(const ChainState& state) {
    for (size_t p = 0; p < state.plugins.size(); ++p) {
        const PluginState& plugin = state.plugins[p];
        if (plugin.id != "QK01" || plugin.name != "Qor Key" || plugin.bypass) continue;
        // The first Qor Key drawn is the one whose matte the rest of the chain sees.
        const bool person = optionIs(plugin, "Mode", "Person", false);
        // A plugin without a Show option counts as showing the picture, while one without Mode is
        // not taken for Person.
        const bool picture = optionIs(plugin, "Show", "Picture", true);
        return person && picture ? int(p) : -1;
    }
    return -1;
}

std::string MatteWatch::afterFrame(const ChainState& state, const LiveChain& chain, double seconds) {
    const int place = watched(state);
    // Compared by slot, because the place can shift when plugins before it come or go.
    const bool same = place >= 0 && watching_ && state.plugins[size_t(place)].slot == watchedSlot_;
    if (!same) {
        // Nothing to watch, or another Qor Key now: what was seen and what is being read are
        // not of it.
        drop();
        verdict_.forget();
        watching_ = place >= 0;
        if (watching_) watchedSlot_ = state.plugins[size_t(place)].slot;
        nextSample_ = -1.0;
    }
    if (!watching_ || failed_) return std::string();
    bool notice = false;
    double coverage = 0.0;
    // Collected before a new sample starts, as startSample() overwrites sampledAt_. The verdict
    // gets the time the sample was taken, not the later time it was read.
    if (fence_ && harvest(coverage)) notice = verdict_.add(sampledAt_, coverage);
    // A clock that went back (a new run) samples at once.
    if (!fence_ && (nextSample_ < 0.0 || seconds >= nextSample_ || seconds < nextSample_ - kInterval)) {
        startSample(chain.target(watchedSlot_), seconds);
    }
    return notice ? std::string(kNotice) : std::string();
}

bool MatteWatch::harvest(double& coverage) {
    // A timeout of 0 only polls. The flush bit makes sure the fence reaches the GPU, without which
    // it might never signal.
    const GLenum state = glClientWaitSync(fence_, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (state == GL_TIMEOUT_EXPIRED) return false;
    // Past this point the fence is done or the wait failed. Either way it is released, so that a
    // failed wait costs one sample and does not block the following ones.
    drop();
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) return false;
    GLint previous = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_);
    constexpr int kPixels = kGridWidth * kGridHeight;
    const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(kPixels) * 4, GL_MAP_READ_BIT);
    if (mapped) {
        const auto* pixels = static_cast<const uint8_t*>(mapped);
        uint64_t sum = 0;
        // The fourth byte of each pixel is its alpha. With half the pixels at 255 and the rest at
        // 0, the coverage is 0.5.
        for (int i = 0; i < kPixels; ++i) sum += pixels[size_t(i) * 4 + 3];
        coverage = double(sum) / (255.0 * kPixels);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(previous));
    return mapped != nullptr;
}

void MatteWatch::drop() {
    if (fence_) glDeleteSync(fence_);
    fence_ = nullptr;
}

// Creates the grid's framebuffer and the pixel buffer, once, at the first sample. The bindings it
// changes are put back, since it runs in the midst of the show's own drawing. When the framebuffer
// is incomplete the names are kept for the destructor to delete.
bool MatteWatch::makeGrid() {
    GLint previousRenderbuffer = 0, previousRead = 0, previousPack = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPack);
    glGenRenderbuffers(1, &renderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kGridWidth, kGridHeight);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
    const bool complete = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glGenBuffers(1, &buffer_);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_);
    // Only reserves the storage; glReadPixels() fills it.
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(kGridWidth) * kGridHeight * 4, nullptr, GL_STREAM_READ);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(previousPack));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previousRenderbuffer));
    return complete;
}

void MatteWatch::startSample(const RenderTarget& from, double seconds) {
    if (!framebuffer_ && !makeGrid()) {
        failed_ = true; // the show goes on without the notice
        return;
    }
    GLint previousRead = 0, previousDraw = 0, previousPack = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPack);
    // A scissor left on would clip the blit and leave old pixels in the grid.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (scissor) glDisable(GL_SCISSOR_TEST);

    // Every 20th pixel or so of a 1280x720 output: enough to tell an empty matte from a person.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glBlitFramebuffer(0, 0, from.width(), from.height(), 0, 0, kGridWidth, kGridHeight, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    // With a pack buffer bound, the null pointer given to glReadPixels() is an offset of 0 into
    // it, and the call need not wait for the pixels.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_);
    // Rows of 256 bytes: any pack alignment reads them alike.
    glReadPixels(0, 0, kGridWidth, kGridHeight, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Placed after the read, so its signal means that the pixels have arrived in buffer_.
    fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);

    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(previousPack));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    sampledAt_ = seconds;
    nextSample_ = seconds + kInterval;
}

} // namespace qor
