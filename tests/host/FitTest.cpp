// How a picture of one size goes into an output of another: the placement itself, over a table of
// shapes and every small size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "host/FitMode.h"

namespace qor::test {
namespace {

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

} // namespace
} // namespace qor::test
