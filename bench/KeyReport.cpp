// key_report: how well Qor Key's person matte works, in figures. An outside host: it loads the
// built QorKey library and drives it through plugMain with its default settings, as qor-host
// does, and links no effect code. The matte is the output's alpha; "in the matte" means alpha
// >= 0.5.
//
//  --backgrounds PICTURE...  the built-in performer composited opaque over each picture (scaled
//      to cover the frame, keeping its aspect, and cropped about its centre), at several poses of
//      the dance, at 1280x720 (the landscape network) and 720x720 (the general one). Truth: the
//      performer's alpha >= 0.5. Prints the intersection over union of matte and truth per
//      picture and over all, pooled over the poses.
//  --walkers CLIP            vtest.avi (768x576: small, distant people on a campus, a fixed
//      camera, barrier tape flapping in the wind). A rough truth by background subtraction: the
//      per-pixel median of a spread of the clip's frames is the background, a pixel whose
//      largest channel differs from it by more than kMovingStep moves; connected moving parts
//      that lie mostly in the tape's region are the tape, the others people (a passing car
//      counts as people too). Prints the matte's mean alpha on people, tape and still
//      background, in how many frames the people are found at all, and how many walkers are
//      found by their height.
//  --film CLIP               Megamind.avi (an animated film scene, faces near the camera): no
//      truth; the matte's mean alpha per frame, and the cuts between shots with each shot's mean.
//  --sizes                   the performer over each --backgrounds picture at 1280x720, drawn so
//      that it stands HEIGHT px tall (--heights H,H,..., default 72, 120, 180, 360 and 720: from a
//      distant figure to one filling the frame's height), at a spot of its own for each picture.
//      A fresh instance a run: the picture alone, then the performer comes in and dances. Prints
//      the IoU once the matte has had time, and how many frames it takes to lock on.
//  --flicker                 consecutive frames of the --walkers and --film clips: the share of
//      pixels whose matte changes from one frame to the next.
//  --only MEASURE,...        just these (poses, sizes, walkers, film, flicker) rather than what the
//      inputs and flags above ask for; --frames N keys only the first N frames of the walkers
//      and the film, for quicker tries.
//  --masks DIR               truth against matte as pictures: each background's worst pose
//      (performer_WxH_NAME.png), every kMaskStride-th frame of the walkers (walkers_NNNN.png) and
//      the last frame of each run of the sizes (sizes_HEIGHT_NAME.png).
//  --shrink IN OUT WIDTH     no keying: the PNG IN scaled to WIDTH pixels wide (area-weighted, so
//      fine detail does not alias) into OUT, for pictures small enough for the docs.
//
// Usage: key_report [--lib LIB] [--backgrounds PICTURE...] [--walkers CLIP] [--film CLIP] [--sizes]
//                   [--heights H,...] [--flicker] [--only MEASURE,...] [--frames N] [--masks DIR]
//        key_report --shrink IN OUT WIDTH
// LIB defaults to the QorKey library of the same build. Not a test: the clips are not on every
// machine (scripts/key-report.sh brings them and runs this).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/FrameClock.h"
#include "host/HeadlessGL.h"
#include "host/ParameterTable.h"
#include "host/Performer.h"
#include "host/PluginLibrary.h"
#include "host/Png.h"
#include "host/RenderSession.h"
#include "host/RgbaImage.h"
#include "host/VideoReader.h"

namespace {

using namespace qor;

constexpr double kBpm = 120.0;

int fail(const std::string& message) {
    std::fprintf(stderr, "key_report: %s\n", message.c_str());
    return 1;
}

// Whether a pixel is in the matte: alpha >= 0.5.
bool inMatte(uint8_t alpha) {
    return alpha >= 128;
}

// ---------------------------------------------------------------------------------------------
// Resampling

// The weights of one output coordinate along one axis: source cells [first, first + size).
struct Taps {
    int first = 0;
    std::vector<double> weights;
};

// Output cell i of `count` covers [start + i * step, start + (i + 1) * step) of the source axis.
// A tent filter of radius max(1, step) about its centre: bilinear when enlarging, an
// area-weighted mean when reducing. Cells past the edges repeat the edge.
std::vector<Taps> tapsFor(double start, double step, int count) {
    std::vector<Taps> all(static_cast<size_t>(count));
    const double radius = std::max(1.0, step);
    for (int i = 0; i < count; ++i) {
        const double centre = start + (i + 0.5) * step;
        Taps& t = all[size_t(i)];
        t.first = int(std::floor(centre - radius - 0.5));
        const int last = int(std::ceil(centre + radius - 0.5));
        double sum = 0.0;
        for (int j = t.first; j <= last; ++j) {
            const double w = std::max(0.0, 1.0 - std::fabs(j + 0.5 - centre) / radius);
            t.weights.push_back(w);
            sum += w;
        }
        for (double& w : t.weights) w /= sum;
    }
    return all;
}

// The window of `source` at (x0, y0), `sw` x `sh` source pixels, as a `width` x `height` picture.
// Colour and alpha are filtered alike (the pictures here are opaque).
RgbaImage resample(const RgbaImage& source, double x0, double y0, double sw, double sh, int width, int height) {
    const std::vector<Taps> across = tapsFor(x0, sw / width, width);
    const std::vector<Taps> down = tapsFor(y0, sh / height, height);
    auto clampTo = [](int v, int n) { return std::clamp(v, 0, n - 1); };
    // Rows first: every source row filtered to the output's width.
    std::vector<float> rows(size_t(width) * size_t(source.height()) * 4, 0.0f);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < width; ++x) {
            const Taps& t = across[size_t(x)];
            float* out = &rows[(size_t(y) * size_t(width) + size_t(x)) * 4];
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const uint8_t* p = source.pixel(clampTo(t.first + int(k), source.width()), y);
                for (int c = 0; c < 4; ++c) out[c] += float(t.weights[k] * p[c]);
            }
        }
    RgbaImage result(width, height);
    for (int y = 0; y < height; ++y) {
        const Taps& t = down[size_t(y)];
        for (int x = 0; x < width; ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const float* p =
                    &rows[(size_t(clampTo(t.first + int(k), source.height())) * size_t(width) + size_t(x)) * 4];
                for (int c = 0; c < 4; ++c) sum[c] += t.weights[k] * p[c];
            }
            uint8_t* out = result.pixel(x, y);
            for (int c = 0; c < 4; ++c) out[c] = uint8_t(std::clamp(std::lround(sum[c]), 0L, 255L));
        }
    }
    return result;
}

// `picture` scaled to cover `width` x `height` with its aspect kept, cropped about its centre.
RgbaImage cover(const RgbaImage& picture, int width, int height) {
    const double scale = std::max(double(width) / picture.width(), double(height) / picture.height());
    const double sw = width / scale, sh = height / scale;
    return resample(picture, (picture.width() - sw) / 2, (picture.height() - sh) / 2, sw, sh, width, height);
}

int shrink(const std::string& in, const std::string& out, const std::string& widthText) {
    const int width = std::atoi(widthText.c_str());
    if (width < 1 || width > kMaxPictureSide) return fail("--shrink: the width must be 1 to 16384, not " + widthText);
    RgbaImage picture;
    std::string error;
    if (!Png::read(in, picture, error)) return fail(error);
    const int height = std::max(1, int(std::lround(double(picture.height()) * width / picture.width())));
    if (!Png::write(out, resample(picture, 0, 0, picture.width(), picture.height(), width, height), error))
        return fail(error);
    std::printf("%s: %dx%d -> %s: %dx%d\n", in.c_str(), picture.width(), picture.height(), out.c_str(), width, height);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Keying

// Settings every keyer gets (--param NAME=VALUE), the defaults otherwise.
std::vector<std::string>& keyerSettings() {
    static std::vector<std::string> settings;
    return settings;
}

// One instance of the keyer at a size, with its defaults (or --param's), fed a frame at a time.
class Keyer {
public:
    static std::unique_ptr<Keyer> create(const PluginLibrary& library, int width, int height, std::string& error) {
        auto session = RenderSession::create(library, width, height, error);
        if (!session) return nullptr;
        std::vector<ParameterSetting> settings;
        if (!keyerSettings().empty() &&
            (!ParameterTable(library.describeParameters()).resolveAll(keyerSettings(), settings, error) ||
             !session->setParameters(settings, error)))
            return nullptr;
        return std::unique_ptr<Keyer>(new Keyer(std::move(session)));
    }

    // The output of one frame (straight alpha, top row first).
    bool key(const RgbaImage& picture, const FrameClock& clock, RgbaImage& output, std::string& error) {
        return session_->renderFrame(picture, true, clock, output, error);
    }

private:
    explicit Keyer(std::unique_ptr<RenderSession> session) : session_(std::move(session)) {}
    std::unique_ptr<RenderSession> session_;
};

// What a pixel is in truth, for maskPicture: still background, the person, or (on the walkers)
// the barrier tape moving.
enum Truth : uint8_t { kStill = 0, kPerson = 1, kTape = 2 };

// Truth against matte over the darkened frame: the person in the matte (green), the person missed
// (red), matte on still background (blue), the tape moving in the matte (orange) and out of it
// (yellow), and the edge of `region` (dark yellow; none when it is empty).
RgbaImage maskPicture(const RgbaImage& frame, const RgbaImage& output, const std::vector<uint8_t>& truth,
                      const std::vector<uint8_t>& region) {
    RgbaImage picture = frame;
    const int width = frame.width(), height = frame.height();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            uint8_t* p = picture.pixel(x, y);
            auto paint = [p](uint8_t r, uint8_t g, uint8_t b) {
                p[0] = r;
                p[1] = g;
                p[2] = b;
            };
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] / 3);
            const bool m = inMatte(output.pixel(x, y)[3]);
            const bool edge = !region.empty() && region[i] &&
                              (x == 0 || y == 0 || x == width - 1 || y == height - 1 || !region[i - 1] ||
                               !region[i + 1] || !region[i - size_t(width)] || !region[i + size_t(width)]);
            if (truth[i] == kTape)
                m ? paint(255, 120, 0) : paint(230, 210, 40);
            else if (truth[i] == kPerson)
                m ? paint(40, 220, 60) : paint(230, 40, 40);
            else if (m)
                paint(60, 90, 255);
            else if (edge)
                paint(120, 110, 20);
        }
    return picture;
}

// ---------------------------------------------------------------------------------------------
// The performer over backgrounds

// Poses of the dance, in seconds: arms up, out and down, legs together and apart.
constexpr double kPoses[] = {0.3, 0.9, 1.5, 2.1, 2.7, 3.3, 3.9, 4.5};
// Each pose is drawn for the frames leading up to it at 30 fps, as in a clip: a frame's matte
// keeps 0.27 of the last one's at the default "Temporal Smoothing", so after four frames the
// previous pose (or picture) weighs 0.5 %.
constexpr int kFramesPerPose = 4;
constexpr double kFps = 30.0;

struct Overlap {
    uint64_t truth = 0, matte = 0, both = 0;
    void add(const Overlap& o) {
        truth += o.truth;
        matte += o.matte;
        both += o.both;
    }
    double iou() const {
        const uint64_t either = truth + matte - both;
        return either ? double(both) / double(either) : 1.0;
    }
    // The share of the figure the matte holds, and the share of the matte off the figure.
    double covered() const { return truth ? double(both) / double(truth) : 1.0; }
    double outside() const { return matte ? double(matte - both) / double(matte) : 0.0; }
};

// The colour of `figure`'s pixel `f` (straight alpha) over the pixel `p`, rounded to 8 bits.
void blendOver(uint8_t* p, const uint8_t* f) {
    for (int c = 0; c < 3; ++c) p[c] = uint8_t((f[c] * f[3] + p[c] * (255 - f[3]) + 127) / 255);
}

// The performer at `seconds` composited opaque over `background`; its alpha goes to `figure`.
RgbaImage composite(const RgbaImage& background, double seconds, RgbaImage& figure) {
    figure = Performer::draw(seconds, background.width(), background.height());
    RgbaImage picture = background;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const uint8_t* f = figure.pixel(x, y);
            uint8_t* p = picture.pixel(x, y);
            blendOver(p, f);
            p[3] = 255;
        }
    return picture;
}

struct BackgroundRow {
    std::string name;
    Overlap pooled;
    double worst = 1.0; // the lowest IoU of one pose
};

// With `masks` given, each picture's worst pose goes there as performer_WxH_NAME.png.
bool measureSize(const PluginLibrary& library, const std::vector<std::string>& paths,
                 const std::vector<RgbaImage>& pictures, int width, int height, const std::string& masks,
                 std::string& error) {
    auto keyer = Keyer::create(library, width, height, error);
    if (!keyer) return false;
    std::vector<BackgroundRow> rows;
    Overlap all;
    int frame = 0;
    for (size_t b = 0; b < pictures.size(); ++b) {
        std::fprintf(stderr, "%dx%d: %s ...\n", width, height, paths[b].c_str());
        const RgbaImage background = cover(pictures[b], width, height);
        BackgroundRow row;
        row.name = paths[b].substr(paths[b].find_last_of('/') + 1);
        RgbaImage worstPicture;
        for (const double pose : kPoses) {
            RgbaImage picture, output, figure;
            for (int k = kFramesPerPose - 1; k >= 0; --k) {
                picture = composite(background, pose - k / kFps, figure);
                if (!keyer->key(picture, FrameClock::at(frame++, kFps, kBpm), output, error)) return false;
            }
            Overlap o;
            std::vector<uint8_t> truth(size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool t = inMatte(figure.pixel(x, y)[3]), m = inMatte(output.pixel(x, y)[3]);
                    truth[size_t(y) * size_t(width) + size_t(x)] = t ? kPerson : kStill;
                    o.truth += t;
                    o.matte += m;
                    o.both += t && m;
                }
            row.pooled.add(o);
            if (o.iou() < row.worst || worstPicture.empty()) {
                row.worst = o.iou();
                if (!masks.empty()) worstPicture = maskPicture(picture, output, truth, {});
            }
        }
        if (!masks.empty()) {
            const std::string name = masks + "/performer_" + std::to_string(width) + "x" + std::to_string(height) +
                                     "_" + row.name.substr(0, row.name.find_last_of('.')) + ".png";
            if (!Png::write(name, worstPicture, error)) return false;
        }
        all.add(row.pooled);
        rows.push_back(row);
    }
    std::printf("\n%dx%d (%s network): %zu poses a picture\n", width, height,
                double(width) / height > 1.5 ? "landscape" : "general", std::size(kPoses));
    std::printf("%-22s %6s %6s %8s %8s\n", "background", "IoU", "worst", "covered", "outside");
    for (const BackgroundRow& r : rows)
        std::printf("%-22s %6.3f %6.3f %8.3f %8.3f\n", r.name.c_str(), r.pooled.iou(), r.worst, r.pooled.covered(),
                    r.pooled.outside());
    std::printf("%-22s %6.3f %6s %8.3f %8.3f\n", "all", all.iou(), "", all.covered(), all.outside());
    std::fflush(stdout);
    return true;
}

bool reportBackgrounds(const PluginLibrary& library, const std::vector<std::string>& paths, const std::string& masks,
                       std::string& error) {
    std::vector<RgbaImage> pictures;
    for (const std::string& path : paths) {
        auto reader = VideoReader::open(path, 0.0, error);
        if (!reader) return false;
        pictures.push_back(reader->frame());
    }
    std::printf("\n== The performer over pictures ==\n");
    std::printf("truth: the performer's alpha >= 0.5; matte: the output's alpha >= 0.5. Each picture scaled to "
                "cover the frame with its aspect kept (area-weighted when reduced, bilinear when enlarged), "
                "cropped about its centre; the performer composited opaque over it. Each pose drawn %d frames "
                "at %.0f fps leading up to it. IoU pooled over the poses (intersection and union summed); worst: "
                "the lowest IoU of one pose; covered: the share of the figure in the matte; outside: the "
                "share of the matte off the figure\n",
                kFramesPerPose, kFps);
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{720, 720}})
        if (!measureSize(library, paths, pictures, width, height, masks, error)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The performer at sizes

// The frame of the sizes measure: the landscape network's, as a camera on a stage gives it.
constexpr int kSizesWidth = 1280, kSizesHeight = 720;
// How tall the figure stands, in pixels of the 720 rows: from a distant figure on a wide shot to
// one whose whole height fills the frame.
constexpr int kDefaultHeights[] = {72, 120, 180, 360, 720};
// Each run: the background alone for kAloneFrames, then the performer comes in and dances for
// kDancingFrames, at kFps.
constexpr int kAloneFrames = 10;
constexpr int kDancingFrames = 60;
// The IoU, covered and outside are pooled over the run's frames from kSteadyFrom (one second in)
// to its end.
constexpr int kSteadyFrom = 30;
// Locked on: from this frame on, every frame's IoU is at least kLockIoU.
constexpr double kLockIoU = 0.8;
// Where the figure stands, a spot a picture in order: fractions of the room the frame leaves
// beside the figure, across (0 left, 1 right) and down (0 top, 1 bottom). A figure whose height
// fills the frame only moves across.
struct Spot {
    double across, down;
    const char* name;
};
constexpr Spot kSpots[] = {{1 / 6.0, 0.85, "left, low"}, {0.5, 0.5, "centre"},          {5 / 6.0, 0.15, "right, high"},
                           {0.5, 0.85, "centre, low"},   {1 / 6.0, 0.15, "left, high"}, {5 / 6.0, 0.85, "right, low"},
                           {1 / 6.0, 0.5, "left"},       {5 / 6.0, 0.5, "right"}};

// The dance as a figure of one height: each frame's picture cut to the box that holds the figure
// (alpha >= 0.5) in every frame of the dance, so `height` is the tallest the figure stands, from
// its feet to its raised hand.
struct DancingFigure {
    int square = 0;            // the size of the square Performer::draw drew in
    int width = 0, height = 0; // the box
    int shortest = 0;          // the least height of the figure in one frame
    std::vector<RgbaImage> frames;
};

// The box of the figure (alpha >= 0.5) over the dance drawn in `square` x `square`, and the
// least height of the figure in one frame.
void danceBox(int square, int& left, int& top, int& right, int& bottom, int& shortest) {
    left = top = square;
    right = bottom = -1;
    shortest = square;
    for (int k = 0; k < kDancingFrames; ++k) {
        const RgbaImage picture = Performer::draw(k / kFps, square, square);
        int frameTop = square, frameBottom = -1;
        for (int y = 0; y < square; ++y)
            for (int x = 0; x < square; ++x)
                if (inMatte(picture.pixel(x, y)[3])) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    frameTop = std::min(frameTop, y);
                    frameBottom = std::max(frameBottom, y);
                }
        top = std::min(top, frameTop);
        bottom = std::max(bottom, frameBottom);
        shortest = std::min(shortest, frameBottom - frameTop + 1);
    }
}

// The dance with the figure `height` pixels tall at its tallest: the square is found by scaling
// and then stepping until the box is that tall.
DancingFigure dancingFigure(int height) {
    constexpr int kReference = 400;
    int left, top, right, bottom, shortest;
    danceBox(kReference, left, top, right, bottom, shortest);
    int square = int(std::lround(double(height) * kReference / double(bottom - top + 1)));
    for (int tries = 0; tries < 8; ++tries) {
        danceBox(square, left, top, right, bottom, shortest);
        const int tall = bottom - top + 1;
        if (tall == height) break;
        square += tall < height ? 1 : -1;
    }
    DancingFigure figure;
    figure.square = square;
    figure.width = right - left + 1;
    figure.height = bottom - top + 1;
    figure.shortest = shortest;
    for (int k = 0; k < kDancingFrames; ++k) {
        const RgbaImage picture = Performer::draw(k / kFps, square, square);
        RgbaImage cut(figure.width, figure.height);
        for (int y = 0; y < figure.height; ++y)
            std::copy_n(picture.pixel(left, top + y), size_t(figure.width) * 4, cut.pixel(0, y));
        figure.frames.push_back(std::move(cut));
    }
    return figure;
}

// `figure` composited opaque over `background` with its top left corner at (x0, y0); its alpha
// >= 0.5 goes to `truth` (kPerson, else kStill).
RgbaImage place(const RgbaImage& background, const RgbaImage& figure, int x0, int y0, std::vector<uint8_t>& truth) {
    RgbaImage picture = background;
    truth.assign(size_t(background.width()) * size_t(background.height()), kStill);
    for (int y = 0; y < figure.height(); ++y)
        for (int x = 0; x < figure.width(); ++x) {
            const uint8_t* f = figure.pixel(x, y);
            blendOver(picture.pixel(x0 + x, y0 + y), f);
            if (inMatte(f[3])) truth[size_t(y0 + y) * size_t(background.width()) + size_t(x0 + x)] = kPerson;
        }
    return picture;
}

// "never" for a run that does not lock on.
constexpr int kNever = std::numeric_limits<int>::max();

std::string lockText(int frames) {
    return frames == kNever ? "never" : std::to_string(frames);
}

// The share of the matte off the figure, "-" when there is no matte at all.
std::string outsideText(const Overlap& o) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", o.outside());
    return o.matte ? text : "-";
}

struct SizeRow {
    std::string name, spot;
    Overlap pooled;
    int lock = kNever; // frames after the performer comes in
};

// One run: a fresh instance, the background alone, then the dance at `spot`. With `masks` given,
// the run's last frame goes there as sizes_HEIGHT_NAME.png.
bool measureRun(const PluginLibrary& library, const RgbaImage& background, const DancingFigure& figure,
                const Spot& spot, const std::string& masks, SizeRow& row, std::string& error) {
    auto keyer = Keyer::create(library, kSizesWidth, kSizesHeight, error);
    if (!keyer) return false;
    const int x0 = int(std::lround(spot.across * (kSizesWidth - figure.width)));
    const int y0 = int(std::lround(spot.down * (kSizesHeight - figure.height)));
    std::vector<double> ious;
    RgbaImage output, picture;
    std::vector<uint8_t> truth;
    for (int frame = 0; frame < kAloneFrames + kDancingFrames; ++frame) {
        const int k = frame - kAloneFrames;
        picture = k < 0 ? background : place(background, figure.frames[size_t(k)], x0, y0, truth);
        if (!keyer->key(picture, FrameClock::at(frame, kFps, kBpm), output, error)) return false;
        if (k < 0) continue;
        Overlap o;
        for (size_t i = 0; i < truth.size(); ++i) {
            const bool t = truth[i] == kPerson, m = inMatte(output.data()[i * 4 + 3]);
            o.truth += t;
            o.matte += m;
            o.both += t && m;
        }
        ious.push_back(o.iou());
        if (frame >= kSteadyFrom) row.pooled.add(o);
    }
    for (int k = int(ious.size()); k > 0 && ious[size_t(k - 1)] >= kLockIoU; --k) row.lock = k - 1;
    if (!masks.empty()) {
        const std::string name = masks + "/sizes_" + std::to_string(figure.height) + "_" +
                                 row.name.substr(0, row.name.find_last_of('.')) + ".png";
        if (!Png::write(name, maskPicture(picture, output, truth, {}), error)) return false;
    }
    return true;
}

// The median and the largest of `values`, kNever counting as the largest; the median of an even
// count is the upper of the middle two.
std::pair<int, int> medianAndWorst(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

bool reportSizes(const PluginLibrary& library, const std::vector<std::string>& paths, const std::vector<int>& heights,
                 const std::string& masks, std::string& error) {
    std::vector<RgbaImage> backgrounds;
    for (const std::string& path : paths) {
        auto reader = VideoReader::open(path, 0.0, error);
        if (!reader) return false;
        backgrounds.push_back(cover(reader->frame(), kSizesWidth, kSizesHeight));
    }
    std::printf("\n== The performer at sizes, %dx%d (landscape network) ==\n", kSizesWidth, kSizesHeight);
    std::printf("Each picture scaled to cover the frame as above; the performer drawn so that its box over the dance "
                "(feet to raised hand) is HEIGHT px tall, composited opaque at a spot of its own for each picture "
                "(fractions of the room beside the figure). A fresh instance a run: %d frames of the picture alone, "
                "then %d of the dance at %.0f fps. IoU, covered and outside pooled over the run's frames %d-%d (from "
                "%d after it comes in; outside \"-\": no matte at all); lock: the first frame after it comes in (0: "
                "that frame) from which every "
                "frame's IoU is >= %.1f\n",
                kAloneFrames, kDancingFrames, kFps, kSteadyFrom, kAloneFrames + kDancingFrames - 1,
                kSteadyFrom - kAloneFrames, kLockIoU);
    struct Summary {
        int height;
        Overlap all;
        int median, worst;
    };
    std::vector<Summary> summaries;
    for (const int height : heights) {
        const DancingFigure figure = dancingFigure(height);
        std::vector<SizeRow> rows;
        Overlap all;
        for (size_t b = 0; b < backgrounds.size(); ++b) {
            std::fprintf(stderr, "sizes: %d px, %s ...\n", height, paths[b].c_str());
            SizeRow row;
            row.name = paths[b].substr(paths[b].find_last_of('/') + 1);
            const Spot& spot = kSpots[b % std::size(kSpots)];
            row.spot = spot.name;
            if (!measureRun(library, backgrounds[b], figure, spot, masks, row, error)) return false;
            all.add(row.pooled);
            rows.push_back(row);
        }
        std::printf("\n%d px tall (%d to %d a frame; %dx%d box, drawn in %dx%d)\n", figure.height, figure.shortest,
                    figure.height, figure.width, figure.height, figure.square, figure.square);
        std::printf("%-22s %-12s %6s %8s %8s %6s\n", "background", "spot", "IoU", "covered", "outside", "lock");
        std::vector<int> locks;
        for (const SizeRow& r : rows) {
            std::printf("%-22s %-12s %6.3f %8.3f %8s %6s\n", r.name.c_str(), r.spot.c_str(), r.pooled.iou(),
                        r.pooled.covered(), outsideText(r.pooled).c_str(), lockText(r.lock).c_str());
            locks.push_back(r.lock);
        }
        std::printf("%-22s %-12s %6.3f %8.3f %8s\n", "all", "", all.iou(), all.covered(), outsideText(all).c_str());
        std::fflush(stdout);
        const auto [median, worst] = medianAndWorst(locks);
        summaries.push_back({height, all, median, worst});
    }
    std::printf("\nsizes over %zu pictures (IoU, covered, outside pooled over all; lock: frames after it comes in, the "
                "median and the worst of the pictures)\n",
                backgrounds.size());
    std::printf("%-8s %6s %8s %8s %12s %11s\n", "height", "IoU", "covered", "outside", "lock median", "lock worst");
    for (const Summary& s : summaries)
        std::printf("%-8d %6.3f %8.3f %8s %12s %11s\n", s.height, s.all.iou(), s.all.covered(),
                    outsideText(s.all).c_str(), lockText(s.median).c_str(), lockText(s.worst).c_str());
    std::fflush(stdout);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The walkers

// vtest.avi's frame size; the tape's region is drawn in its pixels.
constexpr int kWalkersWidth = 768, kWalkersHeight = 576;
// Every 16th frame (about 50 of the clip's 795) goes into the median background: a walker rarely
// stands on one spot for half of them.
constexpr int kBackgroundStride = 16;
// A pixel moves when one of its channels differs from the background by more than this (of
// 255): above the clip's compression noise and the light's drift over the minute, below a dark
// coat's difference from the asphalt.
constexpr int kMovingStep = 40;
// A walker's moving pixels in a frame: at least this many count as people present (a whole
// walker is 1500 to 3000; less is a shadow or a walker leaving the picture).
constexpr int kPresentPixels = 400;
// Present people are found when the matte holds at least this share of their moving pixels.
constexpr double kFoundShare = 0.1;
constexpr int kMaskStride = 50;
// Walkers are counted by the height of their moving part, from each band's lower edge (px of 576).
constexpr int kHeightBands[] = {0, 60, 90, 120};
// The bands from this height on are also counted together: walkers tall enough that the matte
// should hold them.
constexpr int kTallWalker = 60;

struct Point {
    double x, y;
};
// The barrier tape: strung along the back of the car park from the left edge past three cones,
// then up to the post by the road at the right, and flapping a few pixels either way in the wind
// (traced on frames 0, 150, 300, 450, 600 and 750). Its region is every pixel within
// kTapeReach of this line.
constexpr Point kTapeLine[] = {{0, 168},   {100, 178}, {200, 188}, {300, 196}, {360, 196},
                               {420, 191}, {480, 181}, {540, 166}, {580, 148}, {610, 125}};
constexpr double kTapeReach = 10.0;
// A connected part of the moving pixels is the tape when this share of it lies in the tape's
// region; a walker who crosses the band stays a walker, the tape's pixels under them count as theirs.
constexpr double kTapeShare = 0.75;

double distanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

std::vector<uint8_t> tapeRegion() {
    std::vector<uint8_t> region(size_t(kWalkersWidth) * kWalkersHeight, 0);
    for (int y = 0; y < kWalkersHeight; ++y)
        for (int x = 0; x < kWalkersWidth; ++x)
            for (size_t s = 0; s + 1 < std::size(kTapeLine); ++s)
                if (distanceToSegment({x + 0.5, y + 0.5}, kTapeLine[s], kTapeLine[s + 1]) <= kTapeReach)
                    region[size_t(y) * kWalkersWidth + size_t(x)] = 1;
    return region;
}

// The per-pixel, per-channel median of `frames`.
RgbaImage medianOf(const std::vector<RgbaImage>& frames) {
    RgbaImage median(frames[0].width(), frames[0].height());
    std::vector<uint8_t> values(frames.size());
    for (size_t i = 0; i < median.byteCount(); ++i) {
        if (i % 4 == 3) {
            median.data()[i] = 255;
            continue;
        }
        for (size_t f = 0; f < frames.size(); ++f) values[f] = frames[f].data()[i];
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        median.data()[i] = values[values.size() / 2];
    }
    return median;
}

// The 3x3 minimum (erode) or maximum of a 0/1 mask; outside the picture counts as 0 for the
// maximum and 1 for the minimum, so a blob at the edge is neither cut nor grown by the edge.
std::vector<uint8_t> spread(const std::vector<uint8_t>& mask, int width, int height, bool grow) {
    std::vector<uint8_t> out(mask.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t v = grow ? 0 : 1;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
                    const uint8_t m = mask[size_t(sy) * size_t(width) + size_t(sx)];
                    v = grow ? std::max(v, m) : std::min(v, m);
                }
            out[size_t(y) * size_t(width) + size_t(x)] = v;
        }
    return out;
}

// Pixels that differ from `background` by more than kMovingStep, opened (eroded, then grown) with
// a 3x3 square: specks of compression noise and single-pixel edges that shimmer go, a walker's
// body stays.
std::vector<uint8_t> movingPixels(const RgbaImage& frame, const RgbaImage& background) {
    const int width = frame.width(), height = frame.height();
    std::vector<uint8_t> moving(size_t(width) * size_t(height));
    for (size_t i = 0; i < moving.size(); ++i) {
        int largest = 0;
        for (int c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(frame.data()[i * 4 + c] - background.data()[i * 4 + c]));
        moving[i] = largest > kMovingStep;
    }
    return spread(spread(moving, width, height, false), width, height, true);
}

// Mean alpha and the share on, over a set of pixels.
struct AlphaStats {
    double sum = 0.0;
    uint64_t pixels = 0, keyed = 0;
    void add(uint8_t alpha) {
        sum += alpha / 255.0;
        ++pixels;
        keyed += inMatte(alpha);
    }
    double mean() const { return pixels ? sum / double(pixels) : 0.0; }
    double share() const { return pixels ? double(keyed) / double(pixels) : 0.0; }
};

// The connected parts (4-neighbours) of the moving pixels: each pixel's part (-1 where still) and
// each part's pixel count, how many of them lie in `region`, its top and bottom row, and (filled in
// by the caller) how many of them are in the matte.
struct Part {
    int pixels = 0, inRegion = 0, keyed = 0;
    int top = 0, bottom = 0;
    int height() const { return bottom - top + 1; }
};
std::vector<int> partsOf(const std::vector<uint8_t>& moving, const std::vector<uint8_t>& region, int width, int height,
                         std::vector<Part>& parts) {
    std::vector<int> label(moving.size(), -1);
    std::vector<size_t> stack;
    parts.clear();
    for (size_t start = 0; start < moving.size(); ++start) {
        if (!moving[start] || label[start] >= 0) continue;
        const int id = int(parts.size());
        Part part;
        part.top = part.bottom = int(start / size_t(width));
        label[start] = id;
        stack.push_back(start);
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            ++part.pixels;
            part.inRegion += region[i];
            const int x = int(i % size_t(width)), y = int(i / size_t(width));
            part.top = std::min(part.top, y);
            part.bottom = std::max(part.bottom, y);
            const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= width || ny[k] >= height) continue;
                const size_t j = size_t(ny[k]) * size_t(width) + size_t(nx[k]);
                if (moving[j] && label[j] < 0) {
                    label[j] = id;
                    stack.push_back(j);
                }
            }
        }
        parts.push_back(part);
    }
    return label;
}

// With `frameLimit` above 0, only the clip's first frameLimit frames are keyed (the background
// still comes from all of them).
bool reportWalkers(const PluginLibrary& library, const std::string& path, const std::string& masks, int frameLimit,
                   std::string& error) {
    std::vector<RgbaImage> spreadFrames;
    {
        auto reader = VideoReader::open(path, 0.0, error);
        if (!reader) return false;
        if (reader->width() != kWalkersWidth || reader->height() != kWalkersHeight) {
            error = path + ": the tape's region is drawn for vtest.avi's 768x576 frames, not " +
                    std::to_string(reader->width()) + "x" + std::to_string(reader->height());
            return false;
        }
        int index = 0;
        do {
            if (index++ % kBackgroundStride == 0) spreadFrames.push_back(reader->frame());
        } while (reader->next(error));
        if (!error.empty()) return false;
    }
    std::fprintf(stderr, "%s: median background of %zu frames ...\n", path.c_str(), spreadFrames.size());
    const RgbaImage background = medianOf(spreadFrames);
    spreadFrames.clear();
    const std::vector<uint8_t> tape = tapeRegion();

    auto reader = VideoReader::open(path, 0.0, error);
    if (!reader) return false;
    auto keyer = Keyer::create(library, kWalkersWidth, kWalkersHeight, error);
    if (!keyer) return false;
    AlphaStats people, tapeStats, still;
    int frames = 0, framesWithPeople = 0, framesFound = 0;
    int walkers[std::size(kHeightBands)] = {}, walkersFound[std::size(kHeightBands)] = {};
    const double first = reader->time();
    do {
        RgbaImage output;
        if (!keyer->key(reader->frame(), FrameClock::atTime(reader->time() - first, kBpm), output, error)) return false;
        const std::vector<uint8_t> moving = movingPixels(reader->frame(), background);
        std::vector<Part> parts;
        const std::vector<int> part = partsOf(moving, tape, kWalkersWidth, kWalkersHeight, parts);
        std::vector<uint8_t> truth(moving.size(), kStill);
        AlphaStats framePeople;
        for (size_t i = 0; i < moving.size(); ++i) {
            const uint8_t alpha = output.data()[i * 4 + 3];
            if (!moving[i]) {
                still.add(alpha);
                continue;
            }
            Part& p = parts[size_t(part[i])];
            if (double(p.inRegion) >= kTapeShare * double(p.pixels)) {
                truth[i] = kTape;
                tapeStats.add(alpha);
            } else {
                truth[i] = kPerson;
                people.add(alpha);
                framePeople.add(alpha);
                p.keyed += inMatte(alpha);
            }
        }
        if (framePeople.pixels >= uint64_t(kPresentPixels)) {
            ++framesWithPeople;
            framesFound += framePeople.share() >= kFoundShare;
        }
        for (const Part& p : parts) {
            if (double(p.inRegion) >= kTapeShare * double(p.pixels) || p.pixels < kPresentPixels) continue;
            size_t band = 0;
            while (band + 1 < std::size(kHeightBands) && p.height() >= kHeightBands[band + 1]) ++band;
            ++walkers[band];
            walkersFound[band] += double(p.keyed) >= kFoundShare * double(p.pixels);
        }
        if (!masks.empty() && frames % kMaskStride == 0) {
            char name[32];
            std::snprintf(name, sizeof name, "/walkers_%04d.png", frames);
            if (!Png::write(masks + name, maskPicture(reader->frame(), output, truth, tape), error)) return false;
        }
        if (++frames % 100 == 0) std::fprintf(stderr, "%s: %d frames ...\n", path.c_str(), frames);
    } while ((frameLimit <= 0 || frames < frameLimit) && reader->next(error));
    if (!error.empty()) return false;

    std::printf("\n== Walkers: %s, %d frames of %dx%d (general network) ==\n", path.c_str(), frames, kWalkersWidth,
                kWalkersHeight);
    std::printf("background: the per-pixel median of every %dth frame; moving: a channel more than %d/255 from it, "
                "then a 3x3 opening; tape: connected moving parts with %.0f%% or more of their pixels within %.0f px "
                "of the tape's line; people: the other moving pixels; still: the pixels that do not move\n",
                kBackgroundStride, kMovingStep, 100.0 * kTapeShare, kTapeReach);
    std::printf("%-8s %14s %10s %14s %16s\n", "pixels", "share of all", "mean alpha", "alpha >= 0.5", "share of matte");
    const double total = double(people.pixels + tapeStats.pixels + still.pixels);
    const double matte = double(people.keyed + tapeStats.keyed + still.keyed);
    for (const auto& [name, s] :
         {std::pair<const char*, const AlphaStats&>{"people", people}, {"tape", tapeStats}, {"still", still}})
        std::printf("%-8s %13.2f%% %10.3f %13.1f%% %15.1f%%\n", name, 100.0 * double(s.pixels) / total, s.mean(),
                    100.0 * s.share(), matte > 0 ? 100.0 * double(s.keyed) / matte : 0.0);
    std::printf("matte off the people (tape and still): %.1f%% of the matte\n",
                matte > 0 ? 100.0 * double(tapeStats.keyed + still.keyed) / matte : 0.0);
    std::printf("frames with people (>= %d moving pixels off the tape): %d of %d; found (the matte on >= %.0f%% of "
                "their moving pixels): %d, %.1f%%\n",
                kPresentPixels, framesWithPeople, frames, 100.0 * kFoundShare, framesFound,
                framesWithPeople ? 100.0 * framesFound / framesWithPeople : 0.0);
    std::printf("walkers (connected parts of the people's moving pixels, >= %d) over all frames, by height, and "
                "those found (the same share)\n",
                kPresentPixels);
    std::printf("%-12s %8s %8s %8s\n", "height px", "walkers", "found", "share");
    int all = 0, allFound = 0, tall = 0, tallFound = 0;
    for (size_t band = 0; band < std::size(kHeightBands); ++band) {
        const std::string range = band + 1 < std::size(kHeightBands) ? std::to_string(kHeightBands[band]) + "-" +
                                                                           std::to_string(kHeightBands[band + 1] - 1)
                                                                     : std::to_string(kHeightBands[band]) + "+";
        std::printf("%-12s %8d %8d %7.1f%%\n", range.c_str(), walkers[band], walkersFound[band],
                    walkers[band] ? 100.0 * walkersFound[band] / walkers[band] : 0.0);
        all += walkers[band];
        allFound += walkersFound[band];
        if (kHeightBands[band] >= kTallWalker) {
            tall += walkers[band];
            tallFound += walkersFound[band];
        }
    }
    const std::string tallName = std::to_string(kTallWalker) + "+ in all";
    std::printf("%-12s %8d %8d %7.1f%%\n", tallName.c_str(), tall, tallFound, tall ? 100.0 * tallFound / tall : 0.0);
    std::printf("%-12s %8d %8d %7.1f%%\n", "all", all, allFound, all ? 100.0 * allFound / all : 0.0);
    std::fflush(stdout);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The film scene

// A cut: consecutive frames whose luma differs by more than this (of 255) on average. Within a
// shot the scene's motion moves it by 1 to 6; the cuts of this scene by 20 or more.
constexpr double kCutDifference = 15.0;

double meanLumaDifference(const RgbaImage& a, const RgbaImage& b) {
    double sum = 0.0;
    auto luma = [](const uint8_t* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; };
    for (size_t i = 0; i < a.byteCount(); i += 4) sum += std::fabs(luma(a.data() + i) - luma(b.data() + i));
    return sum / double(a.byteCount() / 4);
}

// With `frameLimit` above 0, only the clip's first frameLimit frames.
bool reportFilm(const PluginLibrary& library, const std::string& path, int frameLimit, std::string& error) {
    auto reader = VideoReader::open(path, 0.0, error);
    if (!reader) return false;
    auto keyer = Keyer::create(library, reader->width(), reader->height(), error);
    if (!keyer) return false;
    std::vector<double> means, times;
    std::vector<int> cuts = {0};
    RgbaImage last;
    const double first = reader->time();
    do {
        const RgbaImage& frame = reader->frame();
        RgbaImage output;
        const double seconds = reader->time() - first;
        if (!keyer->key(frame, FrameClock::atTime(seconds, kBpm), output, error)) return false;
        double sum = 0.0;
        for (size_t i = 3; i < output.byteCount(); i += 4) sum += output.data()[i] / 255.0;
        if (!last.empty() && meanLumaDifference(frame, last) > kCutDifference) cuts.push_back(int(means.size()));
        means.push_back(sum / double(output.byteCount() / 4));
        times.push_back(seconds);
        last = frame;
    } while ((frameLimit <= 0 || int(means.size()) < frameLimit) && reader->next(error));
    if (!error.empty()) return false;
    cuts.push_back(int(means.size()));

    std::printf("\n== Film: %s, %zu frames of %dx%d (%s network) ==\n", path.c_str(), means.size(), reader->width(),
                reader->height(), double(reader->width()) / reader->height() > 1.5 ? "landscape" : "general");
    std::printf("shots (a cut: the mean luma difference of consecutive frames above %.0f/255) and the matte's mean "
                "alpha over the frame\n",
                kCutDifference);
    std::printf("%-6s %-15s %-15s %6s %6s %6s\n", "shot", "frames", "seconds", "mean", "min", "max");
    for (size_t s = 0; s + 1 < cuts.size(); ++s) {
        const auto begin = means.begin() + cuts[s], end = means.begin() + cuts[s + 1];
        char frames[32], seconds[32];
        std::snprintf(frames, sizeof frames, "%d-%d", cuts[s] + 1, cuts[s + 1]);
        std::snprintf(seconds, sizeof seconds, "%.2f-%.2f", times[size_t(cuts[s])], times[size_t(cuts[s + 1] - 1)]);
        double sum = 0.0;
        for (auto i = begin; i != end; ++i) sum += *i;
        std::printf("%-6zu %-15s %-15s %6.3f %6.3f %6.3f\n", s + 1, frames, seconds, sum / double(end - begin),
                    *std::min_element(begin, end), *std::max_element(begin, end));
    }
    std::printf("mean alpha per frame, 12 a line (frame number of the first):\n");
    for (size_t i = 0; i < means.size(); ++i) {
        if (i % 12 == 0) std::printf("%s%4zu:", i ? "\n" : "", i + 1);
        std::printf(" %.3f", means[i]);
    }
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Flicker

// kFlickerFrames consecutive frames of a clip, from its frame `from` (counted from 0); the keyer
// starts kFlickerWarmUp frames before them (or at the clip's start) so that its smoothing has
// settled. The walkers from frame 400, when many are about; the film within its second shot
// (frames 1 to 97).
constexpr int kFlickerFrames = 60;
constexpr int kFlickerWarmUp = 10;
constexpr int kWalkersFlickerFrom = 400;
constexpr int kFilmFlickerFrom = 10;

struct FlickerRow {
    std::string name;
    int from = 0, frames = 0, cuts = 0;
    double meanFlips = 0.0, maxFlips = 0.0, meanMatte = 0.0;
};

// Between consecutive frames, the share of pixels whose matte changes (alpha crosses 0.5 one way
// or the other); the mean and the largest of the pairs, the matte's mean share of the frame, and
// how many cuts (as the film's) fall between the frames.
bool measureFlicker(const PluginLibrary& library, const std::string& path, int from, FlickerRow& row,
                    std::string& error) {
    auto reader = VideoReader::open(path, 0.0, error);
    if (!reader) return false;
    auto keyer = Keyer::create(library, reader->width(), reader->height(), error);
    if (!keyer) return false;
    row.name = path.substr(path.find_last_of('/') + 1);
    row.from = from;
    const double first = reader->time();
    const size_t pixels = size_t(reader->width()) * size_t(reader->height());
    std::vector<uint8_t> last, matte(pixels);
    RgbaImage lastFrame;
    double flips = 0.0, matteSum = 0.0;
    for (int index = 0;; ++index) {
        if (index >= from - kFlickerWarmUp) {
            RgbaImage output;
            if (!keyer->key(reader->frame(), FrameClock::atTime(reader->time() - first, kBpm), output, error))
                return false;
            for (size_t i = 0; i < pixels; ++i) matte[i] = inMatte(output.data()[i * 4 + 3]);
            if (index >= from) {
                matteSum += double(std::count(matte.begin(), matte.end(), uint8_t(1))) / double(pixels);
                if (index > from) {
                    size_t changed = 0;
                    for (size_t i = 0; i < pixels; ++i) changed += matte[i] != last[i];
                    const double share = double(changed) / double(pixels);
                    flips += share;
                    row.maxFlips = std::max(row.maxFlips, share);
                    row.cuts += meanLumaDifference(reader->frame(), lastFrame) > kCutDifference;
                }
                lastFrame = reader->frame();
                ++row.frames;
            }
            last = matte;
        }
        if (row.frames == kFlickerFrames || !reader->next(error)) break;
    }
    if (!error.empty()) return false;
    if (row.frames < 2) {
        error = path + ": fewer than two frames from frame " + std::to_string(from);
        return false;
    }
    row.meanFlips = flips / (row.frames - 1);
    row.meanMatte = matteSum / row.frames;
    return true;
}

bool reportFlicker(const PluginLibrary& library, const std::string& walkers, const std::string& film,
                   std::string& error) {
    std::vector<FlickerRow> rows;
    for (const auto& [path, from] : {std::pair{walkers, kWalkersFlickerFrom}, std::pair{film, kFilmFlickerFrom}}) {
        if (path.empty()) continue;
        std::fprintf(stderr, "flicker: %s ...\n", path.c_str());
        FlickerRow row;
        if (!measureFlicker(library, path, from, row, error)) return false;
        rows.push_back(row);
    }
    std::printf("\n== Flicker ==\n");
    std::printf("%d consecutive frames a clip (frames counted from 0), keyed from %d frames before them; flips: the "
                "share of the frame's pixels whose matte changes (alpha crosses 0.5) between consecutive frames, the "
                "mean and the largest of the pairs; of the matte: the mean flips over the matte's mean share; cuts: "
                "consecutive frames whose mean luma differs by more than %.0f/255\n",
                kFlickerFrames, kFlickerWarmUp, kCutDifference);
    std::printf("%-16s %-9s %6s %10s %9s %7s %13s %5s\n", "clip", "frames", "pairs", "mean flips", "largest", "matte",
                "of the matte", "cuts");
    for (const FlickerRow& r : rows) {
        const std::string frames = std::to_string(r.from) + "-" + std::to_string(r.from + r.frames - 1);
        std::printf("%-16s %-9s %6d %9.2f%% %8.2f%% %6.1f%% %12.1f%% %5d\n", r.name.c_str(), frames.c_str(),
                    r.frames - 1, 100.0 * r.meanFlips, 100.0 * r.maxFlips, 100.0 * r.meanMatte,
                    r.meanMatte > 0 ? 100.0 * r.meanFlips / r.meanMatte : 0.0, r.cuts);
    }
    std::fflush(stdout);
    return true;
}

int usage(std::FILE* out, int status) {
    std::fprintf(out,
                 "usage: key_report [--lib LIB] [--backgrounds PICTURE...] [--walkers CLIP] [--film CLIP]\n"
                 "                  [--sizes] [--heights H,H,...] [--flicker] [--only MEASURE,...]\n"
                 "                  [--frames N] [--param NAME=VALUE]... [--masks DIR]\n"
                 "       key_report --shrink IN.png OUT.png WIDTH\n"
                 "Measures Qor Key's person matte (LIB, default %s) with its default settings:\n"
                 "--backgrounds: the built-in performer over each picture at 1280x720 and 720x720,\n"
                 "  the matte's intersection over union with the performer's alpha (poses);\n"
                 "--walkers: vtest.avi, the matte's mean alpha on the people, the barrier tape and\n"
                 "  the still background as background subtraction tells them apart (walkers);\n"
                 "--film: Megamind.avi, the matte's mean alpha per frame and per shot (film);\n"
                 "--sizes: the performer over each of the --backgrounds pictures at 1280x720, standing\n"
                 "  HEIGHT px tall (--heights, default 72,120,180,360,720) at a spot of its own for each\n"
                 "  picture, coming in after %d frames and dancing for %d: IoU, and the frames until\n"
                 "  the matte locks on (sizes);\n"
                 "--flicker: %d consecutive frames of the --walkers and --film clips, the share of\n"
                 "  pixels whose matte changes from frame to frame (flicker);\n"
                 "--only: just these measures (poses, sizes, walkers, film, flicker), instead of those\n"
                 "  the options above name;\n"
                 "--frames N: key only the first N frames of the walkers and the film;\n"
                 "--param NAME=VALUE: a setting of every instance (as qor-host's --param), the\n"
                 "  defaults otherwise;\n"
                 "--masks DIR: pictures of truth against matte there (each background's worst pose,\n"
                 "  every %dth frame of the walkers, each run's last frame of the sizes).\n"
                 "--shrink scales a PNG to WIDTH pixels wide (area-weighted) and keys nothing.\n",
                 QOR_KEY_PLUGIN_PATH, kAloneFrames, kDancingFrames, kFlickerFrames, kMaskStride);
    return status;
}

// Comma-separated items of `text`.
std::vector<std::string> itemsOf(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

} // namespace

int main(int argc, char** argv) {
    std::string libraryPath = QOR_KEY_PLUGIN_PATH, walkers, film, masks, only, heightsText, framesText;
    std::vector<std::string> backgrounds;
    bool sizes = false, flicker = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") return usage(stdout, 0);
        if (arg == "--shrink") {
            if (argc != 5 || i != 1) return usage(stderr, 2);
            return shrink(argv[2], argv[3], argv[4]);
        }
        if (arg == "--backgrounds") {
            while (i + 1 < argc && argv[i + 1][0] != '-') backgrounds.push_back(argv[++i]);
            if (backgrounds.empty()) return usage(stderr, 2);
        } else if (arg == "--sizes") {
            sizes = true;
        } else if (arg == "--flicker") {
            flicker = true;
        } else if (arg == "--param" && i + 1 < argc) {
            keyerSettings().push_back(argv[++i]);
        } else if (!((arg == "--lib" && value(libraryPath)) || (arg == "--walkers" && value(walkers)) ||
                     (arg == "--film" && value(film)) || (arg == "--masks" && value(masks)) ||
                     (arg == "--only" && value(only)) || (arg == "--heights" && value(heightsText)) ||
                     (arg == "--frames" && value(framesText)))) {
            return usage(stderr, 2);
        }
    }

    // The measures: those --only names, or those the inputs and flags ask for.
    bool runPoses = !backgrounds.empty(), runWalkers = !walkers.empty(), runFilm = !film.empty();
    if (!only.empty()) {
        runPoses = runWalkers = runFilm = sizes = flicker = false;
        for (const std::string& name : itemsOf(only)) {
            bool* measure = name == "poses"     ? &runPoses
                            : name == "sizes"   ? &sizes
                            : name == "walkers" ? &runWalkers
                            : name == "film"    ? &runFilm
                            : name == "flicker" ? &flicker
                                                : nullptr;
            if (!measure)
                return fail("--only: no measure called \"" + name + "\" (poses, sizes, walkers, film, flicker)");
            *measure = true;
        }
    }
    if ((runPoses || sizes) && backgrounds.empty()) return fail("the performer over pictures needs --backgrounds");
    if (runWalkers && walkers.empty()) return fail("the walkers measure needs --walkers");
    if (runFilm && film.empty()) return fail("the film measure needs --film");
    if (flicker && walkers.empty() && film.empty()) return fail("--flicker needs --walkers or --film");
    if (!(runPoses || sizes || runWalkers || runFilm || flicker)) return usage(stderr, 2);
    std::vector<int> heights(std::begin(kDefaultHeights), std::end(kDefaultHeights));
    if (!heightsText.empty()) {
        heights.clear();
        for (const std::string& item : itemsOf(heightsText)) {
            char* end = nullptr;
            const long h = std::strtol(item.c_str(), &end, 10);
            if (item.empty() || *end || h < 16 || h > kSizesHeight)
                return fail("--heights: each height must be 16 to " + std::to_string(kSizesHeight) + " px, not \"" +
                            item + "\"");
            heights.push_back(int(h));
        }
    }
    int frameLimit = 0;
    if (!framesText.empty()) {
        char* end = nullptr;
        const long n = std::strtol(framesText.c_str(), &end, 10);
        if (*end || n < 1 || n > 1000000) return fail("--frames: a count of frames from 1, not \"" + framesText + "\"");
        frameLimit = int(n);
    }

    std::string error;
    auto library = PluginLibrary::load(libraryPath, error);
    if (!library) return fail(error);
    if (!library->initialise()) return fail(libraryPath + " failed to initialise (code 34)");
    auto context = HeadlessGL::create(error);
    if (!context) return fail(error);
    if (!RenderSession::loadGL(error)) return fail(error);

    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
    std::string settings = "default settings";
    for (const std::string& setting : keyerSettings())
        settings += (setting == keyerSettings().front() ? " but " : ", ") + setting;
    std::printf("Qor Key's person matte, %s, %s\nlibrary %s\non %s\n", settings.c_str(), date, libraryPath.c_str(),
                context->describe().c_str());
    if (runPoses && !reportBackgrounds(*library, backgrounds, masks, error)) return fail(error);
    if (sizes && !reportSizes(*library, backgrounds, heights, masks, error)) return fail(error);
    if (runWalkers && !reportWalkers(*library, walkers, masks, frameLimit, error)) return fail(error);
    if (flicker && !reportFlicker(*library, walkers, film, error)) return fail(error);
    if (runFilm && !reportFilm(*library, film, frameLimit, error)) return fail(error);
    return 0;
}
