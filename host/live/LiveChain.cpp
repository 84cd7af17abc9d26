/*
 * Keeps one running instance per plugin and draws a frame by passing each plugin's picture on to
 * the next. create() fills the ChainState from the instances; after that the caller edits the
 * state between frames, and drawFrame() sends the differences and draws. Sessions and sent values
 * are indexed by slot, the plugin's place at creation, while the state's list gives the drawing
 * order, so the two must not be mixed up.
 */
#include "LiveChain.h"

#include <GL/glew.h>

namespace qor {

namespace {

// The rows of `plugin` whose visibility the instance says changed (code 46), as it now answers
// code 45 for them: a mode that leaves parameters unused shows them so.
void takeVisibility(PluginState& plugin, const PluginLibrary& library, FFInstanceID handle) {
    const auto& rows = plugin.table.parameters();
    for (const ParamEventStruct& event : library.parameterEvents(handle)) {
        if (!(event.eventFlags & ffgl::FF_EVENT_FLAG_VISIBILITY)) continue;
        // An event carries the plugin's own parameter number, which need not be the row, so rows
        // are matched by index.
        for (size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].index == event.ParameterNumber)
                plugin.table.setVisible(row, library.parameterVisibility(event.ParameterNumber, handle) != 0);
        }
    }
}

} // namespace

// On failure the sessions made so far go with `chain`, but `state` may be left partly filled.
std::unique_ptr<LiveChain> LiveChain::create(const PluginChain& plugins, int width, int height, ChainState& state,
                                             std::string& error) {
    std::unique_ptr<LiveChain> chain(new LiveChain(plugins));
    if (!chain->passThrough_.resize(width, height, error)) return nullptr;
    state.plugins.clear();
    for (size_t p = 0; p < plugins.size(); ++p) {
        auto session = RenderSession::create(plugins.library(p), width, height, error);
        if (!session) {
            if (plugins.size() > 1) error = plugins.label(p) + ": " + error;
            return nullptr;
        }
        const PluginLibrary& library = plugins.library(p);
        const FFInstanceID handle = session->instance().handle();
        PluginState plugin;
        plugin.slot = p;
        plugin.name = plugins.name(p);
        plugin.id = plugins.id(p);
        plugin.table = ParameterTable(library.describeParameters(handle));
        for (const ParameterInfo& info : plugin.table.parameters())
            plugin.values.push_back(library.parameter(handle, info.index));
        // The record of sent values starts as the instance's own, so the first frame sends only
        // what the caller has changed since. This copy has to be made before `plugin` is moved
        // from below.
        chain->sent_.push_back(plugin.values);
        chain->sessions_.push_back(std::move(session));
        state.plugins.push_back(std::move(plugin));
    }
    return chain;
}

// A vector doesn't promise the order in which it destroys its elements, so the sessions are taken
// off the end one by one.
LiveChain::~LiveChain() {
    while (!sessions_.empty()) sessions_.pop_back();
    if (inputReader_) glDeleteFramebuffers(1, &inputReader_);
}

void LiveChain::setInput(const RgbaImage& picture, bool changed) {
    if (changed || input_.name() == 0) input_.upload(picture);
}

bool LiveChain::drawFrame(ChainState& state, const FrameClock& clock, std::string& error) {
    FFGLTextureStruct input{};
    if (!input_.fitTo(width(), height(), fit_, input, error)) return false;
    const RenderTarget* from = nullptr;
    for (PluginState& plugin : state.plugins) {
        RenderSession& session = *sessions_[plugin.slot];
        const PluginLibrary& library = plugins_.library(plugin.slot);
        const FFInstanceID handle = session.instance().handle();
        const auto& rows = plugin.table.parameters();
        // Values go out before the bypass test, so a bypassed plugin keeps up with its knobs and
        // has them when it is switched back in.
        for (const auto& [row, value] : takeChanges(plugin, sent_[plugin.slot])) {
            if (!library.setParameter(handle, rows[row].index, value)) {
                error = plugins_.label(plugin.slot) + ": the plugin refused " + rows[row].name + "=" +
                        ParameterTable::numberText(value);
                // The state and the record of what was sent go back to what the plugin holds.
                sent_[plugin.slot][row] = plugin.values[row] = library.parameter(handle, rows[row].index);
                failedSlot_ = plugin.slot;
                return false;
            }
        }
        takeVisibility(plugin, library, handle);
        // `from` stays as it was: with the second of three plugins bypassed, the third draws from
        // the first's target.
        if (plugin.bypass) continue;
        const bool drawn =
            from ? session.drawFrame(clock, error, from->record()) : session.drawFrame(clock, error, input);
        if (!drawn) {
            if (plugins_.size() > 1) error = plugins_.label(plugin.slot) + ": " + error;
            failedSlot_ = plugin.slot;
            return false;
        }
        from = &session.target();
    }
    if (from) {
        output_ = from;
    } else {
        passInput(input);
        output_ = &passThrough_;
    }
    return true;
}

std::vector<std::pair<size_t, float>> LiveChain::takeChanges(PluginState& plugin, std::vector<float>& sent) {
    std::vector<std::pair<size_t, float>> changes;
    const auto& rows = plugin.table.parameters();
    for (size_t row = 0; row < rows.size() && row < sent.size(); ++row) {
        float& value = plugin.values[row];
        if (rows[row].type == ffgl::FF_TYPE_EVENT) {
            // A press of 1, traced: this frame sends 1, records it and clears the value; the next
            // finds value 0 and sent 1, and sends the release; the one after sends nothing.
            // Pressing again before the release sends 1 once more and puts the release off by a
            // frame.
            if (value != 0.0f) {
                changes.emplace_back(row, value);
                sent[row] = value;
                value = 0.0f;
            } else if (sent[row] != 0.0f) {
                changes.emplace_back(row, 0.0f);
                sent[row] = 0.0f;
            }
            continue;
        }
        // Bit equality: a value is kept exactly as it was sent.
        if (value == sent[row]) continue;
        changes.emplace_back(row, value);
        sent[row] = value;
    }
    return changes;
}

void LiveChain::passInput(const FFGLTextureStruct& input) {
    // A framebuffer to read the input through, kept: a chain may stay bypassed for a while.
    if (!inputReader_) glGenFramebuffers(1, &inputReader_);
    // The texture is attached on each call, since the input may come in another one than last
    // time.
    glBindFramebuffer(GL_FRAMEBUFFER, inputReader_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input.Handle, 0);
    passThrough_.copyFrom(inputReader_, int(input.Width), int(input.Height), FitMode::Stretch);
}

// passThrough_ goes first, and width() and height() report its size. After false, some targets may
// have the new size and others the old.
bool LiveChain::resize(int width, int height, std::string& error) {
    if (!passThrough_.resize(width, height, error)) return false;
    for (size_t p = 0; p < sessions_.size(); ++p) {
        if (!sessions_[p]->resize(width, height, error)) {
            if (plugins_.size() > 1) error = plugins_.label(p) + ": " + error;
            return false;
        }
    }
    return true;
}

} // namespace qor
