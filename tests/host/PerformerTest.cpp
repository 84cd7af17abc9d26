// The built-in performer: a keyed figure that moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "host/Performer.h"

namespace qor::test {
namespace {

struct Coverage {
    int opaque = 0, transparent = 0, edge = 0;
    int top = -1, bottom = -1; // first and last rows with any coverage
};

Coverage measure(const RgbaImage& image) {
    Coverage c;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const uint8_t a = image.pixel(x, y)[3];
            if (a == 255) {
                ++c.opaque;
            } else if (a == 0) {
                ++c.transparent;
            } else {
                ++c.edge;
            }
            if (a > 0) {
                if (c.top < 0) c.top = y;
                c.bottom = y;
            }
        }
    }
    return c;
}

int differingPixels(const RgbaImage& a, const RgbaImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += std::memcmp(a.pixel(x, y), b.pixel(x, y), 4) != 0;
        }
    }
    return count;
}

TEST(Performer, IsAKeyedFigureOnTransparency) {
    struct Size {
        int width, height;
    } sizes[] = {{160, 90}, {320, 180}, {90, 160}};
    for (const Size& size : sizes) {
        const RgbaImage image = Performer::draw(0.4, size.width, size.height);
        ASSERT_EQ(image.width(), size.width);
        ASSERT_EQ(image.height(), size.height);
        const Coverage c = measure(image);
        const int total = size.width * size.height;
        // The body is a solid part of the frame; most of the frame is empty.
        EXPECT_GT(c.opaque, total / 20) << size.width << "x" << size.height;
        EXPECT_GT(c.transparent, total / 2) << size.width << "x" << size.height;
        // The antialiased rim is narrow: far fewer partial pixels than solid ones.
        EXPECT_GT(c.edge, 0);
        EXPECT_LT(c.edge, c.opaque);
        // Corners are background.
        for (int corner : {0, 1, 2, 3}) {
            const int x = corner % 2 ? size.width - 1 : 0, y = corner / 2 ? size.height - 1 : 0;
            EXPECT_EQ(image.pixel(x, y)[3], 0) << "corner " << corner;
        }
        // Transparent pixels carry no colour, so un-premultiplied output stays clean.
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const uint8_t* p = image.pixel(x, y);
                if (p[3] == 0) {
                    ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
                }
            }
        }
    }
}

TEST(Performer, StandsCentredAtAboutEightyPercentOfTheHeight) {
    const RgbaImage image = Performer::draw(0.0, 320, 180);
    const Coverage c = measure(image);
    const double height = double(c.bottom - c.top + 1) / 180.0;
    // Feet to the top of the head or a raised hand.
    EXPECT_GT(height, 0.72);
    EXPECT_LT(height, 0.95);
    // The torso column in the middle is body.
    EXPECT_EQ(image.pixel(160, 90)[3], 255);
}

TEST(Performer, BodyHasLumaDetail) {
    const RgbaImage image = Performer::draw(0.0, 320, 180);
    int lowest = 255, highest = 0;
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint8_t* p = image.pixel(x, y);
            if (p[3] != 255) continue;
            const int luma = (p[0] * 54 + p[1] * 183 + p[2] * 19) >> 8;
            lowest = std::min(lowest, luma);
            highest = std::max(highest, luma);
        }
    }
    EXPECT_GT(highest - lowest, 100) << "skin, shirt and trousers should span dark to light";
}

TEST(Performer, IsDeterministic) {
    EXPECT_EQ(Performer::draw(1.25, 160, 90), Performer::draw(1.25, 160, 90));
}

TEST(Performer, MovesOverTime) {
    const RgbaImage start = Performer::draw(0.0, 160, 90);
    // A tenth of a second already moves limbs by a few pixels; half a second moves a lot.
    EXPECT_GT(differingPixels(start, Performer::draw(0.1, 160, 90)), 20);
    EXPECT_GT(differingPixels(start, Performer::draw(0.5, 160, 90)), 200);
}

TEST(Performer, EmptySizeGivesEmptyPicture) {
    EXPECT_TRUE(Performer::draw(0.0, 0, 90).empty());
    EXPECT_TRUE(Performer::draw(0.0, 160, 0).empty());
}

} // namespace
} // namespace qor::test
