// qor-live's panel (Dear ImGui), drawn over the output after the chain, so it never enters the
// plugins' pictures or a recording: the source and its frame graph, the tempo, every plugin of
// the chain with its bypass, its place and its parameters by display name, presets, recording
// and OSC. It changes the ChainState directly; what needs the show (a tap, a reconnection, the
// recording, presets) comes back as actions for the show to carry out between frames.
#pragma once

#include <string>

#include "ChainState.h"
#include "FrameGraph.h"

namespace qor {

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
    std::string presetStatus; // the last save or load
    std::string outputSize;   // "1280x720"
    float windowHeight = 720.0f; // the panel opens no taller than the window
};

struct PanelActions {
    bool tap = false, reconnect = false, toggleRecord = false, savePreset = false, loadPreset = false;
    bool bpmChanged = false;
    double bpm = 0.0;
};

class Panel {
public:
    // Builds this frame's panel (between ImGui::NewFrame and ImGui::Render). `recordPath` and
    // `presetPath` are the panel's own fields.
    PanelActions draw(ChainState& state, const PanelView& view);

    std::string recordPath = "qor-live.mp4";
    std::string presetPath = "qor-live-preset.json";

private:
    char recordBuffer_[512] = {};
    char presetBuffer_[512] = {};
    bool buffersFilled_ = false;
};

} // namespace qor
