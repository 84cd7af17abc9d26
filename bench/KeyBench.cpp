#include "KeyBench.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "effects/key/EmbeddedModels.h"
#include "effects/key/GpuNetwork.h"
#include "effects/key/KeyEffect.h"
#include "effects/key/NetworkPlan.h"
#include "effects/key/TfliteModel.h"
#include "ffgl/FFGLScreenQuad.h"
#include "gl/GLState.h"
#include "gl/ShaderSources.h"
#include "host/FrameClock.h"
#include "host/HeadlessGL.h"
#include "host/InputTexture.h"
#include "host/ParameterTable.h"
#include "host/Performer.h"
#include "host/PluginLibrary.h"
#include "host/RenderSession.h"

namespace qor::bench {

namespace {

// The limits Qor Key is held to: a person frame within a third of Pyrella's frame at 1280x720, a
// chroma frame within a tenth; the first instance's load within 5 s, a second one's within two
// settled frames.
constexpr Size kTargetSize = {1280, 720};
constexpr double kPersonShare = 1.0 / 3.0;
constexpr double kChromaShare = 1.0 / 10.0;
constexpr double kFirstLoadMs = 5000.0;
constexpr double kSecondLoadFrames = 2.0;

constexpr Size kRowSizes[] = {{1280, 720}, {1920, 1080}};

// Frame counts. Load: the first instance draws kLoadFrames more frames after its first, the last
// kLoadSettled of them make the settled frame. Rows: kRowWarmup frames of each plugin, then as
// many timed ones as the last warm-up frame says fit into kRowBudgetMs (30 frames take about 17 s
// at 1280x720 and 29 s at 1920x1080 on llvmpipe with two cores, so the bounds rarely bite).
constexpr int kLoadFrames = 12;
constexpr int kLoadSettled = 8;
constexpr int kRowWarmup = 4;
constexpr int kRowTimedMin = 10;
constexpr int kRowTimedMax = 30;
constexpr double kRowBudgetMs = 30000.0;
// The network alone: runs of 60 to 100 ms, a few seconds per network; the per-pass sweeps repeat
// each pass so that one slow draw does not move its kind's sum.
constexpr int kNetWarmup = 2;
constexpr int kNetRuns = 15;
constexpr int kPassSweeps = 5;
// The picture the network runs on: the performer at this moment, at the first row's size.
constexpr double kNetPictureSeconds = 1.0;

const char* const kKindNames[] = {"convolution", "depthwise conv", "pool",   "add",
                                  "mul",         "unary",          "resize", "transposed conv"};
constexpr size_t kKinds = std::size(kKindNames);
static_assert(size_t(key::Pass::Kind::TransposeConv) + 1 == kKinds, "a name for every pass kind");

int fail(const std::string& message) {
    std::fprintf(stderr, "fx_bench: %s\n", message.c_str());
    return 1;
}

const char* verdict(bool within) {
    return within ? "within" : "OVER";
}

// The picture and clock of frame `index` of a run at `size`, made on the CPU.
struct HostFrame {
    FrameClock clock;
    RgbaImage picture;
    static HostFrame at(int index, const Size& size) {
        const FrameClock clock = FrameClock::at(index, kFps, kBpm);
        return {clock, Performer::draw(clock.seconds, size.width, size.height)};
    }
};

// ---------------------------------------------------------------------------------------------
// 1. Load

struct Load {
    double firstMake = 0.0, firstFrame = 0.0; // the first instance: instantiation, its first frame
    double secondMake = 0.0, secondFrame = 0.0;
    double settled = 0.0; // the first instance's frame once settled
    double first() const { return firstMake + firstFrame; }
    double second() const { return secondMake + secondFrame; }
};

// The first instance at kTargetSize with the defaults (Person mode): its instantiation and its first
// frame (the upload included, as a host's first frame has it), each timed around glFinish; then
// kLoadFrames frames; then a second instance beside it, timed the same way.
bool measureLoad(const PluginLibrary& library, Load& load, std::string& error) {
    const Size size = kTargetSize;
    int index = 0;
    std::unique_ptr<RenderSession> first, second;
    auto instantiate = [&](std::unique_ptr<RenderSession>& session, double& makeMs, double& frameMs) {
        makeMs = timeFrame([&] { session = RenderSession::create(library, size.width, size.height, error); });
        if (!session) return false;
        const HostFrame frame = HostFrame::at(index++, size);
        bool drawn = false;
        frameMs = timeFrame([&] {
            session->setInput(frame.picture, true);
            drawn = session->drawFrame(frame.clock, error);
        });
        return drawn;
    };
    if (!instantiate(first, load.firstMake, load.firstFrame)) return false;
    std::vector<double> settled;
    for (int i = 0; i < kLoadFrames; ++i) {
        const HostFrame frame = HostFrame::at(index++, size);
        first->setInput(frame.picture, true);
        bool drawn = false;
        const double ms = timeFrame([&] { drawn = first->drawFrame(frame.clock, error); });
        if (!drawn) return false;
        if (i >= kLoadFrames - kLoadSettled) settled.push_back(ms);
    }
    load.settled = median(settled);
    return instantiate(second, load.secondMake, load.secondFrame);
}

// ---------------------------------------------------------------------------------------------
// The network in this process

// One embedded network made here as the plugin makes it: its programs, its weights, a target per
// tensor, then every program drawn once into one texel (the input pass from the host's picture),
// as the plugin's first frame does. Not movable: the network keeps a pointer to the plan. Make, time and release with
// the context current; each timed call is one call on the GL state record, as a frame is.
class NetworkTwin {
public:
    bool make(key::EmbeddedModel which, GLuint picture, std::string& error) {
        landscape_ = which == key::EmbeddedModel::Landscape;
        const key::ModelBytes bytes = key::embeddedModel(which);
        if (!key::readModel(bytes.data, bytes.size, model_, error) || !key::planNetwork(model_, plan_, error)) {
            error = std::string("the ") + name() + " network: " + error;
            return false;
        }
        fx::GLCall call;
        if (!quad_.Initialise() || !network_.create(plan_, std::string(fx::shaderSource("fullscreen_vs")))) {
            error = std::string("the ") + name() + " network cannot be made on this context";
            return false;
        }
        network_.warmUp(quad_, picture);
        return true;
    }

    void release() {
        fx::GLCall call;
        network_.release();
        quad_.Release();
    }

    // The input pass from `picture` (a host's texture, its image filling it), then every pass.
    double run(GLuint picture) {
        return timeFrame([&] {
            fx::GLCall call;
            network_.run(picture, fx::Vec4{0.0f, 0.0f, 1.0f, 1.0f}, quad_);
        });
    }
    // Every pass, on the input tensor as the last run left it.
    double runPasses() {
        return timeFrame([&] {
            fx::GLCall call;
            network_.runPasses(quad_);
        });
    }
    double runPass(size_t index) {
        return timeFrame([&] {
            fx::GLCall call;
            network_.runPass(index, quad_);
        });
    }

    const char* name() const { return landscape_ ? "landscape" : "general"; }
    const key::NetworkPlan& plan() const { return plan_; }
    const key::PlanTensor& input() const { return plan_.tensors[size_t(plan_.input)]; }
    uint64_t multiplyAdds() const { return key::multiplyAdds(model_); }

private:
    bool landscape_ = false;
    key::Model model_;
    key::NetworkPlan plan_;
    key::GpuNetwork network_;
    ffglex::FFGLScreenQuad quad_;
};

// ---------------------------------------------------------------------------------------------
// 2. Frames through plugMain

// What a row draws on every frame, in this order: the three sessions, then Qor Key's network
// in-process (the general one, which the view around the performer runs) on the same picture.
enum RowItem { kPyrella, kPerson, kChroma, kNetwork, kRowItems };
constexpr int kRowSessions = kNetwork;
const char* const kRowNames[kRowItems] = {"Qor Pyrella", "Qor Key (Person)", "Qor Key (Chroma)", "the network"};

struct FrameRow {
    Size size{};
    const char* network = "";
    std::array<std::vector<double>, kRowItems> ms; // timed frames, in order
    double median(RowItem item) const { return bench::median(ms[item]); }
    // The refinement: each person frame less the network's run right after it.
    double refinement() const {
        std::vector<double> differences;
        for (size_t i = 0; i < ms[kPerson].size(); ++i) differences.push_back(ms[kPerson][i] - ms[kNetwork][i]);
        return bench::median(differences);
    }
};

// Fresh instances of Pyrella (defaults), Qor Key (defaults) and Qor Key in Chroma mode at `size`,
// and `twins`' network for that size; every frame draws the same performer picture through each in
// turn, so that all four share whatever else the machine does at that moment. The uploads are
// outside the timing.
bool measureRow(const PluginLibrary& pyrella, const PluginLibrary& key, std::array<NetworkTwin, 2>& twins,
                const Size& size, FrameRow& row, std::string& error) {
    row.size = size;
    NetworkTwin& twin = twins[size_t(KeyEffect::Network::General)];
    row.network = twin.name();
    std::array<std::unique_ptr<RenderSession>, kRowSessions> sessions;
    for (int p = 0; p < kRowSessions; ++p) {
        sessions[size_t(p)] = RenderSession::create(p == kPyrella ? pyrella : key, size.width, size.height, error);
        if (!sessions[size_t(p)]) {
            error = std::string(kRowNames[p]) + ": " + error;
            return false;
        }
    }
    std::vector<ParameterSetting> chroma;
    if (!ParameterTable(key.describeParameters()).resolveAll({"Mode=Chroma"}, chroma, error) ||
        !sessions[kChroma]->setParameters(chroma, error))
        return false;
    InputTexture picture;
    int timed = kRowTimedMax;
    for (int i = 0; i < kRowWarmup + timed; ++i) {
        const HostFrame frame = HostFrame::at(i, size);
        double total = 0.0;
        for (int p = 0; p < kRowSessions; ++p) {
            RenderSession& session = *sessions[size_t(p)];
            session.setInput(frame.picture, true);
            bool drawn = false;
            const double ms = timeFrame([&] { drawn = session.drawFrame(frame.clock, error); });
            if (!drawn) {
                error = std::string(kRowNames[p]) + ": " + error;
                return false;
            }
            total += ms;
            if (i >= kRowWarmup) row.ms[size_t(p)].push_back(ms);
        }
        picture.upload(frame.picture);
        const double ms = twin.run(picture.name());
        total += ms;
        if (i >= kRowWarmup) row.ms[kNetwork].push_back(ms);
        if (i == kRowWarmup - 1)
            timed = std::clamp(int(kRowBudgetMs / std::max(total, 1.0)), kRowTimedMin, kRowTimedMax);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// 2b. The frame by the number of people

// People in the picture: up to kMostPeople performers, each in a frame a quarter of the picture's
// width and 0.6 of its height (the figure about half the height), side by side over a grey
// gradient, so that the picture is opaque as a camera's.
constexpr int kMostPeople = 4;
constexpr int kPeopleWarmup = 12; // frames to find and lock on to everybody
constexpr int kPeopleTimed = 30;  // a second at 30 fps
constexpr int kAppearSettled = 10;
constexpr int kAppearJudged = 4; // frames until its region has started

RgbaImage peoplePicture(double seconds, int people, const Size& size) {
    RgbaImage picture(size.width, size.height);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            uint8_t* p = picture.pixel(x, y);
            p[0] = uint8_t(60 + 80 * x / size.width);
            p[1] = uint8_t(90 + 40 * y / size.height);
            p[2] = 110;
            p[3] = 255;
        }
    const int fw = size.width / 4, fh = size.height * 3 / 5;
    for (int k = 0; k < people; ++k) {
        const RgbaImage figure = Performer::draw(seconds + 0.37 * k, fw, fh);
        const int left = k * fw, top = size.height - fh - (k % 2) * size.height / 8;
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x) {
                const uint8_t* f = figure.pixel(x, y);
                uint8_t* p = picture.pixel(left + x, top + y);
                for (int c = 0; c < 3; ++c) p[c] = uint8_t((f[c] * f[3] + p[c] * (255 - f[3])) / 255);
            }
    }
    return picture;
}

struct PeopleRow {
    int people = 0, room = 0; // performers in the picture, "People"
    std::vector<double> key, pyrella;
    // Qor Key's mean and worst frame.
    double mean() const {
        double sum = 0.0;
        for (double ms : key) sum += ms;
        return sum / double(std::max<size_t>(key.size(), 1));
    }
    double most() const { return key.empty() ? 0.0 : *std::max_element(key.begin(), key.end()); }
};

// A fresh Qor Key with "People" `room` and a fresh Pyrella over a picture of `people` performers,
// drawn one after the other on every frame; the timed frames follow kPeopleWarmup.
bool measurePeople(const PluginLibrary& pyrella, const PluginLibrary& key, int people, int room, PeopleRow& row,
                   std::string& error) {
    const Size size = kTargetSize;
    row.people = people;
    row.room = room;
    auto p = RenderSession::create(pyrella, size.width, size.height, error);
    auto k = p ? RenderSession::create(key, size.width, size.height, error) : nullptr;
    if (!k) return false;
    std::vector<ParameterSetting> settings;
    if (!ParameterTable(key.describeParameters()).resolveAll({"People=" + std::to_string(room)}, settings, error) ||
        !k->setParameters(settings, error))
        return false;
    for (int i = 0; i < kPeopleWarmup + kPeopleTimed; ++i) {
        const FrameClock clock = FrameClock::at(i, kFps, kBpm);
        const RgbaImage picture = peoplePicture(clock.seconds, people, size);
        for (RenderSession* session : {p.get(), k.get()}) {
            session->setInput(picture, true);
            bool drawn = false;
            const double ms = timeFrame([&] { drawn = session->drawFrame(clock, error); });
            if (!drawn) return false;
            if (i >= kPeopleWarmup) (session == k.get() ? row.key : row.pyrella).push_back(ms);
        }
    }
    return true;
}

// One person walking into an empty picture, "People" at its default: the first frames after it
// appears, each as a ratio to the median of the kAppearSettled frames after them.
bool measureAppearing(const PluginLibrary& key, std::vector<double>& ms, int& appearsAt, std::string& error) {
    const Size size = kTargetSize;
    auto k = RenderSession::create(key, size.width, size.height, error);
    if (!k) return false;
    appearsAt = kPeopleWarmup;
    for (int i = 0; i < appearsAt + 8 + kAppearSettled; ++i) {
        const FrameClock clock = FrameClock::at(i, kFps, kBpm);
        k->setInput(peoplePicture(clock.seconds, i >= appearsAt ? 1 : 0, size), true);
        bool drawn = false;
        ms.push_back(timeFrame([&] { drawn = k->drawFrame(clock, error); }));
        if (!drawn) return false;
    }
    return true;
}

void printPeople(const std::vector<PeopleRow>& rows, const std::vector<double>& appearing, int appearsAt) {
    std::printf("the person frame by the number of people at %s: performers side by side over a grey gradient, "
                "Qor Key and Pyrella drawn one after the other on every frame, %d frames after %d to lock on; /P: a "
                "ratio to Pyrella's median frame\n",
                sizeText(kTargetSize).c_str(), kPeopleTimed, kPeopleWarmup);
    std::printf("  %-7s %-7s %11s %9s %9s %8s %8s\n", "people", "People", "Pyrella ms", "mean ms", "max ms", "mean/P",
                "max/P");
    for (const PeopleRow& row : rows) {
        const double mean = row.mean(), most = row.most(), p = std::max(median(row.pyrella), 1e-3);
        std::printf("  %-7d %-7d %11.1f %9.1f %9.1f %8.3f %8.3f\n", row.people, row.room, p, mean, most, mean / p,
                    most / p);
    }
    for (const PeopleRow& row : rows) {
        if (row.people != 1 || row.room != 2) continue;
        const double mean = row.mean(), most = row.most(), p = std::max(median(row.pyrella), 1e-3);
        std::printf("limits with one person and the defaults: mean <= %.3f of Pyrella's frame: %.3f, %s; every frame "
                    "<= 0.5: %.3f, %s\n",
                    kPersonShare, mean / p, verdict(mean / p <= kPersonShare), most / p, verdict(most / p <= 0.5));
    }
    if (appearing.size() > size_t(appearsAt + 8)) {
        const std::vector<double> after(appearing.end() - kAppearSettled, appearing.end());
        const double settled = std::max(median(after), 1e-3);
        const double before = median(std::vector<double>(appearing.begin() + appearsAt - 4, appearing.begin() + appearsAt));
        std::printf("a person appearing (the defaults): %.1f ms a frame before, settled %.1f ms after; the first "
                    "frames after it appears, as ratios to the settled frame:",
                    before, settled);
        // The first kAppearJudged frames see it found and its region started; the later ones are
        // followed frames, some with the search (the worst frame above says what those cost).
        double worst = 0.0;
        for (int i = appearsAt; i < appearsAt + 8; ++i) {
            std::printf(" %.2f", appearing[size_t(i)] / settled);
            if (i < appearsAt + kAppearJudged) worst = std::max(worst, appearing[size_t(i)] / settled);
        }
        std::printf("; the first %d within 1.5x: %s\n\n", kAppearJudged, verdict(worst <= 1.5));
    }
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// 3. The network alone

struct NetworkCost {
    const NetworkTwin* twin = nullptr;
    double firstRun = 0.0;        // the first run after the network was made, ms
    std::vector<double> run;      // the input pass and every pass, ms
    std::vector<double> together; // every pass, without the input pass
    std::array<double, kKinds> kindMs{};
    std::array<int, kKinds> kindCount{};
    double alone() const {
        double sum = 0.0;
        for (double ms : kindMs) sum += ms;
        return sum;
    }
};

// Whole runs of `twin` on `picture`, runs without the input pass, and each pass alone (its median
// over the sweeps, summed per kind).
void measureNetwork(NetworkTwin& twin, const InputTexture& picture, NetworkCost& cost) {
    cost.twin = &twin;
    for (int i = 0; i < kNetWarmup; ++i) twin.run(picture.name());
    for (int i = 0; i < kNetRuns; ++i) {
        cost.run.push_back(twin.run(picture.name()));
        cost.together.push_back(twin.runPasses());
    }
    const std::vector<key::Pass>& passes = twin.plan().passes;
    std::vector<std::vector<double>> perPass(passes.size());
    for (int sweep = 0; sweep < kPassSweeps; ++sweep)
        for (size_t i = 0; i < passes.size(); ++i) perPass[i].push_back(twin.runPass(i));
    for (size_t i = 0; i < passes.size(); ++i) {
        const size_t kind = size_t(passes[i].kind);
        cost.kindMs[kind] += median(perPass[i]);
        ++cost.kindCount[kind];
    }
}

// ---------------------------------------------------------------------------------------------
// The tables

void printLoad(const Load& load, const std::string& cacheNote) {
    std::printf("load at %s, Person mode (the defaults), Mesa's shader cache %s; measured first in this "
                "process, before anything else made Qor Key's programs:\n",
                sizeText(kTargetSize).c_str(), cacheNote.c_str());
    std::printf("  first instance:  instantiation + first frame %7.0f ms (%.0f + %.0f), %5.1fx a settled frame "
                "(%.1f ms); limit %.0f ms: %s\n",
                load.first(), load.firstMake, load.firstFrame, load.first() / std::max(load.settled, 1e-3),
                load.settled, kFirstLoadMs, verdict(load.first() <= kFirstLoadMs));
    const double secondFrames = load.second() / std::max(load.settled, 1e-3);
    std::printf("  second instance beside it:     %7.1f ms (%.1f + %.1f), %5.2fx a settled frame; limit %.0fx: %s\n\n",
                load.second(), load.secondMake, load.secondFrame, secondFrames, kSecondLoadFrames,
                verdict(secondFrames <= kSecondLoadFrames));
    std::fflush(stdout);
}

void printRows(const std::vector<FrameRow>& rows) {
    std::printf("%-10s %11s %10s %8s %10s %8s   %s\n", "size", "Pyrella ms", "person ms", "person/P", "chroma ms",
                "chroma/P", "timed frames");
    for (const FrameRow& row : rows) {
        const double p = row.median(kPyrella), person = row.median(kPerson), chroma = row.median(kChroma);
        std::printf("%-10s %11.1f %10.1f %8.3f %10.1f %8.3f   %zu\n", sizeText(row.size).c_str(), p, person,
                    person / std::max(p, 1e-3), chroma, chroma / std::max(p, 1e-3), row.ms[kPyrella].size());
    }
    for (const FrameRow& row : rows) {
        if (row.size.width != kTargetSize.width || row.size.height != kTargetSize.height) continue;
        const double p = row.median(kPyrella);
        const double person = row.median(kPerson) / std::max(p, 1e-3);
        const double chroma = row.median(kChroma) / std::max(p, 1e-3);
        std::printf("limits at %s: person <= %.3f of Pyrella's frame: %.3f, %s; chroma <= %.3f: %.3f, %s\n",
                    sizeText(row.size).c_str(), kPersonShare, person, verdict(person <= kPersonShare), kChromaShare,
                    chroma, verdict(chroma <= kChromaShare));
    }
    std::printf("\nthe refinement (the matte at the picture's size, the motion grid, the output): each person frame "
                "less the general network (the view around the performer runs it), run in-process on the same "
                "picture right after it; medians\n");
    for (const FrameRow& row : rows) {
        const double person = row.median(kPerson), refinement = row.refinement();
        std::printf("  %-10s person %6.1f ms, %s network %6.1f ms, refinement %6.1f ms (%.0f%% of the frame)\n",
                    sizeText(row.size).c_str(), person, row.network, row.median(kNetwork), refinement,
                    100.0 * refinement / std::max(person, 1e-3));
    }
    std::printf("\n");
    std::fflush(stdout);
}

void printNetworks(const std::vector<NetworkCost>& networks) {
    std::printf("the network alone, in-process (the input pass from the uploaded %s picture, then every pass; "
                "median of %d runs):\n",
                sizeText(kRowSizes[0]).c_str(), kNetRuns);
    std::printf("  %-10s %8s %7s %10s %8s %8s %14s\n", "network", "input", "passes", "MMAC/run", "run ms", "GMAC/s",
                "first run ms");
    for (const NetworkCost& n : networks) {
        const double ms = median(n.run);
        const key::PlanTensor& input = n.twin->input();
        const uint64_t macs = n.twin->multiplyAdds();
        std::printf("  %-10s %8s %7zu %10.1f %8.1f %8.2f %8.1f %4.2fx\n", n.twin->name(),
                    sizeText({input.width, input.height}).c_str(), n.twin->plan().passes.size(), double(macs) / 1e6, ms,
                    double(macs) / std::max(ms, 1e-3) / 1e6, n.firstRun, n.firstRun / std::max(ms, 1e-3));
    }
    std::printf("  first run: the first after the network was made and warmed up as the plugin's first frame does "
                "(each program drawn into one texel, the input pass from the same picture)\n");
    std::printf("\n  time by pass kind: each pass drawn alone between two glFinish calls, its median over %d sweeps, "
                "summed per kind (ms, share of the sum)\n",
                kPassSweeps);
    std::printf("  %-24s", "kind");
    for (const NetworkCost& n : networks) std::printf("  %10s: %3s %7s %6s", n.twin->name(), "n", "ms", "share");
    std::printf("\n");
    for (size_t k = 0; k < kKinds; ++k) {
        bool any = false;
        for (const NetworkCost& n : networks) any = any || n.kindCount[k] > 0;
        if (!any) continue;
        std::printf("  %-24s", kKindNames[k]);
        for (const NetworkCost& n : networks)
            std::printf("  %10s  %3d %7.1f %5.1f%%", "", n.kindCount[k], n.kindMs[k],
                        100.0 * n.kindMs[k] / std::max(n.alone(), 1e-3));
        std::printf("\n");
    }
    auto line = [&](const char* label, auto value) {
        std::printf("  %-24s", label);
        for (const NetworkCost& n : networks) std::printf("  %10s  %3s %7.1f %6s", "", "", value(n), "");
        std::printf("\n");
    };
    line("sum of the passes alone", [](const NetworkCost& n) { return n.alone(); });
    line("all passes in one go", [](const NetworkCost& n) { return median(n.together); });
    line("input pass (run - above)", [](const NetworkCost& n) { return median(n.run) - median(n.together); });
    std::fflush(stdout);
}

} // namespace

int runKey(const std::string& pyrellaPath, const std::string& keyPath, Clock::time_point runStart) {
    const std::string keyLibraryPath = keyPath.empty() ? std::string(QOR_KEY_PLUGIN_PATH) : keyPath;
    const std::string cacheNote = turnShaderCacheOff();

    std::string error;
    auto pyrella = PluginLibrary::load(pyrellaPath, error);
    if (!pyrella) return fail(error);
    auto key = PluginLibrary::load(keyLibraryPath, error);
    if (!key) return fail(error);
    const std::pair<PluginLibrary*, const char*> expected[] = {{pyrella.get(), "QV27"}, {key.get(), "QK01"}};
    for (const auto& [library, id] : expected) {
        const std::string actual = uniqueIdOf(*library);
        if (actual != id)
            return fail(library->path() + " is not " + (library == key.get() ? "Qor Key" : "Qor Pyrella") +
                        " (its unique ID is \"" + actual + "\", not \"" + id + "\")");
        if (!library->initialise()) return fail(library->path() + " failed to initialise (code 34)");
    }
    auto context = HeadlessGL::create(error);
    if (!context) return fail(error);
    if (!RenderSession::loadGL(error)) return fail(error);

    std::printf("Qor Key's cost on %s\n", context->describe().c_str());
    std::printf("libraries %s and %s\n", pyrellaPath.c_str(), keyLibraryPath.c_str());
    std::printf("wall clock around glFinish(), in ms, through plugMain unless said; host time at %.0f fps; input: "
                "the built-in performer, drawn on the CPU outside the timing\n\n",
                kFps);
    std::fflush(stdout);

    std::fprintf(stderr, "measuring the load ...\n");
    Load load;
    if (!measureLoad(*key, load, error)) return fail("load: " + error);
    printLoad(load, cacheNote);

    // Both networks in this process, each timed on its first run after being made.
    std::array<NetworkTwin, 2> twins;
    std::vector<NetworkCost> networks(twins.size());
    auto release = [&] {
        for (NetworkTwin& twin : twins) twin.release();
    };
    InputTexture picture;
    picture.upload(Performer::draw(kNetPictureSeconds, kRowSizes[0].width, kRowSizes[0].height));
    for (size_t i = 0; i < twins.size(); ++i) {
        if (!twins[i].make(i == 0 ? key::EmbeddedModel::General : key::EmbeddedModel::Landscape, picture.name(),
                           error)) {
            release();
            return fail(error);
        }
        networks[i].firstRun = twins[i].run(picture.name());
    }

    std::printf("median frame of each plugin, the three drawn one after another on every frame (then the network "
                "in-process, see the refinement) after %d warm-up frames; Qor Key with its defaults (Person) and "
                "with Mode Chroma; /P: a ratio to Pyrella's frame\n",
                kRowWarmup);
    std::vector<FrameRow> rows;
    for (const Size& size : kRowSizes) {
        std::fprintf(stderr, "measuring the frames at %s ...\n", sizeText(size).c_str());
        FrameRow row;
        if (!measureRow(*pyrella, *key, twins, size, row, error)) {
            release();
            return fail(sizeText(size) + ": " + error);
        }
        rows.push_back(std::move(row));
    }
    printRows(rows);

    std::vector<PeopleRow> people;
    for (const auto& [count, room] : {std::pair{0, 2}, std::pair{1, 2}, std::pair{1, 1}, std::pair{2, 4},
                                      std::pair{3, 4}, std::pair{4, 4}}) {
        std::fprintf(stderr, "measuring %d people with People %d ...\n", count, room);
        PeopleRow row;
        if (!measurePeople(*pyrella, *key, count, room, row, error)) {
            release();
            return fail("people: " + error);
        }
        people.push_back(std::move(row));
    }
    std::vector<double> appearing;
    int appearsAt = 0;
    if (!measureAppearing(*key, appearing, appearsAt, error)) {
        release();
        return fail("a person appearing: " + error);
    }
    printPeople(people, appearing, appearsAt);

    for (size_t i = 0; i < twins.size(); ++i) {
        std::fprintf(stderr, "measuring the %s network ...\n", twins[i].name());
        measureNetwork(twins[i], picture, networks[i]);
    }
    release();
    printNetworks(networks);
    std::printf("\nwhole run %.0f s\n", milliseconds(Clock::now() - runStart) / 1000.0);
    return 0;
}

} // namespace qor::bench
