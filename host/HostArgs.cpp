#include "HostArgs.h"

#include "ArgumentParsing.h"
#include "FileNames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qor {

namespace {

// FRAME:WxH, FRAME from 1.
bool parseResize(const std::string& text, ResizeAt& resize) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    return parseWholeNumber(text.substr(0, colon), 1, HostArgs::kMaxFrames, resize.frame) &&
           parseSize(text.substr(colon + 1), HostArgs::kMaxSize, resize.width, resize.height);
}

} // namespace

bool HostArgs::parse(int argc, const char* const* argv, HostArgs& args, std::string& error) {
    std::vector<std::string> words(argv + 1, argv + argc);
    args = HostArgs();
    for (const std::string& w : words) {
        if (w == "--help" || w == "-h") {
            args.command = Command::Help;
            return true;
        }
    }
    if (words.empty()) {
        error = "missing command: use \"info LIB\", \"render LIB [options]\" or \"perf-folder\" "
                "(see qor-host --help)";
        return false;
    }
    const std::string& command = words[0];
    if (command == "help") {
        args.command = Command::Help;
        return true;
    }
    if (command == "info") {
        args.command = Command::Info;
    } else if (command == "render") {
        args.command = Command::Render;
    } else if (command == "perf-folder") {
        args.command = Command::PerfFolder;
    } else {
        error = "unknown command \"" + command +
                "\": use info, render or perf-folder (see qor-host --help)";
        return false;
    }

    std::vector<std::string> positional;
    for (size_t i = 1; i < words.size(); ++i) {
        std::string word = words[i];
        if (word.size() < 2 || word.compare(0, 2, "--") != 0) {
            positional.push_back(word);
            continue;
        }
        std::string value;
        bool hasValue = false;
        const size_t equals = word.find('=');
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
            word.resize(equals);
            hasValue = true;
        }
        static const char* const kOptions[] = {"--input", "--size", "--frames",    "--fps",
                                               "--bpm",   "--param", "--out", "--instances",
                                               "--resize-at", "--host-time", "--host-time-start",
                                               "--start", "--duration", "--codec", "--key", "--fit"};
        // Options that are switches and take no value.
        static const char* const kFlags[] = {"--pass-times", "--live-clock"};
        bool known = false, flag = false;
        for (const char* option : kOptions)
            known = known || word == option;
        for (const char* option : kFlags)
            flag = flag || word == option;
        if (!(known || flag) || args.command != Command::Render) {
            error = "unknown option " + word + " for " + command + " (see qor-host --help)";
            return false;
        }
        if (flag) {
            if (hasValue) {
                error = word + " takes no value";
                return false;
            }
            if (word == "--pass-times") args.passTimes = true;
            if (word == "--live-clock") args.liveClock = true;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= words.size()) {
                error = word + " needs a value (see qor-host --help)";
                return false;
            }
            value = words[++i];
        }
        if (word == "--input") {
            if (value.empty()) {
                error = "--input needs a path";
                return false;
            }
            args.input = value;
        } else if (word == "--size") {
            args.sizeGiven = true;
            if (!parseSize(value, kMaxSize, args.width, args.height)) {
                error = "--size " + value + " is not WxH with width and height from 1 to " +
                        std::to_string(kMaxSize) + " (e.g. 640x360)";
                return false;
            }
        } else if (word == "--fit") {
            if (!parseFitMode(value, args.fit)) {
                error = "--fit " + value + " is not one of fit, fill, stretch";
                return false;
            }
        } else if (word == "--frames") {
            args.framesGiven = true;
            if (!parseWholeNumber(value, 1, kMaxFrames, args.frames)) {
                error = "--frames " + value + " is not a whole number from 1 to " +
                        std::to_string(kMaxFrames);
                return false;
            }
        } else if (word == "--fps") {
            args.fpsGiven = true;
            if (!parseRealNumber(value, 0.0, 1000.0, args.fps)) {
                error = "--fps " + value + " is not a number above 0 and up to 1000";
                return false;
            }
        } else if (word == "--bpm") {
            if (!parseRealNumber(value, 0.0, 1000.0, args.bpm)) {
                error = "--bpm " + value + " is not a number above 0 and up to 1000";
                return false;
            }
        } else if (word == "--param") {
            ParameterAssignment param;
            if (!ParameterAssignment::parse(value, param, error)) return false;
            args.params.push_back(param);
        } else if (word == "--key") {
            ParameterKey key;
            if (!ParameterKey::parse(value, key, error)) return false;
            args.keys.push_back(key);
        } else if (word == "--out") {
            if (value.empty()) {
                error = "--out needs a folder";
                return false;
            }
            args.outDir = value;
        } else if (word == "--instances") {
            if (!parseWholeNumber(value, 1, kMaxInstances, args.instances)) {
                error = "--instances " + value + " is not a whole number from 1 to " +
                        std::to_string(kMaxInstances);
                return false;
            }
        } else if (word == "--start") {
            if (!parseRealNumber(value, -1.0, 1e7, args.start) || args.start < 0.0) {
                error = "--start " + value + " is not a number of seconds from 0";
                return false;
            }
        } else if (word == "--duration") {
            if (!parseRealNumber(value, 0.0, 1e7, args.duration)) {
                error = "--duration " + value + " is not a number of seconds above 0";
                return false;
            }
        } else if (word == "--codec") {
            if (value != "h264" && value != "prores" && value != "vp9") {
                error = "--codec " + value + " is not one of h264, prores, vp9";
                return false;
            }
            args.codec = value;
        } else if (word == "--host-time") {
            if (!parseHostTimeUnit(value, args.hostTime)) {
                error = "--host-time " + value + " is neither seconds nor ms";
                return false;
            }
        } else if (word == "--host-time-start") {
            if (!parseRealNumber(value, -kMaxHostTimeStart - 1.0, kMaxHostTimeStart, args.hostTimeStart) ||
                args.hostTimeStart < -kMaxHostTimeStart) {
                error = "--host-time-start " + value + " is not a number of seconds from -1000000 to 1000000";
                return false;
            }
        } else if (word == "--resize-at") {
            ResizeAt resize;
            if (!parseResize(value, resize)) {
                error = "--resize-at " + value +
                        " is not FRAME:WxH with a frame number from 1 and width and height from 1 "
                        "to " +
                        std::to_string(kMaxSize) + " (e.g. 24:320x180)";
                return false;
            }
            for (const ResizeAt& earlier : args.resizes) {
                if (earlier.frame == resize.frame) {
                    error = "--resize-at " + value + ": frame " + std::to_string(resize.frame) +
                            " is already resized by an earlier --resize-at";
                    return false;
                }
            }
            args.resizes.push_back(resize);
        }
    }
    // A video's length is known only when it is read; other inputs end at --frames (48).
    const bool lengthKnown = args.framesGiven || args.input.empty() || lowerExtension(args.input) == ".png";
    for (const ResizeAt& resize : args.resizes) {
        if (lengthKnown && resize.frame > args.frames) {
            error = "--resize-at " + std::to_string(resize.frame) + ":" +
                    std::to_string(resize.width) + "x" + std::to_string(resize.height) +
                    " is past the last frame (--frames " + std::to_string(args.frames) + ")";
            return false;
        }
    }
    std::sort(args.resizes.begin(), args.resizes.end(),
              [](const ResizeAt& a, const ResizeAt& b) { return a.frame < b.frame; });
    if (args.command == Command::PerfFolder) {
        if (!positional.empty()) {
            error = "perf-folder: unexpected argument \"" + positional[0] +
                    "\" (it takes no library)";
            return false;
        }
        return true;
    }
    if (positional.empty()) {
        error = command + ": missing the plugin library path LIB (see qor-host --help)";
        return false;
    }
    if (positional.size() > size_t(kMaxPlugins)) {
        error = command + ": " + std::to_string(positional.size()) + " plugin libraries; a chain takes at most " +
                std::to_string(kMaxPlugins);
        return false;
    }
    args.libraries = positional;
    auto checkPosition = [&](int position, const std::string& option) {
        if (position <= int(positional.size())) return true;
        const std::string count = std::to_string(positional.size());
        error = option + ": there is no plugin " + std::to_string(position) + "; the chain has " + count +
                (positional.size() == 1 ? " plugin" : " plugins");
        return false;
    };
    for (const ParameterAssignment& param : args.params) {
        if (!checkPosition(param.position, "--param " + param.text())) return false;
    }
    for (const ParameterKey& key : args.keys) {
        if (!checkPosition(key.position, "--key " + key.text())) return false;
    }
    return true;
}

std::string HostArgs::usage() {
    return "usage: qor-host info LIB [LIB ...]\n"
           "       qor-host render LIB [LIB ...] [options]\n"
           "       qor-host perf-folder\n"
           "       qor-host --help\n"
           "\n"
           "Loads the FFGL 2 effect library LIB and drives it through plugMain in a headless\n"
           "OpenGL 4.1 context. Several libraries are a chain, drawn in the order given: each\n"
           "plugin's output is the next one's input texture, and the last one's output is\n"
           "written (at most 16; a library named twice is loaded once, with an instance at each\n"
           "place).\n"
           "\n"
           "info         prints the plugin's identity, capabilities and parameter table; for a\n"
           "             chain, each plugin's in turn under its position\n"
           "render       draws the frames of an input through the effect, or the chain, into a\n"
           "             video file or a folder of PNG files, with a contact sheet\n"
           "perf-folder  prints where the plugin's performance log would be written, by the\n"
           "             plugin's own rules: the folders searched for a \"perf_on\" marker, in\n"
           "             order, the one that holds it, and whether FX_PERF is set\n"
           "\n"
           "render options:\n"
           "  --input PATH        a video or image file (MP4, MOV, MKV, WebM, AVI, PNG, JPEG, ...;\n"
           "                      alpha where the codec carries it), or a folder of numbered\n"
           "                      PNGs, cycled if there are fewer than --frames; default: the\n"
           "                      built-in animated performer. Files other than PNG need a\n"
           "                      qor-host built with FFmpeg's libraries\n"
           "  --size WxH          output size (default: the input's own size; 640x360 for the\n"
           "                      performer)\n"
           "  --fit MODE          how an input of another size goes into the output: fit\n"
           "                      (default: whole, with transparent borders where the shapes\n"
           "                      differ), fill (covers it, cropped at the centre) or stretch\n"
           "  --start T           begin T seconds into the input (default 0)\n"
           "  --duration T        render T seconds of the input\n"
           "  --frames N          render at most N frames (default: every frame of a video from\n"
           "                      --start; 48 for other inputs)\n"
           "  --fps F             frames per second of the host clock (default: a video's own\n"
           "                      timestamps, variable rates included; 30 for other inputs)\n"
           "  --bpm B             tempo for the beat information (default 120)\n"
           "  --param Name=value  set a parameter (name or display name; a number in its range or\n"
           "                      an option label); repeatable. In a chain it goes to the first\n"
           "                      plugin that has the name; P:Name=value (2:Mix=0) to plugin P\n"
           "                      (from 1) alone\n"
           "  --key T:Name=value  set a parameter at T seconds of the output (2.5) or at beat T\n"
           "                      (4b, at --bpm, from 0 at the first frame); ranges move\n"
           "                      linearly between keys, options switch at theirs; before the\n"
           "                      first key the --param value or the default; repeatable. The\n"
           "                      plugin goes first, as with --param: P:T:Name=value (2:4b:Mix=1)\n"
           "  --out PATH          a video file by its extension (.mp4, .m4v, .mkv, .avi: H.264;\n"
           "                      .mov: ProRes 4444; .webm: VP9), with the input's audio and\n"
           "                      NAME.EXT.contact.png beside it; or a folder (a path without an\n"
           "                      extension, an existing folder, or ending in /; default out) of\n"
           "                      frame_0001.png ... and contact_sheet.png. Files take their\n"
           "                      names only when the render completes; an earlier render's\n"
           "                      frames in the folder are then removed, nothing else. The input\n"
           "                      is never written over\n"
           "  --codec NAME        h264 (no alpha: composited over black), prores (ProRes 4444,\n"
           "                      in .mov) or vp9 (in .webm, .mkv); both keep the alpha\n"
           "  --instances N       N instances of the effect (1 to 16, default 1) in the one GL\n"
           "                      context, each drawing its own output from the same input and\n"
           "                      parameters; with N > 1 instance K writes instK_frame_0001.png "
           "...\n"
           "                      and instK_contact_sheet.png (K from 1). A chain is made N\n"
           "                      times: instance K of each plugin draws from instance K of the\n"
           "                      one before\n"
           "  --resize-at F:WxH   from frame F (1 = the first) on, the output is WxH: every\n"
           "                      instance of every plugin is resized (code 23) and the performer\n"
           "                      is drawn at the new size (a picture keeps its own size and\n"
           "                      is placed by --fit); repeatable, one per frame; F past\n"
           "                      --frames is an error. The contact sheet scales every frame\n"
           "                      into cells of one size\n"
           "  --host-time UNIT    the unit of the clock sent to the plugin (set-time): seconds\n"
           "                      (default), as the FFGL headers say, or ms, as some hosts send\n"
           "                      it\n"
           "  --host-time-start T the host's clock at the first frame, in seconds (default 0),\n"
           "                      sent in the unit of --host-time\n"
           "  --live-clock        the effect's time from the system clock, as in a show; by\n"
           "                      default it follows the host's clock (FX_DEMO_CLOCK), so the\n"
           "                      same command gives the same frames every time\n"
           "  --pass-times        sets FX_PASS_TIMES before loading LIB, catches the lines its\n"
           "                      pass timer prints to stderr (one per 30 render calls) and\n"
           "                      ends with their per-stage mean and last line on stdout; in a\n"
           "                      chain, a table per library\n"
           "\n"
           "Every plugin of a chain gets the same clock and beat each frame.\n";
}

} // namespace qor
