// The command line of qor-live, parsed and checked before anything is opened.
#pragma once

#include <string>
#include <vector>

#include "host/CommonOptions.h"
#include "host/FitMode.h"
#include "host/FrameClock.h"
#include "host/OptionTable.h"
#include "host/ParameterAssignment.h"
#include "host/live/MidiInput.h"

namespace qor {

struct LiveArgs {
    std::vector<std::string> libraries; // LIB ..., the chain in the order it draws; empty: the defaults
    int width = 0, height = 0;          // --size: the chain's size; not given: the source's own (the
    bool sizeGiven = false;             // performer: the window's, following it)
    FitMode fit = FitMode::Fit;         // --fit: how a source of another size goes into the chain's
    int windowWidth = 1280, windowHeight = 720; // --window
    std::string input;                  // --input: a clip, a PNG or a folder of PNGs; empty: the performer
    bool camera = false;                // --camera [N|PATH|lavfi:GRAPH]
    std::string cameraValue;            // what followed --camera (empty: the first camera)
    std::string cameraSize;             // --camera-size WxH, as the device takes it
    double cameraFps = 0.0;             // --camera-fps; 0: the device's own
    double fps = 30.0;                  // --fps: the rate of the performer and of a folder
    int monitor = 1;                    // --monitor N, from 1
    bool listMonitors = false;          // --monitors
    int oscPort = 0;                    // --osc PORT; 0: no OSC
    bool oscList = false;               // --osc-list
    bool oscLog = false;                // --osc-log: a line for every message applied
    std::vector<std::string> midiPorts; // --midi PORT ...: numbers or names, or kOwnMidiPort
    bool midiList = false;              // --midi-list
    bool midiLog = false;               // --midi-log: a line for every MIDI action applied
    MidiApi midiApi = MidiApi::Auto;    // --midi-api
    double bpm = 120.0;                 // --bpm
    std::vector<ParameterAssignment> params; // --param [P:]Name=value, applied over --preset
    HostTimeUnit hostTime = HostTimeUnit::Seconds; // --host-time
    int frames = 0;                     // --frames N; 0: until Esc
    std::string screenshot;             // --screenshot PATH: the window's last frame, panel included
    std::string outputShot;             // --output-shot PATH: the chain's last output alone (both
                                        // written as the show ends: --frames N, Esc or a signal)
    std::string record;                 // --record PATH: record from the first frame
    std::string preset;                 // --preset PATH: loaded before the first frame
    bool panel = true;                  // --no-panel starts with the panel hidden
    bool stats = false;                 // --stats: what the chain, the panel and OSC cost a frame
    int resizeFrame = 0;                // --resize-at F:WxH: the window takes that size before frame F
    int resizeWidth = 0, resizeHeight = 0;
    bool help = false;

    // Parses argv[1..argc-1]. Options take their value as the next argument or after "="
    // (--window=640x360); --camera takes one only when it looks like a camera (a number, a path
    // under /dev/, lavfi:GRAPH) or after "=". A --param's plugin position is checked against the
    // libraries named; with none, against the default chain once it is known. False with one line
    // in `error`.
    static bool parse(int argc, const char* const* argv, LiveArgs& args, std::string& error);
    static std::string usage();
    // The options, each reading into `args`; usage() prints their help.
    static OptionTable optionTable(LiveArgs& args);

    // The --midi word for qor-live's own port, "qor-live in", which other programs connect to.
    static constexpr const char* kOwnMidiPort = "virtual";
    static constexpr int kMaxMidiPorts = 16;

    static constexpr int kMaxSize = options::kMaxSize;
    static constexpr int kMaxFrames = options::kMaxFrames;
    static constexpr int kMaxPlugins = options::kMaxPlugins;
};

} // namespace qor
