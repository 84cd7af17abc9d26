// What qor-host writes into a video beside the frames: the input's audio, copied or converted to
// what the container holds and trimmed to the frames; H.264's even sides; a contact sheet per
// video; a progress count and a sheet from the frames actually written; a word when a clip ends
// before its container says, and when alpha is lost.
#ifdef QOR_HAVE_VIDEO

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ClipMaker.h"
#include "HostProcess.h"
#include "host/Png.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

const std::string kPlugin = QOR_PLUGIN_PATH;
constexpr int kW = 160, kH = 90;

// A render of `input` into `out`, whose folder is made first.
HostRun renderInto(const std::string& input, const std::string& out) {
    fs::create_directories(fs::path(out).parent_path());
    return runHost({"render", kPlugin, "--input", input, "--out", out});
}

size_t linesWith(const HostRun& run, const std::string& part) {
    size_t count = 0;
    for (const std::string& line : run.errLines()) count += contains(line, part) ? 1 : 0;
    return count;
}

// Mean absolute difference, in 1/255 steps of the colour channels, between `video` (opaque, as
// decoded) and `frame` (straight alpha, as the plugin gave it) over black, over `width` ×
// `height` pixels; `videoX` and `frameX` (and the same for y) are where the two areas start.
double meanDifferenceOverBlack(const RgbaImage& video, int videoX, int videoY, const RgbaImage& frame, int frameX,
                               int frameY, int width, int height) {
    double sum = 0.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* v = video.pixel(videoX + x, videoY + y);
            const uint8_t* f = frame.pixel(frameX + x, frameY + y);
            for (int c = 0; c < 3; ++c) sum += std::fabs(v[c] - f[c] * f[3] / 255.0);
        }
    }
    return sum / (3.0 * width * height);
}

// Mean level of the colour channels of `frame` over black in that area: a padded edge that is
// compared must not be black already, or black padding would pass.
double meanLevelOverBlack(const RgbaImage& frame, int x0, int y0, int width, int height) {
    double sum = 0.0;
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            const uint8_t* f = frame.pixel(x, y);
            for (int c = 0; c < 3; ++c) sum += f[c] * f[3] / 255.0;
        }
    }
    return sum / (3.0 * width * height);
}

// The input's audio goes out as it is where the container holds its codec, and converted where
// not: Opus into WebM, AAC into the others. Either way it starts with the first frame and ends
// where the last frame does (the tone runs 0.1 s past the clip's last frame).
TEST(HostVideoOutput, AudioIsCopiedOrConvertedAndEndsWithTheFrames) {
    const std::string dir = freshOutputDir("video_output_audio");
    constexpr int kFrames = 10;
    constexpr double kFps = 25.0;
    auto clipWith = [&](const char* audioEncoder, const char* name) {
        Clip clip = performerClip(kW, kH, evenTimes(kFrames, kFps));
        clip.audio = true;
        clip.audioEncoder = audioEncoder;
        return makeTestClip(dir, name, clip);
    };
    const std::string ac3 = clipWith("ac3", "ac3.mkv");
    const std::string pcm = clipWith("pcm_s16le", "pcm.mkv");
    const std::string aac = clipWith("aac", "aac.mp4");

    struct Case {
        std::string input;
        const char* output;
        const char* codec;     // of the output's audio
        const char* converted; // "from X to Y", or null when copied
    } cases[] = {
        {ac3, "ac3.webm", "opus", "from ac3 to opus"},
        {pcm, "pcm.webm", "opus", "from pcm_s16le to opus"},
        {pcm, "pcm.mp4", "aac", "from pcm_s16le to aac"},
        {ac3, "ac3.mp4", "ac3", nullptr},
        {aac, "aac.webm", "opus", "from aac to opus"},
        {aac, "aac.mp4", "aac", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string out = (fs::path(dir) / "out" / c.output).string();
        const HostRun run = renderInto(c.input, out);
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.converted) {
            const std::string said = "qor-host: the audio of " + c.input + " is converted " + c.converted + " for " +
                                     c.output;
            EXPECT_EQ(linesWith(run, said), 1u) << run.err;
        } else {
            EXPECT_EQ(linesWith(run, "converted"), 0u) << run.err;
        }
        ClipInfo info;
        std::string error;
        ASSERT_TRUE(readClip(out, info, error)) << error;
        ASSERT_TRUE(info.audio);
        EXPECT_EQ(info.audioCodec, c.codec);
        EXPECT_EQ(info.frames, kFrames);
        // One audio frame of slack (Opus frames are 20 ms), and a little for rounding.
        const double audioFrame =
            std::max({0.02, 1024.0 / info.audioRate, double(info.audioFrameSize) / info.audioRate}) + 0.005;
        const double videoEnd = kFrames / kFps;
        EXPECT_NEAR(info.audioStart, 0.0, audioFrame) << run.err;
        EXPECT_NEAR(info.audioEnd, videoEnd, audioFrame) << run.err;
        std::printf("%s: %s %d Hz, %d a frame, %.4f to %.4f s (frames end at %.4f s)\n", c.output,
                    info.audioCodec.c_str(), info.audioRate, info.audioFrameSize, info.audioStart, info.audioEnd,
                    videoEnd);
    }
}

// A copied audio track with one packet stamped out of order, as in a damaged file: the output
// cannot hold that packet, so it is left out, said once, and the frames and the rest of the audio
// are all there. MP4 needs each packet later than the one before, Matroska only not earlier; a
// conversion (WebM) goes by the samples and keeps them all. Each render is compared with the
// same render of the clip undamaged.
TEST(HostVideoOutput, AudioPacketOutOfOrderIsLeftOut) {
    const std::string dir = freshOutputDir("video_output_audio_order");
    constexpr int kFrames = 20;
    constexpr double kFps = 25.0;
    // AC3 packets are 32 ms long: packet 17 starts at 0.544 s.
    constexpr int kDamaged = 17;
    auto clipWith = [&](int backMs, const char* name) {
        Clip clip = performerClip(kW, kH, evenTimes(kFrames, kFps));
        clip.audio = true;
        clip.audioEncoder = "ac3";
        clip.audioPacketBack = backMs > 0 ? kDamaged : -1;
        clip.audioBackMs = backMs;
        return makeTestClip(dir, name, clip);
    };
    const std::string clean = clipWith(0, "clean.mkv");
    const std::string backwards = clipWith(512, "backwards.mkv"); // at 0.032 s, after 0.512 s
    const std::string repeated = clipWith(32, "repeated.mkv");    // at 0.512 s, as the one before

    struct Case {
        std::string input;
        const char* output;
        const char* codec; // of the output's audio
        int leftOut;
        bool inOrder; // every packet of the output's audio later than the one before
    } cases[] = {
        {backwards, "mp4", "ac3", 1, true},   {repeated, "mp4", "ac3", 1, true},
        {backwards, "mkv", "ac3", 1, true},   {repeated, "mkv", "ac3", 0, false},
        {backwards, "webm", "opus", 0, true},
    };
    for (const Case& c : cases) {
        const std::string name = fs::path(c.input).stem().string() + "." + c.output;
        SCOPED_TRACE(name);
        const std::string reference = (fs::path(dir) / "clean" / (std::string("clean.") + c.output)).string();
        if (!fs::exists(reference)) {
            const HostRun run = renderInto(clean, reference);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(linesWith(run, "damaged"), 0u) << run.err;
        }
        ClipInfo expected;
        std::string error;
        ASSERT_TRUE(readClip(reference, expected, error)) << error;

        const std::string out = (fs::path(dir) / "out" / name).string();
        const HostRun run = renderInto(c.input, out);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string said =
            "qor-host: the audio of " + c.input + " is damaged after 0.512 s: its damaged packets are left out";
        EXPECT_EQ(linesWith(run, said), c.leftOut ? 1u : 0u) << run.err;
        EXPECT_EQ(linesWith(run, "damaged"), c.leftOut ? 1u : 0u) << run.err;

        ClipInfo info;
        ASSERT_TRUE(readClip(out, info, error)) << error;
        EXPECT_EQ(info.frames, kFrames);
        ASSERT_TRUE(info.audio);
        EXPECT_EQ(info.audioCodec, c.codec);
        EXPECT_EQ(info.audioPackets, expected.audioPackets - c.leftOut);
        EXPECT_NEAR(info.audioStart, expected.audioStart, 1e-3);
        EXPECT_NEAR(info.audioEnd, expected.audioEnd, 1e-3);
        EXPECT_EQ(info.audioInOrder, c.inOrder);
    }
}

// H.264 takes only even sides: an odd width or height goes out one pixel larger, the last
// column or row repeated, said once. Every pixel of the frame is in the video (compared with
// the same render into PNG files, over black), and the added column and row repeat the last.
TEST(HostVideoOutput, OddSidesArePaddedForH264) {
    const std::string dir = freshOutputDir("video_output_odd");
    // A picture with bright, varied edges, so that a padding of black or of the wrong line
    // would show.
    auto colourful = [](int width, int height) {
        return makeImage(width, height, [&](int x, int y, uint8_t* p) {
            p[0] = uint8_t(60 + 180 * x / width);
            p[1] = uint8_t(60 + 180 * y / height);
            p[2] = uint8_t(((x / 7 + y / 5) % 2) ? 220 : 90);
            p[3] = 255;
        });
    };
    Clip jpeg;
    jpeg.frames = {colourful(121, 91)};
    jpeg.times = {0.0};
    jpeg.encoder = "mjpeg";
    const std::string jpg = makeTestClip(dir, "odd.jpg", jpeg);
    Clip pngs;
    pngs.frames = {colourful(120, 91), colourful(120, 91), colourful(120, 91)};
    pngs.times = evenTimes(3, 25.0);
    pngs.encoder = "png";
    const std::string mkv = makeTestClip(dir, "odd_rows.mkv", pngs);

    struct Case {
        const char* name;
        std::vector<std::string> source; // the arguments that choose the frames
        int width, height;               // of the frames
        const char* said;                // the line, or null for none
        bool litEdges;                   // the performer's edges are black: any padding matches them
    } cases[] = {
        {"performer, both odd", {"--size", "259x195"}, 259, 195,
         "H.264 needs even sides: the 259x195 frames go out as 260x196, their last column and row repeated", false},
        {"performer, odd width", {"--size", "159x90"}, 159, 90,
         "H.264 needs even sides: the 159x90 frames go out as 160x90, their last column repeated", false},
        {"performer, even", {"--size", "260x196"}, 260, 196, nullptr, false},
        {"JPEG picture", {"--input", jpg}, 121, 91,
         "H.264 needs even sides: the 121x91 frames go out as 122x92, their last column and row repeated", true},
        {"PNG clip, odd height", {"--input", mkv}, 120, 91,
         "H.264 needs even sides: the 120x91 frames go out as 120x92, their last row repeated", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string video = (fs::path(dir) / "out.mp4").string();
        const std::string folder = (fs::path(dir) / "frames").string();
        std::vector<std::string> args = {"render", kPlugin, "--frames", "3"};
        args.insert(args.end(), c.source.begin(), c.source.end());
        std::vector<std::string> toVideo = args, toFolder = args;
        toVideo.insert(toVideo.end(), {"--out", video});
        toFolder.insert(toFolder.end(), {"--out", folder});
        const HostRun run = runHost(toVideo, {}, {"FX_DEMO_CLOCK"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(linesWith(run, "even sides"), c.said ? 1u : 0u) << run.err;
        if (c.said) {
            EXPECT_EQ(linesWith(run, std::string("qor-host: ") + c.said), 1u) << run.err;
        }
        const HostRun pictures = runHost(toFolder, {}, {"FX_DEMO_CLOCK"});
        ASSERT_EQ(pictures.status, 0) << pictures.err;
        EXPECT_EQ(linesWith(pictures, "even sides"), 0u) << pictures.err;

        ClipInfo info;
        std::string error;
        ASSERT_TRUE(readClip(video, info, error)) << error;
        ASSERT_EQ(info.frames, 3);
        const int w = c.width, h = c.height;
        EXPECT_EQ(info.width, w + w % 2);
        EXPECT_EQ(info.height, h + h % 2);
        const RgbaImage frame = readPng(framePath(folder, 3));
        ASSERT_EQ(frame.width(), w);
        ASSERT_EQ(frame.height(), h);
        const RgbaImage& decoded = info.pictures.back();
        ASSERT_EQ(decoded.width(), info.width);
        ASSERT_EQ(decoded.height(), info.height);
        // The frame in place, column by column and row by row: a frame stretched or shifted by
        // a pixel to fill the even size would be off along its edges.
        const double whole = meanDifferenceOverBlack(decoded, 0, 0, frame, 0, 0, w, h);
        EXPECT_LT(whole, 4.0);
        double worstColumn = 0.0, worstRow = 0.0;
        for (int x = 0; x < w; ++x)
            worstColumn = std::max(worstColumn, meanDifferenceOverBlack(decoded, x, 0, frame, x, 0, 1, h));
        for (int y = 0; y < h; ++y)
            worstRow = std::max(worstRow, meanDifferenceOverBlack(decoded, 0, y, frame, 0, y, w, 1));
        EXPECT_LT(worstColumn, 10.0);
        EXPECT_LT(worstRow, 10.0);
        if (w % 2) {
            // The added column against the frame's last one.
            const double column = meanDifferenceOverBlack(decoded, w, 0, frame, w - 1, 0, 1, h);
            const double level = meanLevelOverBlack(frame, w - 1, 0, 1, h);
            EXPECT_LT(column, 6.0);
            if (c.litEdges) {
                EXPECT_GT(level, 20.0) << "the last column is too dark to tell";
            }
        }
        if (h % 2) {
            const double row = meanDifferenceOverBlack(decoded, 0, h, frame, 0, h - 1, w, 1);
            const double level = meanLevelOverBlack(frame, 0, h - 1, w, 1);
            EXPECT_LT(row, 6.0);
            if (c.litEdges) {
                EXPECT_GT(level, 20.0) << "the last row is too dark to tell";
            }
        }
        if (w % 2 && h % 2) {
            const double corner = meanDifferenceOverBlack(decoded, w, h, frame, w - 1, h - 1, 1, 1);
            EXPECT_LT(corner, 12.0);
        }
    }
}

// Two videos of one name in one folder, told apart by their extensions, have a contact sheet
// each; every run names its own.
TEST(HostVideoOutput, EveryVideoHasItsOwnContactSheet) {
    const std::string dir = freshOutputDir("video_output_sheets");
    for (const char* name : {"out.webm", "out.mov"}) {
        SCOPED_TRACE(name);
        const std::string out = (fs::path(dir) / name).string();
        const HostRun run = runHost({"render", kPlugin, "--size", "64x36", "--frames", "3", "--out", out});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, out + ".contact.png\n");
        const RgbaImage sheet = readPng(out + ".contact.png");
        EXPECT_EQ(sheet.width(), 4 + 3 * (64 + 4));
        EXPECT_EQ(sheet.height(), 4 + 1 * (36 + 4));
    }
    EXPECT_EQ(filesIn(dir),
              (std::vector<std::string>{"out.mov", "out.mov.contact.png", "out.webm", "out.webm.contact.png"}));
}

// A clip of variable rate in Matroska, which keeps no frame count: the count is estimated from
// its length and the rate of its first frames, here far more than it has. The progress lines
// never show fewer frames than are done and the last one gives the count written; the contact
// sheet is made of frames that were written, none of its cells empty.
TEST(HostVideoOutput, ProgressAndSheetFollowTheFramesWritten) {
    const std::string dir = freshOutputDir("video_output_estimate");
    const std::vector<double> times = {0.0, 0.04, 0.08, 0.5, 1.0, 1.6, 2.2, 3.0, 3.8};
    const std::string input = makeTestClip(dir, "slowing.mkv", performerClip(kW, kH, times));
    const std::string out = (fs::path(dir) / "frames").string();
    const HostRun run = runHost({"render", kPlugin, "--input", input, "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;

    const std::regex progressLine("frame ([0-9]+)/([0-9]+)  [0-9]+%.*");
    std::string last;
    int lines = 0;
    for (const std::string& line : run.errLines()) {
        std::smatch m;
        if (!std::regex_match(line, m, progressLine)) continue;
        EXPECT_GE(std::stoi(m[2]), std::stoi(m[1])) << line;
        last = line;
        ++lines;
    }
    EXPECT_GE(lines, 2) << run.err;
    EXPECT_EQ(last.rfind("frame 9/9  100%", 0), 0u) << run.err;
    EXPECT_EQ(linesWith(run, "cut short"), 0u) << run.err;

    std::vector<std::string> expected = {"contact_sheet.png"};
    for (int i = 1; i <= 9; ++i) expected.push_back(fs::path(framePath(out, i)).filename().string());
    EXPECT_EQ(filesIn(out), expected);

    // Eight cells, four a row; an empty one is the bare checkerboard of greys 58 and 38.
    const RgbaImage sheet = readPng((fs::path(out) / "contact_sheet.png").string());
    ASSERT_EQ(sheet.width(), 4 + 4 * (kW + 4));
    ASSERT_EQ(sheet.height(), 4 + 2 * (kH + 4));
    for (int cell = 0; cell < 8; ++cell) {
        const int left = 4 + (cell % 4) * (kW + 4), top = 4 + (cell / 4) * (kH + 4);
        int drawn = 0;
        for (int y = top; y < top + kH; ++y) {
            for (int x = left; x < left + kW; ++x) {
                const uint8_t* p = sheet.pixel(x, y);
                const bool checker = p[0] == p[1] && p[1] == p[2] && (p[0] == 58 || p[0] == 38);
                drawn += checker ? 0 : 1;
            }
        }
        EXPECT_GT(drawn, kW * kH / 2) << "cell " << cell;
    }
}

// A clip that ends well before the length its container declares was cut short or is damaged:
// the frames it has are rendered, and one line says where it ended. The whole clip says nothing,
// also when more frames are asked for than it has (--frames is at most). Matroska writes its
// length at the start of the file, so the first half of one still declares the whole.
TEST(HostVideoOutput, ClipCutShortIsSaid) {
    const std::string dir = freshOutputDir("video_output_cut");
    const std::string whole = makeTestClip(dir, "clip.mkv", performerClip(kW, kH, evenTimes(40, 10.0)));
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string cut = (fs::path(dir) / "cut.mkv").string();
    {
        std::ofstream out(cut, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size() / 2));
    }
    const std::string out = (fs::path(dir) / "frames").string();

    const HostRun cutRun = runHost({"render", kPlugin, "--input", cut, "--out", out});
    ASSERT_EQ(cutRun.status, 0) << cutRun.err;
    const std::regex endedLine("qor-host: (.*) ended at ([0-9.]+) s of ([0-9.]+) s: the file may be damaged or cut short");
    int said = 0;
    for (const std::string& line : cutRun.errLines()) {
        std::smatch m;
        if (!std::regex_match(line, m, endedLine)) continue;
        ++said;
        EXPECT_EQ(m[1], cut);
        EXPECT_LT(std::stod(m[2]), std::stod(m[3]) - 1.0) << line;
        EXPECT_NEAR(std::stod(m[3]), 4.0, 0.15) << line;
    }
    EXPECT_EQ(said, 1) << cutRun.err;
    const size_t written = filesIn(out).size() - 1; // and the contact sheet
    EXPECT_GT(written, 5u);
    EXPECT_LT(written, 40u);

    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--frames", "100"}}) {
        SCOPED_TRACE(extra.empty() ? "the whole clip" : "the whole clip, --frames 100");
        std::vector<std::string> args = {"render", kPlugin, "--input", whole, "--out", out};
        args.insert(args.end(), extra.begin(), extra.end());
        const HostRun run = runHost(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(linesWith(run, "ended at"), 0u) << run.err;
        EXPECT_EQ(filesIn(out).size(), 41u);
    }
}

// The word about alpha comes when the plugin's output has transparent parts that H.264 loses,
// once; an opaque clip goes into H.264 without it.
TEST(HostVideoOutput, AlphaNoticeOnlyWhenSomethingIsTransparent) {
    const std::string dir = freshOutputDir("video_output_alpha");
    Clip keyed = performerClip(kW, kH, evenTimes(4, 25.0));
    keyed.encoder = "prores_ks";
    const std::string mov = makeTestClip(dir, "keyed.mov", keyed);
    const std::string mp4 = makeTestClip(dir, "opaque.mp4", performerClip(kW, kH, evenTimes(4, 25.0)));
    struct Case {
        std::string input;
        const char* output;
        size_t said;
    } cases[] = {
        {mov, "keyed.mp4", 1},
        {mp4, "opaque.mp4", 0},
        {mov, "keyed.mov", 0}, // ProRes keeps it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string out = (fs::path(dir) / "out" / c.output).string();
        const HostRun run = renderInto(c.input, out);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(linesWith(run, "keeps no alpha"), c.said) << run.err;
    }
}

} // namespace
} // namespace qor::test

#endif
