#include "ShowBench.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "BenchTiming.h"
#include "host/FrameClock.h"
#include "host/ParameterTable.h"
#include "host/Performer.h"
#include "host/RenderSession.h"

namespace qor::bench {

namespace {

// One thing a VJ does: parameter assignments as qor-host's --param takes them, or the host
// resizing the instance to `resize` and back to the show's size (two changes).
struct Change {
    std::string label;
    std::vector<std::string> settings;
    Size resize{0, 0};
};

std::vector<Change> pyrellaChanges() {
    std::vector<Change> changes;
    auto set = [&](const std::string& assignment) { changes.push_back({assignment, {assignment}, {}}); };
    set("Debris=1"); // Material None: nothing flies yet
    for (const char* material : {"Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
                                 "Sand Dust", "Digital", "None"})
        set(std::string("Material=") + material);
    for (const char* palette : {"Plasma", "Ice", "Toxic", "Solar"}) set(std::string("Palette=") + palette);
    for (const char* knob : {"Studio_3D=1", "Studio_3D=0", "Volume_3D=1", "Volume_3D=0", "Edge_Smooth=0",
                             "Edge_Smooth=0.8", "Inertia=0", "Inertia=1", "Intensity=0", "Intensity=0.8", "Mix=0",
                             "Mix=1"})
        set(knob);
    for (const char* scale : {"Full", "75%", "50%", "Auto"}) set(std::string("Render_Scale=") + scale);
    set("Scope=Full Frame");
    set("Scope=Person");
    set("Mask_Source=Luma Key");
    set("Mask_Source=Alpha (QorAlpha)");
    changes.push_back({"resize", {}, {960, 540}});
    return changes;
}

// Qor Key's show starts in Person mode, the default. A VJ tries Chroma and comes back, looks at
// the matte, forces each network and returns to Auto, tunes the person's edge and how many people
// are followed (one, four, back to two); then keys a screen: the key colour and the chroma knobs
// act in Chroma mode only, so they are turned there (Custom with its colour dialled), and the show
// goes back to Person for the host's resizes: to another 16:9 size, and to 4:3, where Auto takes
// the general network.
std::vector<Change> keyChanges() {
    std::vector<Change> changes;
    auto set = [&](const std::string& assignment) { changes.push_back({assignment, {assignment}, {}}); };
    for (const char* knob : {"Mode=Chroma", "Mode=Person", "Show=Matte", "Show=Picture"}) set(knob);
    for (const char* model : {"General", "Landscape", "Auto"}) set(std::string("Model=") + model);
    for (const char* knob : {"Threshold=0.35", "Softness=0.5", "Temporal_Smoothing=0", "Temporal_Smoothing=0.9"})
        set(knob);
    for (const char* knob : {"People=1", "People=4", "People=2"}) set(knob);
    set("Mode=Chroma");
    for (const char* colour : {"Blue", "Custom"}) set(std::string("Key_Colour=") + colour);
    set("Key_Green=0.6");
    set("Key_Colour=Green");
    for (const char* knob : {"Similarity=0.4", "Smoothness=0.2", "Spill=0.5"}) set(knob);
    set("Mode=Person");
    changes.push_back({"resize", {}, {960, 540}});
    changes.push_back({"resize", {}, {960, 720}});
    return changes;
}

// What a show plays for one plugin, picked by the library's unique ID. `limit`: the most a
// change's first frame may cost against the frames after it, judged under the table (0: none).
struct ShowPlan {
    const char* plugin;
    std::vector<Change> changes;
    double limit;
};

bool planFor(const std::string& uniqueId, ShowPlan& plan) {
    if (uniqueId == "QV27") {
        plan = {"Qor Pyrella", pyrellaChanges(), 0.0};
    } else if (uniqueId == "QK01") {
        plan = {"Qor Key", keyChanges(), 1.5};
    } else {
        return false;
    }
    return true;
}

constexpr int kDefaultFrames = 6; // frames with the defaults before the first change
constexpr int kSettled = 4;       // the last of them make the settled frame
constexpr int kAfter = 3;         // frames after a change's first, with the same settings
constexpr int kShows = 3;

// A change's first frame and the frames after it, in ms.
struct Step {
    double first = 0.0;
    std::vector<double> after;
    double ratio() const { return first / std::max(median(after), 1e-3); }
};

// An instance's instantiation plus first frame, and its settled frame with the defaults.
struct Start {
    double first = 0.0, settled = 0.0;
};

class Show {
public:
    Show(const PluginLibrary& library, Size size) : library_(library), size_(size), table_(library.describeParameters()) {}

    // Instantiates and draws the defaults: the instantiation and first frame timed together.
    bool start(Start& timing, std::string& error) {
        std::vector<double> frames;
        bool ok = true;
        const Next first = next(size_);
        timing.first = timeFrame([&] {
            session_ = RenderSession::create(library_, size_.width, size_.height, error);
            ok = session_ && draw(first, error);
        });
        for (int i = 1; ok && i < kDefaultFrames; ++i) {
            double ms = 0.0;
            ok = timed(ms, error);
            if (i >= kDefaultFrames - kSettled) frames.push_back(ms);
        }
        timing.settled = median(frames);
        return ok;
    }

    // Applies `change` and draws its first frame and kAfter more.
    bool play(const Change& change, std::vector<Step>& steps, std::string& error) {
        std::vector<ParameterSetting> settings;
        if (!table_.resolveAll(change.settings, settings, error)) return false;
        const Size sizes[2] = {change.resize, size_};
        for (const Size& size : sizes) {
            if (size.width == 0) continue;
            Step step;
            bool ok = true;
            // The change reaches the plugin inside the timed frame, as a host's knob does.
            const Next first = next(size);
            step.first = timeFrame([&] {
                ok = change.resize.width ? session_->resize(size.width, size.height, error)
                                         : session_->setParameters(settings, error);
                ok = ok && draw(first, error);
            });
            for (int i = 0; ok && i < kAfter; ++i) {
                double ms = 0.0;
                ok = timed(ms, error);
                step.after.push_back(ms);
            }
            if (!ok) return false;
            steps.push_back(std::move(step));
            if (!change.resize.width) break;
        }
        return true;
    }

    void end() { session_.reset(); }

private:
    // The next frame's clock and the performer's picture at `size`, made outside the timing.
    struct Next {
        FrameClock clock;
        RgbaImage picture;
    };
    Next next(Size size) {
        const FrameClock clock = FrameClock::at(frame_++, kFps, kBpm);
        return {clock, Performer::draw(clock.seconds, size.width, size.height)};
    }
    // The host's frame: the picture uploaded, then the process call.
    bool draw(const Next& frame, std::string& error) {
        session_->setInput(frame.picture, true);
        return session_->drawFrame(frame.clock, error);
    }
    bool timed(double& ms, std::string& error) {
        const Next frame = next(Size{session_->width(), session_->height()});
        bool ok = true;
        ms = timeFrame([&] { ok = draw(frame, error); });
        return ok;
    }

    const PluginLibrary& library_;
    Size size_;
    ParameterTable table_;
    std::unique_ptr<RenderSession> session_;
    int frame_ = 0;
};

// The labels of the steps a change makes.
std::vector<std::string> stepLabels(const std::vector<Change>& changes) {
    std::vector<std::string> labels;
    for (const Change& c : changes) {
        if (c.resize.width) {
            labels.push_back("resize to " + sizeText(c.resize));
            labels.push_back("resize back");
        } else {
            labels.push_back(c.label);
        }
    }
    return labels;
}

bool runSize(const PluginLibrary& library, const ShowPlan& plan, Size size, std::string& error) {
    const std::vector<Change>& changes = plan.changes;
    const std::vector<std::string> labels = stepLabels(changes);
    std::vector<std::vector<Step>> shows;
    std::vector<Start> firsts, seconds;
    for (int s = 0; s < kShows; ++s) {
        std::fprintf(stderr, "show %d of %d at %s ...\n", s + 1, kShows, sizeText(size).c_str());
        Show show(library, size);
        Start first;
        if (!show.start(first, error)) return false;
        firsts.push_back(first);
        std::vector<Step> steps;
        for (const Change& change : changes)
            if (!show.play(change, steps, error)) return false;
        shows.push_back(std::move(steps));
        // A second instance beside the first, in the same context.
        Show second(library, size);
        Start beside;
        if (!second.start(beside, error)) return false;
        seconds.push_back(beside);
        second.end();
        show.end();
    }

    std::printf("\n%s: each change's first frame / the median of the %d frames after it, per show, and "
                "the median of the %d shows\n",
                sizeText(size).c_str(), kAfter, kShows);
    std::printf("%-30s %8s %8s  %s\n", "change", "first ms", "after ms", "ratios (median first)");
    double worst = 0.0;
    std::string worstLabel;
    for (size_t i = 0; i < labels.size(); ++i) {
        std::vector<double> ratios, first, after;
        for (const std::vector<Step>& steps : shows) {
            ratios.push_back(steps[i].ratio());
            first.push_back(steps[i].first);
            after.push_back(median(steps[i].after));
        }
        const double ratio = median(ratios);
        std::printf("%-30s %8.1f %8.1f  %5.2f (", labels[i].c_str(), median(first), median(after), ratio);
        for (size_t r = 0; r < ratios.size(); ++r) std::printf("%s%.2f", r ? " " : "", ratios[r]);
        std::printf(")\n");
        if (ratio > worst) {
            worst = ratio;
            worstLabel = labels[i];
        }
    }
    std::printf("worst change: %s, %.2fx\n", worstLabel.c_str(), worst);
    if (plan.limit > 0.0)
        std::printf("limit: no change's first frame above %.2fx the frames after it: %s\n", plan.limit,
                    worst <= plan.limit ? "within" : "OVER");
    auto startRatio = [](const std::vector<Start>& starts) {
        std::vector<double> ratios;
        for (const Start& s : starts) ratios.push_back(s.first / std::max(s.settled, 1e-3));
        return median(ratios);
    };
    std::vector<double> firstMs, settledMs, secondMs;
    for (const Start& s : firsts) {
        firstMs.push_back(s.first);
        settledMs.push_back(s.settled);
    }
    for (const Start& s : seconds) secondMs.push_back(s.first);
    std::printf("instantiation + first frame: first instance %.1f ms, %.2fx a settled frame (%.1f ms); "
                "a second instance beside it %.1f ms, %.2fx\n",
                median(firstMs), startRatio(firsts), median(settledMs), median(secondMs), startRatio(seconds));
    std::fflush(stdout);
    return true;
}

} // namespace

bool runShow(const PluginLibrary& library, const HeadlessGL& context, const std::string& libraryPath,
             const std::string& cacheNote) {
    ShowPlan plan;
    const std::string id = uniqueIdOf(library);
    if (!planFor(id, plan)) {
        std::fprintf(stderr,
                     "fx_bench: %s: no show for the plugin with unique ID \"%s\" (Qor Pyrella QV27, Qor Key QK01)\n",
                     libraryPath.c_str(), id.c_str());
        return false;
    }
    std::printf("%s through a show on %s\n", plan.plugin, context.describe().c_str());
    std::printf("library %s\n", libraryPath.c_str());
    std::printf("wall clock per frame around glFinish(), through plugMain, host time at %.0f fps; input: the "
                "built-in performer, drawn on the CPU outside the timing and uploaded inside it; a change "
                "is applied inside its first frame's timing\n",
                kFps);
    if (!cacheNote.empty()) std::printf("Mesa's shader cache %s\n", cacheNote.c_str());
    std::fflush(stdout);
    std::string error;
    for (const Size size : {Size{1280, 720}, Size{640, 360}}) {
        if (!runSize(library, plan, size, error)) {
            std::fprintf(stderr, "fx_bench: %s: %s\n", sizeText(size).c_str(), error.c_str());
            return false;
        }
    }
    return true;
}

} // namespace qor::bench
