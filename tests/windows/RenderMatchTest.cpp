// Compares two renders of the same input by qor-host, frame by frame: the reference (the Linux
// build, EGL) and the candidate (the Windows build, WGL under Wine).
//   fx_render_match REFERENCE_DIR CANDIDATE_DIR
// Both folders hold the PNG files of one `qor-host render` run with the host's clock
// (FX_DEMO_CLOCK), so every frame has the same time on both sides.
//
// The tolerance: both sides run the same GLSL on the same driver (Mesa's llvmpipe), so the GPU's
// arithmetic is the same; what may differ is the CPU's (the C run-time's sin, cos and pow differ
// between glibc and the Windows run-time in the last bits), which reaches the picture through
// the performer's drawing and the frame values. Such a difference moves a colour by a level or
// two, or, where it tips a threshold of the motion fields, changes a few isolated pixels fully.
// So a pixel matches when no channel differs by more than 2 levels, at most 0.1 % of the pixels
// of a frame may not match, and the mean difference stays below 0.1 level. A fault of the
// Windows build (wrong orientation, a lost parameter, the plugin's own clock instead of the
// host's, a missing pass) changes whole regions and fails by far. Colours are compared
// premultiplied: the files hold straight alpha, in which a nearly transparent pixel's colour is
// amplified up to 255 times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/Png.h"
#include "host/RgbaImage.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLevelsPerPixel = 2;          // a pixel matches within 2 levels in every channel
constexpr double kMismatchFraction = 0.001; // 0.1 % of the pixels of a frame may not
constexpr double kMeanLevels = 0.1;         // mean absolute difference over all channels

std::string gReference;
std::string gCandidate;

std::vector<std::string> pngNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

qor::RgbaImage load(const std::string& path) {
    qor::RgbaImage image;
    std::string error;
    EXPECT_TRUE(qor::Png::read(path, image, error)) << error;
    image.premultiply();
    return image;
}

struct Difference {
    int maximum = 0;
    long mismatched = 0; // pixels with a channel more than kLevelsPerPixel off
    double mean = 0.0;
    qor::RgbaImage map; // grey: the largest channel difference, amplified 8 times
};

Difference compare(const qor::RgbaImage& a, const qor::RgbaImage& b) {
    Difference d;
    d.map = qor::RgbaImage(a.width(), a.height());
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const uint8_t* p = a.pixel(x, y);
            const uint8_t* q = b.pixel(x, y);
            int worst = 0;
            for (int c = 0; c < 4; ++c) {
                const int delta = std::abs(int(p[c]) - int(q[c]));
                worst = std::max(worst, delta);
                sum += delta;
            }
            d.maximum = std::max(d.maximum, worst);
            if (worst > kLevelsPerPixel) ++d.mismatched;
            uint8_t* m = d.map.pixel(x, y);
            m[0] = m[1] = m[2] = uint8_t(std::min(255, worst * 8));
            m[3] = 255;
        }
    }
    d.mean = sum / (double(a.width()) * a.height() * 4.0);
    return d;
}

TEST(RenderMatch, BothRendersHaveTheSameFrames) {
    const auto reference = pngNames(gReference);
    const auto candidate = pngNames(gCandidate);
    ASSERT_FALSE(reference.empty()) << "no PNG files in " << gReference;
    EXPECT_EQ(reference, candidate);
}

TEST(RenderMatch, EveryFrameMatchesWithinTolerance) {
    const auto names = pngNames(gReference);
    ASSERT_FALSE(names.empty()) << "no PNG files in " << gReference;
    bool anyVisible = false;
    for (const std::string& name : names) {
        const qor::RgbaImage reference = load(gReference + "/" + name);
        const qor::RgbaImage candidate = load(gCandidate + "/" + name);
        ASSERT_FALSE(reference.empty()) << name;
        ASSERT_EQ(reference.width(), candidate.width()) << name;
        ASSERT_EQ(reference.height(), candidate.height()) << name;
        for (size_t i = 3; i < reference.byteCount() && !anyVisible; i += 4) {
            anyVisible = reference.data()[i] != 0;
        }

        const Difference d = compare(reference, candidate);
        const long pixels = long(reference.width()) * reference.height();
        std::printf("%s: largest difference %d levels, mean %.4f, pixels more than %d off: %ld of %ld\n", name.c_str(),
                    d.maximum, d.mean, kLevelsPerPixel, d.mismatched, pixels);
        const bool ok = d.mismatched <= long(kMismatchFraction * double(pixels)) && d.mean <= kMeanLevels;
        EXPECT_LE(d.mismatched, long(kMismatchFraction * double(pixels))) << name;
        EXPECT_LE(d.mean, kMeanLevels) << name;
        if (!ok) {
            const fs::path dir = fs::path(gCandidate).string() + "-diff";
            fs::create_directories(dir);
            std::string error;
            qor::Png::write((dir / name).string(), d.map, error);
            std::printf("  difference map: %s\n", (dir / name).string().c_str());
        }
    }
    // Two empty renders would match and prove nothing.
    EXPECT_TRUE(anyVisible) << "the reference render is transparent everywhere";
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: fx_render_match REFERENCE_DIR CANDIDATE_DIR\n");
        return 2;
    }
    gReference = argv[1];
    gCandidate = argv[2];
    return RUN_ALL_TESTS();
}
