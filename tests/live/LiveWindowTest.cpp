// qor-live itself, under a real X server (Xvfb, Mesa's llvmpipe through GLX), run as a user runs
// it: frames of a run of --frames N compare with qor-host render of the same settings and clock,
// OSC messages land at a frame boundary, a camera comes through libavdevice, floods of bad
// packets change nothing, presets load and recordings hold what was drawn.

#include <gtest/gtest.h>

#include <lo/lo.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/Png.h"
#include "host/live/Preset.h"
#include "tests/host/ClipMaker.h"
#include "tests/host/HostProcess.h"
#include "tests/live/LiveRun.h"

namespace qor::test {
namespace {

// A UDP port for this process's test: its own, so that runs side by side do not meet.
int testPort(int offset) {
    return 20000 + int(::getpid() % 20000) * 2 + offset;
}

class LiveWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(QOR_LIVE_PATH).empty()) GTEST_SKIP() << "qor-live is not built";
    }
};

// The window opens and draws N frames of the performer through Pyrella: the chain's output of
// the last is qor-host render's last frame, bit for bit (both draw on llvmpipe, with the same
// clock, into RGBA8 targets read back the same way). The window's own picture has the panel.
TEST_F(LiveWindow, DrawsWhatARenderDraws) {
    const std::string out = freshOutputDir("live-render");
    const HostRun run = runLive({QOR_PLUGIN_PATH, "--window", kSize, "--frames", "24", "--output-shot",
                                 out + "/output.png", "--screenshot", out + "/window.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const RgbaImage output = readPng(out + "/output.png");
    const RgbaImage window = readPng(out + "/window.png");
    ASSERT_EQ(output.width(), 320);
    ASSERT_EQ(output.height(), 180);
    EXPECT_EQ(largestDifference(output, renderLast("live-render-host", 24, {})), 0);
    ASSERT_EQ(window.width(), 320);
    EXPECT_GT(largestDifference(window, output), 40) << "the panel is drawn over the window";
}

// An OSC message sent over loopback during the run changes Pyrella's palette at a frame
// boundary; the run then equals a render keyed to that frame.
TEST_F(LiveWindow, AnOscMessageLandsAtTheNextFrame) {
    const std::string out = freshOutputDir("live-osc");
    const int port = testPort(0);
    lo_address address = lo_address_new("127.0.0.1", std::to_string(port).c_str());
    const HostRun run = runLiveWhile({QOR_PLUGIN_PATH, "--window", kSize, "--frames", "60", "--osc",
                                      std::to_string(port), "--osc-log", "--output-shot", out + "/output.png"},
                                     [&](const std::atomic<bool>& done) {
                                         // The window takes a moment to open; the same message
                                         // again changes nothing more.
                                         std::this_thread::sleep_for(std::chrono::milliseconds(700));
                                         while (!done) {
                                             lo_send(address, "/qor/1/palette", "s", "Ice");
                                             std::this_thread::sleep_for(std::chrono::milliseconds(40));
                                         }
                                     });
    lo_address_free(address);
    ASSERT_EQ(run.status, 0) << run.err;

    std::smatch match;
    const std::regex applied("frame ([0-9]+): /qor/1/palette");
    ASSERT_TRUE(std::regex_search(run.err, match, applied)) << "no message landed: " << run.err;
    const int frame = std::stoi(match[1]);
    ASSERT_LT(frame, 60) << run.err;
    // Options take their key's value from its frame on: a key half a frame before frame K.
    const std::vector<std::string> key =
        frame == 0 ? std::vector<std::string>{"--param", "Palette=Ice"}
                   : std::vector<std::string>{"--key", std::to_string((frame - 0.5) / 30.0) + ":Palette=Ice"};
    EXPECT_EQ(largestDifference(readPng(out + "/output.png"), renderLast("live-osc-host", 60, key)), 0)
        << "landed at frame " << frame;
}

// FFmpeg's virtual source through the same libavdevice path a camera takes; the plugins draw at
// the camera's size, whatever the window's.
TEST_F(LiveWindow, PlaysACameraThroughLibavdevice) {
    const std::string out = freshOutputDir("live-camera");
    const HostRun run = runLive({QOR_PLUGIN_PATH, "--camera", "lavfi:testsrc2=size=320x240:rate=15", "--window", kSize,
                                 "--frames", "10", "--output-shot", out + "/output.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const RgbaImage output = readPng(out + "/output.png");
    ASSERT_EQ(output.width(), 320);
    ASSERT_EQ(output.height(), 240);
    int lit = 0;
    for (int y = 0; y < output.height(); ++y)
        for (int x = 0; x < output.width(); ++x) lit += output.pixel(x, y)[3] > 0 ? 1 : 0;
    EXPECT_GT(lit, 320 * 240 / 2) << "the test picture, opaque, comes through";

    const HostRun missing = runLive({QOR_PLUGIN_PATH, "--camera", "/dev/video97", "--frames", "2"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.errLines().size(), 1u) << missing.err;
}

// 10,000 random or malformed packets during a run change nothing and crash nothing: the run's
// last frame is the render's.
TEST_F(LiveWindow, SurvivesAFloodOfBadPackets) {
    const std::string out = freshOutputDir("live-flood");
    const int port = testPort(1);
    std::mt19937 random(20261214);
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(udp, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lo_address address = lo_address_new("127.0.0.1", std::to_string(port).c_str());
    const char* paths[] = {"/qor/1/palette", "/qor/1/bypas", "/qor/0/mix",   "/qor/2/mix",  "/qor/1/motion_sens",
                           "/qor/bpm",       "/qor//mix",    "/qor/1/mix/x", "/qor/99/mix", "/qor/1/no_such"};
    int sent = 0;
    const auto flood = [&](const std::atomic<bool>& done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (; sent < 10000 && !done; ++sent) {
            if (sent % 2 == 0) {
                // Random bytes, some shaped like the start of an OSC packet.
                std::vector<uint8_t> bytes(size_t(random() % 96));
                for (uint8_t& b : bytes) b = uint8_t(random());
                if (sent % 4 == 0 && bytes.size() > 4) bytes[0] = '/';
                ::sendto(udp, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            } else {
                // Well-formed messages at addresses or with values the chain refuses.
                const char* path = paths[random() % 10];
                switch (random() % 4) {
                case 0:
                    lo_send(address, path, "f", 1e30f);
                    break;
                case 1:
                    lo_send(address, path, "s", "No Such Label");
                    break;
                case 2:
                    lo_send(address, path, "ii", 1, 2);
                    break;
                default:
                    lo_send(address, path, "f", -5.0f);
                    break;
                }
            }
            if (sent % 200 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    const HostRun run = runLiveWhile({QOR_PLUGIN_PATH, "--window", kSize, "--frames", "90", "--osc",
                                      std::to_string(port), "--output-shot", out + "/output.png"},
                                     flood);
    lo_address_free(address);
    ::close(udp);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(sent, 10000) << "the run ended before the flood";
    EXPECT_EQ(largestDifference(readPng(out + "/output.png"), renderLast("live-flood-host", 90, {})), 0);
}

// The window resized midway resizes the plugins as a host does: the run equals a render resized
// at the same frame (qor-host's --resize-at).
TEST_F(LiveWindow, ResizesThePluginsAsAHostDoes) {
    const std::string out = freshOutputDir("live-resize");
    const HostRun run = runLive({QOR_PLUGIN_PATH, "--window", kSize, "--frames", "20", "--resize-at", "11:240x135",
                                 "--output-shot", out + "/output.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const RgbaImage output = readPng(out + "/output.png");
    ASSERT_EQ(output.width(), 240);
    EXPECT_EQ(largestDifference(output, renderLast("live-resize-host", 20, {"--resize-at", "11:240x135"})), 0);
}

// How far a picture over black reaches across the window's middle row and down its middle
// column, in pixels: the brightness of each against the middle pixel's, so that an edge the
// scaling filtered counts by its part.
struct Lit {
    double across = 0.0, down = 0.0;
};
Lit litExtent(const RgbaImage& window) {
    auto brightness = [&](int x, int y) {
        const uint8_t* p = window.pixel(x, y);
        return double(std::max({p[0], p[1], p[2]}));
    };
    const int cx = window.width() / 2, cy = window.height() / 2;
    const double middle = std::max(1.0, brightness(cx, cy));
    Lit lit;
    for (int x = 0; x < window.width(); ++x) lit.across += brightness(x, cy) / middle;
    for (int y = 0; y < window.height(); ++y) lit.down += brightness(cx, y) / middle;
    return lit;
}

// A square picture plays at its own size and shows square in the window, whole, between black
// bars, also after the window turned from 16:9 to 9:16; with --size the plugins draw at that size,
// the picture fitted into it with transparent borders, and the window still shows it square.
TEST_F(LiveWindow, ShowsASquareSourceSquare) {
    const std::string out = freshOutputDir("live-fit");
    const std::string square = out + "/square.png";
    std::string error;
    ASSERT_TRUE(Png::write(square, makeImage(120, 120, [](int, int, uint8_t* p) {
                               p[0] = p[1] = p[2] = p[3] = 255;
                           }),
                           error))
        << error;

    const HostRun own = runLive({QOR_TINT_PATH, "--input", square, "--window", kSize, "--no-panel", "--frames", "4",
                                 "--resize-at", "3:180x320", "--output-shot", out + "/own.png", "--screenshot",
                                 out + "/own-window.png"});
    ASSERT_EQ(own.status, 0) << own.err;
    const RgbaImage ownOutput = readPng(out + "/own.png");
    EXPECT_EQ(ownOutput.width(), 120) << "the plugins draw at the picture's size";
    EXPECT_EQ(ownOutput.height(), 120);
    const RgbaImage portrait = readPng(out + "/own-window.png");
    ASSERT_EQ(portrait.width(), 180);
    ASSERT_EQ(portrait.height(), 320);
    const Lit a = litExtent(portrait);
    EXPECT_EQ(std::max({portrait.pixel(90, 5)[0], portrait.pixel(90, 5)[1], portrait.pixel(90, 5)[2]}), 0)
        << "a black bar above";

    const HostRun sized = runLive({QOR_TINT_PATH, "--input", square, "--window", kSize, "--no-panel", "--frames", "2",
                                   "--size", "160x90", "--output-shot", out + "/sized.png", "--screenshot",
                                   out + "/sized-window.png"});
    ASSERT_EQ(sized.status, 0) << sized.err;
    const RgbaImage sizedOutput = readPng(out + "/sized.png");
    ASSERT_EQ(sizedOutput.width(), 160);
    ASSERT_EQ(sizedOutput.height(), 90);
    EXPECT_EQ(sizedOutput.pixel(10, 45)[3], 0) << "a transparent border beside the fitted picture";
    EXPECT_EQ(sizedOutput.pixel(80, 45)[3], 255);
    const RgbaImage landscape = readPng(out + "/sized-window.png");
    ASSERT_EQ(landscape.width(), 320);
    const Lit b = litExtent(landscape);
    EXPECT_EQ(std::max({landscape.pixel(5, 90)[0], landscape.pixel(5, 90)[1], landscape.pixel(5, 90)[2]}), 0)
        << "a black bar on the left";
    std::printf("a square source in the window: %.2f x %.2f px (a 9:16 window), %.2f x %.2f px (--size 160x90)\n",
                a.across, a.down, b.across, b.down);
    for (const Lit& lit : {a, b}) {
        EXPECT_NEAR(lit.across / lit.down, 1.0, 0.01);
        EXPECT_NEAR(lit.across, 180.0, 1.0) << "as large as the window allows";
    }
}

// A camera that stops mid-show leaves the window drawing its last picture, with one line.
TEST_F(LiveWindow, KeepsTheShowWhenTheCameraStops) {
    const std::string out = freshOutputDir("live-stop");
    const HostRun run = runLive({QOR_PLUGIN_PATH, "--camera", "lavfi:testsrc2=size=320x240:rate=15:duration=0.4",
                                 "--window", kSize, "--frames", "45", "--output-shot", out + "/output.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    size_t stops = 0;
    for (const std::string& line : run.errLines()) stops += line.find("stopped") != std::string::npos ? 1 : 0;
    EXPECT_EQ(stops, 1u) << run.err;
    EXPECT_EQ(readPng(out + "/output.png").width(), 320);
}

// With no library named, a camera plays through this build's Qor Key then Pyrella; --osc-list
// names both plugins' addresses, with no window.
TEST_F(LiveWindow, PlaysTheDefaultChain) {
    const std::string out = freshOutputDir("live-default");
    const HostRun run = runLive({"--camera", "lavfi:testsrc2=size=320x240:rate=15", "--window", kSize, "--frames", "3",
                                 "--output-shot", out + "/output.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readPng(out + "/output.png").width(), 320);

    const HostRun list = runProgram(QOR_LIVE_PATH, {"--camera", "--osc-list"}, kEnvironment);
    ASSERT_EQ(list.status, 0) << list.err;
    // Qor Key is built where its model could be brought in (the suite requires it).
    const bool key = std::filesystem::exists(std::filesystem::path(QOR_LIVE_PATH).parent_path() / "QorKey.so");
    EXPECT_TRUE(contains(list.out, key ? "/qor/1/mode" : "/qor/1/palette")) << list.out;
    EXPECT_TRUE(contains(list.out, key ? "/qor/2/palette" : "/qor/1/palette")) << list.out;
    EXPECT_TRUE(contains(list.out, "/qor/bpm")) << list.out;
}

// The default chain over FFmpeg's test picture, where Qor Key finds nobody: four seconds of the
// show's clock say so in one line, once.
TEST_F(LiveWindow, SaysOnceWhenQorKeyFindsNobody) {
    if (!std::filesystem::exists(std::filesystem::path(QOR_LIVE_PATH).parent_path() / "QorKey.so"))
        GTEST_SKIP() << "Qor Key is not built beside qor-live";
    const HostRun run =
        runLive({"--camera", "lavfi:testsrc2=size=320x180:rate=15", "--window", kSize, "--frames", "60"});
    ASSERT_EQ(run.status, 0) << run.err;
    size_t said = 0;
    for (const std::string& line : run.errLines()) said += line.find("no person found") != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, 1u) << run.err;
    EXPECT_TRUE(contains(run.err, "qor-live: no person found: Qor Key's matte is empty\n")) << run.err;
}

// A preset loaded at start sets what a render's --param sets.
TEST_F(LiveWindow, LoadsAPreset) {
    const std::string out = freshOutputDir("live-preset");
    writeTextFile(out + "/show.json", R"({"qor-live preset": 1, "bpm": 120, "chain": [
        {"plugin": "Qor Pyrella", "bypass": false, "parameters": {"Palette": "Toxic"}}]})");
    const HostRun run = runLive({QOR_PLUGIN_PATH, "--window", kSize, "--frames", "12", "--preset", out + "/show.json",
                                 "--output-shot", out + "/output.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(largestDifference(readPng(out + "/output.png"),
                                renderLast("live-preset-host", 12, {"--param", "Palette=Toxic"})),
              0);
}

// --param goes over a preset, as it goes over the defaults in a render, and takes the start of an
// option's label as qor-host does.
TEST_F(LiveWindow, StartsWithTheValuesOfParam) {
    const std::string out = freshOutputDir("live-param");
    writeTextFile(out + "/show.json", R"({"qor-live preset": 1, "bpm": 120, "chain": [
        {"plugin": "Qor Pyrella", "bypass": false, "parameters": {"Palette": "Toxic", "Intensity": 2}}]})");
    const HostRun run = runLive({QOR_PLUGIN_PATH, "--window", kSize, "--frames", "12", "--preset", out + "/show.json",
                                 "--param", "1:palette=ic", "--output-shot", out + "/output.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(largestDifference(readPng(out + "/output.png"),
                                renderLast("live-param-host", 12, {"--param", "Palette=Ice", "--param", "Intensity=2"})),
              0);
}

// A recording of a run holds every frame drawn but those it says it dropped.
TEST_F(LiveWindow, RecordsWhatItDraws) {
    const std::string out = freshOutputDir("live-record");
    const HostRun run = runLive({QOR_PLUGIN_PATH, "--window", kSize, "--frames", "90", "--record", out + "/take.mp4"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch match;
    const std::regex summary("recorded ([0-9]+) frames");
    ASSERT_TRUE(std::regex_search(run.err, match, summary)) << run.err;
    const int recorded = std::stoi(match[1]);
    int dropped = 0;
    const std::regex drops("([0-9]+) dropped");
    if (std::regex_search(run.err, match, drops)) dropped = std::stoi(match[1]);
    EXPECT_EQ(recorded, 90 - dropped) << run.err;
    ClipInfo info;
    std::string error;
    ASSERT_TRUE(readClip(out + "/take.mp4", info, error)) << error;
    EXPECT_EQ(info.frames, recorded);
    EXPECT_EQ(info.width, 320);
}

// A live show (the wall clock, no --frames) recording from its start, ended by SIGTERM as
// Ctrl-C ends it: the recording is finished and kept, every frame it took.
TEST_F(LiveWindow, KeepsALiveRecordingWhenStopped) {
    const std::string out = freshOutputDir("live-show");
    std::vector<std::string> wrapper = xvfb();
    for (const char* word : {"timeout", "--preserve-status", "-s", "TERM", "4"}) wrapper.push_back(word);
    const HostRun run =
        runProgram(QOR_LIVE_PATH, {QOR_PLUGIN_PATH, "--window", "160x90", "--record", out + "/show.mp4"}, kEnvironment,
                   {}, 0.0, wrapper);
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.err, match, std::regex("recorded ([0-9]+) frames"))) << run.err;
    const int recorded = std::stoi(match[1]);
    EXPECT_GT(recorded, 0);
    ClipInfo info;
    std::string error;
    ASSERT_TRUE(readClip(out + "/show.mp4", info, error)) << error;
    EXPECT_EQ(info.frames, recorded);
}

// The keys, pressed through the X server as a keyboard would (xdotool): Tab hides the panel, F
// goes full screen (the plugins take the screen's size) and Esc ends the show, whose last frame
// is then written: the window shows the output alone, over black.
TEST_F(LiveWindow, AnswersTheKeys) {
    const std::string out = freshOutputDir("live-keys");
    const std::string script =
        "'" + std::string(QOR_LIVE_PATH) + "' '" + QOR_PLUGIN_PATH + "' --window 320x180 --output-shot '" + out +
        "/output.png' --screenshot '" + out +
        "/window.png' & live=$!; " +
        xdotoolFunctions() + "id=$(xdotool search --sync --name 'Qor Live' | head -1); settle; "
        "xdotool windowfocus --sync \"$id\"; press Tab; press f; w 1.5; "
        "xdotool key Escape; wait $live";
    const HostRun run = runProgram("sh", {"-c", script}, kEnvironment, {}, 120.0, xvfb());
    ASSERT_EQ(run.status, 0) << run.err;
    const RgbaImage output = readPng(out + "/output.png");
    const RgbaImage window = readPng(out + "/window.png");
    ASSERT_EQ(output.width(), 1280) << "full screen on the 1280x720 screen";
    ASSERT_EQ(output.height(), 720);
    ASSERT_EQ(window.width(), 1280);
    // The window shows the premultiplied output over black; the shot's straight alpha, multiplied
    // back, is a step or two off in 8 bits.
    int largest = 0;
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            const uint8_t* o = output.pixel(x, y);
            const uint8_t* w = window.pixel(x, y);
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(int(w[c]) - (int(o[c]) * int(o[3]) + 127) / 255));
        }
    }
    EXPECT_LE(largest, 2) << "no panel over the output";
}

// The panel as a VJ types into it, through the X server (xdotool), over Qor Tint in a 640x360
// window: a Ctrl-click on a slider types a value instead of moving the slider; a value out of
// range is refused, Esc gives up; a good one applies; Save writes the preset the values are read
// from. The positions are the panel's rows at that size. Keys and Ctrl are held across frames
// (xdotoolFunctions): Dear ImGui 1.86 misses a key pressed and let go within one frame. (A
// double-click types too, but it is two clicks seen in two frames within 0.3 s, which a loaded
// machine's slow frames do not keep to.)
TEST_F(LiveWindow, TakesTypedValuesAndRefusesBadOnes) {
    const std::string out = freshOutputDir("live-typed");
    const std::string script =
        "cd '" + out + "' && " + xdotoolFunctions() + "at() { xdotool mousemove --window \"$id\" $1 $2; w 0.2; }; " +
        "'" + std::string(QOR_LIVE_PATH) + "' '" + QOR_TINT_PATH + "' --window 640x360 & live=$!; "
        "id=$(xdotool search --sync --name 'Qor Live' | head -1); settle; xdotool windowfocus --sync \"$id\"; "
        "ctrlclick 300 184; xdotool type 9; press Return; press Escape; " // Amount: refused, then given up
        "ctrlclick 200 230; xdotool type 0.25; press Return; "             // Mix: taken
        "at 357 115; xdotool click 1; w 0.5; "                             // Save
        "press Escape; wait $live";
    const HostRun run = runProgram("sh", {"-c", script}, kEnvironment, {}, 120.0, xvfb());
    ASSERT_EQ(run.status, 0) << run.err;
    Preset preset;
    std::string error;
    ASSERT_TRUE(loadPreset(out + "/qor-live-preset.json", preset, error)) << error;
    ASSERT_EQ(preset.chain.size(), 1u);
    const auto number = [&](const std::string& name) {
        for (const PresetValue& v : preset.chain[0].parameters)
            if (v.name == name) return v.number;
        ADD_FAILURE() << name << " is not in the preset";
        return -1.0;
    };
    EXPECT_EQ(number("Amount"), 0.5) << "the Ctrl-click did not move it, the typed 9 was refused";
    EXPECT_EQ(number("Mix"), 0.25) << "typed";
    EXPECT_EQ(number("Volume_3D"), 0.0);
}

// Bad command lines and files end in one line and a non-zero status, with no window needed.
TEST_F(LiveWindow, RefusesInOneLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--window", "0x0"}, 2},
        {{"/no/such/plugin.so", "--frames", "1"}, 1},
        {{QOR_PLUGIN_PATH, "--input", "/no/such/clip.mp4", "--frames", "1"}, 1},
        {{QOR_PLUGIN_PATH, "--preset", "/no/such/preset.json", "--frames", "1"}, 1},
        {{QOR_PLUGIN_PATH, "--param", "Brightness=1", "--frames", "1"}, 2},
        {{QOR_PLUGIN_PATH, "--param", "Palette=Fire", "--frames", "1"}, 2},
        {{"--param", "3:Mix=0", "--frames", "1"}, 2},
        {{QOR_PLUGIN_PATH, "--record", "/tmp/qor-live-test.gif", "--frames", "1"}, 2},
    };
    for (const Case& c : cases) {
        const HostRun run = runLive(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << ": " << run.err;
        EXPECT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_EQ(run.err.find("qor-host"), std::string::npos) << "qor-live speaks for itself: " << run.err;
    }
}

} // namespace
} // namespace qor::test
