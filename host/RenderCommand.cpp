// qor-host render: frames of an input through instances of an effect, or of a chain of effects,
// into a video file or a folder of PNG files, each with a contact sheet. The order of the work is
// the order in which a fault must leave nothing behind: the command line and the files are checked
// before anything is loaded or written, everything is written under temporary names, and only a
// complete render gives them their own. Ctrl-C and SIGTERM are noted at any moment and end the render at the
// next of its safe points the same way.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ChainSettings.h"
#include "Commands.h"
#include "ContactSheet.h"
#include "FrameSink.h"
#include "HeadlessGL.h"
#include "InputSource.h"
#include "OutputPath.h"
#include "ParameterKeys.h"
#include "ParameterTable.h"
#include "PassTimes.h"
#include "PluginChain.h"
#include "Progress.h"
#include "RenderChain.h"
#include "StderrCapture.h"
#include "StopSignal.h"
#include "VideoWriter.h"

// isatty and fileno: the Windows run-time offers the same names.
#include <unistd.h>

namespace qor {

namespace {

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

std::string tenthsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::string millisecondsText(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}
// The pass timer's figures of one library; `whose` names it in a chain ("of plugin 2 (Qor
// Pyrella)"), empty for a single plugin.
void printPassTimes(const PassTimes& times, int renderCalls, int instances, const std::string& whose) {
    const std::string calls = std::to_string(renderCalls) + " render call" +
                              (renderCalls == 1 ? "" : "s") +
                              (instances > 1 ? " of " + std::to_string(instances) + " instances"
                                             : std::string());
    const std::string heading = "pass times" + (whose.empty() ? std::string() : " " + whose);
    if (times.lineCount() == 0) {
        if (renderCalls < PassTimes::kWindow) {
            std::printf("\n%s: no figures yet: the pass timer prints once every %d render "
                        "calls, and this run made %s\n",
                        heading.c_str(), PassTimes::kWindow, calls.c_str());
        } else {
            std::printf("\n%s: none: the plugin printed no \"%s\" line in %s (it may "
                        "have no pass timer)\n",
                        heading.c_str(), PassTimes::kPrefix, calls.c_str());
        }
        return;
    }
    std::printf("\n%s: GPU ms per render call of each stage, from the plugin's pass timer "
                "(%zu line%s, each over %d render calls; %s in all)\n",
                heading.c_str(), times.lineCount(), times.lineCount() == 1 ? "" : "s", PassTimes::kWindow,
                calls.c_str());
    std::vector<std::vector<std::string>> rows = {{"stage", "mean", "last"}};
    for (size_t i = 0; i < times.stages().size(); ++i) {
        rows.push_back(
            {times.stages()[i], millisecondsText(times.mean(i)), millisecondsText(times.last(i))});
    }
    printTable(rows);
}

// Whose figures a pass-times table holds in a chain: "of plugin 2 (Qor Pyrella)", "of plugins 1
// and 3 (Qor Pyrella)" for the `positions` of one library; empty for a single plugin.
std::string passTimesOwner(const PluginChain& plugins, const std::vector<size_t>& positions) {
    if (plugins.size() == 1) return {};
    std::string owner = positions.size() > 1 ? "of plugins " : "of plugin ";
    for (size_t n = 0; n < positions.size(); ++n) {
        const char* separator = n == 0 ? "" : n + 1 == positions.size() ? " and " : ", ";
        owner += separator + std::to_string(positions[n] + 1);
    }
    return owner + " (" + plugins.name(positions[0]) + ")";
}

// Sets the plugins' switches before their libraries are loaded (they read them then).
void setPluginEnvironment(const HostArgs& args) {
    if (args.passTimes) {
        static char passTimesOn[] = "FX_PASS_TIMES=1";
        putenv(passTimesOn);
    }
    // An offline render is repeatable: the effect's time follows the host's clock (read by the
    // plugin at its first frame), unless a live clock is asked for.
    if (!args.liveClock) {
        static char hostClockOn[] = "FX_DEMO_CLOCK=1";
        putenv(hostClockOn);
    } else {
#ifdef _WIN32
        static char hostClockOff[] = "FX_DEMO_CLOCK=";
        putenv(hostClockOff);
#else
        unsetenv("FX_DEMO_CLOCK");
#endif
    }
}

// The command-line checks that need no file opened: false with one line (a usage error).
bool checkRenderArgs(const HostArgs& args, const OutputPath& out, std::string& error) {
    const bool videoOut = out.kind == OutputPath::Kind::Video;
    if (videoOut && !VideoWriter::available()) {
        error = "--out " + args.outDir + " names a video file; video needs a qor-host built with FFmpeg's libraries";
        return false;
    }
    if (videoOut && args.instances > 1) {
        error = "--instances " + std::to_string(args.instances) +
                " needs a folder for --out: one video holds the frames of one instance";
        return false;
    }
    if (videoOut && !args.resizes.empty()) {
        error = "--resize-at needs a folder for --out: a video keeps one size";
        return false;
    }
    if (!args.codec.empty() && !videoOut) {
        error = "--codec " + args.codec + " needs a video file for --out (.mp4, .mov, .webm, ...)";
        return false;
    }
    if (!args.codec.empty() && !VideoWriter::canHold(out.path, args.codec, error)) return false;
    return true;
}

// How many frames the input is expected to give from where the render stands: what the
// container says at first, then, from the second frame on, what the clip's own pace leaves
// until its declared end (a variable-rate clip's container may count frames it does not have).
int expectedTotal(const InputSource& input, int declared, int limit, int done, double firstTime, double rangeEnd) {
    if (!input.timed() || done < 2 || rangeEnd <= 0.0) return declared;
    const double t = input.frameTime();
    const double step = (t - firstTime) / (done - 1);
    if (step <= 0.0) return declared;
    const long left = std::max(0L, std::lround((firstTime + rangeEnd - t) / step - 1.0));
    return int(std::min<long>(limit, done + left));
}

// What the render takes from its input: how many frames at most, how many the input declares, the
// seconds of the clip from the first frame taken to where the render should end (0: unknown), the
// host clock's rate and whether the clip's own timestamps drive it.
struct FramePlan {
    int limit = 0;
    int declared = 0;
    double rangeEnd = 0.0;
    double fps = 30.0;
    bool timed = false;
};

FramePlan planFrames(const HostArgs& args, const InputSource& input) {
    FramePlan plan;
    plan.timed = input.timed() && !args.fpsGiven;
    // How many frames: a video's all (or those of --duration), other inputs --frames or 48.
    plan.limit = args.frames;
    if (!args.framesGiven) {
        if (input.timed()) {
            plan.limit = HostArgs::kMaxFrames;
        } else if (args.duration > 0.0) {
            plan.limit = std::max(1, int(std::ceil(args.duration * args.fps - 1e-9)));
        }
    }
    plan.declared = plan.limit;
    if (input.timed()) {
        int known = input.knownFrames();
        if (args.duration > 0.0 && input.frameRate() > 0.0)
            known = std::min(known > 0 ? known : INT32_MAX, int(std::lround(args.duration * input.frameRate())));
        plan.declared = known > 0 ? std::min(plan.limit, known) : (plan.limit < HostArgs::kMaxFrames ? plan.limit : 0);
        const double length = input.declaredLength();
        plan.rangeEnd = length > 0.0 ? length - input.frameTime() : 0.0;
        if (args.duration > 0.0)
            plan.rangeEnd = plan.rangeEnd > 0.0 ? std::min(plan.rangeEnd, args.duration) : args.duration;
    }
    plan.fps = input.timed() && !args.fpsGiven && input.frameRate() > 0.0 ? input.frameRate() : args.fps;
    return plan;
}

// The video writer, or the PNG folder, for --out. Null with one line in `error`.
std::unique_ptr<FrameSink> openSink(const HostArgs& args, const OutputPath& out, const InputSource& input, int width,
                                    int height, double fps, std::string& error) {
    if (out.kind == OutputPath::Kind::Folder) return PngFolderSink::open(out.path, args.instances, error);
    VideoWriter::Options options;
    options.codec = args.codec;
    options.width = width;
    options.height = height;
    options.fps = fps;
    options.audioFrom = input.audioPath();
    options.audioStart = input.timed() ? input.frameTime() : 0.0;
    options.audioEnd = args.duration > 0.0 ? options.audioStart + args.duration : 0.0;
    auto writer = VideoWriter::open(out.path, options, error);
    if (!writer) return nullptr;
    return std::make_unique<VideoSink>(std::move(writer), out.path);
}

// The plugins' standard error goes to a file while the frames are drawn; after every plugin's
// part of a frame their lines are passed on between progress lines (the pass timer's taken out
// into `passTimes`, one per loaded library, when given), and the host's own notices the same
// way. Without a file to capture into, the plugins write straight through.
class PluginLines {
public:
    PluginLines(StderrCapture& capture, Progress& progress, std::vector<PassTimes>* passTimes)
        : capture_(capture), progress_(progress), passTimes_(passTimes) {}

    // What the plugins wrote since the last call; pass-timer lines count for library `library`
    // (the one that drew last: each library's timer prints as it draws).
    void passOn(size_t library) {
        library_ = library;
        print(capture_.drain());
    }
    void passOn() { print(capture_.drain()); }
    // Notices of the host, one line each ("qor-host: ..."), from text of lines split at '\n'.
    void sayAll(const std::string& notices) {
        size_t from = 0;
        while (from < notices.size()) {
            const size_t end = notices.find('\n', from);
            const std::string notice = notices.substr(from, end == std::string::npos ? std::string::npos : end - from);
            if (!notice.empty()) say("qor-host: " + notice + "\n");
            if (end == std::string::npos) break;
            from = end + 1;
        }
    }
    // Ends the capture: the rest of the plugin's lines go straight to stderr.
    void end() {
        if (ended_) return;
        ended_ = true;
        passOn();
        std::string rest = pending_ + capture_.stop();
        pending_.clear();
        if (passTimes_) rest = (*passTimes_)[library_].addLines(rest);
        progress_.finish();
        if (!rest.empty()) std::fputs(rest.c_str(), stderr);
    }

private:
    void say(const std::string& line) {
        if (ended_) {
            std::fputs(line.c_str(), stderr); // the progress printer's stream went with the capture
        } else {
            progress_.print(line);
        }
    }
    void print(std::string text) {
        text = pending_ + text;
        const size_t end = text.rfind('\n');
        pending_ = end == std::string::npos ? text : text.substr(end + 1);
        text = end == std::string::npos ? std::string() : text.substr(0, end + 1);
        if (passTimes_) text = (*passTimes_)[library_].addLines(text);
        progress_.print(text);
    }

    StderrCapture& capture_;
    Progress& progress_;
    std::vector<PassTimes>* passTimes_;
    size_t library_ = 0;
    std::string pending_; // a plugin's last line, until its end arrives
    bool ended_ = false;
};

} // namespace

// What a render is at, for the line an allocation failure ends in; the frame's text is made only
// then, not at every frame.
struct RenderStep {
    std::string doing = "starting"; // outside the frames
    int frame = 0;                  // from 1 while the frames are drawn
    int width = 0, height = 0;      // the size they are drawn at

    std::string text() const {
        return frame > 0 ? "rendering frame " + std::to_string(frame) + " (" + sizeText(width, height) + ")" : doing;
    }
    void set(std::string what) {
        doing = std::move(what);
        frame = 0;
    }
};

// The render itself; `at` says what it is at.
int render(const HostArgs& args, std::chrono::steady_clock::time_point started, RenderStep& at) {
    auto elapsed = [&]() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    std::string error;
    OutputPath out;
    if (!OutputPath::plan(args.outDir, out, error) || !checkRenderArgs(args, out, error))
        return fail(error, kUsageError);
    if (!out.checkAgainstInput(args.input, error)) return fail(error, kUsageError);

    // Interrupted before anything was written.
    auto interruptedEarly = [&]() {
        fail("interrupted before the first frame: nothing written");
        return 128 + stop::received();
    };
    stop::at("startup");
    setPluginEnvironment(args);
    auto plugins = PluginChain::open(args.libraries, error);
    if (!plugins) return fail(error);
    const size_t chainLength = plugins->size();
    std::vector<std::string> labels;
    for (size_t p = 0; p < chainLength; ++p) {
        const PluginInfoStruct* info = plugins->library(p).info();
        if (info->PluginType != ffgl::FF_EFFECT) {
            return fail((chainLength > 1 ? "plugin " + std::to_string(p + 1) + ": " : std::string()) +
                        plugins->path(p) + " is a " + typeName(info->PluginType) + " plugin; render needs an effect");
        }
        labels.push_back(plugins->label(p));
    }

    // Settings are checked before any GL work, so a typing error fails fast. Only when a name
    // is unknown and a plugin gave no display names globally does the check wait for instances,
    // which may know them. A setting no plugin knows is a command-line error. In a chain a name
    // without a position goes to the first plugin that has it, so the check waits whenever any
    // plugin's display names are missing: one of them may be the name.
    std::vector<std::vector<ParameterInfo>> parameters;
    bool checkLater = false;
    for (size_t p = 0; p < chainLength; ++p) {
        parameters.push_back(plugins->library(p).describeParameters());
        checkLater = checkLater || !allDisplayNamesReported(parameters.back());
    }
    ChainSettings settings;
    auto resolveSettings = [&]() {
        const std::vector<ParameterTable> tables(parameters.begin(), parameters.end());
        return settings.resolve(tables, labels, args.params, args.keys, args.bpm, error);
    };
    if (!resolveSettings() && !checkLater) return fail(error, kUsageError);
    if (stop::received()) return interruptedEarly();

    at.set("reading " + (args.input.empty() ? std::string("the built-in performer") : args.input));
    auto input = InputSource::open(args.input, args.width, args.height, error, args.start);
    if (!input) return fail(error);
    int width = args.width, height = args.height;
    if (!args.sizeGiven && input->pictureWidth() > 0) {
        width = input->pictureWidth();
        height = input->pictureHeight();
        input->resize(width, height);
    }
    const FramePlan plan = planFrames(args, *input);
    std::unique_ptr<FrameSink> sink = openSink(args, out, *input, width, height, plan.fps, error);
    if (!sink) return fail(error);
    if (stop::received()) return interruptedEarly();

    at.set("setting up the plugins at " + sizeText(width, height));
    auto context = HeadlessGL::create(error);
    if (!context) return fail(error);
    if (!RenderSession::loadGL(error)) return fail(error);
    auto chain = RenderChain::create(*plugins, width, height, error, args.instances);
    if (!chain) return fail(error);
    chain->setFit(args.fit);
    if (checkLater) {
        for (size_t p = 0; p < chainLength; ++p)
            parameters[p] = plugins->library(p).describeParameters(chain->session(p).instance().handle());
        if (!resolveSettings()) return fail(error, kUsageError);
    }
    for (size_t p = 0; p < chainLength; ++p) {
        if (!chain->setParameters(p, settings.settingsAt(p, 0.0), error)) return fail(error);
    }
    if (stop::received()) return interruptedEarly();

    StderrCapture capture;
    if (!capture.start(error) && args.passTimes) return fail(error);
    std::FILE* progressOut = capture.original();
    Progress progress(progressOut, isatty(fileno(progressOut)) != 0, plan.declared);
    std::vector<PassTimes> passTimes(plugins->libraryCount());
    PluginLines lines(capture, progress, args.passTimes ? &passTimes : nullptr);
    lines.sayAll(input->takeNotice());
    lines.sayAll(sink->takeNotice());

    const int count = args.instances;
    std::vector<ContactSheet> sheets{size_t(count)};
    auto nextResize = args.resizes.begin();
    at.width = width;
    at.height = height;
    double firstTime = 0.0, lastSeconds = 0.0, step = 1.0 / plan.fps;
    int done = 0;
    bool clipEnded = false;
    for (int i = 0; i < plan.limit; ++i) {
        auto frameFailure = [&](const std::string& message) {
            lines.end();
            sink->abort();
            return fail(message);
        };
        if (stop::received()) break;
        if (i == 1) stop::at("frames");
        if (nextResize != args.resizes.end() && nextResize->frame == i + 1) {
            if (!chain->resize(nextResize->width, nextResize->height, error))
                return frameFailure("frame " + std::to_string(i + 1) + ": " + error);
            input->resize(nextResize->width, nextResize->height);
            at.width = nextResize->width;
            at.height = nextResize->height;
            ++nextResize;
        }
        at.frame = i + 1;
        bool changed = false;
        FrameClock clock = FrameClock::at(i, plan.fps, args.bpm, args.hostTimeStart, args.hostTime);
        const RgbaImage* picture = input->frame(i, args.start + clock.seconds, changed, error);
        if (!picture) {
            if (!error.empty()) return frameFailure(error);
            clipEnded = true;
            break;
        }
        if (input->timed()) {
            if (i == 0) firstTime = input->frameTime();
            const double into = input->frameTime() - firstTime;
            if (args.duration > 0.0 && into >= args.duration - 1e-6) break;
            if (plan.timed) clock = FrameClock::atTime(into, args.bpm, args.hostTimeStart, args.hostTime);
        }
        lines.sayAll(input->takeNotice());
        if (settings.keyed()) {
            for (size_t p = 0; p < chainLength; ++p)
                chain->session(p).keepParameters(settings.settingsAt(p, clock.seconds));
        }
        chain->setInput(*picture, changed);
        if (!chain->drawFrame(clock, error, [&](size_t p) { lines.passOn(plugins->libraryIndex(p)); }))
            return frameFailure("frame " + std::to_string(i + 1) + ": " + error);
        for (int k = 0; k < count; ++k) {
            const RgbaImage output = chain->readOutput(size_t(k));
            if (!sink->write(i, k, output, clock.seconds, error)) return frameFailure(error);
            sheets[size_t(k)].add(i, output);
        }
        lines.sayAll(sink->takeNotice());
        if (i > 0) step = clock.seconds - lastSeconds;
        lastSeconds = clock.seconds;
        done = i + 1;
        lines.passOn();
        progress.setTotal(expectedTotal(*input, plan.declared, plan.limit, done, firstTime, plan.rangeEnd));
        progress.frameDone(done, elapsed());
    }
    if (clipEnded && done > 0) {
        // The count is now known: the last progress line says so.
        progress.setTotal(done);
        progress.frameDone(done, elapsed());
    }
    lines.end();

    auto interrupted = [&]() {
        const std::string kept = sink->keepInterrupted(done);
        const int total = progress.total();
        fail("interrupted after frame " + std::to_string(done) + (total > 0 ? " of " + std::to_string(total) : "") +
             ": " + kept);
        return 128 + stop::received();
    };
    if (stop::received()) return interrupted();
    if (done == 0) {
        sink->abort();
        return fail(input->describe() + " gave no frame to render");
    }
    // A clip that ends well before what its container declares (or before the range asked
    // for) was cut short or is damaged: the render is usable, but the user should know.
    if (clipEnded && plan.rangeEnd > 0.0) {
        const double reached = input->frameTime() + std::max(step, 0.0);
        const double expected = firstTime + plan.rangeEnd;
        if (reached < expected - std::max(0.5, 2.0 / plan.fps)) {
            fail(args.input + " ended at " + tenthsText(reached) + " of " + tenthsText(expected) +
                 ": the file may be damaged or cut short");
        }
    }

    at.set("finishing " + sink->describe());
    stop::at("flush");
    if (!sink->finish(lastSeconds + std::max(step, 0.0), error)) {
        sink->abort();
        return fail(error);
    }
    lines.sayAll(sink->takeNotice());
    if (stop::received()) return interrupted();
    at.set("making the contact sheet");
    stop::at("sheet");
    for (int k = 0; k < count; ++k) {
        if (!sink->writeSheet(k, sheets[size_t(k)].compose(), error)) {
            sink->abort();
            return fail(error);
        }
    }
    if (stop::received()) return interrupted();
    stop::at("rename");
    if (stop::received()) return interrupted();
    if (!sink->commit(error)) {
        sink->abort();
        return fail(error);
    }

    std::string sizes = sizeText(width, height);
    for (const ResizeAt& resize : args.resizes)
        sizes += ", " + sizeText(resize.width, resize.height) + " from frame " + std::to_string(resize.frame);
    std::string through;
    for (size_t p = 0; chainLength > 1 && p < chainLength; ++p)
        through += (p == 0 ? " through " : " then ") + plugins->name(p);
    const std::string instances = count > 1 ? " with " + std::to_string(count) + " instances" : std::string();
    std::fprintf(stderr, "rendered %d frames of %s%s%s from %s into %s\n", done, sizes.c_str(), through.c_str(),
                 instances.c_str(), input->describe().c_str(), sink->describe().c_str());
    for (int k = 0; k < count; ++k) std::printf("%s\n", sink->sheetPath(k).c_str());
    for (size_t l = 0; args.passTimes && l < plugins->libraryCount(); ++l) {
        // A file named at two positions has one timer, which counts the calls of both.
        const std::vector<size_t> positions = plugins->positionsOf(l);
        const int places = int(positions.size());
        printPassTimes(passTimes[l], done * count * places, count * places, passTimesOwner(*plugins, positions));
    }
    if (stop::received()) {
        // The signal came while the files were being given their names: they are complete.
        fail("interrupted as the render ended: " + sink->describe() + " is complete");
        return 128 + stop::received();
    }
    return 0;
}

int runRender(const HostArgs& args, std::chrono::steady_clock::time_point started) {
    RenderStep step;
    try {
        return render(args, started, step);
    } catch (const std::bad_alloc&) {
        // Everything the render made was let go on the way here: its temporary files removed,
        // standard error given back.
        return fail("out of memory " + step.text());
    } catch (const std::exception& e) { // a thread that cannot be started, say
        return fail("cannot go on " + step.text() + ": " + e.what());
    }
}

} // namespace qor
