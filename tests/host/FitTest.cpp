// How a picture of one size goes into an output of another: the placement itself, over a table of
// shapes and every small size, then end to end through qor-host, where a circle must come out a
// circle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "host/FitMode.h"
#include "host/Png.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

std::string rectText(const PixelRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

TEST(FitPlacement, PlacesTheShapesAHostMeets) {
    struct Case {
        const char* name;
        int sw, sh, ow, oh;
        FitMode mode;
        PixelRect source, destination;
    } cases[] = {
        {"square into 16:9", 400, 400, 320, 180, FitMode::Fit, {0, 0, 400, 400}, {70, 0, 180, 180}},
        {"square into 9:16", 400, 400, 180, 320, FitMode::Fit, {0, 0, 400, 400}, {0, 70, 180, 180}},
        {"4:3 into 16:9", 768, 576, 320, 180, FitMode::Fit, {0, 0, 768, 576}, {40, 0, 240, 180}},
        // 101.25 columns: the nearest whole number, centred with the odd one after.
        {"9:16 into 16:9", 180, 320, 320, 180, FitMode::Fit, {0, 0, 180, 320}, {109, 0, 101, 180}},
        {"16:9 into square", 320, 180, 200, 200, FitMode::Fit, {0, 0, 320, 180}, {0, 43, 200, 113}},
        {"odd sides", 259, 195, 160, 90, FitMode::Fit, {0, 0, 259, 195}, {20, 0, 120, 90}},
        // Half a row rounds up.
        {"a half", 4, 1, 2, 2, FitMode::Fit, {0, 0, 4, 1}, {0, 0, 2, 1}},
        {"a sliver never vanishes", 10000, 1, 16, 16, FitMode::Fit, {0, 0, 10000, 1}, {0, 7, 16, 1}},
        {"fill: square into 16:9", 400, 400, 320, 180, FitMode::Fill, {0, 87, 400, 225}, {0, 0, 320, 180}},
        {"fill: 16:9 into 9:16", 320, 180, 180, 320, FitMode::Fill, {109, 0, 101, 180}, {0, 0, 180, 320}},
        {"fill: 4:3 into 16:9", 768, 576, 320, 180, FitMode::Fill, {0, 72, 768, 432}, {0, 0, 320, 180}},
        {"fill: a sliver never vanishes", 1, 10000, 16, 16, FitMode::Fill, {0, 4999, 1, 1}, {0, 0, 16, 16}},
        {"stretch", 400, 400, 320, 180, FitMode::Stretch, {0, 0, 400, 400}, {0, 0, 320, 180}},
        // The output's own shape, larger or the same: whole into whole, whatever the mode.
        {"same shape, fit", 1280, 720, 320, 180, FitMode::Fit, {0, 0, 1280, 720}, {0, 0, 320, 180}},
        {"same shape, fill", 32, 18, 320, 180, FitMode::Fill, {0, 0, 32, 18}, {0, 0, 320, 180}},
        {"same size, fill", 259, 195, 259, 195, FitMode::Fill, {0, 0, 259, 195}, {0, 0, 259, 195}},
        {"sizes below 1 count as 1", 0, -3, 0, 0, FitMode::Fit, {0, 0, 1, 1}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const Placement p = placePicture(c.sw, c.sh, c.ow, c.oh, c.mode);
        EXPECT_EQ(p.source, c.source) << c.name << ": source " << rectText(p.source);
        EXPECT_EQ(p.destination, c.destination) << c.name << ": destination " << rectText(p.destination);
    }
}

// Every size from 1 to 24 on each side, into every output of those sizes: the rectangles lie in
// their pictures, are never empty, are centred, and keep the picture's shape: one side whole, the
// other within half a pixel of its exact length.
TEST(FitPlacement, KeepsTheShapeAtEverySmallSize) {
    constexpr int kMost = 24;
    int failures = 0;
    for (int sw = 1; sw <= kMost; ++sw)
        for (int sh = 1; sh <= kMost; ++sh)
            for (int ow = 1; ow <= kMost; ++ow)
                for (int oh = 1; oh <= kMost; ++oh)
                    for (FitMode mode : {FitMode::Fit, FitMode::Fill, FitMode::Stretch}) {
                        const Placement p = placePicture(sw, sh, ow, oh, mode);
                        const PixelRect& s = p.source;
                        const PixelRect& d = p.destination;
                        bool ok = s.width >= 1 && s.height >= 1 && d.width >= 1 && d.height >= 1 && s.x >= 0 &&
                                  s.y >= 0 && s.x + s.width <= sw && s.y + s.height <= sh && d.x >= 0 && d.y >= 0 &&
                                  d.x + d.width <= ow && d.y + d.height <= oh;
                        // Centred: what is left over on either side differs by a pixel at most.
                        ok = ok && std::abs((sw - s.x - s.width) - s.x) <= 1 &&
                             std::abs((sh - s.y - s.height) - s.y) <= 1 && std::abs((ow - d.x - d.width) - d.x) <= 1 &&
                             std::abs((oh - d.y - d.height) - d.y) <= 1;
                        // The rounded side is within half a pixel of the exact one (or 1 where
                        // the exact one is less).
                        auto near = [](int side, double exact) {
                            return std::abs(side - exact) <= 0.5 + 1e-9 || (side == 1 && exact < 1.0);
                        };
                        if (mode == FitMode::Stretch) {
                            ok = ok && s == (PixelRect{0, 0, sw, sh}) && d == (PixelRect{0, 0, ow, oh});
                        } else if (mode == FitMode::Fit) {
                            ok = ok && s == (PixelRect{0, 0, sw, sh}) &&
                                 ((d.width == ow && near(d.height, double(sh) * ow / sw)) ||
                                  (d.height == oh && near(d.width, double(sw) * oh / sh)));
                        } else {
                            ok = ok && d == (PixelRect{0, 0, ow, oh}) &&
                                 ((s.width == sw && near(s.height, double(oh) * sw / ow)) ||
                                  (s.height == sh && near(s.width, double(ow) * sh / oh)));
                        }
                        if (!ok && ++failures <= 5) {
                            ADD_FAILURE() << sw << "x" << sh << " into " << ow << "x" << oh << " (" << fitModeName(mode)
                                          << "): source " << rectText(s) << ", destination " << rectText(d);
                        }
                    }
    EXPECT_EQ(failures, 0);
}

TEST(FitPlacement, ReadsTheModeWords) {
    for (FitMode mode : {FitMode::Fit, FitMode::Fill, FitMode::Stretch}) {
        FitMode read = mode == FitMode::Fit ? FitMode::Fill : FitMode::Fit;
        EXPECT_TRUE(parseFitMode(fitModeName(mode), read));
        EXPECT_EQ(read, mode);
    }
    FitMode untouched = FitMode::Fill;
    for (const char* word : {"", "Fit", "fit ", "crop", "stretched"}) {
        EXPECT_FALSE(parseFitMode(word, untouched)) << word;
        EXPECT_EQ(untouched, FitMode::Fill);
    }
}

// A red disc on an opaque blue picture of `width` × `height`, its diameter 0.8 of the shorter
// side, its edge covered in proportion (16 samples a pixel).
RgbaImage disc(int width, int height) {
    const double radius = 0.4 * std::min(width, height);
    return makeImage(width, height, [&](int x, int y, uint8_t* p) {
        int inside = 0;
        for (int i = 0; i < 16; ++i) {
            const double dx = x + (i % 4 + 0.5) / 4.0 - width / 2.0, dy = y + (i / 4 + 0.5) / 4.0 - height / 2.0;
            inside += dx * dx + dy * dy <= radius * radius ? 1 : 0;
        }
        p[0] = uint8_t((inside * 255 + 8) / 16);
        p[1] = 0;
        p[2] = uint8_t(255 - p[0]);
        p[3] = 255;
    });
}

// What of a disc came out: its widest row and tallest column in pixels, a filtered edge counted
// by how red it is; and the rectangle of opaque pixels (the picture placed), which must hold
// every pixel that is not transparent.
struct DiscExtent {
    double across = 0.0, down = 0.0;
    PixelRect opaque;
    bool bordersClear = true; // every pixel outside `opaque` is fully transparent
};

DiscExtent measureDisc(const RgbaImage& image) {
    DiscExtent e;
    const int w = image.width(), h = image.height();
    std::vector<double> columns(size_t(w), 0.0);
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        double row = 0.0;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = image.pixel(x, y);
            if (p[3] == 255) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
            const double red = p[0] / 255.0 * (p[3] / 255.0);
            row += red;
            columns[size_t(x)] += red;
        }
        e.across = std::max(e.across, row);
    }
    e.down = *std::max_element(columns.begin(), columns.end());
    e.opaque = right < 0 ? PixelRect{} : PixelRect{left, top, right - left + 1, bottom - top + 1};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool in = x >= left && x <= right && y >= top && y <= bottom;
            if (!in && image.pixel(x, y)[3] != 0) e.bordersClear = false;
        }
    return e;
}

// Qor Tint's settings at which it hands its input back: what comes out is the input as placed.
const std::vector<std::string> kTintPassesThrough = {"--param", "Mix=0",         "--param", "Inertia=0",
                                                     "--param", "Edge_Smooth=0", "--param", "Render Scale=Full"};

// The one frame of a disc picture of `source` size rendered at `output` size with `fit` (empty:
// the default) through Qor Tint handing its input back.
RgbaImage renderDisc(const std::string& name, int sw, int sh, const std::string& output, const std::string& fit) {
    const std::string dir = freshOutputDir("fit_" + name);
    const std::string input = (fs::path(dir) / "disc.png").string();
    std::string error;
    EXPECT_TRUE(Png::write(input, disc(sw, sh), error)) << error;
    std::vector<std::string> args = {"render", QOR_TINT_PATH, "--input",  input,
                                     "--size", output,        "--frames", "1",
                                     "--out",  (fs::path(dir) / "out").string()};
    args.insert(args.end(), kTintPassesThrough.begin(), kTintPassesThrough.end());
    if (!fit.empty()) args.insert(args.end(), {"--fit", fit});
    const HostRun run = runHost(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return readPng(framePath((fs::path(dir) / "out").string(), 1));
}

// A disc stays a disc (width over height within 1 %), whole and centred with transparent borders,
// from a square, a 4:3 and a 9:16 picture into 16:9, and from 16:9 into 9:16 and a square.
TEST(FitRender, ADiscStaysADisc) {
    struct Case {
        const char* name;
        int sw, sh;
        const char* output;
        int ow, oh;
        double diameter; // in output pixels
    } cases[] = {
        {"square_into_16x9", 400, 400, "320x180", 320, 180, 144.0},
        {"4x3_into_16x9", 320, 240, "320x180", 320, 180, 144.0},
        {"9x16_into_16x9", 180, 320, "320x180", 320, 180, 81.0},
        {"16x9_into_9x16", 320, 180, "180x320", 180, 320, 81.0},
        {"16x9_into_square", 320, 180, "200x200", 200, 200, 90.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage frame = renderDisc(c.name, c.sw, c.sh, c.output, "");
        ASSERT_EQ(frame.width(), c.ow);
        ASSERT_EQ(frame.height(), c.oh);
        const DiscExtent e = measureDisc(frame);
        std::printf("%s: %.2f x %.2f px, ratio %.4f; placed at %s\n", c.name, e.across, e.down, e.across / e.down,
                    rectText(e.opaque).c_str());
        EXPECT_NEAR(e.across / e.down, 1.0, 0.01) << e.across << " x " << e.down;
        // The scale: the disc's diameter to a pixel.
        EXPECT_NEAR(e.across, c.diameter, 1.0);
        // The placement counts rows from the bottom, as GL's textures do; the frame from the top.
        PixelRect placed = placePicture(c.sw, c.sh, c.ow, c.oh, FitMode::Fit).destination;
        placed.y = c.oh - placed.y - placed.height;
        EXPECT_EQ(e.opaque, placed) << rectText(e.opaque);
        EXPECT_TRUE(e.bordersClear) << "the borders are transparent";
    }
}

// Fill covers the output and crops: the disc reaches past the output's top and bottom, its width
// kept. Stretch is the old way: the disc squashed by the output's shape.
TEST(FitRender, FillCropsAndStretchSquashes) {
    const RgbaImage filled = renderDisc("fill", 400, 400, "320x180", "fill");
    ASSERT_EQ(filled.width(), 320);
    const DiscExtent f = measureDisc(filled);
    EXPECT_EQ(f.opaque, (PixelRect{0, 0, 320, 180})) << "no border";
    EXPECT_NEAR(f.across, 256.0, 1.0);
    EXPECT_NEAR(f.down, 180.0, 0.5) << "the disc is cut by both short edges";
    EXPECT_GT(filled.pixel(160, 0)[0], 250);
    EXPECT_GT(filled.pixel(160, 179)[0], 250);

    const RgbaImage stretched = renderDisc("stretch", 400, 400, "320x180", "stretch");
    ASSERT_EQ(stretched.width(), 320);
    const DiscExtent s = measureDisc(stretched);
    EXPECT_EQ(s.opaque, (PixelRect{0, 0, 320, 180}));
    std::printf("fill: %.2f x %.2f px; stretch: %.2f x %.2f px, ratio %.4f\n", f.across, f.down, s.across, s.down,
                s.across / s.down);
    EXPECT_NEAR(s.across / s.down, 16.0 / 9.0, 0.02);
}

// A picture of the output's size goes in pixel for pixel, whatever the mode: every mode draws
// the same frame, and that frame is the picture.
TEST(FitRender, APictureOfTheOutputSizeIsNotResampled) {
    const RgbaImage fitted = renderDisc("same_fit", 320, 180, "320x180", "");
    EXPECT_EQ(largestDifference(fitted, disc(320, 180)), 0);
    EXPECT_EQ(largestDifference(renderDisc("same_fill", 320, 180, "320x180", "fill"), fitted), 0);
    EXPECT_EQ(largestDifference(renderDisc("same_stretch", 320, 180, "320x180", "stretch"), fitted), 0);
}

// The picture is placed again whenever what it goes into would be stale: after each new picture
// (a folder of a red and a green square) and after a resize of the output with the same picture
// still uploaded (one square, --resize-at). Each frame shows its own picture, whole and centred in
// that frame's size.
TEST(FitRender, EachNewPictureAndSizeIsPlacedAgain) {
    const auto square = [](bool red) {
        return makeImage(160, 160, [red](int, int, uint8_t* p) {
            p[0] = red ? 255 : 0;
            p[1] = red ? 0 : 255;
            p[2] = 0;
            p[3] = 255;
        });
    };
    struct Frame {
        int width, height;
        bool red;
    };
    struct Case {
        const char* name;
        std::vector<bool> pictures; // red or green, one file each; one file is a picture, more a folder
        std::vector<std::string> options;
        std::vector<Frame> frames;
    } cases[] = {
        {"a_new_picture", {true, false}, {}, {{320, 180, true}, {320, 180, false}}},
        {"a_new_size", {true}, {"--resize-at", "2:180x320"}, {{320, 180, true}, {180, 320, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = freshOutputDir(std::string("fit_") + c.name);
        const fs::path folder = dir / "in";
        fs::create_directories(folder);
        std::string error;
        for (size_t i = 0; i < c.pictures.size(); ++i) {
            const fs::path file = folder / (std::to_string(i + 1) + ".png");
            ASSERT_TRUE(Png::write(file.string(), square(c.pictures[i]), error)) << error;
        }
        const std::string input = c.pictures.size() == 1 ? (folder / "1.png").string() : folder.string();
        const std::string out = (dir / "out").string();
        std::vector<std::string> args = {"render",   QOR_TINT_PATH, "--input", input,
                                         "--size",   "320x180",     "--out",   out,
                                         "--frames", std::to_string(c.frames.size())};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), kTintPassesThrough.begin(), kTintPassesThrough.end());
        const HostRun run = runHost(args);
        ASSERT_EQ(run.status, 0) << run.err;
        for (size_t f = 0; f < c.frames.size(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(f + 1));
            const Frame& want = c.frames[f];
            const RgbaImage frame = readPng(framePath(out, int(f) + 1));
            ASSERT_EQ(frame.width(), want.width);
            ASSERT_EQ(frame.height(), want.height);
            const DiscExtent e = measureDisc(frame);
            PixelRect placed = placePicture(160, 160, want.width, want.height, FitMode::Fit).destination;
            placed.y = want.height - placed.y - placed.height;
            EXPECT_EQ(e.opaque, placed) << rectText(e.opaque);
            EXPECT_TRUE(e.bordersClear) << "the borders are transparent";
            const uint8_t* centre = frame.pixel(want.width / 2, want.height / 2);
            EXPECT_EQ(int(centre[0]), want.red ? 255 : 0);
            EXPECT_EQ(int(centre[1]), want.red ? 0 : 255);
        }
    }
}

} // namespace
} // namespace qor::test
