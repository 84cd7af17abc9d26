#include "LiveArgs.h"

#include "host/ArgumentParsing.h"

namespace qor {

namespace {

bool looksLikeCamera(const std::string& word) {
    int number = 0;
    return parseWholeNumber(word, 0, 999, number) || word.rfind("/dev/", 0) == 0 || word.rfind("lavfi:", 0) == 0;
}

} // namespace

bool LiveArgs::parse(int argc, const char* const* argv, LiveArgs& args, std::string& error) {
    args = LiveArgs();
    const std::vector<std::string> words(argv + 1, argv + argc);
    static const char* const withValue[] = {"--window", "--input", "--camera-size", "--camera-fps", "--fps",
                                            "--monitor", "--osc", "--bpm", "--host-time", "--frames",
                                            "--screenshot", "--output-shot", "--record", "--preset",
                                            "--resize-at", "--size", "--fit"};
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i], value;
        bool hasValue = false;
        if (word.rfind("--", 0) == 0) {
            const size_t equals = word.find('=');
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
                word = word.substr(0, equals);
                hasValue = true;
            }
        }
        bool takesValue = false;
        for (const char* option : withValue) takesValue = takesValue || word == option;
        if (takesValue && !hasValue) {
            if (i + 1 >= words.size()) {
                error = word + " needs a value";
                return false;
            }
            value = words[++i];
            hasValue = true;
        }
        if (word == "--help" || word == "-h") {
            args.help = true;
            return true;
        } else if (word == "--camera") {
            args.camera = true;
            if (!hasValue && i + 1 < words.size() && looksLikeCamera(words[i + 1])) value = words[++i];
            args.cameraValue = value;
        } else if (word == "--window") {
            if (!parseSize(value, kMaxSize, args.windowWidth, args.windowHeight)) {
                error = "--window " + value + " is not WIDTHxHEIGHT (1 to " + std::to_string(kMaxSize) + ")";
                return false;
            }
        } else if (word == "--size") {
            args.sizeGiven = true;
            if (!parseSize(value, kMaxSize, args.width, args.height)) {
                error = "--size " + value + " is not WIDTHxHEIGHT (1 to " + std::to_string(kMaxSize) + ")";
                return false;
            }
        } else if (word == "--fit") {
            if (!parseFitMode(value, args.fit)) {
                error = "--fit " + value + " is not one of fit, fill, stretch";
                return false;
            }
        } else if (word == "--input") {
            if (value.empty()) {
                error = "--input needs a file or a folder";
                return false;
            }
            args.input = value;
        } else if (word == "--camera-size") {
            int w = 0, h = 0;
            if (!parseSize(value, kMaxSize, w, h)) {
                error = "--camera-size " + value + " is not WIDTHxHEIGHT";
                return false;
            }
            args.cameraSize = std::to_string(w) + "x" + std::to_string(h);
        } else if (word == "--camera-fps" || word == "--fps" || word == "--bpm") {
            double number = 0.0;
            const double maximum = word == "--bpm" ? 300.0 : 1000.0;
            if (!parseRealNumber(value, word == "--bpm" ? 19.999 : 0.0, maximum, number)) {
                error = word + " " + value + " is not a number " +
                        (word == "--bpm" ? std::string("from 20 to 300") : std::string("above 0, at most 1000"));
                return false;
            }
            (word == "--camera-fps" ? args.cameraFps : word == "--fps" ? args.fps : args.bpm) = number;
        } else if (word == "--monitor") {
            if (!parseWholeNumber(value, 1, 64, args.monitor)) {
                error = "--monitor " + value + " is not a monitor number from 1 (see --monitors)";
                return false;
            }
        } else if (word == "--monitors") {
            args.listMonitors = true;
        } else if (word == "--osc") {
            if (!parseWholeNumber(value, 1, 65535, args.oscPort)) {
                error = "--osc " + value + " is not a UDP port from 1 to 65535";
                return false;
            }
        } else if (word == "--osc-list") {
            args.oscList = true;
        } else if (word == "--osc-log") {
            args.oscLog = true;
        } else if (word == "--host-time") {
            if (!parseHostTimeUnit(value, args.hostTime)) {
                error = "--host-time " + value + " is neither seconds nor ms";
                return false;
            }
        } else if (word == "--frames") {
            if (!parseWholeNumber(value, 1, kMaxFrames, args.frames)) {
                error = "--frames " + value + " is not a number from 1 to " + std::to_string(kMaxFrames);
                return false;
            }
        } else if (word == "--screenshot" || word == "--output-shot" || word == "--record" || word == "--preset") {
            if (value.empty()) {
                error = word + " needs a path";
                return false;
            }
            (word == "--screenshot" ? args.screenshot
             : word == "--output-shot" ? args.outputShot
             : word == "--record" ? args.record
                                  : args.preset) = value;
        } else if (word == "--resize-at") {
            const size_t colon = value.find(':');
            if (colon == std::string::npos || !parseWholeNumber(value.substr(0, colon), 2, kMaxFrames, args.resizeFrame) ||
                !parseSize(value.substr(colon + 1), kMaxSize, args.resizeWidth, args.resizeHeight)) {
                error = "--resize-at " + value + " is not FRAME:WIDTHxHEIGHT (FRAME from 2)";
                return false;
            }
        } else if (word == "--no-panel") {
            args.panel = false;
        } else if (word == "--stats") {
            args.stats = true;
        } else if (word.rfind("-", 0) == 0) {
            error = "unknown option " + word + " (see qor-live --help)";
            return false;
        } else {
            if (int(args.libraries.size()) == kMaxPlugins) {
                error = "a chain holds at most " + std::to_string(kMaxPlugins) + " plugins";
                return false;
            }
            args.libraries.push_back(word);
        }
        if (hasValue && !takesValue && word != "--camera") {
            error = word + " takes no value";
            return false;
        }
    }
    if (args.camera && !args.input.empty()) {
        error = "--camera and --input each name the source: give one";
        return false;
    }
    if (args.resizeFrame > 0 && args.resizeFrame > args.frames) {
        error = "--resize-at needs --frames N with N at least its frame";
        return false;
    }
    if (!args.screenshot.empty() && args.screenshot == args.outputShot) {
        error = "--screenshot and --output-shot name the same file";
        return false;
    }
    return true;
}

std::string LiveArgs::usage() {
    return "usage: qor-live [LIB ...] [options]\n"
           "Plays a source through a chain of FFGL 2 plugins in a window, live. With no LIB: Qor Pyrella\n"
           "over the built-in performer, Qor Key then Qor Pyrella over a camera or clip (this build's).\n"
           "\n"
           "source\n"
           "  --input PATH        a clip (looped, at its own rate), a PNG or a folder of PNG frames;\n"
           "                      default: the built-in performer\n"
           "  --camera [N|PATH]   the first V4L2 camera, camera N or a device; lavfi:GRAPH takes\n"
           "                      FFmpeg's virtual source (lavfi:testsrc2=size=640x360:rate=30)\n"
           "  --camera-size WxH   --camera-fps F   as the device allows\n"
           "  --fps F             the rate of the performer and of a folder (default 30)\n"
           "  --size WxH          the size the plugins draw at (default: the source's own; the\n"
           "                      performer: the window's)\n"
           "  --fit MODE          a source of another size than --size: fit (default: whole,\n"
           "                      transparent borders), fill (covers, cropped) or stretch\n"
           "window\n"
           "  --window WxH        the window's size (default 1280x720); the plugins' output is\n"
           "                      shown in it whole, with black bars where the shapes differ\n"
           "  --monitor N         the monitor F goes full screen on (list them with --monitors)\n"
           "  --no-panel          start with the panel hidden (Tab shows it)\n"
           "control\n"
           "  --osc PORT          listen for OSC on UDP PORT: /qor/N/NAME, /qor/N/bypass, /qor/bpm, /qor/tap\n"
           "  --osc-list          print every OSC address of the chain and quit\n"
           "  --osc-log           print every OSC message applied, with its frame\n"
           "  --bpm B             the tempo at start (default 120; tap it with T)\n"
           "  --preset PATH       load a preset (JSON) before the first frame\n"
           "  --host-time UNIT    the unit of the clock sent to the plugins: seconds (default) or ms\n"
           "recording and scripts\n"
           "  --record PATH       record the output (no panel) from the start, as qor-host writes it\n"
           "  --frames N          draw N frames and quit, on qor-host render's repeatable clock\n"
           "  --screenshot PATH   at the end, write the window's last frame, panel included, as PNG\n"
           "  --output-shot PATH  at the end, write the chain's last output alone (straight alpha)\n"
           "  --resize-at F:WxH   resize the window to WxH before frame F of a --frames run\n"
           "  --stats             print what the chain, the panel and OSC cost a frame, and a resize\n"
           "\n"
           "keys (when the panel is not typing): Esc quit, Tab panel, F full screen, R record,\n"
           "T tap tempo, C reconnect the camera or clip\n";
}

} // namespace qor
