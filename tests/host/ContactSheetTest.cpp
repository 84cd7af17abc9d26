// The contact sheet: which frames, what layout, transparency shown over a checkerboard.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "HostProcess.h"
#include "host/ContactSheet.h"

namespace qor::test {
namespace {

TEST(ContactSheet, PicksEvenlySpacedFramesFromFirstToLast) {
    struct Case {
        int frames, maxTiles;
        std::vector<int> picks;
    } cases[] = {
        {48, 8, {0, 7, 13, 20, 27, 34, 40, 47}},
        {4, 8, {0, 1, 2, 3}},
        {1, 8, {0}},
        {9, 8, {0, 1, 2, 3, 5, 6, 7, 8}},
        {100, 6, {0, 20, 40, 59, 79, 99}},
        {0, 8, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ContactSheet::evenPicks(c.frames, c.maxTiles), c.picks) << c.frames << " frames";
        // Told every frame, the sheet picks the same ones (all of them are kept up to kKept).
        if (c.frames > ContactSheet::kKept) continue;
        ContactSheet sheet(c.maxTiles);
        for (int i = 0; i < c.frames; ++i) sheet.add(i, RgbaImage(4, 4));
        EXPECT_EQ(sheet.picks(), c.picks) << c.frames << " frames";
    }
}

// The count is known only at the end: however many frames come, the sheet holds evenly spaced
// ones from the first to the last, each within frameCount / kKept of its even place, never an
// empty cell. Each frame carries its index in its red and green bytes.
TEST(ContactSheet, PicksFromFramesOfAnUnknownCount) {
    for (int frames : {1, 2, 9, 33, 100, 1000, 4097}) {
        ContactSheet sheet;
        for (int i = 0; i < frames; ++i) {
            sheet.add(i, makeImage(8, 8, [&](int, int, uint8_t* p) {
                          p[0] = uint8_t(i & 255);
                          p[1] = uint8_t(i >> 8);
                          p[2] = 0;
                          p[3] = 255;
                      }));
        }
        const std::vector<int> even = ContactSheet::evenPicks(frames, 8);
        const std::vector<int> picks = sheet.picks();
        ASSERT_EQ(picks.size(), even.size()) << frames;
        EXPECT_EQ(picks.front(), 0);
        EXPECT_EQ(picks.back(), frames - 1);
        for (size_t i = 0; i < picks.size(); ++i)
            EXPECT_LE(std::abs(picks[i] - even[i]), frames / ContactSheet::kKept) << frames << " frames, pick " << i;
        // Every cell shows the frame it was picked for.
        const RgbaImage composed = sheet.compose();
        const int columns = std::min(int(picks.size()), 4);
        for (size_t i = 0; i < picks.size(); ++i) {
            const int left = ContactSheet::kGap + int(i % size_t(columns)) * (8 + ContactSheet::kGap);
            const int top = ContactSheet::kGap + int(i / size_t(columns)) * (8 + ContactSheet::kGap);
            const uint8_t* p = composed.pixel(left + 4, top + 4);
            EXPECT_EQ(p[0] | (p[1] << 8), picks[i]) << frames << " frames, cell " << i;
        }
    }
}

TEST(ContactSheet, LaysOutTilesInRowsOfUpToFour) {
    struct Case {
        int frames, width, height, sheetWidth, sheetHeight;
    } cases[] = {
        {3, 160, 90, 4 + 3 * 164, 4 + 94},
        {4, 160, 90, 4 + 4 * 164, 4 + 94},
        {6, 160, 90, 4 + 4 * 164, 4 + 2 * 94},
        {8, 640, 360, 4 + 4 * 324, 4 + 2 * 184}, // tiles shrink to 320 wide
    };
    for (const Case& c : cases) {
        ContactSheet sheet;
        const RgbaImage frame(c.width, c.height);
        for (int i = 0; i < c.frames; ++i)
            sheet.add(i, frame);
        const RgbaImage composed = sheet.compose();
        EXPECT_EQ(composed.width(), c.sheetWidth) << c.frames;
        EXPECT_EQ(composed.height(), c.sheetHeight) << c.frames;
    }
    EXPECT_TRUE(ContactSheet().compose().empty());
}

// Frames of different sizes (a resize during the render): every cell takes the size of the
// largest tile, and each frame is scaled to fit its cell, keeping its aspect, centred.
TEST(ContactSheet, ScalesFramesOfOtherSizesIntoOneCellSize) {
    const auto opaque = [](int width, int height) {
        return makeImage(width, height, [](int, int, uint8_t* p) {
            p[0] = 255;
            p[1] = p[2] = 0;
            p[3] = 255;
        });
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> frames;
        int cellWidth, cellHeight;
        // Each frame's extent in its cell: left, top, width, height.
        std::vector<std::array<int, 4>> extents;
    } cases[] = {
        {"grows", {{80, 45}, {160, 90}}, 160, 90, {{0, 0, 160, 90}, {0, 0, 160, 90}}},
        {"shrinks", {{160, 90}, {64, 36}}, 160, 90, {{0, 0, 160, 90}, {0, 0, 160, 90}}},
        {"capped", {{640, 360}, {160, 90}}, 320, 180, {{0, 0, 320, 180}, {0, 0, 320, 180}}},
        {"square in wide", {{160, 90}, {60, 60}}, 160, 90, {{0, 0, 160, 90}, {35, 0, 90, 90}}},
        {"tall in wide", {{160, 90}, {90, 160}}, 160, 90, {{0, 0, 160, 90}, {54, 0, 51, 90}}},
    };
    for (const Case& c : cases) {
        ContactSheet sheet;
        for (size_t i = 0; i < c.frames.size(); ++i)
            sheet.add(int(i), opaque(c.frames[i].first, c.frames[i].second));
        const RgbaImage composed = sheet.compose();
        const int count = int(c.frames.size());
        ASSERT_EQ(composed.width(), ContactSheet::kGap + count * (c.cellWidth + ContactSheet::kGap))
            << c.name;
        ASSERT_EQ(composed.height(), 2 * ContactSheet::kGap + c.cellHeight) << c.name;
        for (int i = 0; i < count; ++i) {
            const int left = ContactSheet::kGap + i * (c.cellWidth + ContactSheet::kGap);
            const int top = ContactSheet::kGap;
            const auto& e = c.extents[size_t(i)];
            // Red everywhere inside the frame's extent, checkerboard (grey) outside it.
            for (int y = 0; y < c.cellHeight; ++y) {
                for (int x = 0; x < c.cellWidth; ++x) {
                    const bool inside =
                        x >= e[0] && x < e[0] + e[2] && y >= e[1] && y < e[1] + e[3];
                    const uint8_t* p = composed.pixel(left + x, top + y);
                    ASSERT_EQ(p[0] == 255 && p[1] == 0, inside)
                        << c.name << " frame " << i << " at (" << x << ", " << y << ")";
                }
            }
        }
    }
}

TEST(ContactSheet, ShowsFramesOverACheckerboardAndIsOpaque) {
    ContactSheet sheet;
    // Frame 0 fully transparent, frame 1 opaque red.
    sheet.add(0, RgbaImage(32, 32));
    sheet.add(1, makeImage(32, 32, [](int, int, uint8_t* p) {
                  p[0] = 255;
                  p[1] = p[2] = 0;
                  p[3] = 255;
              }));
    const RgbaImage composed = sheet.compose();
    ASSERT_EQ(composed.width(), 4 + 2 * 36);
    for (int y = 0; y < composed.height(); ++y) {
        for (int x = 0; x < composed.width(); ++x)
            ASSERT_EQ(composed.pixel(x, y)[3], 255);
    }
    // The transparent tile shows two shades of grey in neighbouring checker squares.
    const uint8_t* a = composed.pixel(4 + 2, 4 + 2);
    const uint8_t* b = composed.pixel(4 + ContactSheet::kChecker + 2, 4 + 2);
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a[0], a[1]);
    // The opaque tile hides the checkerboard.
    const uint8_t* red = composed.pixel(4 + 36 + 5, 4 + 5);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    // The gap is darker than either checker shade.
    EXPECT_LT(composed.pixel(1, 1)[0], std::min(a[0], b[0]));
}

} // namespace
} // namespace qor::test
