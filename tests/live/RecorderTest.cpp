// qor-live's recorder in a headless context: what it reads back from a plugin-style texture
// (premultiplied, rows bottom first) lands in the video or the PNG folder as straight alpha, top
// row first, at its time; a writer that cannot keep up costs frames, counted and said, but never
// holds up capture(); ending a recording hands the closing of the file to the writer, however far
// behind it is; a path that cannot be written fails at once and leaves nothing; and the GL state
// the show relies on is handed back untouched.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/ClipMaker.h"
#include "host/HeadlessGL.h"
#include "host/HostProcess.h"
#include "host/live/Recorder.h"
#include "tests/live/HeadlessSuite.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

constexpr int kW = 160, kH = 90;
constexpr double kFps = 25.0;

struct Colour {
    int r, g, b;
};

// Frame `i`: an opaque top half and bottom half whose colours move with `i` in opposite ways (so
// a flip or a wrong frame shows), and a 16x16 block at the top left that is half transparent.
Colour topColour(int i) {
    return {20 + 5 * i, 200 - 4 * i, 90};
}
Colour bottomColour(int i) {
    return {230 - 5 * i, 40 + 3 * i, 160};
}
constexpr int kBlock = 16;
// The block as the plugin holds it (premultiplied) and as it must come out (straight):
// 64 * 255 / 128 = 127.5 and 32 * 255 / 128 = 63.75, rounded.
const uint8_t kBlockPremultiplied[4] = {64, 32, 0, 128};
const uint8_t kBlockStraight[4] = {128, 64, 0, 128};

bool inBlock(int x, int y) {
    return x < kBlock && y < kBlock;
}

// What the recording must hold for frame `i`: straight alpha, top row first.
RgbaImage expectedFrame(int i) {
    return makeImage(kW, kH, [&](int x, int y, uint8_t* p) {
        if (inBlock(x, y)) {
            std::copy(kBlockStraight, kBlockStraight + 4, p);
            return;
        }
        const Colour c = y < kH / 2 ? topColour(i) : bottomColour(i);
        p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = 255;
    });
}

// An RGBA8 texture the test draws "plugin output" into: premultiplied, rows bottom first.
class Texture {
public:
    Texture(int width, int height) : width_(width), height_(height) {
        glGenTextures(1, &name_);
        glBindTexture(GL_TEXTURE_2D, name_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~Texture() { glDeleteTextures(1, &name_); }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Frame `i` of the pattern (at 160x90), written row by row in GL's order.
    void fill(int i) {
        std::vector<uint8_t> pixels(size_t(width_) * size_t(height_) * 4);
        for (int row = 0; row < height_; ++row) {
            const int y = height_ - 1 - row; // the picture's row, counted from the top
            for (int x = 0; x < width_; ++x) {
                uint8_t* p = &pixels[(size_t(row) * size_t(width_) + size_t(x)) * 4];
                if (inBlock(x, y)) {
                    std::copy(kBlockPremultiplied, kBlockPremultiplied + 4, p);
                    continue;
                }
                const Colour c = y < height_ / 2 ? topColour(i) : bottomColour(i);
                p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = 255;
            }
        }
        glBindTexture(GL_TEXTURE_2D, name_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    GLuint name() const { return name_; }

private:
    GLuint name_ = 0;
    int width_, height_;
};

// The show's own read framebuffer, which the recorder must give back as it found it.
class ShowFramebuffer {
public:
    ShowFramebuffer() {
        glGenFramebuffers(1, &name_);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, name_);
    }
    ~ShowFramebuffer() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &name_);
    }
    ShowFramebuffer(const ShowFramebuffer&) = delete;
    ShowFramebuffer& operator=(const ShowFramebuffer&) = delete;
    GLuint name() const { return name_; }

private:
    GLuint name_ = 0;
};

// No GL error, no pixel-pack buffer bound, the show's read framebuffer still bound.
void expectHandedBack(GLuint readFramebuffer, const char* after) {
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "after " << after;
    GLint pack = -1, read = -1;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    EXPECT_EQ(pack, 0) << "after " << after;
    EXPECT_EQ(GLuint(read), readFramebuffer) << "after " << after;
}

bool oneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == std::string::npos;
}

double secondsSince(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Polls done() as the show does, once a frame, for at most `patience` seconds.
bool waitUntilDone(const Recorder& recorder, double patience) {
    const auto begin = std::chrono::steady_clock::now();
    while (!recorder.done() && secondsSince(begin) < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return recorder.done();
}

// The mean colour of a picture's area, per channel.
std::vector<double> meanColour(const RgbaImage& picture, int x0, int y0, int x1, int y1) {
    std::vector<double> sum(3, 0.0);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            for (int c = 0; c < 3; ++c) sum[size_t(c)] += picture.pixel(x, y)[c];
        }
    }
    for (double& s : sum) s /= double((x1 - x0) * (y1 - y0));
    return sum;
}

double colourDistance(const std::vector<double>& mean, const Colour& c) {
    return std::max({std::fabs(mean[0] - c.r), std::fabs(mean[1] - c.g), std::fabs(mean[2] - c.b)});
}

class RecorderTest : public HeadlessSuite {
protected:
    void SetUp() override {
        ASSERT_NE(context_, nullptr) << why_;
        ASSERT_TRUE(context_->makeCurrent());
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    // Records `frames` frames of the pattern into `path` (capture and poll once a frame, as the
    // show does), with the show's framebuffer bound for reading throughout, checking the GL state
    // after every call. `extra` is called after frame `extraAt` was captured.
    static std::unique_ptr<Recorder> recordPattern(const std::string& path, int frames,
                                                   const Recorder::Options& options, int extraAt = -1,
                                                   const std::function<void(Recorder&)>& extra = nullptr) {
        ShowFramebuffer show;
        std::string error;
        auto recorder = Recorder::start(path, kW, kH, kFps, options, error);
        EXPECT_NE(recorder, nullptr) << error;
        if (!recorder) return nullptr;
        expectHandedBack(show.name(), "start");
        Texture texture(kW, kH);
        for (int i = 0; i < frames; ++i) {
            texture.fill(i);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, show.name());
            recorder->capture(texture.name(), kW, kH, 10.0 + i / kFps); // the show's clock, not 0-based
            expectHandedBack(show.name(), "capture");
            if (i == extraAt && extra) extra(*recorder);
            recorder->poll();
            expectHandedBack(show.name(), "poll");
        }
        return recorder;
    }
};

// Roomy enough that nothing is dropped on a machine that is not badly overloaded; the checks
// still allow drops, as long as they are counted.
Recorder::Options roomy() {
    Recorder::Options options;
    options.readBuffers = 8;
    options.queueDepth = 64;
    return options;
}

constexpr int kFrames = 40;

// An H.264 video: every frame written is in the file at its time from the recording's start,
// right way up, the half-transparent block composited over black, and the file takes its name
// only at stop().
TEST_F(RecorderTest, RecordsAVideoOfTheFramesAtTheirTimes) {
    const std::string dir = freshOutputDir("recorder_video");
    const std::string path = dir + "/show.mp4";
    auto recorder = recordPattern(path, kFrames, roomy());
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(fs::exists(path)) << "the video has its name before the recording ended";
    std::string error;
    ASSERT_TRUE(recorder->stop(error)) << error;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(recorder->captured(), uint64_t(kFrames));
    EXPECT_EQ(recorder->written(), recorder->captured() - recorder->dropped());
    EXPECT_GT(recorder->written(), uint64_t(kFrames / 2));
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"show.mp4"});
    EXPECT_TRUE(
        contains(recorder->summary(), "recorded " + std::to_string(recorder->written()) + " frames into " + path))
        << recorder->summary();
    EXPECT_EQ(recorder->status(), recorder->summary());

    ClipInfo info;
    ASSERT_TRUE(readClip(path, info, error)) << error;
    EXPECT_EQ(info.codec, "h264");
    ASSERT_EQ(uint64_t(info.frames), recorder->written());
    ASSERT_EQ(info.pictures.size(), size_t(info.frames));
    // The first frame written is the one whose colours it shows; the others follow by their times.
    int first = 0;
    for (int i = 1; i < kFrames; ++i) {
        if (colourDistance(meanColour(info.pictures[0], 40, 10, 120, 35), topColour(i)) <
            colourDistance(meanColour(info.pictures[0], 40, 10, 120, 35), topColour(first)))
            first = i;
    }
    for (size_t j = 0; j < info.pictures.size(); ++j) {
        SCOPED_TRACE("frame " + std::to_string(j + 1) + " of the file");
        const double into = info.times[j] - info.times[0];
        const int i = first + int(std::lround(into * kFps));
        EXPECT_NEAR(into * kFps, double(i - first), 0.01);
        ASSERT_LT(i, kFrames);
        const RgbaImage& picture = info.pictures[j];
        EXPECT_LE(colourDistance(meanColour(picture, 40, 10, 120, 35), topColour(i)), 6.0);
        EXPECT_LE(colourDistance(meanColour(picture, 40, 55, 120, 80), bottomColour(i)), 6.0);
        EXPECT_LE(colourDistance(meanColour(picture, 4, 4, 12, 12), Colour{64, 32, 0}), 6.0);
    }
}

// A PNG folder holds the frames exactly, straight alpha (the half-transparent block
// un-premultiplied), numbered without gaps; a frame of another size is dropped and counted.
TEST_F(RecorderTest, RecordsPngFramesExactlyAndDropsOtherSizes) {
    const std::string dir = freshOutputDir("recorder_png");
    const std::string folder = dir + "/frames";
    auto recorder = recordPattern(folder, kFrames, roomy(), 20, [](Recorder& r) {
        Texture other(kW / 2, kH / 2);
        other.fill(0);
        r.capture(other.name(), kW / 2, kH / 2, 99.0);
    });
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(fs::exists(folder));
    std::string error;
    ASSERT_TRUE(recorder->stop(error)) << error;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(recorder->captured(), uint64_t(kFrames + 1));
    EXPECT_GE(recorder->dropped(), 1u);
    EXPECT_EQ(recorder->written(), recorder->captured() - recorder->dropped());
    EXPECT_GT(recorder->written(), uint64_t(kFrames / 2));
    EXPECT_TRUE(contains(recorder->summary(), "another size than 160x90")) << recorder->summary();
    EXPECT_TRUE(contains(recorder->takeNotice(), "another size than 160x90"));

    const std::vector<std::string> names = filesIn(folder);
    ASSERT_EQ(uint64_t(names.size()), recorder->written());
    // Each file is one frame of the pattern, exactly, in the order they were captured.
    int last = -1;
    for (size_t n = 0; n < names.size(); ++n) {
        SCOPED_TRACE(names[n]);
        const RgbaImage picture = readPng(framePath(folder, int(n) + 1));
        ASSERT_EQ(picture.width(), kW);
        ASSERT_EQ(picture.height(), kH);
        int match = -1;
        for (int i = last + 1; i < kFrames && match < 0; ++i) match = picture == expectedFrame(i) ? i : -1;
        ASSERT_GE(match, 0) << "not a frame of the pattern after frame " << last
                            << "; top left pixel: " << int(picture.pixel(0, 0)[0]) << " " << int(picture.pixel(0, 0)[1])
                            << " " << int(picture.pixel(0, 0)[2]) << " " << int(picture.pixel(0, 0)[3]);
        last = match;
    }
}

// An encoder that takes 0.25 s a frame: capture() and poll() still return at once, the frames the
// writer had no room for are dropped, counted and said at most once a second, and the video
// holds exactly the frames written.
TEST_F(RecorderTest, ASlowWriterCostsFramesButNeverHoldsUpTheShow) {
    const std::string dir = freshOutputDir("recorder_slow");
    const std::string path = dir + "/slow.mp4";
    Recorder::Options options;
    options.queueDepth = 2;
    options.writerDelay = 0.25;
    std::string error;
    auto recorder = Recorder::start(path, kW, kH, kFps, options, error);
    ASSERT_NE(recorder, nullptr) << error;
    Texture texture(kW, kH);
    constexpr int kCaptures = 15;
    double longest = 0.0;
    std::vector<std::string> dropLines;
    auto collect = [&](const std::string& notices) {
        for (size_t from = 0; from < notices.size();) {
            const size_t end = std::min(notices.find('\n', from), notices.size());
            const std::string line = notices.substr(from, end - from);
            if (contains(line, "dropped")) dropLines.push_back(line);
            from = end + 1;
        }
    };
    for (int i = 0; i < kCaptures; ++i) {
        texture.fill(i);
        const auto begin = std::chrono::steady_clock::now();
        recorder->capture(texture.name(), kW, kH, i / kFps);
        recorder->poll();
        longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        collect(recorder->takeNotice());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(longest, 0.1) << "capture() and poll() waited for the writer";
    // The whole loop took well under a second: one word about the drops so far.
    ASSERT_EQ(dropLines.size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    collect(recorder->takeNotice());
    const uint64_t droppedWhileRunning = recorder->dropped();
    EXPECT_GE(droppedWhileRunning, uint64_t(kCaptures - 2 - 3 - 2)) << "the queue is 2 deep, the ring 3";
    EXPECT_EQ(recorder->status(), "recording into " + path + ": " + std::to_string(kCaptures - droppedWhileRunning) +
                                      " frames, " + std::to_string(droppedWhileRunning) + " dropped");

    ASSERT_TRUE(recorder->stop(error)) << error;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(recorder->captured(), uint64_t(kCaptures));
    EXPECT_EQ(recorder->written(), recorder->captured() - recorder->dropped());
    EXPECT_TRUE(
        contains(recorder->summary(), std::to_string(recorder->dropped()) + " dropped: the encoder fell behind"))
        << recorder->summary();
    // Every drop is in the lines, each of which says the encoder fell behind: the first line
    // when the first frame was dropped, the second, a second later, with the rest.
    std::vector<uint64_t> said;
    const std::regex line("recording: ([0-9]+) frames? dropped, the encoder fell behind");
    for (const std::string& text : dropLines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        said.push_back(std::stoull(match[1]));
    }
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.size(), said[0] < droppedWhileRunning ? 2u : 1u);
    uint64_t total = 0;
    for (uint64_t count : said) total += count;
    EXPECT_EQ(total, droppedWhileRunning);

    ClipInfo info;
    ASSERT_TRUE(readClip(path, info, error)) << error;
    EXPECT_EQ(uint64_t(info.frames), recorder->written());
}

// A path that cannot be recorded into fails at start with one line and leaves nothing; so does
// a recording that ends without a frame, or is abandoned.
TEST_F(RecorderTest, FailsInOneLineAndLeavesNothing) {
    const std::string dir = freshOutputDir("recorder_fail");
    writeTextFile(dir + "/afile", "not a folder");
    const std::vector<std::string> before = filesIn(dir);
    const struct {
        std::string path;
        int height;
        std::string says;
    } cases[] = {
        {dir + "/afile/show.mp4", kH, "afile"}, // a video in a "folder" that is a file
        {dir + "/afile/frames", kH, "afile"},   // a PNG folder there
        {dir + "/afile", kH, "is a file, not a folder"},
        {dir + "/show.xyz", kH, ".xyz"}, // not a format it writes
        {dir + "/show.mp4", 0, "160x0"}, // no picture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(Recorder::start(c.path, kW, c.height, kFps, error), nullptr);
        EXPECT_TRUE(oneLine(error)) << error;
        EXPECT_TRUE(contains(error, c.says)) << error;
        EXPECT_EQ(filesIn(dir), before);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // The clip being played is never recorded over, nor by the recording's contact sheet.
    writeTextFile(dir + "/show.mp4", "the clip being played");
    writeTextFile(dir + "/show.mp4.contact.png", "a picture being played");
    const std::vector<std::string> withInputs = filesIn(dir);
    for (const std::string& input : {dir + "/show.mp4", dir + "/show.mp4.contact.png"}) {
        SCOPED_TRACE(input);
        Recorder::Options options;
        options.input = input;
        std::string error;
        EXPECT_EQ(Recorder::start(dir + "/show.mp4", kW, kH, kFps, options, error), nullptr);
        EXPECT_TRUE(oneLine(error)) << error;
        EXPECT_TRUE(contains(error, "cannot record: ")) << error;
        EXPECT_TRUE(contains(error, input)) << error;
        EXPECT_FALSE(contains(error, "qor-host")) << error;
        EXPECT_EQ(filesIn(dir), withInputs);
    }
    fs::remove(dir + "/show.mp4");
    fs::remove(dir + "/show.mp4.contact.png");

    const std::string outputs[] = {dir + "/empty.mp4", dir + "/empty"};
    for (const std::string& path : outputs) {
        SCOPED_TRACE(path);
        std::string error;
        auto recorder = Recorder::start(path, kW, kH, kFps, error);
        ASSERT_NE(recorder, nullptr) << error;
        EXPECT_NE(filesIn(dir), before) << "nothing is written under a temporary name";
        EXPECT_FALSE(recorder->stop(error));
        EXPECT_TRUE(oneLine(error)) << error;
        EXPECT_FALSE(recorder->stop(error)) << "stopped twice";
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        recorder.reset();
        EXPECT_EQ(filesIn(dir), before);
    }

    // Ended as the show ends it, finish() and then done() polled: the same line from result(),
    // and the temporary files are gone by then.
    for (const std::string& path : outputs) {
        SCOPED_TRACE(path);
        std::string error;
        auto recorder = Recorder::start(path, kW, kH, kFps, error);
        ASSERT_NE(recorder, nullptr) << error;
        recorder->finish();
        ASSERT_TRUE(waitUntilDone(*recorder, 30.0));
        EXPECT_FALSE(recorder->result(error));
        EXPECT_TRUE(oneLine(error)) << error;
        EXPECT_TRUE(contains(error, "nothing was recorded")) << error;
        EXPECT_EQ(recorder->status(), error);
        EXPECT_EQ(filesIn(dir), before);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // Abandoned after some frames: release() with the context, the rest without it.
    for (const std::string& path : outputs) {
        SCOPED_TRACE(path);
        auto recorder = recordPattern(path, 5, Recorder::Options());
        ASSERT_NE(recorder, nullptr);
        recorder->release();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        HeadlessGL::releaseCurrent();
        recorder.reset();
        ASSERT_TRUE(context_->makeCurrent());
        EXPECT_EQ(filesIn(dir), before);
    }
}

// Ending a recording whose writer is far behind: finish() returns at once, every frame taken so
// far (in the queue, or still being read back while the queue is full) reaches the file, which
// takes its name only when done() says so. A recording destroyed while finishing, as at the program's exit, is waited
// for and its file is whole too. The realtime encoders (H.264, VP9) are the recorder's.
TEST_F(RecorderTest, FinishingLeavesTheFileToTheWriter) {
    const std::string dir = freshOutputDir("recorder_finish");
    const struct {
        std::string name;
        std::string codec; // empty: a PNG folder
        bool polled;       // else destroyed right after finish()
    } cases[] = {
        {"take.mp4", "h264", true},
        {"take.webm", "vp9", true},
        {"frames", "", true},
        {"exit.mp4", "h264", false},
    };
    // The last frames are captured without a poll(): their read-backs are in flight at finish(),
    // more than the queue has room for.
    constexpr int kPolled = 13, kCaptures = kPolled + 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        Recorder::Options options;
        options.queueDepth = kPolled;
        options.writerDelay = 0.1;
        auto recorder = recordPattern(path, kPolled, options);
        ASSERT_NE(recorder, nullptr);
        ShowFramebuffer show;
        Texture texture(kW, kH);
        for (int i = kPolled; i < kCaptures; ++i) {
            texture.fill(i);
            recorder->capture(texture.name(), kW, kH, 10.0 + i / kFps);
        }
        const uint64_t lost = recorder->dropped(), kept = recorder->captured() - lost;
        ASSERT_GE(kept, recorder->written() + 10) << "the writer is not behind: nothing to test";

        const auto begin = std::chrono::steady_clock::now();
        recorder->finish();
        const double took = secondsSince(begin);
        EXPECT_LT(took, 0.2) << "finish() waited for the writer";
        expectHandedBack(show.name(), "finish");
        EXPECT_TRUE(recorder->finishing());
        EXPECT_FALSE(recorder->done());
        std::string error;
        EXPECT_FALSE(recorder->result(error));
        EXPECT_TRUE(contains(error, "still being finished")) << error;
        EXPECT_FALSE(fs::exists(path)) << "named before the writer was through";
        const std::string status = recorder->status(), opening = "finishing " + path + ": ";
        EXPECT_EQ(status.compare(0, opening.size(), opening), 0) << status;
        EXPECT_TRUE(std::regex_match(status.substr(std::min(opening.size(), status.size())),
                                     std::regex("[0-9]+ of " + std::to_string(kept) + " frames written")))
            << status;

        // Nothing more is taken, and a second finish() changes nothing.
        texture.fill(0);
        recorder->capture(texture.name(), kW, kH, 99.0);
        recorder->poll();
        recorder->finish();
        expectHandedBack(show.name(), "capture after finish");
        EXPECT_EQ(recorder->captured(), uint64_t(kCaptures));

        if (c.polled) {
            ASSERT_TRUE(waitUntilDone(*recorder, 60.0));
            ASSERT_TRUE(recorder->result(error)) << error;
            EXPECT_EQ(recorder->written(), kept);
            EXPECT_EQ(recorder->status(), recorder->summary());
            EXPECT_TRUE(contains(recorder->summary(), "recorded " + std::to_string(kept) + " frames into " + path))
                << recorder->summary();
            EXPECT_TRUE(recorder->stop(error)) << "stop() after finish(): the same result";
            EXPECT_FALSE(recorder->stop(error)) << "stopped twice";
            EXPECT_TRUE(oneLine(error)) << error;
        }
        recorder.reset();

        if (c.codec.empty()) {
            EXPECT_EQ(uint64_t(filesIn(path).size()), kept);
            if (lost == 0) {
                EXPECT_EQ(readPng(framePath(path, int(kept))), expectedFrame(kCaptures - 1));
            }
        } else {
            ClipInfo info;
            ASSERT_TRUE(readClip(path, info, error)) << error;
            EXPECT_EQ(info.codec, c.codec);
            EXPECT_EQ(uint64_t(info.frames), kept);
        }
    }
    for (const std::string& name : filesIn(dir)) EXPECT_NE(name[0], '.') << "left under a temporary name: " << name;
}

} // namespace
} // namespace qor::test
