#include "LiveApp.h"

#include <GL/glew.h>
// GLFW after GLEW, which must come before any other GL header.
#include <GLFW/glfw3.h>

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "ChainState.h"
#include "FrameGraph.h"
#include "LiveChain.h"
#include "LiveFeed.h"
#include "LiveTempo.h"
#include "LiveWindow.h"
#include "MatteWatch.h"
#include "MidiInput.h"
#include "MidiMap.h"
#include "OscServer.h"
#include "Panel.h"
#include "Preset.h"
#include "Recorder.h"
#include "host/ChainSettings.h"
#include "host/CommonOptions.h"
#include "host/HeadlessGL.h"
#include "host/InputSource.h"
#include "host/PluginChain.h"
#include "host/Png.h"
#include "host/RenderTarget.h"
#include "host/RenderSession.h"
#include "host/StopSignal.h"

namespace qor {

namespace {

using Clock = std::chrono::steady_clock;

int failLive(const std::string& message, int status = 1) {
    std::fprintf(stderr, "qor-live: %s\n", message.c_str());
    return status;
}

// Notices, one line each ("qor-live: ..."), from text of lines split at '\n'.
void say(const std::string& message) {
    size_t from = 0;
    while (from < message.size()) {
        const size_t end = std::min(message.find('\n', from), message.size());
        if (end > from) std::fprintf(stderr, "qor-live: %s\n", message.substr(from, end - from).c_str());
        from = end + 1;
    }
}

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// The folder this program was started from: the project's own plugins are built beside it.
std::string programFolder() {
    std::error_code ignored;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    return self.empty() ? std::string(".") : self.parent_path().string();
}

// The chain with no LIB named: Pyrella over the performer; Qor Key then Pyrella over a camera
// or a clip, whose pictures have no key of their own.
std::vector<std::string> defaultChain(const LiveArgs& args) {
    const std::string folder = programFolder();
    std::vector<std::string> chain;
    const std::string key = folder + "/QorKey.so";
    const bool unkeyed = args.camera || !args.input.empty();
    if (unkeyed) {
        if (std::filesystem::exists(key)) {
            chain.push_back(key);
        } else {
            say("Qor Key is not built beside qor-live: the picture goes to Pyrella without a key");
        }
    }
    chain.push_back(folder + "/QorPyrella.so");
    return chain;
}

// Sets the plugins' clock switch before their libraries are loaded: a run of --frames N is
// repeatable, as qor-host render is; a live show runs on the wall clock.
void setPluginClock(bool repeatable) {
    if (repeatable) {
        setenv("FX_DEMO_CLOCK", "1", 1);
    } else {
        unsetenv("FX_DEMO_CLOCK");
    }
}

// Where the pictures come from: a file, a folder or the performer read in the show's thread
// (and clips in a repeatable run), or a camera or a clip decoded on a thread of its own.
struct ShowSource {
    std::unique_ptr<InputSource> input;
    std::unique_ptr<LiveFeed> feed;
    RgbaImage feedPicture;
    double fps = 30.0;
    std::string description;
    std::string fault;

    double interval() const { return 1000.0 / std::max(1e-3, fps); }
    // The pictures' own size as the source was opened (0 × 0: the performer, drawn at any size).
    void pictureSize(int& width, int& height) const {
        width = feed ? feed->width() : input->pictureWidth();
        height = feed ? feed->height() : input->pictureHeight();
    }
};

bool openSource(const LiveArgs& args, bool repeatable, int width, int height, ShowSource& source,
                std::string& error) {
    if (args.camera) {
        LiveFeed::CameraSpec spec;
        if (!LiveFeed::parseCamera(args.cameraValue, spec, error)) return false;
        spec.size = args.cameraSize;
        spec.fps = args.cameraFps;
        source.feed = LiveFeed::openCamera(spec, error);
        if (!source.feed) return false;
    } else {
        source.input = InputSource::open(args.input, width, height, error);
        if (!source.input) return false;
        source.fps = args.fps;
        if (source.input->timed()) {
            source.fps = source.input->frameRate() > 0.0 ? source.input->frameRate() : args.fps;
            if (!repeatable) {
                source.input.reset();
                source.feed = LiveFeed::openClip(args.input, error);
                if (!source.feed) return false;
            }
        }
    }
    if (source.feed) {
        if (source.feed->frameRate() > 0.0) source.fps = source.feed->frameRate();
        source.description = source.feed->describe();
    } else {
        source.description = source.input->describe();
    }
    return true;
}

// Waits up to a few seconds for a feed's first picture: the first frame has nothing to repeat.
bool firstFeedPicture(ShowSource& source, std::string& error) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
        if (auto frame = source.feed->take()) {
            source.feedPicture = std::move(frame->image);
            return true;
        }
        const std::string fault = source.feed->takeFault();
        if (!fault.empty()) {
            error = fault;
            return false;
        }
        glfwWaitEventsTimeout(0.002);
    }
    error = source.description + " gave no picture in 5 s";
    return false;
}

// The window's back buffer as shown, top row first (alpha made opaque: a window has none).
RgbaImage readWindow(int width, int height) {
    RgbaImage image(width, height);
    std::vector<uint8_t> rows(size_t(width) * size_t(height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = rows.data() + size_t(height - 1 - y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            uint8_t* to = image.pixel(x, y);
            to[0] = from[x * 4 + 0];
            to[1] = from[x * 4 + 1];
            to[2] = from[x * 4 + 2];
            to[3] = 255;
        }
    }
    return image;
}

// A path for a recording started with R: the panel's, or when that names an existing file, the
// same with a number added, so a second take never replaces the first.
std::string unusedPath(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return path;
    std::filesystem::path p(path);
    // "takes/" names the folder "takes": a second take goes beside it, not into it.
    if (!p.has_filename()) p = p.parent_path();
    for (int n = 2; n < 10000; ++n) {
        std::filesystem::path candidate = p.parent_path() / (p.stem().string() + "-" + std::to_string(n) +
                                                             p.extension().string());
        if (!std::filesystem::exists(candidate, ignored)) return candidate.string();
    }
    return path;
}

// What a frame of the show cost, for --stats: the chain, the panel and OSC, each waited for, and
// the chain's frames one by one for the cost of a resize.
struct FrameCosts {
    double chain = 0.0, panel = 0.0, osc = 0.0, midi = 0.0;
    int frames = 0;
    std::vector<double> chainFrames;
    int resizedAt = -1; // the index of the first frame at the new size

    void print(int width, int height) const {
        if (frames == 0) return;
        const double n = frames;
        std::printf("frame costs over %d frames at %s: chain %.3f ms, panel %.3f ms, OSC %.3f ms; the panel "
                    "and OSC add %.2f %% to the chain\n",
                    frames, sizeText(width, height).c_str(), chain / n, panel / n, osc / n,
                    chain > 0.0 ? 100.0 * (panel + osc) / chain : 0.0);
        // The first frame at the new size against the median of the settled frames after it.
        if (resizedAt < 0 || resizedAt + 3 >= int(chainFrames.size())) return;
        std::vector<double> settled(chainFrames.begin() + resizedAt + 2, chainFrames.end());
        std::sort(settled.begin(), settled.end());
        const double median = settled[settled.size() / 2];
        std::printf("resize: the resize and the first frame at %s took %.3f ms against a median of %.3f ms, "
                    "%.2fx\n",
                    sizeText(width, height).c_str(), chainFrames[size_t(resizedAt)], median,
                    chainFrames[size_t(resizedAt)] / median);
    }
};

double millisecondsSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// --osc-list: the chain's instances in a headless context, for their parameters; no window.
int listOscAddresses(const PluginChain& plugins) {
    std::string error;
    auto context = HeadlessGL::create(error);
    if (!context) return failLive(error);
    if (!RenderSession::loadGL(error)) return failLive(error);
    ChainState state;
    auto chain = LiveChain::create(plugins, 64, 64, state, error);
    if (!chain) return failLive(error);
    for (const std::string& line : OscServer::addresses(state)) std::printf("%s\n", line.c_str());
    return 0;
}

// --midi PORT ...: a client of the MIDI system asked for, each port opened (the word virtual:
// qor-live's own). Null with one line in `error` when one cannot be.
std::unique_ptr<MidiInput> openMidi(const LiveArgs& args, std::string& error) {
    auto midi = MidiInput::create(args.midiApi, error);
    if (!midi) return nullptr;
    std::vector<std::string> opened;
    for (const std::string& port : args.midiPorts) {
        if (std::find(opened.begin(), opened.end(), port) != opened.end()) continue;
        opened.push_back(port);
        const bool own = strcasecmp(port.c_str(), LiveArgs::kOwnMidiPort) == 0;
        if (!(own ? midi->openVirtual("", error) : midi->open(port, error))) return nullptr;
    }
    return midi;
}

// A MIDI target as a key of its own: its kind, place among its plugin's namesakes, plugin and
// parameter.
std::string targetKey(const MidiTarget& target) {
    return std::to_string(int(target.kind)) + '\n' + std::to_string(target.instance) + '\n' + target.plugin + '\n' +
           target.parameter;
}

// The MIDI target of a control of the panel, named as the chain stands now; none for a plugin
// that is not in it.
std::optional<MidiTarget> midiTargetOf(const ChainState& state, const PanelTarget& target) {
    switch (target.kind) {
    case PanelTarget::Kind::Tap:
        return MidiTarget::tap();
    case PanelTarget::Kind::Record:
        return MidiTarget::record();
    case PanelTarget::Kind::Parameter:
    case PanelTarget::Kind::Bypass:
        break;
    }
    for (size_t p = 0; p < state.plugins.size(); ++p) {
        if (state.plugins[p].slot != target.slot) continue;
        return MidiTarget::inChain(state, p, target.kind == PanelTarget::Kind::Bypass ? -1 : int(target.row));
    }
    return std::nullopt;
}

std::string mappingText(const MidiMapping& mapping) {
    return mapping.control.text() + " -> " + mapping.target.text();
}

std::string bpmText(double bpm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f bpm", bpm);
    return text;
}

} // namespace

int runLive(const LiveArgs& args) {
    std::string error;
    if (args.listMonitors) {
        const std::vector<std::string> lines = LiveWindow::monitors(error);
        if (lines.empty()) return failLive(error);
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        return 0;
    }
    if (args.midiList) {
        std::fputs(midiPortList(args.midiApi).c_str(), stdout);
        return 0;
    }
    const bool repeatable = args.frames > 0;
    setPluginClock(repeatable);
    const std::vector<std::string> paths = args.libraries.empty() ? defaultChain(args) : args.libraries;
    auto plugins = PluginChain::open(paths, error);
    if (!plugins) return failLive(error);
    for (size_t p = 0; p < plugins->size(); ++p) {
        if (plugins->library(p).info()->PluginType != ffgl::FF_EFFECT)
            return failLive(plugins->label(p) + " is not an effect; qor-live plays effects");
    }
    if (args.oscList) return listOscAddresses(*plugins);
    // A --record that cannot be is a command-line error, said before anything opens.
    if (!args.record.empty() && !Recorder::checkPath(args.record, args.input, error)) return failLive(error, 2);
    // --param is checked against the plugins' own tables before anything opens, as qor-host
    // checks it; a name or value the chain does not take is a command-line error.
    ChainSettings startSettings;
    {
        std::vector<ParameterTable> tables;
        std::vector<std::string> labels;
        for (size_t p = 0; p < plugins->size(); ++p) {
            tables.emplace_back(plugins->library(p).describeParameters());
            labels.push_back(plugins->label(p));
        }
        for (const ParameterAssignment& param : args.params)
            if (!options::checkPosition(param.position, plugins->size(), "--param " + param.text(), error))
                return failLive(error, 2);
        if (!startSettings.resolve(tables, labels, args.params, {}, args.bpm, error)) return failLive(error, 2);
    }

    Preset startPreset;
    if (!args.preset.empty() && !loadPreset(args.preset, startPreset, error)) return failLive(error);
    ShowSource source;
    if (!openSource(args, repeatable, args.windowWidth, args.windowHeight, source, error)) return failLive(error);
    std::unique_ptr<OscServer> osc;
    if (args.oscPort > 0) {
        osc = OscServer::open(args.oscPort, error);
        if (!osc) return failLive(error);
        osc->setLog(args.oscLog);
    }
    // MIDI is read on RtMidi's threads from here on, and applied at frame boundaries.
    std::unique_ptr<MidiInput> midi;
    if (!args.midiPorts.empty()) {
        midi = openMidi(args, error);
        if (!midi) return failLive(error);
    }

    auto window = LiveWindow::open(args.windowWidth, args.windowHeight, "Qor Live", error);
    if (!window) return failLive(error);
    if (!RenderSession::loadGL(error)) return failLive(error);
    // The plugins draw at --size, else at the source's own size, whatever the window's; the
    // performer, drawn at any size, at the window's, which it then follows.
    int width = args.width, height = args.height;
    if (!args.sizeGiven) source.pictureSize(width, height);
    const bool followsWindow = width <= 0 || height <= 0;
    if (followsWindow) window->framebufferSize(width, height);
    if (width <= 0 || height <= 0) {
        width = args.windowWidth;
        height = args.windowHeight;
    }
    if (source.input) source.input->resize(width, height);

    ChainState state;
    LiveTempo tempo(args.bpm);
    MidiMap midiMap;
    midiMap.setLog(args.midiLog);
    // The MIDI section's lines and each target's controls, made again when the table changes.
    std::vector<std::string> mappingLines;
    std::unordered_map<std::string, std::string> bindings;
    auto mappingsChanged = [&]() {
        mappingLines.clear();
        bindings.clear();
        for (const MidiMapping& mapping : midiMap.mappings()) {
            mappingLines.push_back(mappingText(mapping));
            std::string& bound = bindings[targetKey(mapping.target)];
            bound += (bound.empty() ? "" : ", ") + mapping.control.text();
        }
    };
    // GL objects go before the window and its context: the chain and the recorder are released
    // in this scope, explicitly, while the context is current.
    auto chain = LiveChain::create(*plugins, width, height, state, error);
    if (!chain) return failLive(error);
    chain->setFit(args.fit);
    std::string presetStatus;
    if (!args.preset.empty()) {
        double bpm = tempo.bpm();
        std::vector<std::string> notes;
        if (!applyPreset(startPreset, state, bpm, notes, &midiMap))
            return failLive(args.preset + ": nothing of it fits this chain");
        mappingsChanged();
        for (const std::string& note : notes) say(args.preset + ": " + note);
        if (bpm != tempo.bpm()) {
            tempo.setBpm(bpm, 0.0);
        }
        presetStatus = "loaded " + args.preset;
    }
    for (size_t p = 0; p < state.plugins.size(); ++p) {
        PluginState& plugin = state.plugins[p];
        for (const ParameterSetting& setting : startSettings.settingsAt(p, 0.0)) {
            const int row = ChainState::row(plugin, setting.name);
            if (row >= 0) plugin.values[size_t(row)] = setting.value;
        }
    }
    if (source.feed && !firstFeedPicture(source, error)) return failLive(error);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr; // the panel's layout is not a file the VJ asked for
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window->handle(), true);
    ImGui_ImplOpenGL3_Init("#version 410");
    Panel panel;
    bool panelShown = args.panel;
    bool cursorHidden = false;

    std::unique_ptr<Recorder> recorder;
    std::string recordStatus;
    // A recording keeps the size it started at: after a resize (or F) the output is fitted into
    // this target, letterboxed, and recorded from there.
    RenderTarget recordTarget;
    auto startRecording = [&](const std::string& path) {
        Recorder::Options options;
        options.input = args.input; // the clip being played is never recorded over
        recorder = Recorder::start(path, chain->width(), chain->height(), source.fps, options, error);
        if (!recorder) {
            recordStatus = error;
            say(error);
            return false;
        }
        if (!recordTarget.resize(chain->width(), chain->height(), error)) {
            recorder.reset();
            recordStatus = error;
            say(error);
            return false;
        }
        recordStatus = "recording into " + path;
        say(recordStatus);
        return true;
    };
    // R again: the recording's last frames are read back and it is handed to its writer, which
    // flushes the encoder and names the file on its own thread; the show goes on meanwhile.
    std::vector<std::unique_ptr<Recorder>> finishing;
    auto stopRecording = [&]() {
        if (!recorder) return;
        recorder->finish();
        recordStatus = recorder->status();
        finishing.push_back(std::move(recorder));
    };
    // Recordings whose writer is through: their one line, once.
    auto sayFinished = [&](bool wait) {
        bool ok = true;
        for (auto it = finishing.begin(); it != finishing.end();) {
            std::unique_ptr<Recorder>& done = *it;
            if (!wait && !done->done()) {
                ++it;
                continue;
            }
            const bool named = wait ? done->stop(error) : done->result(error);
            recordStatus = named ? done->summary() : error;
            say(recordStatus);
            ok = ok && named;
            it = finishing.erase(it);
        }
        return ok;
    };

    // C or the panel's button: a camera or clip that stopped starts again.
    // It opens on the feed's own thread: the show goes on meanwhile, and the outcome comes as
    // frames or as one line.
    auto reconnectSource = [&]() {
        if (!source.feed || source.feed->reconnecting()) return;
        source.feed->reconnectLater();
        source.fault = "reconnecting " + source.description;
        say(source.fault);
    };

    FrameGraph graph;
    // Qor Key finding nobody (a test pattern, an empty stage) leaves the window black: said once.
    MatteWatch matteWatch;
    FrameCosts costs;
    double resizeMs = 0.0; // counted with the first frame at the new size
    const Clock::time_point started = Clock::now();
    auto wallSeconds = [&]() { return std::chrono::duration<double>(Clock::now() - started).count(); };
    int frame = 0;                // chain frames drawn
    double lastDrawn = -1.0;      // wall seconds of the last chain frame
    double nextDue = 0.0;         // wall seconds the show's own source is due next
    bool pictureChanged = true;
    const RgbaImage* picture = source.feed ? &source.feedPicture : nullptr;
    int inputIndex = 0;
    int status = 0;
    int pendingWidth = width, pendingHeight = height;
    bool redraw = false; // a resize left the output empty: draw this pass whatever the source says
    // A tap or a tempo while a MIDI clock has it: said, at most once a second.
    double lastRefusal = -1e300;
    auto refuseTempo = [&](const std::string& what) {
        if (wallSeconds() - lastRefusal < 1.0) return;
        lastRefusal = wallSeconds();
        say(what + " ignored: " + LiveTempo::kHeld);
    };
    std::vector<MidiEvent> midiEvents;
    bool learning = false;                // the panel's learn mode
    std::optional<PanelTarget> learnPick; // the control it waits to bind
    std::string midiLearned;              // the last mapping learned, for the panel
    double learnedAt = -1e300;
    if (!args.record.empty() && !startRecording(args.record)) status = 1;

    // The show ends with the frame drawn when Esc, a signal or the window's close button came (or
    // the last of --frames N), so that the shots are of what was last shown.
    bool ending = false;
    while (status == 0 && !ending) {
        glfwPollEvents();
        const double now = wallSeconds();
        // The show's clock, which the tempo, OSC and the plugins share: the wall clock live, the
        // frame's time in a run of --frames N.
        const double showSeconds = repeatable ? frame / source.fps : now;
        if (stop::received()) {
            // A run of --frames N that did not draw them all has not done what it was asked.
            if (repeatable) {
                status = failLive("interrupted after frame " + std::to_string(frame), 128 + stop::received());
                break;
            }
            ending = true;
        }
        ending = ending || window->shouldClose();

        // Keys, unless the panel is typing or navigating with them.
        const bool panelWantsKeys = panelShown && ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureKeyboard;
        bool reconnect = false, toggleRecord = false;
        for (int key : window->takeKeys()) {
            if (panelWantsKeys) continue;
            if (key == GLFW_KEY_ESCAPE) ending = true;
            if (key == GLFW_KEY_TAB) panelShown = !panelShown;
            if (key == GLFW_KEY_F && !window->toggleFullScreen(args.monitor, error)) say(error);
            if (key == GLFW_KEY_R) toggleRecord = true;
            if (key == GLFW_KEY_C) reconnect = true;
            if (key == GLFW_KEY_T && !tempo.tap(showSeconds)) refuseTempo("T");
        }

        if (repeatable && frame + 1 == args.resizeFrame) {
            // The window manager (or none) takes its time: the size is waited for, within reason.
            glfwSetWindowSize(window->handle(), args.resizeWidth, args.resizeHeight);
            for (int wait = 0; wait < 200; ++wait) {
                window->framebufferSize(pendingWidth, pendingHeight);
                if (pendingWidth == args.resizeWidth && pendingHeight == args.resizeHeight) break;
                glfwWaitEventsTimeout(0.005);
            }
        }
        // Full screen on a projector with the panel away: no pointer over the show.
        const bool hideCursor = window->fullScreen() && !panelShown;
        if (hideCursor != cursorHidden) {
            glfwSetInputMode(window->handle(), GLFW_CURSOR, hideCursor ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
            cursorHidden = hideCursor;
        }

        // A new size reaches the plugins at a frame boundary, as a host resizes.
        window->framebufferSize(pendingWidth, pendingHeight);
        if (followsWindow && pendingWidth > 0 && pendingHeight > 0 &&
            (pendingWidth != chain->width() || pendingHeight != chain->height())) {
            const Clock::time_point resizeStart = Clock::now();
            if (!chain->resize(pendingWidth, pendingHeight, error)) {
                status = failLive(error);
                break;
            }
            if (source.input) source.input->resize(pendingWidth, pendingHeight);
            pictureChanged = true;
            redraw = true;
            costs.resizedAt = costs.frames;
            if (args.stats) {
                glFinish();
                resizeMs = millisecondsSince(resizeStart);
            }
        }

        // MIDI at the frame boundary: every message that came since the last frame, to the clock
        // (at the time it arrived) and to the mappings, which apply the newest value of each
        // target and say what they did.
        const Clock::time_point midiStart = Clock::now();
        if (midi) {
            midiEvents.clear();
            midi->drainMessages(midiEvents);
            for (const MidiEvent& event : midiEvents) {
                tempo.handle(event.message, std::chrono::duration<double>(event.arrived - started).count());
                midiMap.handle(event.message);
            }
            for (const std::string& line : midi->takeErrors()) say("MIDI: " + line);
        }
        say(tempo.update(now, showSeconds));
        if (midi) {
            std::vector<MidiAction> midiActions = midiMap.takeActions(state);
            if (tempo.followsClock()) {
                const auto taps = std::remove_if(midiActions.begin(), midiActions.end(),
                                                 [](const MidiAction& a) { return a.kind == MidiAction::Kind::Tap; });
                if (taps != midiActions.end()) refuseTempo("a MIDI tap");
                midiActions.erase(taps, midiActions.end());
            }
            if (midiMap.applyActions(midiActions, state, tempo.taps(), showSeconds, frame))
                toggleRecord = !toggleRecord;
            for (const std::string& line : midiMap.takeLog()) std::fprintf(stderr, "qor-live: MIDI %s\n", line.c_str());
            say(midiMap.takeNotice(now));
            if (const std::optional<MidiMapping> learned = midiMap.takeLearned()) {
                midiLearned = "learned " + mappingText(*learned);
                learnedAt = now;
                say("MIDI " + midiLearned);
                learnPick.reset();
                mappingsChanged();
            }
        }

        const double midiMs = millisecondsSince(midiStart);

        // OSC at the frame boundary: everything that arrived since the last frame, bundles whole.
        const Clock::time_point oscStart = Clock::now();
        if (osc) {
            osc->holdTempo(tempo.followsClock() ? LiveTempo::kHeld : "");
            osc->poll(state, tempo.taps(), showSeconds, frame);
            for (const std::string& line : osc->takeLog()) std::fprintf(stderr, "qor-live: OSC %s\n", line.c_str());
            say(osc->takeNotice(now));
        }
        const double oscMs = millisecondsSince(oscStart);

        // The source: is there a picture to draw, a new one or the last again?
        bool draw = false, repeated = false;
        if (reconnect) reconnectSource();
        if (source.feed) {
            if (auto taken = source.feed->take()) {
                source.feedPicture = std::move(taken->image);
                pictureChanged = true;
                draw = true;
                source.fault.clear();
            } else {
                const std::string fault = source.feed->takeFault();
                if (!fault.empty()) {
                    source.fault = fault + " (C reconnects)";
                    say(source.fault);
                }
                // The window never waits on the source: a picture late by half the source's
                // interval (as it delivers them: a camera slows down in low light) is repeated.
                const double late = 1.5 * std::max(source.interval() / 1000.0, source.feed->deliveredInterval());
                if (repeatable || lastDrawn < 0.0 || now - lastDrawn >= late) {
                    draw = true;
                    repeated = lastDrawn >= 0.0;
                }
            }
            picture = &source.feedPicture;
        } else if (repeatable || now >= nextDue) {
            bool changed = false;
            const double seconds = repeatable ? inputIndex / source.fps : now;
            const RgbaImage* next = source.input->frame(inputIndex, seconds, changed, error);
            if (!next && error.empty()) {
                // A clip read in the show's thread loops at its end.
                auto reopened = InputSource::open(args.input, chain->width(), chain->height(), error);
                if (reopened) {
                    picture = nullptr; // it pointed into the source just replaced
                    source.input = std::move(reopened);
                    inputIndex = 0;
                    next = source.input->frame(inputIndex, 0.0, changed, error);
                }
            }
            if (next) {
                picture = next;
                pictureChanged = pictureChanged || changed;
                ++inputIndex;
                source.fault.clear();
                say(source.input->takeNotice());
            } else {
                if (repeatable) {
                    status = failLive(error);
                    break;
                }
                if (source.fault.empty()) say(error);
                source.fault = error;
            }
            draw = picture != nullptr;
            nextDue = std::max(nextDue + 1.0 / source.fps, now - 0.5 / source.fps);
        }

        // The chain.
        if (redraw && !draw && picture) {
            draw = true;
            repeated = true;
        }
        redraw = false;
        if (draw && picture) {
            FrameClock clock = repeatable ? FrameClock::at(frame, source.fps, tempo.bpm(), 0.0, args.hostTime)
                                          : FrameClock::atTime(now, tempo.bpm(), 0.0, args.hostTime);
            // The beat: a MIDI clock's on the wall clock its pulses came by, else the tap tempo's.
            clock.barPhase = float(tempo.barPhase(now, clock.seconds));
            const Clock::time_point chainStart = Clock::now();
            chain->setInput(*picture, pictureChanged);
            pictureChanged = false;
            if (!chain->drawFrame(state, clock, error)) {
                if (repeatable) {
                    status = failLive("frame " + std::to_string(frame + 1) + ": " + error);
                    break;
                }
                // The show goes on without it; the VJ can bring it back from the panel.
                for (PluginState& plugin : state.plugins) {
                    if (plugin.slot == chain->failedSlot()) plugin.bypass = true;
                }
                say(error + " (bypassed)");
            } else {
                say(matteWatch.afterFrame(state, *chain, showSeconds));
            }
            if (args.stats) {
                glFinish();
                costs.chainFrames.push_back(millisecondsSince(chainStart) + resizeMs);
                resizeMs = 0.0;
                costs.chain += costs.chainFrames.back();
                costs.osc += oscMs;
                costs.midi += midiMs;
                ++costs.frames;
            }
            if (recorder) {
                if (chain->width() == recorder->width() && chain->height() == recorder->height()) {
                    recorder->capture(chain->outputTexture(), chain->width(), chain->height(), clock.seconds);
                } else {
                    recordTarget.copyFrom(chain->outputFramebuffer(), chain->width(), chain->height(), FitMode::Fit);
                    recorder->capture(recordTarget.record().Handle, recordTarget.width(), recordTarget.height(),
                                      clock.seconds);
                }
            }
            graph.add(now, repeated);
            lastDrawn = now;
            ++frame;
        }
        if (recorder) {
            recorder->poll();
            say(recorder->takeNotice());
            recordStatus = recorder->status();
        }
        sayFinished(false);

        // The window: the output, then the panel over it.
        int windowWidth = 0, windowHeight = 0;
        window->framebufferSize(windowWidth, windowHeight);
        window->showOutput(chain->outputFramebuffer(), chain->width(), chain->height());

        if (args.stats) glFinish(); // the panel's cost alone, without the output's copy
        const Clock::time_point panelStart = Clock::now();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        PanelActions actions;
        if (panelShown) {
            PanelView view;
            view.source = source.description;
            view.sourceFault = source.fault;
            if (matteWatch.holds()) view.matteNotice = MatteWatch::kNotice;
            view.sourceInterval = source.interval();
            view.graph = &graph;
            view.bpm = tempo.bpm();
            view.barPhase = tempo.barPhase(now, showSeconds);
            view.recording = recorder != nullptr;
            view.recordStatus = recordStatus;
            if (osc) {
                view.oscStatus = "OSC on UDP " + std::to_string(args.oscPort) + ": " + std::to_string(osc->applied()) +
                                 " applied, " + std::to_string(osc->ignored()) + " ignored";
                view.oscLast = osc->lastMessage();
            }
            view.midiOn = midi != nullptr;
            view.learning = learning && midi;
            if (view.learning && midiMap.armed()) view.learnTarget = learnPick;
            if (!bindings.empty()) {
                view.binding = [&](const PanelTarget& target) {
                    const std::optional<MidiTarget> of = midiTargetOf(state, target);
                    const auto bound = of ? bindings.find(targetKey(*of)) : bindings.end();
                    return bound == bindings.end() ? std::string() : bound->second;
                };
            }
            view.midiMappings = mappingLines;
            view.midiLearned = midiLearned;
            if (!midi) {
                view.midiStatus = "MIDI: off (--midi PORT)";
            } else if (view.learning && midiMap.armed()) {
                view.midiStatus = "next CC or note -> " + midiMap.armed()->text();
            } else if (view.learning && now - learnedAt < 3.0) {
                view.midiStatus = midiLearned;
            } else if (view.learning) {
                view.midiStatus = "learning: click a control to tie it to the next knob or pad";
            } else {
                std::string ports;
                for (const std::string& port : midi->ports()) ports += (ports.empty() ? "" : ", ") + port;
                // The ports last: they are long, and the line's tooltip holds it whole.
                view.midiStatus = "MIDI: " + (tempo.followsClock() ? "clock " + bpmText(tempo.bpm()) + ", " : "") +
                                  std::to_string(midiMap.applied()) + " applied" +
                                  (midiMap.ignored() ? ", " + std::to_string(midiMap.ignored()) + " ignored" : "") +
                                  ", " + ports;
            }
            view.presetStatus = presetStatus;
            view.outputSize = sizeText(chain->width(), chain->height());
            actions = panel.draw(state, view);
        }
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (args.stats && draw) {
            glFinish();
            costs.panel += millisecondsSince(panelStart);
        }

        if (actions.tap && !tempo.tap(showSeconds)) refuseTempo("Tap");
        if (actions.bpmChanged && !tempo.setBpm(actions.bpm, showSeconds)) refuseTempo("the tempo typed");
        if (actions.toggleLearn && midi) {
            learning = !learning;
            midiMap.disarm();
            learnPick.reset();
        }
        if (actions.picked && learning) {
            if (const std::optional<MidiTarget> target = midiTargetOf(state, *actions.picked)) {
                midiMap.arm(*target);
                learnPick = actions.picked;
            }
        }
        if (actions.removeMapping && midiMap.removeAt(*actions.removeMapping)) mappingsChanged();
        if (actions.reconnect) reconnectSource();
        if (actions.savePreset) {
            // The mappings go in with MIDI on or anything mapped; a preset without them keeps a
            // table as it is when loaded.
            const bool keepMidi = midi || !midiMap.mappings().empty();
            presetStatus =
                savePreset(panel.presetPath, capturePreset(state, tempo.bpm(), keepMidi ? &midiMap : nullptr), error)
                    ? "saved " + panel.presetPath
                    : error;
        }
        if (actions.loadPreset) {
            Preset preset;
            double bpm = tempo.bpm();
            std::vector<std::string> notes;
            if (!loadPreset(panel.presetPath, preset, error)) {
                presetStatus = error;
            } else if (!applyPreset(preset, state, bpm, notes, &midiMap)) {
                presetStatus = panel.presetPath + ": nothing of it fits this chain";
            } else {
                presetStatus = "loaded " + panel.presetPath +
                               (notes.empty() ? std::string() : " (" + notes.front() + (notes.size() > 1 ? ", ..." : "") + ")");
                if (bpm != tempo.bpm() && !tempo.setBpm(bpm, showSeconds)) refuseTempo("the preset's tempo");
                mappingsChanged();
            }
        }
        if (toggleRecord || actions.toggleRecord) {
            if (recorder) {
                stopRecording();
            } else {
                startRecording(unusedPath(panel.recordPath));
            }
        }

        const bool last = ending || (repeatable && frame >= args.frames);
        if (last && !args.screenshot.empty()) {
            if (!Png::write(args.screenshot, readWindow(windowWidth, windowHeight), error)) status = failLive(error);
        }
        const Clock::time_point swapStart = Clock::now();
        glfwSwapBuffers(window->handle());
        const double swapMs = millisecondsSince(swapStart);
        if (last) {
            if (!args.outputShot.empty() && !Png::write(args.outputShot, chain->readOutput(), error))
                status = failLive(error);
            break;
        }

        // Pacing: a repeatable run at the source's rate. A live one runs at the display's rate
        // (vsync); where the swap does not wait (no vsync, a virtual display), it polls no faster
        // than the source needs.
        const double display = now + 1.0 / 120.0;
        const double due = repeatable ? frame / source.fps : source.feed ? display : std::min(nextDue, display);
        if (repeatable || swapMs < 1.0) {
            const double wait = due - wallSeconds();
            if (wait > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
    }

    // The files of every recording are whole before the program ends.
    stopRecording();
    if (!sayFinished(true) && status == 0) status = 1;
    if (args.stats) {
        costs.print(chain->width(), chain->height());
        if (osc) std::printf("OSC: %ld messages applied, %ld ignored\n", osc->applied(), osc->ignored());
        if (midi)
            std::printf("MIDI: %ld actions applied, %ld ignored, %llu packets dropped, %llu clock pulses; %.3f ms a "
                        "frame\n",
                        midiMap.applied(), midiMap.ignored(), static_cast<unsigned long long>(midi->dropped()),
                        static_cast<unsigned long long>(tempo.clock().pulses()),
                        costs.frames ? costs.midi / costs.frames : 0.0);
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    chain.reset();
    return status;
}

} // namespace qor
