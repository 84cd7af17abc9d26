#include "Panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <imgui.h>

namespace qor {

namespace {

void fill(char* buffer, size_t size, const std::string& text) {
    std::snprintf(buffer, size, "%s", text.c_str());
}

// One parameter's widget; true when the VJ changed it.
bool parameterWidget(const ParameterInfo& info, float& value) {
    const char* label = info.displayName.c_str();
    switch (info.type) {
    case ffgl::FF_TYPE_BOOLEAN: {
        bool on = value >= 0.5f;
        if (!ImGui::Checkbox(label, &on)) return false;
        value = on ? 1.0f : 0.0f;
        return true;
    }
    case ffgl::FF_TYPE_EVENT:
        if (!ImGui::Button(label)) return false;
        value = 1.0f;
        return true;
    case ffgl::FF_TYPE_OPTION: {
        int current = 0;
        for (size_t i = 0; i < info.options.size(); ++i)
            if (info.options[i].value == value) current = int(i);
        const char* preview = info.options.empty() ? "" : info.options[size_t(current)].label.c_str();
        bool changed = false;
        if (ImGui::BeginCombo(label, preview)) {
            for (size_t i = 0; i < info.options.size(); ++i) {
                const bool selected = int(i) == current;
                if (ImGui::Selectable(info.options[i].label.c_str(), selected) && !selected) {
                    value = info.options[i].value;
                    changed = true;
                }
                if (selected) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        return changed;
    }
    case ffgl::FF_TYPE_INTEGER: {
        int whole = int(std::lround(value));
        if (!ImGui::SliderInt(label, &whole, int(info.minimum), int(info.maximum))) return false;
        value = float(whole);
        return true;
    }
    case ffgl::FF_TYPE_TEXT:
    case ffgl::FF_TYPE_FILE:
        return false;
    default: {
        float v = value;
        if (!ImGui::SliderFloat(label, &v, info.minimum, info.maximum, "%.3f")) return false;
        value = std::clamp(v, info.minimum, info.maximum);
        return true;
    }
    }
}

} // namespace

PanelActions Panel::draw(ChainState& state, const PanelView& view) {
    PanelActions actions;
    if (!buffersFilled_) {
        fill(recordBuffer_, sizeof recordBuffer_, recordPath);
        fill(presetBuffer_, sizeof presetBuffer_, presetPath);
        buffersFilled_ = true;
    }
    ImGui::SetNextWindowPos(ImVec2(12, 12), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(380, std::max(120.0f, std::min(620.0f, view.windowHeight - 24.0f))),
                             ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowBgAlpha(0.82f);
    if (!ImGui::Begin("Qor Live  (Tab hides)")) {
        ImGui::End();
        return actions;
    }

    // The source and how the show keeps up with it.
    ImGui::TextWrapped("%s, output %s", view.source.c_str(), view.outputSize.c_str());
    if (!view.sourceFault.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.3f, 1.0f));
        ImGui::TextWrapped("%s", view.sourceFault.c_str());
        ImGui::PopStyleColor();
        if (ImGui::Button("Reconnect (C)")) actions.reconnect = true;
    }
    if (view.matteNotice) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.3f, 1.0f));
        ImGui::TextWrapped("%s", view.matteNotice);
        ImGui::PopStyleColor();
    }
    if (view.graph) {
        const std::vector<float> intervals = view.graph->intervals();
        char overlay[96];
        std::snprintf(overlay, sizeof overlay, "%.1f fps, source every %.1f ms, %d repeated", view.graph->rate(),
                      view.sourceInterval, view.graph->repeats());
        // The source's interval at a third of the height at most, so late frames show above it.
        float top = float(std::max(1.0, view.sourceInterval) * 3.0);
        for (float interval : intervals) top = std::max(top, interval * 1.1f);
        ImGui::PlotLines("##frames", intervals.empty() ? nullptr : intervals.data(), int(intervals.size()), 0,
                         overlay, 0.0f, top, ImVec2(ImGui::GetContentRegionAvail().x, 70));
        ImGui::TextDisabled("time between frames, 0 to %.0f ms", double(top));
    }

    // Tempo.
    ImGui::Separator();
    float bpm = float(view.bpm);
    ImGui::SetNextItemWidth(120);
    if (ImGui::InputFloat("BPM", &bpm, 1.0f, 10.0f, "%.1f", ImGuiInputTextFlags_EnterReturnsTrue)) {
        actions.bpmChanged = true;
        actions.bpm = bpm;
    }
    ImGui::SameLine();
    if (ImGui::Button("Tap (T)")) actions.tap = true;
    ImGui::SameLine();
    char beat[32];
    std::snprintf(beat, sizeof beat, "beat %d", int(view.barPhase * 4.0) + 1);
    ImGui::ProgressBar(float(view.barPhase), ImVec2(-1, 0), beat);

    // The chain.
    ImGui::Separator();
    size_t moveFrom = 0, moveTo = 0;
    bool move = false;
    for (size_t p = 0; p < state.plugins.size(); ++p) {
        PluginState& plugin = state.plugins[p];
        ImGui::PushID(int(plugin.slot));
        const std::string header = std::to_string(p + 1) + "  " + plugin.name + (plugin.bypass ? "  (bypassed)" : "");
        const bool open = ImGui::CollapsingHeader((header + "###plugin").c_str(), ImGuiTreeNodeFlags_DefaultOpen);
        if (open) {
            ImGui::Checkbox("Bypass", &plugin.bypass);
            ImGui::SameLine();
            if (p > 0 && ImGui::ArrowButton("up", ImGuiDir_Up)) {
                move = true;
                moveFrom = p;
                moveTo = p - 1;
            }
            if (p > 0) ImGui::SameLine();
            if (p + 1 < state.plugins.size() && ImGui::ArrowButton("down", ImGuiDir_Down)) {
                move = true;
                moveFrom = p;
                moveTo = p + 1;
            }
            if (p + 1 < state.plugins.size()) ImGui::SameLine();
            ImGui::NewLine();
            const auto& rows = plugin.table.parameters();
            for (size_t row = 0; row < rows.size(); ++row) {
                if (!rows[row].visible) continue;
                ImGui::PushID(int(row));
                parameterWidget(rows[row], plugin.values[row]);
                ImGui::PopID();
            }
        }
        ImGui::PopID();
    }
    if (move) state.move(moveFrom, moveTo);

    // Presets and recording.
    ImGui::Separator();
    ImGui::SetNextItemWidth(-120);
    if (ImGui::InputText("##preset", presetBuffer_, sizeof presetBuffer_)) presetPath = presetBuffer_;
    ImGui::SameLine();
    if (ImGui::Button("Save")) actions.savePreset = true;
    ImGui::SameLine();
    if (ImGui::Button("Load")) actions.loadPreset = true;
    if (!view.presetStatus.empty()) ImGui::TextWrapped("%s", view.presetStatus.c_str());

    ImGui::SetNextItemWidth(-120);
    if (ImGui::InputText("##record", recordBuffer_, sizeof recordBuffer_, view.recording ? ImGuiInputTextFlags_ReadOnly : 0))
        recordPath = recordBuffer_;
    ImGui::SameLine();
    if (ImGui::Button(view.recording ? "Stop (R)" : "Record (R)")) actions.toggleRecord = true;
    if (!view.recordStatus.empty()) ImGui::TextWrapped("%s", view.recordStatus.c_str());
    if (!view.oscStatus.empty()) ImGui::TextWrapped("%s", view.oscStatus.c_str());
    ImGui::End();
    return actions;
}

} // namespace qor
