/*
 * Turns a read-only PanelView into one ImGui frame and sends input out two ways: parameter values,
 * bypasses and the chain's order are written straight into the ChainState, while the rest gathers
 * in actions_, which draw() clears first and returns last. Widgets are rebuilt from the view at
 * each call, so what must outlive a frame sits in members: the path buffers, the typing state and
 * the last slider press. parameterRow() chooses between a parameter's control and its typing
 * field, startTyping() and stopTyping() switch that choice, and learnable() puts a picking button
 * in the control's place in learn mode.
 */
#include "Panel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <imgui.h>
// RenderTextEllipsis: a text cut short shows that it is.
#include <imgui_internal.h>

#include "TypedValue.h"
#include "host/ParameterTable.h"

namespace qor {

namespace {

constexpr float kMargin = 12.0f;
constexpr float kPanelWidth = 430.0f;
constexpr float kLabelWidth = 140.0f; // the parameters' names
constexpr float kValueWidth = 64.0f;  // their values
// The framed lines that each column of drawStatusBar() fills. The bar has no scrollbar, so a
// fourth line in a column would be cut off unless this grows with it.
constexpr int kStatusLines = 3;
const ImVec4 kWarning(1.0f, 0.45f, 0.3f, 1.0f);
const ImVec4 kWaiting(0.85f, 0.55f, 0.1f, 1.0f); // learn mode: the control waiting for a controller

// Cuts text that does not fit and still ends it with a null: a 512-byte buffer keeps 511 bytes.
void fill(char* buffer, size_t size, const std::string& text) { std::snprintf(buffer, size, "%s", text.c_str()); }

// `text` in at most `width` (0: the room left on the line), ending in "..." when cut, the whole of
// it in a tooltip then.
void fittedText(const std::string& text, float width = 0.0f) {
    // In a narrow window the room left can be zero or negative; one unit at least keeps the item's
    // size valid.
    const float room = std::max(1.0f, width > 0.0f ? width : ImGui::GetContentRegionAvail().x);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    if (size.x <= room) {
        ImGui::TextUnformatted(text.c_str());
        return;
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The offset AlignTextToFramePadding() left for this line. TextUnformatted() applies it by
    // itself, but the text drawn by hand below needs it added, or a cut text would sit higher than
    // an uncut one beside it.
    const float baseline = ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset;
    // Reserves the space in the layout, since RenderTextEllipsis() only draws. It also becomes the
    // last item, so the hover test below, and those callers make after fittedText(), work for a
    // cut text too.
    ImGui::Dummy(ImVec2(room, size.y + baseline));
    const ImVec2 from(at.x, at.y + baseline), to(at.x + room, at.y + baseline + size.y);
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), from, to, to.x, to.x, text.c_str(), nullptr, &size);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text.c_str());
}

// The colour stays pushed while fittedText() runs, so the tooltip of a cut warning has it as well.
void warningText(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kWarning);
    fittedText(text);
    ImGui::PopStyleColor();
}

} // namespace

// The spacing under the last line is taken off again. With window padding 8, cell padding 2, item
// spacing 4 and frames 19 high: 2 * (8 + 2) + 3 * 23 - 4 = 85. draw() uses the same height to
// limit the panel, so the two windows agree on where the bar begins.
float Panel::statusBarHeight() {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The table's one row has cell padding above and below its lines.
    return 2.0f * (style.WindowPadding.y + style.CellPadding.y) + kStatusLines * ImGui::GetFrameHeightWithSpacing() -
           style.ItemSpacing.y;
}

// Calling an empty std::function throws, hence the test: a view without a binding function reads
// as nothing tied.
std::string Panel::bindingOf(const PanelTarget& target, const PanelView& view) {
    return view.binding ? view.binding(target) : std::string();
}

// Outside learn mode the tooltip belongs to the last item `draw` submitted, so the control itself
// has to come last in it. `width` and `caption` matter to the learn button alone.
template <typename Draw>
void Panel::learnable(const PanelTarget& target, const std::string& caption, float width, const PanelView& view,
                      Draw&& draw) {
    if (!view.learning) {
        draw();
        const std::string bound = bindingOf(target, view);
        if (!bound.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", bound.c_str());
        return;
    }
    // Waiting shows under the pointer too: it is still there after the click that picked it.
    const bool waiting = view.learnTarget && *view.learnTarget == target;
    if (waiting) {
        ImGui::PushStyleColor(ImGuiCol_Button, kWaiting);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kWaiting);
    }
    // The part after ## is not shown but counts for the ID, so an empty caption still makes a
    // valid button. Captions can repeat between rows; the caller's PushID keeps those apart.
    if (ImGui::Button((caption + "##learn").c_str(), ImVec2(width, 0.0f))) actions_.picked = target;
    if (waiting) ImGui::PopStyleColor(2);
}

// Must run between NewFrame and Render. Actions last one frame: whatever the caller does not carry
// out from the returned copy is gone at the next call.
PanelActions Panel::draw(ChainState& state, const PanelView& view) {
    actions_ = PanelActions();
    if (view.learning) stopTyping(); // every control is a button in learn mode
    // The paths are copied into the edit buffers once, at the first call. A path assigned before
    // that shows in its field; from then on the copying goes the other way, from the field to the
    // path on each edit.
    if (!buffersFilled_) {
        fill(recordBuffer_, sizeof recordBuffer_, recordPath);
        fill(presetBuffer_, sizeof presetBuffer_, presetPath);
        buffersFilled_ = true;
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float bar = statusBarHeight();
    // With a display 720 high and a bar of 85: 720 - 85 - 24 = 611. The floor of 150 equals the
    // minimum height in the constraints below, so the maximum cannot fall under the minimum in a
    // tiny window.
    const float tallest = std::max(150.0f, display.y - bar - 2.0f * kMargin);
    // Position and size are a first proposal: once ImGui has settings for this window, the user's
    // own placement holds.
    ImGui::SetNextWindowPos(ImVec2(kMargin, kMargin), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(kPanelWidth, tallest), ImGuiCond_FirstUseEver);
    // Never over the status bar, whatever the window's size becomes.
    ImGui::SetNextWindowSizeConstraints(ImVec2(300.0f, 150.0f), ImVec2(FLT_MAX, tallest));
    ImGui::SetNextWindowBgAlpha(0.82f);
    // Begin() returns false when the window is collapsed, yet End() has to be called either way;
    // the same goes for BeginChild() and EndChild(). Tables and combos differ: their End call
    // belongs inside the successful branch.
    if (ImGui::Begin("Qor Live  (Tab hides)")) {
        fittedText(view.source + ", output " + view.outputSize);
        drawChain(state, view);
        ImGui::Separator();
        // The sections scroll under the chain.
        if (ImGui::BeginChild("sections")) drawSections(state, view);
        ImGui::EndChild();
    }
    ImGui::End();
    // Outside the panel's Begin and End, so the bar is there when the panel is collapsed. It can
    // set actions too, so it runs before the return.
    drawStatusBar(view);
    return actions_;
}

// Each plugin on one line: its place, name, bypass and arrows. Always in view.
void Panel::drawChain(ChainState& state, const PanelView& view) {
    // A click on an arrow is noted and carried out after the loop: moving at once would reorder
    // the vector while `plugin` refers into it and the rows below are still to be drawn.
    size_t moveFrom = 0, moveTo = 0;
    bool move = false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float arrows = 2.0f * ImGui::GetFrameHeight() + style.ItemSpacing.x;
    // The width of a checkbox with its label: a square one frame high, the inner gap and the text.
    // The learn button takes the same width, so the arrows stay in place when the mode changes.
    const float bypassWidth = ImGui::CalcTextSize("Bypass").x + ImGui::GetFrameHeight() + style.ItemInnerSpacing.x;
    for (size_t p = 0; p < state.plugins.size(); ++p) {
        PluginState& plugin = state.plugins[p];
        ImGui::PushID("chain");
        // The ID comes from the slot, not the place, so a plugin's widgets keep their identity
        // when it moves in the chain.
        ImGui::PushID(int(plugin.slot));
        ImGui::AlignTextToFramePadding();
        ImGui::Text("%zu", p + 1);
        ImGui::SameLine(28.0f);
        const float nameWidth =
            ImGui::GetContentRegionAvail().x - bypassWidth - arrows - 2.0f * style.ItemSpacing.x;
        fittedText(plugin.name, nameWidth);
        // Placed from the width reserved for the name, not from its text, so the Bypass column
        // lines up for short and long names.
        ImGui::SameLine(28.0f + nameWidth + style.ItemSpacing.x);
        learnable(PanelTarget::bypass(plugin.slot), plugin.bypass ? "Bypassed" : "Bypass", bypassWidth, view,
                  [&] { ImGui::Checkbox("Bypass", &plugin.bypass); });
        ImGui::SameLine();
        if (p == 0) ImGui::BeginDisabled();
        // For the first plugin p - 1 would wrap to a huge size_t, so the test on p stands beside
        // the disabled state.
        if (ImGui::ArrowButton("up", ImGuiDir_Up) && p > 0) {
            move = true;
            moveFrom = p;
            moveTo = p - 1;
        }
        if (p == 0) ImGui::EndDisabled();
        ImGui::SameLine();
        const bool last = p + 1 == state.plugins.size();
        if (last) ImGui::BeginDisabled();
        if (ImGui::ArrowButton("down", ImGuiDir_Down) && !last) {
            move = true;
            moveFrom = p;
            moveTo = p + 1;
        }
        if (last) ImGui::EndDisabled();
        ImGui::PopID();
        ImGui::PopID();
    }
    if (move) state.move(moveFrom, moveTo);
}

void Panel::drawSections(ChainState& state, const PanelView& view) {
    if (ImGui::CollapsingHeader("Presets", ImGuiTreeNodeFlags_DefaultOpen)) {
        // Measures both labels in one string, then adds two paddings for each of the two buttons
        // and the two gaps. Passed as a negative width, it makes the field stop that far from the
        // right edge.
        const float buttons = ImGui::CalcTextSize("SaveLoad").x + 4.0f * ImGui::GetStyle().FramePadding.x +
                              2.0f * ImGui::GetStyle().ItemSpacing.x;
        ImGui::SetNextItemWidth(-buttons);
        // InputText() answers true at each edit, so presetPath follows the typing and Save or Load
        // uses what is on screen without Enter.
        if (ImGui::InputText("##preset", presetBuffer_, sizeof presetBuffer_)) presetPath = presetBuffer_;
        ImGui::SameLine();
        if (ImGui::Button("Save")) actions_.savePreset = true;
        ImGui::SameLine();
        if (ImGui::Button("Load")) actions_.loadPreset = true;
    }

    for (size_t p = 0; p < state.plugins.size(); ++p) {
        PluginState& plugin = state.plugins[p];
        ImGui::PushID(int(plugin.slot));
        // After ### only "parameters" counts for the ID, so the section stays open or folded when
        // the visible title changes, as from "1  Ice" to "2  Ice  (bypassed)". The slot pushed
        // above tells the plugins apart.
        const std::string header =
            std::to_string(p + 1) + "  " + plugin.name + (plugin.bypass ? "  (bypassed)" : "") + "###parameters";
        if (ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
            // The table and the values are parallel by row; testing both sizes stops at the
            // shorter one.
            for (size_t row = 0; row < plugin.table.size() && row < plugin.values.size(); ++row)
                parameterRow(plugin, row, view);
        }
        ImGui::PopID();
    }

    if ((view.midiOn || !view.midiMappings.empty()) && ImGui::CollapsingHeader("MIDI", ImGuiTreeNodeFlags_DefaultOpen))
        drawMidi(view);

    if (view.graph && ImGui::CollapsingHeader("Frame graph")) {
        const std::vector<float> intervals = view.graph->intervals();
        // The source's interval at a third of the height at most, so late frames show above it.
        float top = float(std::max(1.0, view.sourceInterval) * 3.0);
        // An interval above the top raises it with a tenth to spare: with a source interval of 40
        // ms the top starts at 120, and a frame of 150 ms lifts it to 165.
        for (float interval : intervals) top = std::max(top, interval * 1.1f);
        ImGui::PlotLines("##frames", intervals.empty() ? nullptr : intervals.data(), int(intervals.size()), 0,
                         nullptr, 0.0f, top, ImVec2(ImGui::GetContentRegionAvail().x, 70));
        ImGui::TextDisabled("time between frames, 0 to %.0f ms", double(top));
    }
}

// The mappings, one a line with its Remove: a preset may hold thousands, so only the lines in
// view are built.
void Panel::drawMidi(const PanelView& view) {
    if (!view.midiLearned.empty()) fittedText(view.midiLearned);
    if (view.midiMappings.empty()) {
        ImGui::TextDisabled(view.midiOn ? "nothing mapped: Learn, pick a control, move a knob" : "nothing mapped");
        return;
    }
    // The clipper works out the lines in view from one line height, so the lines must be equally
    // tall. fittedText() cuts rather than wraps, which keeps them so.
    ImGuiListClipper clipper;
    clipper.Begin(int(view.midiMappings.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            ImGui::PushID(i);
            // Records the index and leaves the list alone: it belongs to the view, and the rest of
            // it is still being drawn.
            if (ImGui::SmallButton("Remove")) actions_.removeMapping = size_t(i);
            ImGui::SameLine();
            fittedText(view.midiMappings[size_t(i)]);
            ImGui::PopID();
        }
    }
}

void Panel::parameterRow(PluginState& plugin, size_t row, const PanelView& view) {
    const ParameterInfo& info = plugin.table.parameters()[row];
    // Skipped rows still count: `row` stays the table's index, which `values` and PanelTarget
    // share.
    if (info.type == ffgl::FF_TYPE_TEXT || info.type == ffgl::FF_TYPE_FILE) return;
    float& value = plugin.values[row];
    const PanelTarget target = PanelTarget::parameter(plugin.slot, row);
    // A controller may be tied to a parameter its mode leaves unused: learn mode keeps them all.
    const bool disabled = !info.visible && !view.learning;
    // The mode can change while a value is being typed. Closing the field before `typing` is read
    // makes this frame draw the disabled control instead of a field that cannot take input.
    if (typing_ && *typing_ == target && disabled) stopTyping();
    // A snapshot for this frame: typingField() may close the field, and a double-click may open
    // it, before the row is done. The error below therefore tests both this and typing_.
    const bool typing = typing_ && *typing_ == target;

    ImGui::PushID(int(row));
    ImGui::BeginDisabled(disabled);
    ImGui::AlignTextToFramePadding();
    fittedText(info.displayName, kLabelWidth - ImGui::GetStyle().ItemSpacing.x);
    if (disabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s does nothing in %s's current mode", info.displayName.c_str(), plugin.name.c_str());
    ImGui::SameLine(kLabelWidth);
    const float width = ImGui::GetContentRegionAvail().x - kValueWidth - ImGui::GetStyle().ItemSpacing.x;
    // Taken before the control runs, so a slider's new value appears in the text beside it one
    // frame later.
    const std::string shown = shownValue(info, value);
    learnable(target, info.type == ffgl::FF_TYPE_EVENT ? info.displayName : shown, width, view, [&] {
        if (typing) {
            typingField(info, value, width);
        } else {
            parameterControl(info, value, target, width);
        }
    });
    ImGui::SameLine();
    if (view.learning) {
        fittedText(bindingOf(target, view), kValueWidth);
    } else {
        if (info.isOption()) {
            // The combo shows the label: beside it, the option's number, as OSC and presets take it.
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
            fittedText("= " + ParameterTable::numberText(value), kValueWidth);
            ImGui::PopStyleColor();
        } else {
            fittedText(shown, kValueWidth);
        }
        // The hover test refers to the value text just drawn, whichever branch drew it. It answers
        // false inside BeginDisabled(true), so a disabled row cannot start typing.
        if (!typing && typeable(info) && ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0))
            startTyping(target, info, value);
    }
    ImGui::EndDisabled();
    if (typing && typing_ && !typingError_.empty()) {
        ImGui::Indent(kLabelWidth);
        ImGui::PushStyleColor(ImGuiCol_Text, kWarning);
        ImGui::TextWrapped("%s", typingError_.c_str());
        ImGui::PopStyleColor();
        ImGui::Unindent(kLabelWidth);
    }
    ImGui::PopID();
}

void Panel::parameterControl(const ParameterInfo& info, float& value, const PanelTarget& target, float width) {
    ImGui::SetNextItemWidth(width);
    switch (info.type) {
    case ffgl::FF_TYPE_BOOLEAN: {
        // Anything from 0.5 up reads as on. The value is rewritten on a click alone: 0.7 set from
        // elsewhere shows as checked and stays 0.7 until then.
        bool on = value >= 0.5f;
        if (ImGui::Checkbox("##value", &on)) value = on ? 1.0f : 0.0f;
        return;
    }
    case ffgl::FF_TYPE_EVENT:
        if (ImGui::Button("Press", ImVec2(width, 0.0f))) value = 1.0f;
        return;
    case ffgl::FF_TYPE_OPTION: {
        const std::string preview = shownValue(info, value);
        // While Ctrl is held, a button with the same text and width stands in for the combo.
        if (ImGui::GetIO().KeyCtrl) {
            // Ctrl-click types an option, as on a slider: the combo would open on the click.
            if (ImGui::Button((preview + "##typed").c_str(), ImVec2(width, 0.0f))) startTyping(target, info, value);
            return;
        }
        if (ImGui::BeginCombo("##value", preview.c_str())) {
            for (const ParameterOption& option : info.options) {
                // An exact comparison, so a value that equals no option's leaves the list with
                // nothing selected. Picking the selected entry again writes nothing.
                const bool selected = option.value == value;
                if (ImGui::Selectable(option.label.c_str(), selected) && !selected) value = option.value;
                if (selected) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        return;
    }
    default: break;
    }

    // A slider that prints nothing: the value is beside it. Ctrl-click and double-click type a
    // value instead of moving it.
    const bool ctrl = ImGui::GetIO().KeyCtrl;
    const float before = value;
    // NoInput turns off ImGui's own Ctrl-click text entry, which would bypass parseTypedValue()
    // and the error line.
    const ImGuiSliderFlags flags = ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp;
    bool changed = false;
    // The sliders work on copies. `value` is written at the end, once it is known that this press
    // is not the start of typing.
    float moved = value;
    if (info.type == ffgl::FF_TYPE_INTEGER) {
        // Rounds for the handle only: a value of 2.6 puts it at 3, and stays 2.6 until the slider
        // is moved.
        int whole = int(std::lround(value));
        changed = ImGui::SliderInt("##value", &whole, int(info.minimum), int(info.maximum), "", flags);
        moved = float(whole);
    } else {
        changed = ImGui::SliderFloat("##value", &moved, info.minimum, info.maximum, "", flags);
    }
    const bool doubleClicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0);
    // The second press of a double-click is not recorded, or it would replace the value to
    // restore. From 0.2, a first click at 0.7 stores 0.2 and sets 0.7; the second finds 0.2 still
    // stored, puts it back, and the field opens with it.
    if (ImGui::IsItemActivated() && !doubleClicked) {
        pressed_ = target;
        pressedValue_ = before;
    }
    // The return skips the assignment at the end, so the press that opens the field does not move
    // the value. Comparing the target keeps one slider from taking back another's stored value.
    if (doubleClicked || (ctrl && ImGui::IsItemActivated())) {
        // The first click of the double-click moved the slider: it goes back first.
        if (doubleClicked && pressed_ && *pressed_ == target) value = pressedValue_;
        startTyping(target, info, value);
        return;
    }
    // Movement with Ctrl held is dropped, since that press means typing. std::clamp needs minimum
    // <= maximum.
    if (changed && !ctrl) value = std::clamp(moved, info.minimum, info.maximum);
}

void Panel::typingField(const ParameterInfo& info, float& value, float width) {
    ImGui::SetNextItemWidth(width);
    // SetKeyboardFocusHere() acts on the next widget, so it comes before the InputText. It is
    // asked for once: repeated each frame, it would take the focus back and the field could not be
    // left.
    if (typingFocus_) {
        ImGui::SetKeyboardFocusHere();
        typingFocus_ = false;
    }
    const bool entered = ImGui::InputText("##typed", typed_, sizeof typed_,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    // Tested before the deactivation below, because Enter ends the field's activity too: a refused
    // text would otherwise close the field instead of leaving it for another try.
    if (entered) {
        float typedValue = 0.0f;
        std::string error;
        if (parseTypedValue(info, typed_, typedValue, error)) {
            value = typedValue;
            stopTyping();
        } else {
            // Refused: said under the row, and the field stays for another try.
            typingError_ = error;
            typingFocus_ = true;
        }
    } else if (ImGui::IsItemDeactivated()) {
        stopTyping(); // Esc, or a click elsewhere
    }
}

// Opens the field at the row's next drawing, with the current value as its text. There is one
// typing_, so starting here ends typing in any other row without applying it.
void Panel::startTyping(const PanelTarget& target, const ParameterInfo& info, float value) {
    typing_ = target;
    fill(typed_, sizeof typed_, shownValue(info, value));
    typingError_.clear();
    typingFocus_ = true;
}

// Leaves the parameter's value as it is, and does no harm when nothing is being typed: learn mode
// calls it at each draw.
void Panel::stopTyping() {
    typing_.reset();
    typingError_.clear();
    typingFocus_ = false;
}

// Across the bottom of the window, never scrolled: the show (tempo, rate, notices), its control
// (OSC, MIDI) and what it keeps (the recording, presets), in three columns.
void Panel::drawStatusBar(const PanelView& view) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float height = statusBarHeight();
    // Set without a condition, so the bar follows the display's size at each frame.
    ImGui::SetNextWindowPos(ImVec2(0.0f, display.y - height));
    ImGui::SetNextWindowSize(ImVec2(display.x, height));
    ImGui::SetNextWindowBgAlpha(0.9f);
    // NoBringToFrontOnFocus keeps a click on the bar from raising it over other windows;
    // NoSavedSettings because its place is computed, not remembered.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("##status", nullptr, flags) &&
        ImGui::BeginTable("status", 3, ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("show", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("keep", ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableNextRow();

        // The show: tempo, the rate achieved, what went wrong.
        ImGui::TableNextColumn();
        // A copy for the widget: the view stays untouched, and the entered tempo goes out as an
        // action, with no range applied here. The step buttons report a change as Enter does.
        float bpm = float(view.bpm);
        ImGui::SetNextItemWidth(110.0f);
        if (ImGui::InputFloat("BPM", &bpm, 1.0f, 10.0f, "%.1f", ImGuiInputTextFlags_EnterReturnsTrue)) {
            actions_.bpmChanged = true;
            actions_.bpm = bpm;
        }
        ImGui::SameLine();
        learnable(PanelTarget::tap(), "Tap", 0.0f, view, [&] {
            if (ImGui::Button("Tap (T)")) actions_.tap = true;
        });
        ImGui::SameLine();
        char beat[32];
        // A phase of 0.6 gives int(2.4) + 1, beat 3. The count stays within 1 to 4 for phases from
        // 0 up to but not including 1.
        std::snprintf(beat, sizeof beat, "beat %d", int(view.barPhase * 4.0) + 1);
        // A width of -FLT_MIN stretches the bar to the right edge; 0 would mean ImGui's default
        // width.
        ImGui::ProgressBar(float(view.barPhase), ImVec2(-FLT_MIN, 0.0f), beat);
        if (view.graph) {
            char rate[96];
            std::snprintf(rate, sizeof rate, "%.1f fps, source every %.1f ms, %d repeated", view.graph->rate(),
                          view.sourceInterval, view.graph->repeats());
            ImGui::AlignTextToFramePadding();
            fittedText(rate);
        }
        // The source's fault and the matte notice share the third line, and the fault goes first:
        // showing both would take a line the bar has no room for.
        if (!view.sourceFault.empty()) {
            if (ImGui::Button("Reconnect (C)")) actions_.reconnect = true;
            ImGui::SameLine();
            warningText(view.sourceFault);
        } else if (view.matteNotice) {
            ImGui::AlignTextToFramePadding();
            warningText(view.matteNotice);
        }

        // Control from outside.
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        fittedText(view.oscStatus.empty() ? "OSC: off (--osc PORT)" : view.oscStatus);
        ImGui::AlignTextToFramePadding();
        // With OSC off a blank line is left, as tall as a framed one through the alignment above,
        // so Learn stays on the third line in both cases.
        if (!view.oscStatus.empty()) {
            fittedText("last: " + (view.oscLast.empty() ? std::string("none yet") : view.oscLast));
        } else {
            ImGui::NewLine();
        }
        // Learn, as wide in both states, and the MIDI line beside it.
        const float learnWidth = ImGui::CalcTextSize("Learning").x + 2.0f * ImGui::GetStyle().FramePadding.x;
        ImGui::BeginDisabled(!view.midiOn);
        if (view.learning) ImGui::PushStyleColor(ImGuiCol_Button, kWaiting);
        if (ImGui::Button(view.learning ? "Learning" : "Learn", ImVec2(learnWidth, 0.0f))) actions_.toggleLearn = true;
        if (view.learning) ImGui::PopStyleColor();
        ImGui::EndDisabled();
        // A disabled button does not count as hovered by default, and that is when the tooltip has
        // to say why Learn cannot be used.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", !view.midiOn ? "MIDI is off: start qor-live with --midi PORT"
                                    : view.learning
                                        ? "click a control, then move a knob or press a pad; Learning ends it"
                                        : "tie a controller's knobs and pads to the controls");
        ImGui::SameLine();
        fittedText(view.midiStatus);

        // What the show keeps: the recording and presets.
        ImGui::TableNextColumn();
        const char* recordLabel = view.recording ? "Stop (R)" : "Record (R)";
        // Measured with the longer of the two labels, so neither the button nor the path field
        // changes size when a recording starts or stops.
        const float recordWidth = ImGui::CalcTextSize("Record (R)").x + 2.0f * ImGui::GetStyle().FramePadding.x;
        ImGui::SetNextItemWidth(-(recordWidth + ImGui::GetStyle().ItemSpacing.x));
        // Read-only during a recording, so recordPath cannot be edited from here until it stops.
        if (ImGui::InputText("##record", recordBuffer_, sizeof recordBuffer_,
                             view.recording ? ImGuiInputTextFlags_ReadOnly : 0))
            recordPath = recordBuffer_;
        ImGui::SameLine();
        // In learn mode learnable() pushes its own colour after this one, so a waiting record
        // button shows as waiting even during a recording.
        if (view.recording) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.7f, 0.15f, 0.1f, 1.0f));
        learnable(PanelTarget::record(), recordLabel, recordWidth, view, [&] {
            if (ImGui::Button(recordLabel, ImVec2(recordWidth, 0.0f))) actions_.toggleRecord = true;
        });
        if (view.recording) ImGui::PopStyleColor();
        ImGui::AlignTextToFramePadding();
        fittedText(view.recordStatus.empty() ? std::string("not recording") : view.recordStatus);
        ImGui::AlignTextToFramePadding();
        fittedText(view.presetStatus.empty() ? std::string("no preset saved or loaded") : view.presetStatus);
        ImGui::EndTable();
    }
    ImGui::End();
}

} // namespace qor
