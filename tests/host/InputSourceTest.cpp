// Input sources: a picture, a folder of pictures, the performer; and the host clock.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "HostProcess.h"
#include "host/InputSource.h"
#include "host/Performer.h"
#include "host/Png.h"
#include "host/RenderSession.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// A small opaque picture that differs only in its red value, so a test can tell from one byte
// which file a frame came from.
RgbaImage flat(uint8_t red) {
    return makeImage(8, 4, [red](int, int, uint8_t* p) {
        p[0] = red;
        p[1] = p[2] = 0;
        p[3] = 255;
    });
}

// Runs of digits compare by value, so f2 comes before f10. With equal values the one without the
// leading zero goes first: f1, then f01.
TEST(InputSource, NaturalOrderOfFileNames) {
    std::vector<std::string> names = {"f10.png",  "f2.png",  "f1.png",  "f01.png", "a.png",
                                      "f100.png", "f9b.png", "f9a.png", "g.png"};
    std::sort(names.begin(), names.end(), InputSource::naturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "f1.png", "f01.png", "f2.png", "f9a.png",
                                               "f9b.png", "f10.png", "f100.png", "g.png"}));
    // std::sort needs a strict order, in which no name is less than itself.
    EXPECT_FALSE(InputSource::naturalLess("x", "x"));
}

TEST(InputSource, FolderCyclesAndReportsChanges) {
    const std::string dir = freshOutputDir("input_folder");
    std::string error;
    // The files are written out of order, and their red values follow the numeric order 1, 9, 10.
    // Plain text order would put frame_10 before frame_9 and give 10, 30, 20.
    ASSERT_TRUE(Png::write(dir + "/frame_10.png", flat(30), error)) << error;
    ASSERT_TRUE(Png::write(dir + "/frame_9.png", flat(20), error)) << error;
    ASSERT_TRUE(Png::write(dir + "/frame_1.png", flat(10), error)) << error;
    fs::create_directories(dir + "/sub.png"); // a folder with a picture's name is skipped

    auto source = InputSource::open(dir, 160, 90, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_NE(source->describe().find("3 numbered frames"), std::string::npos) << source->describe();
    // Three files and five frames: frame 3 wraps round to the first picture, frame 4 to the
    // second.
    const uint8_t expected[] = {10, 20, 30, 10, 20};
    for (int i = 0; i < 5; ++i) {
        // Reset on each pass, so that a true value can only come from this call.
        bool changed = false;
        const RgbaImage* picture = source->frame(i, i / 30.0, changed, error);
        ASSERT_NE(picture, nullptr) << error;
        EXPECT_EQ(picture->pixel(0, 0)[0], expected[i]) << "frame " << i;
        EXPECT_TRUE(changed) << "frame " << i;
    }
}

// The picture is returned for every frame, but reported as changed only for frame 0; a caller can
// rely on the flag to know when there is something new.
TEST(InputSource, SinglePictureIsHandedOverOnce) {
    const std::string dir = freshOutputDir("input_file");
    std::string error;
    ASSERT_TRUE(Png::write(dir + "/one.png", flat(77), error)) << error;
    auto source = InputSource::open(dir + "/one.png", 160, 90, error);
    ASSERT_NE(source, nullptr) << error;
    for (int i = 0; i < 3; ++i) {
        bool changed = false;
        const RgbaImage* picture = source->frame(i, 0.0, changed, error);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->pixel(3, 2)[0], 77);
        EXPECT_EQ(changed, i == 0) << "frame " << i;
    }
}

TEST(InputSource, PerformerFollowsTheClockAtTheOutputSize) {
    std::string error;
    // An empty path selects the performer instead of a file or folder.
    auto source = InputSource::open("", 160, 90, error);
    ASSERT_NE(source, nullptr);
    bool changed = false;
    const RgbaImage* picture = source->frame(3, 0.1, changed, error);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(changed);
    // The frame must match a direct drawing for 0.1 seconds pixel for pixel, which also requires
    // that drawing with the same arguments gives the same picture each time.
    EXPECT_TRUE(*picture == Performer::draw(0.1, 160, 90));
}

// After a resize of the output the performer is drawn at the new size; a picture keeps its own.
TEST(InputSource, ResizeRedrawsThePerformerOnly) {
    const std::string dir = freshOutputDir("input_resize");
    std::string error;
    ASSERT_TRUE(Png::write(dir + "/shot_1.png", flat(77), error)) << error;
    // The same 8x4 picture is opened once as a file and once through its folder, since both kinds
    // of source must ignore the output size.
    struct Case {
        std::string path;
        int width, height; // after the resize to 320x180
    } cases[] = {{"", 320, 180}, {dir + "/shot_1.png", 8, 4}, {dir, 8, 4}};
    for (const Case& c : cases) {
        auto source = InputSource::open(c.path, 160, 90, error);
        ASSERT_NE(source, nullptr) << error;
        bool changed = false;
        // A frame is taken at the old size first, so the resize reaches a source that has already
        // delivered a picture.
        ASSERT_NE(source->frame(0, 0.0, changed, error), nullptr) << error;
        source->resize(320, 180);
        const RgbaImage* picture = source->frame(1, 0.5, changed, error);
        ASSERT_NE(picture, nullptr) << error;
        EXPECT_EQ(picture->width(), c.width) << "input \"" << c.path << "\"";
        EXPECT_EQ(picture->height(), c.height) << "input \"" << c.path << "\"";
        if (c.path.empty()) {
            EXPECT_TRUE(changed);
            EXPECT_TRUE(*picture == Performer::draw(0.5, 320, 180));
        }
    }
}

// For each bad input, open must return null and leave a message that names the cause on a single
// line.
TEST(InputSource, FailuresAreOneLine) {
    const std::string dir = freshOutputDir("input_failures");
    fs::create_directories(dir + "/empty");
    writeTextFile(dir + "/bad.png", "text");
    fs::create_directories(dir + "/badfolder");
    // The name passes as a numbered frame, so the folder is not rejected as empty; the failure has
    // to come from the file's contents, and already in open rather than at the first frame.
    writeTextFile(dir + "/badfolder/1.png", "text");
    // PNG files, but none of them a numbered frame.
    fs::create_directories(dir + "/unnumbered");
    std::string error;
    ASSERT_TRUE(Png::write(dir + "/unnumbered/contact_sheet.png", flat(10), error)) << error;
    ASSERT_TRUE(Png::write(dir + "/unnumbered/cover.png", flat(10), error)) << error;
    const std::string fifo = dir + "/fifo";
    // mkfifo fails if the path exists; the fresh folder makes sure no FIFO from an earlier run is
    // in the way.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* mentions;
    } cases[] = {
        {dir + "/missing.png", "cannot read"},
        {dir + "/bad.png", "not a PNG"},
        {dir + "/empty", "no numbered frames"},
        {dir + "/unnumbered", "no numbered frames"},
        {dir + "/badfolder", "not a PNG"},
        // Opening a FIFO for reading would wait for a writer forever.
        {fifo, "not a regular file or folder"},
    };
    for (const Case& c : cases) {
        // Cleared so that a message from the previous case can't satisfy the checks below.
        error.clear();
        EXPECT_EQ(InputSource::open(c.path, 160, 90, error), nullptr) << c.path;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// Seconds are the frame index divided by the frame rate, and the phase is the position within a
// bar of four beats. Frame 12 at 24 fps is 0.5 s; at 90 bpm that is 0.75 beats, or 0.1875 of a
// bar. Frame 75 at 30 fps and 120 bpm is 5 beats, one bar and a quarter, so the phase wraps to
// 0.25.
TEST(FrameClock, TimeAndBarPhase) {
    struct Case {
        int index;
        double fps, bpm;
        double seconds;
        float phase;
    } cases[] = {
        {0, 30, 120, 0.0, 0.0f},      {15, 30, 120, 0.5, 0.25f}, {30, 30, 120, 1.0, 0.5f},
        {60, 30, 120, 2.0, 0.0f},     {75, 30, 120, 2.5, 0.25f}, {12, 24, 90, 0.5, 0.1875f},
        {48, 30, 128, 1.6, 0.85333f},
    };
    for (const Case& c : cases) {
        const FrameClock clock = FrameClock::at(c.index, c.fps, c.bpm);
        EXPECT_DOUBLE_EQ(clock.seconds, c.seconds);
        EXPECT_FLOAT_EQ(clock.bpm, float(c.bpm));
        // The tolerance allows for the expected 0.85333, which is rounded: 1.6 s at 128 bpm is
        // 3.41333 beats.
        EXPECT_NEAR(clock.barPhase, c.phase, 1e-4) << c.index << " at " << c.bpm;
        EXPECT_GE(clock.barPhase, 0.0f);
        // The upper end is excluded: a full bar, such as frame 60 at 120 bpm, must read as 0 and
        // not 1.
        EXPECT_LT(clock.barPhase, 1.0f);
    }
}

} // namespace
} // namespace qor::test
