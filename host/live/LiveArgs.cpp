/*
 * Turns the words after the program's name into the fields of a LiveArgs, or into one line of
 * error. A single table holds the options, each with a handler that writes into the LiveArgs the
 * table was built for; parse() runs the words through it and usage() takes the help text from it.
 * Handlers look at one option at a time, while rules between options wait until parse() has read
 * the whole line, since options may come in any order. Words left over are plugin libraries, kept
 * in the order given.
 */
#include "LiveArgs.h"

#include "host/ArgumentParsing.h"
#include "host/CommonOptions.h"

namespace qor {

namespace {

// Decides whether the word after a bare --camera is its value. With "--camera 2 a.so" the 2 is
// taken; with "--camera a.so" the test fails and a.so stays a plugin library. The parsed number is
// dropped, since the handler keeps the text.
bool looksLikeCamera(const std::string& word) {
    int number = 0;
    return parseWholeNumber(word, 0, 999, number) || word.rfind("/dev/", 0) == 0 || word.rfind("lavfi:", 0) == 0;
}

} // namespace

// The handlers hold references into `args`, so the table must not outlive it. A handler refuses a
// value by returning false with a line in `error`.
OptionTable LiveArgs::optionTable(LiveArgs& args) {
    OptionTable table("qor-live");
    // Makes the handler of an option that takes a path. `field` is captured by reference and so
    // names the LiveArgs member itself, which is still there once the helper has returned;
    // `option` is kept as a bare pointer, so pass a string literal.
    auto path = [](std::string& field, const char* option) {
        return [&field, option](const std::string& value, std::string& error) {
            if (value.empty()) {
                error = std::string(option) + " needs a path";
                return false;
            }
            field = value;
            return true;
        };
    };
    // Makes the handler of an option without a value. `set` is a parameter because --no-panel has
    // to write false into a field that starts true.
    auto flag = [](bool& field, bool set) {
        return [&field, set](const std::string&, std::string&) {
            field = set;
            return true;
        };
    };
    table.section("source");
    table.add(options::input(args.input, "a clip (looped, at its own rate), a PNG or a folder of PNG frames; "
                                         "default: the built-in performer"));
    table.add({"--camera", "N|PATH",
               "the first V4L2 camera, camera N or a device; lavfi:GRAPH takes FFmpeg's virtual source "
               "(lavfi:testsrc2=size=640x360:rate=30)",
               Option::Takes::MaybeNext,
               [&args](const std::string& value, std::string&) {
                   // A flag beside the text, because an empty value is a valid choice (the first
                   // camera) and cameraValue alone could not tell it from no --camera at all.
                   args.camera = true;
                   args.cameraValue = value;
                   return true;
               },
               looksLikeCamera});
    table.add({"--camera-size", "WxH", "the camera's picture size, as the device allows", Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   int w = 0, h = 0;
                   if (!parseSize(value, kMaxSize, w, h)) {
                       error = "--camera-size " + value + " is not WxH with width and height from 1 to " +
                               std::to_string(kMaxSize);
                       return false;
                   }
                   // Kept as text, the form in which LiveFeed::CameraSpec holds a size and gives
                   // it to FFmpeg as video_size. Going through numbers first catches a malformed
                   // size here.
                   args.cameraSize = std::to_string(w) + "x" + std::to_string(h);
                   return true;
               },
               {}});
    table.add({"--camera-fps", "F", "the camera's frame rate, as the device allows", Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   if (!parseRealNumber(value, 0.0, options::kMaxFps, args.cameraFps)) {
                       error = "--camera-fps " + value + " is not a number above 0 and up to " +
                               std::to_string(int(options::kMaxFps));
                       return false;
                   }
                   return true;
               },
               {}});
    table.add(options::fps(args.fps, nullptr, "the rate of the performer and of a folder (default 30)"));
    table.add(options::size(args.width, args.height, args.sizeGiven,
                            "the size the plugins draw at (default: the source's own; the performer: the "
                            "window's, following it)"));
    table.add(options::fit(args.fit));
    table.section("window");
    table.add({"--window", "WxH", "the window's size (default 1280x720); the plugins' output is shown in it whole, with black "
               "bars where the shapes differ", Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   if (!parseSize(value, kMaxSize, args.windowWidth, args.windowHeight)) {
                       error = "--window " + value + " is not WIDTHxHEIGHT (1 to " + std::to_string(kMaxSize) + ")";
                       return false;
                   }
                   return true;
               },
               {}});
    table.add({"--monitor", "N", "the monitor the F key goes full screen on (list them with --monitors)",
               Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   if (!parseWholeNumber(value, 1, 64, args.monitor)) {
                       error = "--monitor " + value + " is not a monitor number from 1 (see --monitors)";
                       return false;
                   }
                   return true;
               },
               {}});
    table.add({"--monitors", "", "list the monitors and quit", Option::Takes::Nothing, flag(args.listMonitors, true), {}});
    table.add({"--no-panel", "", "start with the panel hidden (Tab shows it)", Option::Takes::Nothing,
               flag(args.panel, false), {}});
    table.section("control");
    table.add({"--osc", "PORT", "listen for OSC on UDP PORT: /qor/N/NAME, /qor/N/bypass, /qor/bpm, /qor/tap",
               Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   // 0 can't be let in: in oscPort it means no OSC, so the option would silently
                   // do nothing.
                   if (!parseWholeNumber(value, 1, 65535, args.oscPort)) {
                       error = "--osc " + value + " is not a UDP port from 1 to 65535";
                       return false;
                   }
                   return true;
               },
               {}});
    table.add({"--osc-list", "", "print every OSC address of the chain and quit", Option::Takes::Nothing,
               flag(args.oscList, true), {}});
    table.add({"--osc-log", "", "print every OSC message applied, with its frame", Option::Takes::Nothing,
               flag(args.oscLog, true), {}});
    table.add({"--midi", "PORT",
               "take MIDI from PORT: its number or a piece of its name (see --midi-list); virtual opens "
               "qor-live's own port \"qor-live in\" for other programs to connect to; repeatable",
               Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   if (value.empty()) {
                       error = "--midi needs a port: its number or name (see --midi-list), or virtual";
                       return false;
                   }
                   // Tested before the push, so 16 ports are kept and the 17th is refused. A port
                   // named twice takes two places.
                   if (int(args.midiPorts.size()) == kMaxMidiPorts) {
                       error = "--midi: at most " + std::to_string(kMaxMidiPorts) + " ports";
                       return false;
                   }
                   args.midiPorts.push_back(value);
                   return true;
               },
               {}});
    table.add({"--midi-list", "", "print the MIDI input ports and quit", Option::Takes::Nothing,
               flag(args.midiList, true), {}});
    table.add({"--midi-log", "", "print every MIDI action applied, with its frame", Option::Takes::Nothing,
               flag(args.midiLog, true), {}});
    table.add({"--midi-api", "API", "the MIDI system: auto (ALSA when there, else JACK), alsa or jack",
               Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   if (!midiApiFromName(value, args.midiApi)) {
                       error = "--midi-api " + value + " is not one of auto, alsa, jack";
                       return false;
                   }
                   return true;
               },
               {}});
    table.add(options::bpm(args.bpm));
    table.add(options::param(args.params));
    // Only the path is stored here, and --param values are stored apart, so they go over the
    // preset whichever option comes first.
    table.add({"--preset", "PATH", "load a preset (JSON) before the first frame; --param values go over it",
               Option::Takes::Value, path(args.preset, "--preset"), {}});
    table.add(options::hostTime(args.hostTime));
    table.section("recording and scripts");
    table.add({"--record", "PATH", "record the output (no panel) from the start, as qor-host writes it",
               Option::Takes::Value, path(args.record, "--record"), {}});
    table.add(options::frames(args.frames, nullptr, "draw N frames and quit, on qor-host render's repeatable clock"));
    table.add({"--screenshot", "PATH", "at the end, write the window's last frame, panel included, as PNG",
               Option::Takes::Value, path(args.screenshot, "--screenshot"), {}});
    table.add({"--output-shot", "PATH", "at the end, write the chain's last output alone (straight alpha)",
               Option::Takes::Value, path(args.outputShot, "--output-shot"), {}});
    table.add({"--resize-at", "F:WxH", "resize the window to WxH before frame F of a --frames run",
               Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   const size_t colon = value.find(':');
                   // The colon test has to come first: with npos, colon + 1 would wrap to 0 and
                   // parseSize would get the whole word. "120:640x360" splits into frame 120 and
                   // size 640x360. The frame is held against --frames in parse(), since --frames
                   // may come later on the line.
                   if (colon == std::string::npos ||
                       !parseWholeNumber(value.substr(0, colon), 2, kMaxFrames, args.resizeFrame) ||
                       !parseSize(value.substr(colon + 1), kMaxSize, args.resizeWidth, args.resizeHeight)) {
                       error = "--resize-at " + value + " is not FRAME:WIDTHxHEIGHT (FRAME from 2)";
                       return false;
                   }
                   return true;
               },
               {}});
    table.add({"--stats", "", "print what the chain, the panel and OSC cost a frame, and a resize",
               Option::Takes::Nothing, flag(args.stats, true), {}});
    return table;
}

// argv[0] is skipped, so argc must be at least 1. After false, `args` may be partly filled.
bool LiveArgs::parse(int argc, const char* const* argv, LiveArgs& args, std::string& error) {
    args = LiveArgs();
    const std::vector<std::string> words(argv + 1, argv + argc);
    // Help wins over the rest of the line, so a mistyped option beside it raises no error. Words
    // are compared without regard to their role: "--record --help" asks for help too. The other
    // fields then keep their defaults, so the caller has to look at `help` first.
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h") {
            args.help = true;
            return true;
        }
    }
    // The callback gets the words that belong to no option. The limit is tested before the push,
    // so kMaxPlugins libraries pass and one more is refused; a library named twice is kept twice.
    const bool read = optionTable(args).parse(
        words,
        [&args](const std::string& word, std::string& error) {
            if (int(args.libraries.size()) == kMaxPlugins) {
                error = "more than " + std::to_string(kMaxPlugins) + " plugin libraries; a chain takes at most " +
                        std::to_string(kMaxPlugins);
                return false;
            }
            args.libraries.push_back(word);
            return true;
        },
        error);
    if (!read) return false;
    // `camera` is tested rather than cameraValue, which may be empty when the first camera is
    // meant.
    if (args.camera && !args.input.empty()) {
        error = "--camera and --input each name the source: give one";
        return false;
    }
    // `frames` is 0 without --frames, so this comparison also catches a resize with no frame
    // count. With --frames 100, a resize at 100 passes and one at 101 is refused.
    if (args.resizeFrame > 0 && args.resizeFrame > args.frames) {
        error = "--resize-at needs --frames N with N at least its frame";
        return false;
    }
    if (args.midiLog && args.midiPorts.empty()) {
        error = "--midi-log needs --midi PORT";
        return false;
    }
    // Both paths are empty when neither option is given, which must not count as a clash.
    if (!args.screenshot.empty() && args.screenshot == args.outputShot) {
        error = "--screenshot and --output-shot name the same file";
        return false;
    }
    // A position can be judged only against a known chain, so with no library named the positions
    // pass through unchecked here.
    if (!args.libraries.empty()) {
        for (const ParameterAssignment& param : args.params)
            if (!options::checkPosition(param.position, args.libraries.size(), "--param " + param.text(), error))
                return false;
    }
    return true;
}

// The default LiveArgs only gives the table's references something to point at; no handler runs.
std::string LiveArgs::usage() {
    LiveArgs args;
    return "usage: qor-live [LIB ...] [options]\n"
           "Plays a source through a chain of FFGL 2 plugins in a window, live. With no LIB: Qor Pyrella\n"
           "over the built-in performer, Qor Key then Qor Pyrella over a camera or clip (this build's).\n"
           "\n" +
           optionTable(args).help() +
           "\n"
           "keys (when the panel is not typing): Esc quit, Tab panel, F full screen, R record,\n"
           "T tap tempo, C reconnect the camera or clip\n";
}

} // namespace qor
