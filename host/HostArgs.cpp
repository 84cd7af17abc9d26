/*
 * Turns the words of the command line into one checked HostArgs, or into a single error line. The
 * option table holds callbacks that write straight into the HostArgs it was built for, and parse
 * and usage both build it through the same method, so the accepted options and the printed help
 * cannot drift apart. Control runs from the command word through the options to the checks that
 * need the whole line: resizes against the frame limit, the number of libraries, and plugin
 * positions against the length of the chain. Those checks wait because a later word can still
 * change their outcome.
 */
#include "HostArgs.h"

#include "host/ArgumentParsing.h"
#include "host/CommonOptions.h"
#include "host/FileNames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qor {

namespace {

// FRAME:WxH, FRAME from 1.
bool parseResize(const std::string& text, ResizeAt& resize) {
    // Splits at the first colon: "24:320x180" gives frame 24 and the size text "320x180". With
    // nothing after the colon the size text is empty, since substr accepts a start equal to the
    // length. The frame is stored before the size is parsed, so `resize` may be half filled when
    // this returns false and counts only on true.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    return parseWholeNumber(text.substr(0, colon), 1, HostArgs::kMaxFrames, resize.frame) &&
           parseSize(text.substr(colon + 1), HostArgs::kMaxSize, resize.width, resize.height);
}

} // namespace

// The callbacks capture `args` by reference, so the table must not be used after that object is
// gone. Each callback stores its value and returns true, or puts one line in `error` and returns
// false. A callback sees only what was read before it, so a rule that involves other options or
// the libraries belongs in parse, after the table has run.
OptionTable HostArgs::renderOptions(HostArgs& args) {
    OptionTable table("qor-host", "render");
    table.add(options::input(args.input,
                             "a video or image file (MP4, MOV, MKV, WebM, AVI, PNG, JPEG, ...; alpha where the "
                             "codec carries it), or a folder of numbered PNGs, cycled if there are fewer than "
                             "--frames; default: the built-in animated performer. Files other than PNG need a "
                             "qor-host built with FFmpeg's libraries"));
    // The separate flag is needed because the stored numbers cannot tell a typed 640x360 from the
    // default one.
    table.add(options::size(args.width, args.height, args.sizeGiven,
                            "output size (default: the input's own size; 640x360 for the performer)"));
    table.add(options::fit(args.fit));
    table.add({"--start", "T", "begin T seconds into the input (default 0)", Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   // The parser gets a lower bound beneath the real one, and the second test then
                   // cuts at 0, so that 0 itself is accepted: "0" passes both tests, while "-0.5"
                   // lies within the parser's range and is refused by the second.
                   if (!parseRealNumber(value, -1.0, 1e7, args.start) || args.start < 0.0) {
                       error = "--start " + value + " is not a number of seconds from 0";
                       return false;
                   }
                   return true;
               },
               {}});
    table.add({"--duration", "T", "render T seconds of the input", Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   // Here 0 is the bound itself and has to be refused, because a stored duration
                   // of 0 means that the option was not given.
                   if (!parseRealNumber(value, 0.0, 1e7, args.duration)) {
                       error = "--duration " + value + " is not a number of seconds above 0";
                       return false;
                   }
                   return true;
               },
               {}});
    // --frames 48 stores the same number as the default; only framesGiven tells them apart, and
    // parse relies on it to decide whether the length of a video is limited.
    table.add(options::frames(args.frames, &args.framesGiven,
                              "render at most N frames (default: every frame of a video from --start; 48 for "
                              "other inputs)"));
    table.add(options::fps(args.fps, &args.fpsGiven,
                           "frames per second of the host clock (default: a video's own timestamps, variable "
                           "rates included; 30 for other inputs)"));
    table.add(options::bpm(args.bpm));
    table.add(options::param(args.params));
    table.add({"--key", "T:Name=value",
               "set a parameter at T seconds of the output (2.5) or at beat T (4b, at --bpm, from 0 at the "
               "first frame); ranges move linearly between keys, options switch at theirs; before the "
               "first key the --param value or the default; repeatable. The plugin goes first, as with "
               "--param: P:T:Name=value (2:4b:Mix=1)",
               Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   // Parsed into a local key and appended only when whole, so a bad value leaves
                   // the list as it was. The list keeps command line order, not time order, and
                   // the plugin position is checked in parse once the number of libraries is
                   // known.
                   ParameterKey key;
                   if (!ParameterKey::parse(value, key, error)) return false;
                   args.keys.push_back(key);
                   return true;
               },
               {}});
    table.add({"--out", "PATH",
               "a video file by its extension (.mp4, .m4v, .mkv, .avi: H.264; .mov: ProRes 4444; .webm: "
               "VP9), with the input's audio and NAME.EXT.contact.png beside it; or a folder (a path "
               "without an extension, an existing folder, or ending in /; default out) of "
               "frame_0001.png ... and contact_sheet.png. Files take their names only when the render "
               "completes; an earlier render's frames in the folder are then removed, nothing else. The "
               "input is never written over",
               Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   // An empty value can be typed as "--out=". It is refused rather than replaced
                   // by the default, which applies only when the option is absent. Any other text
                   // is stored as it stands; whether it means a folder or a video is not decided
                   // here.
                   if (value.empty()) {
                       error = "--out needs a folder";
                       return false;
                   }
                   args.outDir = value;
                   return true;
               },
               {}});
    table.add({"--codec", "NAME",
               "h264 (no alpha: composited over black; .mp4, .m4v, .mkv, .avi, .mov), prores (ProRes "
               "4444, in .mov) or vp9 (in .webm, .mkv); both keep the alpha",
               Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   // The names are compared exactly, so "H264" is refused. Whether the codec suits
                   // the extension of --out is not checked here, as --out may still follow.
                   if (value != "h264" && value != "prores" && value != "vp9") {
                       error = "--codec " + value + " is not one of h264, prores, vp9";
                       return false;
                   }
                   args.codec = value;
                   return true;
               },
               {}});
    table.add({"--instances", "N",
               "N instances of the effect (1 to 16, default 1) in the one GL context, each drawing its own "
               "output from the same input and parameters; with N > 1 instance K writes "
               "instK_frame_0001.png ... and instK_contact_sheet.png (K from 1). A chain is made N times: "
               "instance K of each plugin draws from instance K of the one before",
               Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   // The message takes its limit from kMaxInstances, but the help text above
                   // spells out 16, so a new limit has to be changed in both places.
                   if (!parseWholeNumber(value, 1, kMaxInstances, args.instances)) {
                       error = "--instances " + value + " is not a whole number from 1 to " +
                               std::to_string(kMaxInstances);
                       return false;
                   }
                   return true;
               },
               {}});
    table.add({"--resize-at", "F:WxH",
               "from frame F (1 = the first) on, the output is WxH: every instance of every plugin is "
               "resized (code 23) and the performer is drawn at the new size (a picture keeps its own size "
               "and is placed by --fit); repeatable, one per frame; F past --frames is an error. The contact "
               "sheet scales every frame into cells of one size",
               Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   // A fresh object for each use of the option, so a value that fails halfway
                   // never reaches the list.
                   ResizeAt resize;
                   if (!parseResize(value, resize)) {
                       error = "--resize-at " + value +
                               " is not FRAME:WxH with a frame number from 1 and width and height from 1 to " +
                               std::to_string(kMaxSize) + " (e.g. 24:320x180)";
                       return false;
                   }
                   // Two sizes for one frame would leave the result to their order, so the second
                   // is refused even when it repeats the first: 24:320x180 followed by 24:640x360
                   // fails on the latter. This is what keeps the list at one entry per frame.
                   for (const ResizeAt& earlier : args.resizes) {
                       if (earlier.frame == resize.frame) {
                           error = "--resize-at " + value + ": frame " + std::to_string(resize.frame) +
                                   " is already resized by an earlier --resize-at";
                           return false;
                       }
                   }
                   args.resizes.push_back(resize);
                   return true;
               },
               {}});
    table.add(options::hostTime(args.hostTime));
    table.add({"--host-time-start", "T",
               "the host's clock at the first frame, in seconds (default 0), sent in the unit of "
               "--host-time",
               Option::Takes::Value,
               [&args](const std::string& value, std::string& error) {
                   // Same pattern as --start, with the parser's bound one second lower, so that
                   // -1000000 itself is accepted. The limits in the message are written out and
                   // have to follow kMaxHostTimeStart.
                   if (!parseRealNumber(value, -kMaxHostTimeStart - 1.0, kMaxHostTimeStart, args.hostTimeStart) ||
                       args.hostTimeStart < -kMaxHostTimeStart) {
                       error = "--host-time-start " + value +
                               " is not a number of seconds from -1000000 to 1000000";
                       return false;
                   }
                   return true;
               },
               {}});
    table.add({"--live-clock", "",
               "the effect's time from the system clock, as in a show; by default it follows the host's "
               "clock (FX_DEMO_CLOCK), so the same command gives the same frames every time",
               Option::Takes::Nothing,
               [&args](const std::string&, std::string&) {
                   // Only the wish is recorded; no environment variable is touched while parsing.
                   // The same holds for --pass-times.
                   args.liveClock = true;
                   return true;
               },
               {}});
    table.add({"--pass-times", "",
               "sets FX_PASS_TIMES before loading LIB, catches the lines its pass timer prints to stderr "
               "(one per 30 render calls) and ends with their per-stage mean and last line on stdout; in "
               "a chain, a table per library",
               Option::Takes::Nothing,
               [&args](const std::string&, std::string&) {
                   args.passTimes = true;
                   return true;
               },
               {}});
    return table;
}

bool HostArgs::parse(int argc, const char* const* argv, HostArgs& args, std::string& error) {
    // Skips argv[0], the program's own name, so argc must be at least 1.
    std::vector<std::string> words(argv + 1, argv + argc);
    // Resets whatever the caller passed in, so nothing from an earlier parse survives. It has to
    // come before the option table is built and run, or it would wipe the parsed values.
    args = HostArgs();
    for (const std::string& w : words) {
        // Looks through all words before anything is judged, so help wins over every error, as in
        // "render --fps x --help". It also wins where the word stands as an option's value: "--out
        // --help" prints the help.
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
    // A copy, not a reference: the first word is erased below while the name is still needed for
    // the messages.
    const std::string command = words[0];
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

    // Only render takes options.
    const OptionTable table =
        args.command == Command::Render ? renderOptions(args) : OptionTable("qor-host", command);
    std::vector<std::string> positional;
    // Drops the command word, which would otherwise be collected as the first library.
    words.erase(words.begin());
    if (!table.parse(words,
                     [&positional](const std::string& word, std::string&) {
                         positional.push_back(word);
                         return true;
                     },
                     error))
        return false;
    // A video's length is known only when it is read; other inputs end at --frames (48).
    const bool lengthKnown = args.framesGiven || args.input.empty() || lowerExtension(args.input) == ".png";
    // Without --frames, 60:320x180 is refused for a .png input, since 60 is above the default 48,
    // but let through for clip.mp4, whose length is not known yet. For info and perf-folder the
    // list is empty and nothing happens.
    for (const ResizeAt& resize : args.resizes) {
        if (lengthKnown && resize.frame > args.frames) {
            error = "--resize-at " + std::to_string(resize.frame) + ":" +
                    std::to_string(resize.width) + "x" + std::to_string(resize.height) +
                    " is past the last frame (--frames " + std::to_string(args.frames) + ")";
            return false;
        }
    }
    // Sorted only after the check above, so that an error names the first offending option in the
    // order typed. No two entries share a frame, so the order is unambiguous although std::sort is
    // not stable.
    std::sort(args.resizes.begin(), args.resizes.end(),
              [](const ResizeAt& a, const ResizeAt& b) { return a.frame < b.frame; });
    // Has to return before the tests below, which demand at least one library.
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
    // Counts places in the chain, not different files: a library named twice counts twice.
    if (positional.size() > size_t(kMaxPlugins)) {
        error = command + ": " + std::to_string(positional.size()) + " plugin libraries; a chain takes at most " +
                std::to_string(kMaxPlugins);
        return false;
    }
    args.libraries = positional;
    // Positions can be judged only now, because a library may be named after the option that
    // refers to it. With two libraries, a --param for plugin 3 is refused here.
    for (const ParameterAssignment& param : args.params) {
        if (!options::checkPosition(param.position, positional.size(), "--param " + param.text(), error)) return false;
    }
    for (const ParameterKey& key : args.keys) {
        if (!options::checkPosition(key.position, positional.size(), "--key " + key.text(), error)) return false;
    }
    return true;
}

std::string HostArgs::usage() {
    // The options part is a std::string, which makes the + signs around it join strings; the
    // literals before it are merged by the compiler.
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
           "render options:\n" +
           [] {
               // A throwaway HostArgs for the callbacks to refer to. It lives until the help text
               // has been made, and the text is returned by value, so nothing refers to it
               // afterwards.
               HostArgs args;
               return renderOptions(args).help();
           }() +
           "\n"
           "Every plugin of a chain gets the same clock and beat each frame.\n";
}

} // namespace qor
