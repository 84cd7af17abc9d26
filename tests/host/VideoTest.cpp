// qor-host on real video: clips made here with FFmpeg's libraries go in, videos and PNG folders
// come out, and bad files fail with one line.
#ifdef QOR_HAVE_VIDEO

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ClipMaker.h"
#include "HostProcess.h"
#include "host/Png.h"
#include "host/VideoReader.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

const std::string kPlugin = QOR_PLUGIN_PATH;
constexpr int kW = 160, kH = 90;

// Mean absolute difference of two pictures, premultiplied, in 1/255 steps.
double meanDifference(const RgbaImage& a, const RgbaImage& b) {
    double sum = 0.0;
    const size_t n = size_t(a.width()) * size_t(a.height());
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = a.data() + 4 * i;
        const uint8_t* q = b.data() + 4 * i;
        for (int c = 0; c < 3; ++c) sum += std::fabs(p[c] * p[3] / 255.0 - q[c] * q[3] / 255.0);
        sum += std::abs(int(p[3]) - int(q[3]));
    }
    return sum / double(n * 4);
}

// The performer, keyed, through the plugin and back: an alpha-carrying clip (ProRes 4444 in MOV)
// and H.264 in MP4 with an audio track. Frame count, size and timestamps survive both ways; the
// MOV keeps the keyed alpha, the MP4 is composited over black and keeps its audio.
TEST(HostVideo, RoundTripKeepsFramesTimesAlphaAndAudio) {
    const std::string dir = freshOutputDir("video_round_trip");
    const std::vector<double> times = evenTimes(12, 25.0);
    Clip keyed = performerClip(kW, kH, times);
    keyed.encoder = "prores_ks";
    const std::string mov = makeTestClip(dir, "keyed.mov", keyed);
    Clip withSound = performerClip(kW, kH, times);
    withSound.audio = true;
    const std::string mp4 = makeTestClip(dir, "sound.mp4", withSound);

    struct Case {
        std::string input, output;
        bool alpha, audio;
        const char* codec;
    } cases[] = {
        {mov, (fs::path(dir) / "out.mov").string(), true, false, "prores"},
        {mp4, (fs::path(dir) / "out.mp4").string(), false, true, "h264"},
        {mov, (fs::path(dir) / "out.webm").string(), true, false, "vp9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const HostRun run = runHost({"render", kPlugin, "--input", c.input, "--out", c.output});
        ASSERT_EQ(run.status, 0) << run.err;
        // The opaque clip loses nothing in H.264: no word about alpha.
        EXPECT_FALSE(contains(run.err, "keeps no alpha")) << run.err;
        ClipInfo info;
        std::string error;
        ASSERT_TRUE(readClip(c.output, info, error)) << error;
        EXPECT_EQ(info.codec, c.codec);
        EXPECT_EQ(info.frames, 12);
        EXPECT_EQ(info.width, kW);
        EXPECT_EQ(info.height, kH);
        for (size_t i = 0; i < info.times.size() && i < times.size(); ++i)
            EXPECT_NEAR(info.times[i], times[i], 1e-3) << "frame " << i;
        EXPECT_EQ(info.audio, c.audio);
        // A corner of the keyed picture stays transparent where alpha survives; the torso shows.
        const RgbaImage& last = info.pictures.back();
        EXPECT_EQ(last.pixel(2, 2)[3], c.alpha ? 0 : 255);
        EXPECT_GT(last.pixel(kW / 2, kH / 2)[3], 200);
        // The contact sheet beside it, and no temporary file left.
        EXPECT_TRUE(fs::exists(c.output + ".contact.png"));
        for (const std::string& name : filesIn(dir)) EXPECT_FALSE(contains(name, "partial")) << name;
    }
}

// Alpha comes in with the codecs that carry it: QuickTime Animation and PNG in MOV, as ProRes 4444
// above; the keyed background stays transparent through the effect.
TEST(HostVideo, AlphaOfOtherCodecsComesIn) {
    const std::string dir = freshOutputDir("video_alpha_in");
    for (const char* encoder : {"qtrle", "png"}) {
        SCOPED_TRACE(encoder);
        Clip clip = performerClip(kW, kH, evenTimes(4, 25.0));
        clip.encoder = encoder;
        const std::string input = makeTestClip(dir, std::string(encoder) + ".mov", clip);
        const std::string out = (fs::path(dir) / (std::string(encoder) + "_frames")).string();
        const HostRun run = runHost({"render", kPlugin, "--input", input, "--out", out});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(contains(run.err, "with alpha")) << run.err;
        RgbaImage last;
        std::string error;
        ASSERT_TRUE(Png::read((fs::path(out) / "frame_0004.png").string(), last, error)) << error;
        EXPECT_EQ(last.pixel(2, 2)[3], 0);
        EXPECT_GT(last.pixel(kW / 2, kH / 2)[3], 200);
    }
}

// A JPEG picture goes in like a PNG one: every frame, at its own size, opaque.
TEST(HostVideo, JpegPictureIsAnInput) {
    const std::string dir = freshOutputDir("video_jpeg");
    Clip picture = performerClip(120, 90, {0.5});
    picture.encoder = "mjpeg";
    const std::string input = makeTestClip(dir, "dancer.jpg", picture);
    const std::string out = (fs::path(dir) / "frames").string();
    const HostRun run = runHost({"render", kPlugin, "--input", input, "--frames", "3", "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    RgbaImage frame;
    std::string error;
    ASSERT_TRUE(Png::read((fs::path(out) / "frame_0003.png").string(), frame, error)) << error;
    EXPECT_EQ(frame.width(), 120);
    EXPECT_EQ(frame.height(), 90);
    EXPECT_EQ(frame.pixel(2, 2)[3], 255);
}

// A clip of variable frame rate keeps its own timestamps, and --start with --duration select a
// part of it: the output's times are the input's, counted from the first frame taken.
TEST(HostVideo, VariableRateAndAPartKeepTheClipsTimes) {
    const std::string dir = freshOutputDir("video_variable_rate");
    const std::vector<double> times = {0.0, 0.04, 0.06, 0.1, 0.18, 0.2, 0.26, 0.3, 0.34, 0.4, 0.5, 0.52};
    const std::string input = makeTestClip(dir, "vfr.mp4", performerClip(kW, kH, times));
    struct Case {
        std::vector<std::string> extra;
        std::vector<double> expected;
    } cases[] = {
        {{}, times},
        {{"--start", "0.1", "--duration", "0.25"}, {0.0, 0.08, 0.1, 0.16, 0.2, 0.24}},
        {{"--start", "0.1", "--frames", "3"}, {0.0, 0.08, 0.1}},
    };
    for (const Case& c : cases) {
        const std::string out = (fs::path(dir) / "out.mp4").string();
        std::vector<std::string> args = {"render", kPlugin, "--input", input, "--out", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const HostRun run = runHost(args);
        ASSERT_EQ(run.status, 0) << run.err;
        ClipInfo info;
        std::string error;
        ASSERT_TRUE(readClip(out, info, error)) << error;
        ASSERT_EQ(info.times.size(), c.expected.size()) << run.err;
        for (size_t i = 0; i < info.times.size(); ++i) EXPECT_NEAR(info.times[i], c.expected[i], 1e-3) << i;
    }
}

// A render into a folder first removes the frames of an earlier, longer render there (and its
// contact sheets), and nothing else.
TEST(HostVideo, EarlierFramesInTheFolderAreRemoved) {
    const std::string out = freshOutputDir("video_stale_frames");
    for (const char* name : {"frame_0009.png", "inst2_frame_0012.png", "inst2_contact_sheet.png", "notes.txt",
                             "frame_9.png", "my_frame_0001.png"})
        writeTextFile((fs::path(out) / name).string(), "earlier\n");
    const HostRun run = runHost({"render", kPlugin, "--size", "64x36", "--frames", "2", "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(filesIn(out), (std::vector<std::string>{"contact_sheet.png", "frame_0001.png", "frame_0002.png",
                                                      "frame_9.png", "my_frame_0001.png", "notes.txt"}));
}

// The same command twice writes the same frames byte for byte, from a video as from the performer.
TEST(HostVideo, RendersOfAClipAreRepeatable) {
    const std::string dir = freshOutputDir("video_repeatable");
    const std::string clip = makeTestClip(dir, "clip.mp4", performerClip(kW, kH, evenTimes(8, 30.0)));
    std::vector<std::string> first;
    for (int run = 0; run < 2; ++run) {
        const std::string out = (fs::path(dir) / ("frames" + std::to_string(run))).string();
        const HostRun r = runHost({"render", kPlugin, "--input", clip, "--out", out}, {}, {"FX_DEMO_CLOCK"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> bytes;
        for (int i = 1; i <= 8; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%04d.png", i);
            std::ifstream in(fs::path(out) / name, std::ios::binary);
            bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            EXPECT_FALSE(bytes.back().empty()) << name;
        }
        if (run == 0) {
            first = bytes;
        } else {
            EXPECT_TRUE(first == bytes);
        }
    }
}

// The clip's own clock reaches the effect: the same motion filmed at 25 and at 50 frames a second
// gives the same picture at the same moment (the motion history fades by time, not by frame),
// much closer than when the 50 fps clip is taken for a 25 fps one.
TEST(HostVideo, TheClipsClockDrivesTheEffect) {
    const std::string dir = freshOutputDir("video_clock");
    const std::string slow = makeTestClip(dir, "25.mp4", performerClip(kW, kH, evenTimes(13, 25.0)));
    const std::string fast = makeTestClip(dir, "50.mp4", performerClip(kW, kH, evenTimes(25, 50.0)));
    auto render = [&](const std::string& input, const std::string& name, std::vector<std::string> extra) {
        const std::string out = (fs::path(dir) / name).string();
        std::vector<std::string> args = {"render", kPlugin, "--input", input, "--out", out, "--param", "Speed=0"};
        args.insert(args.end(), extra.begin(), extra.end());
        const HostRun run = runHost(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return out;
    };
    auto frame = [](const std::string& folder, int number) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", number);
        RgbaImage image;
        std::string error;
        EXPECT_TRUE(Png::read((fs::path(folder) / name).string(), image, error)) << error;
        return image;
    };
    const std::string at25 = render(slow, "at25", {});
    const std::string at50 = render(fast, "at50", {});
    const std::string wrong = render(fast, "at50_read_as_25", {"--fps", "25"});
    // 0.48 s into the clip: frame 13 of the 25 fps clip, frame 25 of the 50 fps clip; at the
    // wrong rate frame 25 of the 50 fps clip is taken for 0.96 s and its history fades twice as
    // fast per second of motion.
    const double right = meanDifference(frame(at25, 13), frame(at50, 25));
    const double wrongRate = meanDifference(frame(at25, 13), frame(wrong, 25));
    EXPECT_LT(right, 0.5 * wrongRate) << "right " << right << ", wrong " << wrongRate;
    std::printf("mean difference at 0.48 s: %.2f/255 with the clip's clock, %.2f/255 at the wrong rate\n", right,
                wrongRate);
}

// Not on a terminal the progress is one plain line per tenth of the run, without carriage returns.
TEST(HostVideo, ProgressOffATerminalIsOneLinePerTenth) {
    const std::string dir = freshOutputDir("video_progress");
    // The plugin's pass timer prints a line of its own after 30 frames: it lands on a line of its own.
    const HostRun run = runHost(
        {"render", kPlugin, "--size", "64x36", "--frames", "40", "--out", (fs::path(dir) / "p.mp4").string()},
        {"FX_PASS_TIMES=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
    int progressLines = 0, pluginLines = 0;
    for (const std::string& line : run.errLines()) {
        if (line.rfind("passes ms:", 0) == 0) ++pluginLines;
        if (line.rfind("frame ", 0) != 0) {
            EXPECT_TRUE(line.rfind("passes ms:", 0) == 0 || line.rfind("qor-host:", 0) == 0 ||
                        line.rfind("rendered ", 0) == 0)
                << line;
            continue;
        }
        EXPECT_EQ(line.find("passes"), std::string::npos) << line;
        ++progressLines;
        EXPECT_TRUE(contains(line, "/40")) << line;
        EXPECT_TRUE(contains(line, "%")) << line;
        EXPECT_TRUE(contains(line, "fps")) << line;
        EXPECT_TRUE(contains(line, "elapsed")) << line;
        EXPECT_TRUE(contains(line, "ETA")) << line;
    }
    EXPECT_EQ(progressLines, 10);
    EXPECT_EQ(pluginLines, 1);
    EXPECT_TRUE(contains(run.err, "frame 40/40  100%")) << run.err;
}

// A render stopped by SIGTERM says how far it got and leaves no video, finished or not.
TEST(HostVideo, InterruptedRenderKeepsNothing) {
    const std::string dir = freshOutputDir("video_interrupted");
    const std::string out = (fs::path(dir) / "long.mp4").string();
    const HostRun run =
        runHost({"render", kPlugin, "--size", "160x90", "--frames", "100000", "--out", out}, {}, {}, 3.0);
    EXPECT_EQ(run.status, 128 + 15) << run.err;
    EXPECT_TRUE(contains(run.err, "interrupted after frame")) << run.err;
    EXPECT_TRUE(filesIn(dir).empty()) << filesIn(dir).size() << " files left";
}

// Bad files: one line naming the file and the fault, exit 1, and nothing written.
TEST(HostVideo, BadInputsFailWithOneLine) {
    const std::string dir = freshOutputDir("video_bad_inputs");
    const std::string good = makeTestClip(dir, "good.mp4", performerClip(kW, kH, evenTimes(6, 25.0)));
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string truncated = (fs::path(dir) / "truncated.mp4").string();
    {
        std::ofstream out(truncated, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size() / 2));
    }
    const std::string text = (fs::path(dir) / "text.mp4").string();
    writeTextFile(text, "this is not a video\n");
    Clip none;
    const std::string empty = makeTestClip(dir, "empty.mkv", none);
    Clip soundOnly = performerClip(kW, kH, evenTimes(6, 25.0));
    soundOnly.videoStream = false;
    soundOnly.audio = true;
    const std::string audioOnly = makeTestClip(dir, "audio.m4a", soundOnly);
    Clip unknown = performerClip(kW, kH, evenTimes(4, 25.0));
    unknown.encoder = "raw:avs2";
    const std::string undecodable = makeTestClip(dir, "avs2.mkv", unknown);

    const std::string blocker = (fs::path(dir) / "a_file").string();
    writeTextFile(blocker, "in the way\n");
    struct Case {
        const char* name;
        std::string input;
        std::string out; // empty: a fresh .mp4 in the output folder
        std::vector<std::string> extra;
        std::vector<std::string> mentions;
    } cases[] = {
        {"missing file", (fs::path(dir) / "missing.mp4").string(), "", {}, {"missing.mp4", "no such file"}},
        {"text named .mp4", text, "", {}, {"text.mp4", "Invalid data"}},
        {"truncated video", truncated, "", {}, {"truncated.mp4"}},
        {"zero frames", empty, "", {}, {"empty.mkv", "no video"}},
        {"audio only", audioOnly, "", {}, {"audio.m4a", "no video stream"}},
        {"undecodable codec", undecodable, "", {}, {"avs2.mkv", "avs2", "cannot be decoded"}},
        {"unwritable output folder", good, blocker + "/out.mp4", {}, {"out.mp4", "cannot"}},
        {"start past the end", good, "", {"--start", "9"}, {"good.mp4", "past its end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outDir = freshOutputDir("video_bad_output");
        const std::string out = c.out.empty() ? (fs::path(outDir) / "out.mp4").string() : c.out;
        std::vector<std::string> args = {"render", kPlugin, "--input", c.input, "--out", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const HostRun run = runHost(args);
        EXPECT_FALSE(run.crashed) << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        const std::vector<std::string> lines = run.errLines();
        ASSERT_EQ(lines.size(), 1u) << run.err;
        for (const std::string& m : c.mentions) EXPECT_TRUE(contains(lines[0], m)) << lines[0];
        EXPECT_TRUE(filesIn(outDir).empty()) << "files left in the output folder";
    }

    // The reader itself opens only a regular file: a FIFO put where a clip was checked to be is
    // refused, not waited on.
    const std::string fifo = (fs::path(dir) / "fifo.mp4").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_EQ(VideoReader::open(fifo, 0.0, error), nullptr);
    EXPECT_TRUE(contains(error, "cannot read " + fifo + ": not a regular file")) << error;
}

// A clip whose frame size changes midway is scaled to the first frame's size, said once.
TEST(HostVideo, SizeChangeMidwayIsScaledAndSaidOnce) {
    const std::string dir = freshOutputDir("video_size_change");
    Clip clip = performerClip(kW, kH, evenTimes(6, 25.0));
    clip.encoder = "png";
    for (size_t i = 3; i < clip.frames.size(); ++i) clip.frames[i] = performerClip(80, 60, {clip.times[i]}).frames[0];
    const std::string path = makeTestClip(dir, "changing.mov", clip);
    const std::string out = (fs::path(dir) / "frames").string();
    const HostRun run = runHost({"render", kPlugin, "--input", path, "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    size_t said = 0;
    for (const std::string& line : run.errLines()) said += contains(line, "changes its frame size") ? 1 : 0;
    EXPECT_EQ(said, 1u) << run.err;
    RgbaImage last;
    std::string error;
    ASSERT_TRUE(Png::read((fs::path(out) / "frame_0006.png").string(), last, error)) << error;
    EXPECT_EQ(last.width(), kW);
    EXPECT_EQ(last.height(), kH);
}

} // namespace
} // namespace qor::test

#endif
