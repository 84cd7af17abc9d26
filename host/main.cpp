// qor-host: a headless FFGL 2 host. It loads a plugin library at run time and drives it only
// through its exported plugMain, in the order a VJ host uses.
//
//   qor-host info LIB              identity, capabilities and parameter table
//   qor-host render LIB [options]  frames of an input through the effect into a video or PNG files
//   qor-host perf-folder           where the plugin's performance log would be written
//
// Every failure ends in one line on stderr and a non-zero exit status: 2 for a bad command
// line, 1 for everything found later (library, plugin, input, GL, files).

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <regex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "framework/PerfLog.h"
#include "host/ContactSheet.h"
#include "host/HeadlessGL.h"
#include "host/HostArgs.h"
#include "host/InputSource.h"
#include "host/ParameterTable.h"
#include "host/PassTimes.h"
#include "host/PluginLibrary.h"
#include "host/Png.h"
#include "host/RenderSession.h"
#include "host/Progress.h"
#include "host/StderrCapture.h"
#ifdef QOR_HAVE_VIDEO
#include "host/VideoWriter.h"
#endif

// isatty and fileno: the Windows run-time offers the same names.
#include <unistd.h>

namespace {

using namespace qor;
namespace fs = std::filesystem;

constexpr int kUsageError = 2;
constexpr int kFailure = 1;

int fail(const std::string& message, int status = kFailure) {
    std::fprintf(stderr, "qor-host: %s\n", message.c_str());
    return status;
}

void logFromPlugin(const char* message) {
    std::fprintf(stderr, "plugin: %s\n", message ? message : "");
}

// The fixed-size text fields of the info record, which need no terminator.
std::string fixedText(const char* field, size_t size) {
    std::string text;
    for (size_t i = 0; i < size && field[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (std::isprint(c)) {
            text += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

std::string typeName(uint32_t type) {
    switch (type) {
    case ffgl::FF_EFFECT: return "effect";
    case ffgl::FF_SOURCE: return "source";
    case ffgl::FF_MIXER: return "mixer";
    default: return "type " + std::to_string(type);
    }
}

// Loads, checks and initialises the library: code 0 (API 2 or later), SetLogCallback, code 34.
std::unique_ptr<PluginLibrary> openPlugin(const std::string& path, std::string& error) {
    auto library = PluginLibrary::load(path, error);
    if (!library) return nullptr;
    const PluginInfoStruct* info = library->info();
    if (!info) {
        error = path + " gives no plugin information (code 0)";
        return nullptr;
    }
    if (info->APIMajorVersion < 2) {
        error = path + " is an FFGL " + std::to_string(info->APIMajorVersion) + "." +
                std::to_string(info->APIMinorVersion) + " plugin; qor-host needs FFGL 2 or later";
        return nullptr;
    }
    library->setLogCallback(logFromPlugin);
    if (!library->initialise()) {
        error = path + " failed to initialise (code 34)";
        return nullptr;
    }
    return library;
}

bool allDisplayNamesReported(const std::vector<ParameterInfo>& parameters) {
    return std::all_of(parameters.begin(), parameters.end(),
                       [](const ParameterInfo& p) { return p.displayNameReported; });
}

// Plugins may answer display names (code 51) only for an instance; this asks one, made in a
// small context of its own, when the global answers were missing. Falls back to the global
// table when no context or instance can be made.
std::vector<ParameterInfo> describeParameters(const PluginLibrary& library) {
    std::vector<ParameterInfo> parameters = library.describeParameters();
    if (allDisplayNamesReported(parameters)) return parameters;
    std::string ignored;
    auto context = HeadlessGL::create(ignored);
    if (!context || !RenderSession::loadGL(ignored)) return parameters;
    FFInstanceID instance = library.instantiate(64, 64);
    if (!instance) return parameters;
    parameters = library.describeParameters(instance);
    library.deinstantiate(instance);
    return parameters;
}

// Prints rows of cells with every column as wide as its widest cell.
void printTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    for (const auto& row : rows) {
        std::string line = " ";
        for (size_t c = 0; c < row.size(); ++c) {
            line += " " + row[c];
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 1, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

int runInfo(const HostArgs& args) {
    std::string error;
    auto library = openPlugin(args.library, error);
    if (!library) return fail(error);
    const PluginInfoStruct* info = library->info();
    const PluginExtendedInfoStruct* extended = library->extendedInfo();

    std::printf("%s\n", fixedText(info->PluginName, sizeof info->PluginName).c_str());
    std::vector<std::vector<std::string>> identity = {
        {"file", args.library},
        {"ID", fixedText(info->PluginUniqueID, sizeof info->PluginUniqueID)},
        {"type", typeName(info->PluginType)},
        {"FFGL API",
         std::to_string(info->APIMajorVersion) + "." + std::to_string(info->APIMinorVersion)},
    };
    if (extended) {
        identity.push_back({"version", std::to_string(extended->PluginMajorVersion) + "." +
                                           std::to_string(extended->PluginMinorVersion)});
        const char* description = extended->Description;
        const char* about = extended->About;
        identity.push_back({"description", description && *description ? description : "(none)"});
        identity.push_back({"about", about && *about ? about : "(none)"});
    } else {
        identity.push_back({"version", "(no extended information)"});
    }
    auto yesNo = [](uint32_t answer) {
        return std::string(answer == ffgl::FF_TRUE ? "yes" : "no");
    };
    identity.push_back({"capabilities",
                        "set time (5): " + yesNo(library->capability(ffgl::FF_CAP_SET_TIME)) +
                            "; input frames (10, 11): " +
                            std::to_string(library->capability(ffgl::FF_CAP_MINIMUM_INPUT_FRAMES)) +
                            " to " +
                            std::to_string(library->capability(ffgl::FF_CAP_MAXIMUM_INPUT_FRAMES)) +
                            "; top-left orientation (16): " +
                            yesNo(library->capability(ffgl::FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION))});
    identity.push_back({"log callback", library->hasLogCallback() ? "exported" : "not exported"});
    printTable(identity);

    const std::vector<ParameterInfo> parameters = describeParameters(*library);
    std::printf("\n%zu parameters\n", parameters.size());
    std::vector<std::vector<std::string>> rows = {
        {"#", "name", "display name", "kind", "range", "default", "options"}};
    for (const ParameterInfo& p : parameters) {
        std::string options;
        for (const ParameterOption& o : p.options) {
            options +=
                (options.empty() ? "" : ", ") + o.label + "=" + ParameterTable::numberText(o.value);
        }
        if (!p.visible) options += options.empty() ? "(hidden)" : " (hidden)";
        rows.push_back({std::to_string(p.index), p.name, p.displayName, p.kindName(),
                        p.rangeReported ? ParameterTable::rangeText(p) : "-",
                        ParameterTable::valueText(p, p.defaultValue),
                        options.empty() ? "-" : options});
    }
    printTable(rows);
    return 0;
}

// Output files of instance `instance` (0-based) of `count`: with one instance "frame_0001.png"
// and "contact_sheet.png", with more "inst2_frame_0001.png" and "inst2_contact_sheet.png".
std::string instancePrefix(int instance, int count) {
    return count > 1 ? "inst" + std::to_string(instance + 1) + "_" : std::string();
}

std::string frameFileName(int index, int instance, int count) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", index + 1);
    return instancePrefix(instance, count) + name;
}

std::string sizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string millisecondsText(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

// The pass timer's figures on stdout, stage by stage: the mean of every line it printed during
// the run and its last line. `renderCalls` counts the calls of all instances, as the timer does.
void printPassTimes(const PassTimes& times, int renderCalls, int instances) {
    const std::string calls = std::to_string(renderCalls) + " render call" +
                              (renderCalls == 1 ? "" : "s") +
                              (instances > 1 ? " of " + std::to_string(instances) + " instances"
                                             : std::string());
    if (times.lineCount() == 0) {
        if (renderCalls < PassTimes::kWindow) {
            std::printf("\npass times: no figures yet: the pass timer prints once every %d render "
                        "calls, and this run made %s\n",
                        PassTimes::kWindow, calls.c_str());
        } else {
            std::printf("\npass times: none: the plugin printed no \"%s\" line in %s (it may "
                        "have no pass timer)\n",
                        PassTimes::kPrefix, calls.c_str());
        }
        return;
    }
    std::printf("\npass times: GPU ms per render call of each stage, from the plugin's pass timer "
                "(%zu line%s, each over %d render calls; %s in all)\n",
                times.lineCount(), times.lineCount() == 1 ? "" : "s", PassTimes::kWindow,
                calls.c_str());
    std::vector<std::vector<std::string>> rows = {{"stage", "mean", "last"}};
    for (size_t i = 0; i < times.stages().size(); ++i) {
        rows.push_back(
            {times.stages()[i], millisecondsText(times.mean(i)), millisecondsText(times.last(i))});
    }
    printTable(rows);
}

// Set by SIGINT and SIGTERM: the render stops after the frame it is drawing.
volatile std::sig_atomic_t gStopSignal = 0;
extern "C" void onStopSignal(int signal) { gStopSignal = signal; }

// Frames of an earlier render in an output folder: frame_NNNN.png, instK_frame_NNNN.png and the
// contact sheets. Nothing else matches.
bool isEarlierOutput(const std::string& name) {
    static const std::regex pattern("(inst[0-9]+_)?(frame_[0-9]{4,}|contact_sheet)\\.png");
    return std::regex_match(name, pattern);
}

// Removes them, so that a shorter render leaves no stale frames behind.
bool removeEarlierOutput(const std::string& folder, std::string& error) {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(fs::u8path(folder), ec), end; !ec && it != end; it.increment(ec)) {
        if (isEarlierOutput(it->path().filename().u8string()) && it->is_regular_file(ec)) stale.push_back(it->path());
    }
    for (const fs::path& file : stale) {
        if (!fs::remove(file, ec) || ec) {
            error = "cannot remove the earlier frame " + file.u8string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

// Where the frames go: numbered PNG files in a folder, or a video file.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual bool write(int index, int instance, const RgbaImage& frame, double seconds, std::string& error) = 0;
    // The render is complete: true, or false with one line in `error`.
    virtual bool finish(double endSeconds, std::string& error) = 0;
    // The render stopped early: nothing may claim to be complete.
    virtual void abort() {}
    // Where instance `k`'s contact sheet goes.
    virtual std::string contactSheetPath(int instance) const = 0;
    virtual std::string describe() const = 0;
};

class PngFolderSink : public FrameSink {
public:
    PngFolderSink(std::string folder, int count) : folder_(std::move(folder)), count_(count) {}
    bool write(int index, int instance, const RgbaImage& frame, double, std::string& error) override {
        return Png::write((fs::path(folder_) / frameFileName(index, instance, count_)).string(), frame, error);
    }
    bool finish(double, std::string&) override { return true; }
    std::string contactSheetPath(int instance) const override {
        return (fs::path(folder_) / (instancePrefix(instance, count_) + "contact_sheet.png")).string();
    }
    std::string describe() const override { return folder_; }

private:
    std::string folder_;
    int count_;
};

#ifdef QOR_HAVE_VIDEO
class VideoSink : public FrameSink {
public:
    explicit VideoSink(std::unique_ptr<VideoWriter> writer, std::string path)
        : writer_(std::move(writer)), path_(std::move(path)) {}
    bool write(int, int, const RgbaImage& frame, double seconds, std::string& error) override {
        return writer_->write(frame, seconds, error);
    }
    bool finish(double endSeconds, std::string& error) override { return writer_->finish(error, endSeconds); }
    void abort() override { writer_->abort(); }
    std::string contactSheetPath(int) const override {
        const fs::path file = fs::u8path(path_);
        return (file.parent_path() / (file.stem().u8string() + ".contact.png")).u8string();
    }
    std::string describe() const override { return path_ + " (" + writer_->codecTitle() + ")"; }
    VideoWriter& writer() { return *writer_; }

private:
    std::unique_ptr<VideoWriter> writer_;
    std::string path_;
};
#endif

int runRender(const HostArgs& args) {
    // The plugin reads this switch once, while its library is being loaded.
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
    const bool videoOut = HostArgs::isVideoPath(args.outDir);
#ifndef QOR_HAVE_VIDEO
    if (videoOut)
        return fail("--out " + args.outDir + " names a video file; video needs a qor-host built with FFmpeg's libraries",
                    kUsageError);
#endif
    if (videoOut && args.instances > 1)
        return fail("--instances " + std::to_string(args.instances) +
                        " needs a folder for --out: one video holds the frames of one instance",
                    kUsageError);
    if (!args.codec.empty() && !videoOut)
        return fail("--codec " + args.codec + " needs a video file for --out (.mp4, .mov, .webm, ...)", kUsageError);

    std::string error;
    auto library = openPlugin(args.library, error);
    if (!library) return fail(error);
    const PluginInfoStruct* info = library->info();
    if (info->PluginType != ffgl::FF_EFFECT) {
        return fail(args.library + " is a " + typeName(info->PluginType) +
                    " plugin; render needs an effect");
    }

    // Settings are checked before any GL work, so a typing error fails fast. Only when a name
    // is unknown and the plugin gave no display names globally does the check wait for an
    // instance, which may know them. A setting the plugin does not know is a command-line error.
    std::vector<ParameterInfo> parameters = library->describeParameters();
    std::vector<ParameterSetting> settings;
    const bool checkLater = !allDisplayNamesReported(parameters);
    if (!ParameterTable(parameters).resolveAll(args.params, settings, error) && !checkLater)
        return fail(error, kUsageError);

    auto input = InputSource::open(args.input, args.width, args.height, error, args.start);
    if (!input) return fail(error);
    int width = args.width, height = args.height;
    if (!args.sizeGiven && input->pictureWidth() > 0) {
        width = input->pictureWidth();
        height = input->pictureHeight();
        input->resize(width, height);
    }
    const bool timed = input->timed() && !args.fpsGiven;
    // How many frames: a video's all (or those of --duration), other inputs --frames or 48.
    int limit = args.frames;
    if (!args.framesGiven) {
        if (input->timed()) {
            limit = HostArgs::kMaxFrames;
        } else if (args.duration > 0.0) {
            limit = std::max(1, int(std::ceil(args.duration * args.fps - 1e-9)));
        }
    }
    int total = limit;
    if (input->timed()) {
        int known = input->knownFrames();
        if (args.duration > 0.0 && input->frameRate() > 0.0)
            known = std::min(known > 0 ? known : INT32_MAX, int(std::lround(args.duration * input->frameRate())));
        total = known > 0 ? std::min(limit, known) : (limit < HostArgs::kMaxFrames ? limit : 0);
    }
    const double fps = input->timed() && !args.fpsGiven && input->frameRate() > 0.0 ? input->frameRate() : args.fps;

    std::unique_ptr<FrameSink> sink;
    if (videoOut) {
#ifdef QOR_HAVE_VIDEO
        VideoWriter::Options options;
        options.codec = args.codec;
        options.width = width;
        options.height = height;
        options.fps = fps;
        options.audioFrom = input->audioPath();
        options.audioStart = input->timed() ? input->frameTime() : 0.0;
        options.audioEnd = args.duration > 0.0 ? options.audioStart + args.duration : 0.0;
        if (!args.resizes.empty())
            return fail("--resize-at needs a folder for --out: a video keeps one size", kUsageError);
        auto writer = VideoWriter::open(args.outDir, options, error);
        if (!writer) return fail(error);
        if (!writer->keepsAlpha()) {
            std::fprintf(stderr, "qor-host: %s keeps no alpha: the frames are composited over black (--codec prores "
                                 "or vp9 keeps it)\n",
                         writer->codecTitle().c_str());
        }
        const std::string notice = writer->takeNotice();
        if (!notice.empty()) std::fprintf(stderr, "qor-host: %s\n", notice.c_str());
        sink = std::make_unique<VideoSink>(std::move(writer), args.outDir);
#endif
    } else {
        std::error_code ec;
        fs::create_directories(args.outDir, ec);
        if (ec || !fs::is_directory(args.outDir)) {
            return fail("cannot make the output folder " + args.outDir + ": " +
                        (ec ? ec.message() : std::string("a file of that name is in the way")));
        }
        if (!removeEarlierOutput(args.outDir, error)) return fail(error);
        sink = std::make_unique<PngFolderSink>(args.outDir, args.instances);
    }

    auto context = HeadlessGL::create(error);
    if (!context) return fail(error);
    if (!RenderSession::loadGL(error)) return fail(error);
    auto session = RenderSession::create(*library, width, height, error, args.instances);
    if (!session) return fail(error);
    if (checkLater) {
        parameters = library->describeParameters(session->instance().handle());
        if (!ParameterTable(parameters).resolveAll(args.params, settings, error))
            return fail(error, kUsageError);
    }
    if (!session->setParameters(settings, error)) return fail(error);

    // The plugin's standard error goes to a file while the frames are drawn; after every frame
    // its lines are passed on between progress lines (the pass timer's taken out with
    // --pass-times). Without a file to capture into, the plugin writes straight through.
    StderrCapture capture;
    if (!capture.start(error) && args.passTimes) return fail(error);
    std::FILE* out = capture.original();
    Progress progress(out, isatty(fileno(out)) != 0, total);
    PassTimes passTimes;
    std::string pending; // the plugin's last line, until its end arrives
    auto passOn = [&](std::string text) {
        text = pending + text;
        const size_t end = text.rfind('\n');
        pending = end == std::string::npos ? text : text.substr(end + 1);
        text = end == std::string::npos ? std::string() : text.substr(0, end + 1);
        if (args.passTimes) text = passTimes.addLines(text);
        progress.print(text);
    };
    auto endCapture = [&]() {
        passOn(capture.drain());
        std::string rest = pending + capture.stop();
        pending.clear();
        if (args.passTimes) rest = passTimes.addLines(rest);
        progress.finish();
        if (!rest.empty()) std::fputs(rest.c_str(), stderr);
    };

    gStopSignal = 0;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    const int count = args.instances;
    std::vector<ContactSheet> sheets(size_t(count), ContactSheet(total > 0 ? total : 48));
    std::vector<RgbaImage> outputs;
    auto nextResize = args.resizes.begin();
    const auto started = std::chrono::steady_clock::now();
    double firstTime = 0.0, lastSeconds = 0.0, step = 1.0 / fps;
    int done = 0;
    for (int i = 0; i < limit; ++i) {
        auto frameFailure = [&](const std::string& message) {
            endCapture();
            sink->abort();
            return fail(message);
        };
        if (gStopSignal) break;
        if (nextResize != args.resizes.end() && nextResize->frame == i + 1) {
            if (!session->resize(nextResize->width, nextResize->height, error))
                return frameFailure("frame " + std::to_string(i + 1) + ": " + error);
            input->resize(nextResize->width, nextResize->height);
            ++nextResize;
        }
        bool changed = false;
        FrameClock clock = FrameClock::at(i, fps, args.bpm, args.hostTimeStart, args.hostTime);
        const RgbaImage* picture = input->frame(i, args.start + clock.seconds, changed, error);
        if (!picture) {
            if (error.empty()) break; // the end of the clip
            return frameFailure(error);
        }
        if (input->timed()) {
            if (i == 0) firstTime = input->frameTime();
            const double into = input->frameTime() - firstTime;
            if (args.duration > 0.0 && into >= args.duration - 1e-6) break;
            if (timed) clock = FrameClock::atTime(into, args.bpm, args.hostTimeStart, args.hostTime);
        }
        const std::string notice = input->takeNotice();
        if (!notice.empty()) progress.print("qor-host: " + notice + "\n");
        if (!session->renderFrame(*picture, changed, clock, outputs, error))
            return frameFailure("frame " + std::to_string(i + 1) + ": " + error);
        for (int k = 0; k < count; ++k) {
            if (!sink->write(i, k, outputs[size_t(k)], clock.seconds, error)) return frameFailure(error);
            sheets[size_t(k)].add(i, outputs[size_t(k)]);
        }
        if (i > 0) step = clock.seconds - lastSeconds;
        lastSeconds = clock.seconds;
        done = i + 1;
        passOn(capture.drain());
        progress.frameDone(done, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    endCapture();
    if (gStopSignal) {
        sink->abort();
        const std::string kept = videoOut ? "nothing written" : "frames 1 to " + std::to_string(done) + " kept, no contact sheet";
        fail("interrupted after frame " + std::to_string(done) + (total > 0 ? " of " + std::to_string(total) : "") +
             ": " + kept);
        return 128 + int(gStopSignal);
    }
    if (done == 0) {
        sink->abort();
        return fail(input->describe() + " gave no frame to render");
    }
    if (!sink->finish(lastSeconds + std::max(step, 0.0), error)) return fail(error);

    std::string sizes = sizeText(width, height);
    for (const ResizeAt& resize : args.resizes) {
        sizes += ", " + sizeText(resize.width, resize.height) + " from frame " +
                 std::to_string(resize.frame);
    }
    const std::string instances =
        count > 1 ? " with " + std::to_string(count) + " instances" : std::string();
    std::fprintf(stderr, "rendered %d frames of %s%s from %s into %s\n", done, sizes.c_str(), instances.c_str(),
                 input->describe().c_str(), sink->describe().c_str());
    for (int k = 0; k < count; ++k) {
        const std::string sheetPath = sink->contactSheetPath(k);
        if (!Png::write(sheetPath, sheets[size_t(k)].compose(), error)) return fail(error);
        std::printf("%s\n", sheetPath.c_str());
    }
    if (args.passTimes) printPassTimes(passTimes, done * count, count);
    return 0;
}

// Where the performance log would be written, decided by the plugin's own code (linked in): the
// folders searched for a "perf_on" marker, in order, each marked when it holds one and when the
// log would be written there, then FX_PERF and the verdict.
int runPerfFolder() {
    fx::PerfSystem& system = fx::PerfSystem::real();
    fx::PerfSwitch perfSwitch(system);
    std::string folder;
    const bool on = perfSwitch.check(system.now(), folder);
    const std::vector<std::string>& candidates = perfSwitch.candidates();

    std::printf("perf log folders, in search order:\n");
    if (candidates.empty()) {
        std::printf("  none: no documents folder, and OneDrive, USERPROFILE and PUBLIC are not "
                    "set\n");
    }
    bool chosenShown = false;
    for (size_t i = 0; i < candidates.size(); ++i) {
        std::string line = "  " + std::to_string(i + 1) + "  " + candidates[i];
        if (system.fileExists(candidates[i] + "perf_on")) line += "  perf_on";
        // The list may name a folder twice; the first of them is the one searched.
        if (on && !chosenShown && candidates[i] == folder) {
            line += "  <- the log is written here";
            chosenShown = true;
        }
        std::printf("%s\n", line.c_str());
    }

    const std::optional<std::string> perfVariable = system.environment("FX_PERF");
    std::string perfText = "not set";
    if (perfVariable)
        perfText = perfVariable->empty() ? "set (empty)" : "set to \"" + *perfVariable + "\"";
    std::printf("FX_PERF: %s\n", perfText.c_str());
    if (!on) {
        std::printf("perf log: off (no folder holds perf_on and FX_PERF is not set)\n");
    } else if (folder.empty()) {
        std::printf("perf log: on, perf.log in the host's current folder (there is no candidate "
                    "folder)\n");
    } else if (!perfSwitch.folderError().empty()) {
        std::printf("perf log: on, but its folder %s cannot be made (%s): nothing is written\n",
                    folder.c_str(), perfSwitch.folderError().c_str());
    } else {
        std::printf("perf log: on, %sperf.log\n", folder.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    HostArgs args;
    std::string error;
    if (!HostArgs::parse(argc, argv, args, error)) return fail(error, kUsageError);
    switch (args.command) {
    case HostArgs::Command::Help: std::fputs(HostArgs::usage().c_str(), stdout); return 0;
    case HostArgs::Command::Info: return runInfo(args);
    case HostArgs::Command::Render: return runRender(args);
    case HostArgs::Command::PerfFolder: return runPerfFolder();
    }
    return kFailure;
}
