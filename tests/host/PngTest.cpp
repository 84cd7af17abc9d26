// PNG files and the pixel conversions around them.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "HostProcess.h"
#include "host/Png.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

TEST(Png, RoundTripKeepsEveryByte) {
    const std::string dir = freshOutputDir("png_round_trip");
    // Every alpha value, with colour that is not tied to alpha, so straight alpha must survive.
    const RgbaImage image = makeImage(37, 19, [](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x * 7);
        p[1] = uint8_t(y * 13);
        p[2] = uint8_t(x * y);
        p[3] = uint8_t((x + 37 * y) % 256);
    });
    const std::string path = (fs::path(dir) / "round.png").string();
    std::string error;
    ASSERT_TRUE(Png::write(path, image, error)) << error;
    RgbaImage back;
    ASSERT_TRUE(Png::read(path, back, error)) << error;
    EXPECT_EQ(back.width(), 37);
    EXPECT_EQ(back.height(), 19);
    EXPECT_TRUE(back == image);
    // Top row first: the first bytes of the file's picture are pixel (0, 0).
    EXPECT_EQ(back.pixel(0, 0)[3], 0);
    EXPECT_EQ(back.pixel(1, 0)[0], 7);
}

TEST(Png, ReadFailuresNameTheFile) {
    const std::string dir = freshOutputDir("png_failures");
    const std::string text = (fs::path(dir) / "text.png").string();
    writeTextFile(text, "plain text");
    // A FIFO is refused at once: nothing will ever write to this one.
    const std::string fifo = (fs::path(dir) / "fifo.png").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {(fs::path(dir) / "missing.png").string(), "No such file"},
        {text, "not a PNG"},
        {fifo, "not a regular file"},
        {dir, "a folder, not a file"},
    };
    for (const Case& c : cases) {
        RgbaImage image;
        std::string error;
        EXPECT_FALSE(Png::read(c.path, image, error));
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    }
}

TEST(Png, WriteFailuresAreReported) {
    std::string error;
    EXPECT_FALSE(Png::write("/nonexistent/folder/x.png", RgbaImage(4, 4), error));
    EXPECT_NE(error.find("/nonexistent/folder/x.png"), std::string::npos) << error;
    EXPECT_FALSE(Png::write(freshOutputDir("png_empty") + "/empty.png", RgbaImage(), error));
}

TEST(RgbaImage, PremultiplyAndBack) {
    struct Case {
        uint8_t straight[4];
        uint8_t premultiplied[4];
    } cases[] = {
        {{255, 128, 0, 255}, {255, 128, 0, 255}}, // opaque: unchanged
        {{200, 100, 50, 0}, {0, 0, 0, 0}},        // transparent: no colour
        {{255, 255, 255, 128}, {128, 128, 128, 128}},
        {{200, 100, 50, 51}, {40, 20, 10, 51}},
    };
    for (const Case& c : cases) {
        RgbaImage image(1, 1);
        std::memcpy(image.data(), c.straight, 4);
        image.premultiply();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(image.data()[i], c.premultiplied[i]) << i;
        image.unpremultiply();
        for (int i = 0; i < 4; ++i) {
            const int want = c.straight[3] == 0 && i < 3 ? 0 : c.straight[i];
            // 8-bit premultiplication loses precision at low alpha: within 255 / (2 a).
            const int slack = i < 3 && c.straight[3] > 0 ? 255 / (2 * c.straight[3]) + 1 : 0;
            EXPECT_NEAR(image.data()[i], want, slack) << i;
        }
    }
}

TEST(RgbaImage, UnpremultiplyClampsInvalidColour) {
    RgbaImage image(1, 1);
    const uint8_t invalid[4] = {200, 10, 0, 100}; // rgb above alpha
    std::memcpy(image.data(), invalid, 4);
    image.unpremultiply();
    EXPECT_EQ(image.data()[0], 255);
    EXPECT_EQ(image.data()[1], 26);
}

TEST(RgbaImage, FlipRowsSwapsTopAndBottom) {
    for (int height : {1, 2, 3, 4}) {
        RgbaImage image = makeImage(2, height, [](int x, int y, uint8_t* p) {
            p[0] = uint8_t(y);
            p[1] = uint8_t(x);
            p[2] = p[3] = 0;
        });
        image.flipRows();
        for (int y = 0; y < height; ++y) {
            EXPECT_EQ(image.pixel(0, y)[0], height - 1 - y);
            EXPECT_EQ(image.pixel(1, y)[1], 1);
        }
    }
}

// A write that fails part-way (a full disk: /dev/full answers every write so) says the system's
// reason, not libpng's "Write Error", and removes what it wrote; a device is of course left alone.
// A file that claims a picture larger than the host draws is refused from its header.
TEST(Png, FailuresSayWhy) {
    const RgbaImage image = makeImage(64, 64, [](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x * 3);
        p[1] = uint8_t(y * 5);
        p[2] = uint8_t(x ^ y);
        p[3] = 255;
    });
    std::string error;
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(Png::write("/dev/full", image, error));
        EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
        EXPECT_TRUE(fs::exists("/dev/full"));
    }
    const std::string dir = freshOutputDir("png_failures");
    EXPECT_FALSE(Png::write(dir + "/gone/frame.png", image, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    writeTextFile(dir + "/wide.png", pngClaiming(20000, 10));
    RgbaImage read;
    EXPECT_FALSE(Png::read(dir + "/wide.png", read, error));
    EXPECT_EQ(error, dir + "/wide.png declares a picture of 20000x10, larger than the host reads (at most 16384 a "
                           "side and 67108864 pixels, 8192x8192: 256 MiB a frame)");
}

} // namespace
} // namespace qor::test
