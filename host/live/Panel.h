// qor-live's panel (Dear ImGui), drawn over the output after the chain, so it never enters the
// plugins' pictures or a recording. Two windows:
// - the panel, on the left: the source and the chain (each plugin's place, bypass and arrows)
//   at its top, which never scrolls, and under them folding sections that scroll: presets, each
//   plugin's parameters by display name, the MIDI mappings (each with its Remove), the frame
//   graph;
// - the status bar across the bottom of the window, which never scrolls nor folds: the tempo and
//   its tap, the frame rate, OSC (port, counts, last message) and MIDI (Learn and its line), the
//   recording, the last preset saved or loaded, and the source's or Qor Key's notice.
// A parameter's row is its name, its control (which prints nothing of its own, so no handle
// covers a value) and its value as text beside it. Double-click (or Ctrl-click) a slider, or
// double-click a value, to type a value: it applies on Enter when the parameter takes it
// (parseTypedValue), otherwise the reason shows under the row and nothing changes; Esc gives up.
// A parameter the plugin says does nothing in its current mode (code 45, followed through its
// events by LiveChain) is drawn disabled, so the VJ sees it is there.
// The panel changes the ChainState directly; what needs the show (a tap, a reconnection, the
// recording, presets) comes back as actions for the show to carry out between frames.
//
// A controller's learn mode: every control a controller can be tied to (a parameter, a bypass,
// the tap, the recording) is drawn through one helper that knows its PanelTarget. The status
// bar's Learn button (PanelActions::toggleLearn; there only while MIDI is on) switches it. With
// PanelView::learning on, each is drawn as a button that changes nothing and picks its target
// (PanelActions::picked); PanelView::learnTarget is highlighted, and PanelView::binding names the
// controller tied to a target, shown beside it (a tooltip outside learn mode).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChainState.h"
#include "FrameGraph.h"

namespace qor {

// A control a controller can be tied to.
struct PanelTarget {
    enum class Kind { Parameter, Bypass, Tap, Record };
    Kind kind = Kind::Parameter;
    size_t slot = 0; // Parameter, Bypass: the plugin's PluginState::slot, which moves with it
    size_t row = 0;  // Parameter: the row of the plugin's table (and of its values)

    static PanelTarget parameter(size_t slot, size_t row) { return {Kind::Parameter, slot, row}; }
    static PanelTarget bypass(size_t slot) { return {Kind::Bypass, slot, 0}; }
    static PanelTarget tap() { return {Kind::Tap, 0, 0}; }
    static PanelTarget record() { return {Kind::Record, 0, 0}; }
    friend bool operator==(const PanelTarget& a, const PanelTarget& b) {
        return a.kind == b.kind && a.slot == b.slot && a.row == b.row;
    }
    friend bool operator!=(const PanelTarget& a, const PanelTarget& b) { return !(a == b); }
};

struct PanelView {
    std::string source;       // "the built-in performer", "camera /dev/video0 (640x480, 30 fps)"
    std::string sourceFault;  // the source's last failure, empty while it plays
    const char* matteNotice = nullptr; // Qor Key finds no person, null when it does (or is not keying people)
    double sourceInterval = 0.0; // ms between the source's frames
    const FrameGraph* graph = nullptr;
    double bpm = 120.0;
    double barPhase = 0.0;
    bool recording = false;
    std::string recordStatus; // the recording's path and counts, or its last summary
    std::string oscStatus;    // "OSC on UDP 9000: 12 applied, 0 ignored", empty without OSC
    std::string oscLast;      // the last OSC message (OscServer::lastMessage), empty for none
    std::string midiStatus = "MIDI: off"; // the status bar's MIDI line, as the show has it
    bool midiOn = false;                  // MIDI input is open: Learn can be used
    // The MIDI section: one line a mapping, in the table's order ("ch 1 CC 7 -> Qor Pyrella:
    // Intensity"), and the last mapping learned. The section shows while MIDI is on or anything
    // is mapped.
    std::vector<std::string> midiMappings;
    std::string midiLearned;
    std::string presetStatus; // the last save or load
    std::string outputSize;   // "1280x720"

    // Learn mode (see above). `binding` may be empty; it answers "" for a target tied to nothing.
    bool learning = false;
    std::optional<PanelTarget> learnTarget;
    std::function<std::string(const PanelTarget&)> binding;
};

struct PanelActions {
    bool tap = false, reconnect = false, toggleRecord = false, savePreset = false, loadPreset = false;
    bool bpmChanged = false;
    double bpm = 0.0;
    std::optional<PanelTarget> picked; // learn mode: the control clicked this frame
    bool toggleLearn = false;          // Learn was clicked
    std::optional<size_t> removeMapping; // the MIDI mapping (its index in PanelView::midiMappings) to remove
};

class Panel {
public:
    // Builds this frame's panel and status bar (between ImGui::NewFrame and ImGui::Render), at
    // ImGui's display size. `recordPath` and `presetPath` are the panel's own fields.
    PanelActions draw(ChainState& state, const PanelView& view);

    // The status bar's height in ImGui's display units, for the current style.
    static float statusBarHeight();

    std::string recordPath = "qor-live.mp4";
    std::string presetPath = "qor-live-preset.json";

private:
    void drawChain(ChainState& state, const PanelView& view);
    void drawSections(ChainState& state, const PanelView& view);
    void drawStatusBar(const PanelView& view);
    void drawMidi(const PanelView& view);
    // One parameter's row: name, control, value.
    void parameterRow(PluginState& plugin, size_t row, const PanelView& view);
    // The control of a parameter, `width` wide; changes `value` as the VJ moves it.
    void parameterControl(const ParameterInfo& info, float& value, const PanelTarget& target, float width);
    // The field a value is typed into, in the control's place.
    void typingField(const ParameterInfo& info, float& value, float width);
    void startTyping(const PanelTarget& target, const ParameterInfo& info, float value);
    void stopTyping();
    // Draws a control a controller can be tied to: `draw` as it is, or in learn mode a button
    // `width` wide (0: as wide as its caption) captioned `caption` that picks `target`.
    template <typename Draw>
    void learnable(const PanelTarget& target, const std::string& caption, float width, const PanelView& view,
                   Draw&& draw);
    static std::string bindingOf(const PanelTarget& target, const PanelView& view);

    PanelActions actions_; // this frame's
    char recordBuffer_[512] = {};
    char presetBuffer_[512] = {};
    bool buffersFilled_ = false;

    // Typing a value: the parameter it is for, the text, the reason the last Enter was refused.
    std::optional<PanelTarget> typing_;
    char typed_[128] = {};
    std::string typingError_;
    bool typingFocus_ = false; // the field takes the keyboard at its next drawing
    // The slider pressed last and its value before the press: the first click of a double-click
    // moves the slider, and the double-click puts it back before the value is typed.
    std::optional<PanelTarget> pressed_;
    float pressedValue_ = 0.0f;
};

} // namespace qor
