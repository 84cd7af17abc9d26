// qor-host end to end: the built program as a subprocess, driving the built plugin library.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "host/Png.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

const std::string kPlugin = QOR_PLUGIN_PATH;

// The stdout line of the parameter table that starts with index `index`.
std::string parameterRow(const std::string& out, int index) {
    const std::string start = "  " + std::to_string(index) + " ";
    size_t at = 0;
    while ((at = out.find(start, at)) != std::string::npos) {
        if (at == 0 || out[at - 1] == '\n') {
            const size_t end = out.find('\n', at);
            return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        }
        ++at;
    }
    return {};
}

TEST(HostCommand, HelpPrintsUsageAndSucceeds) {
    for (const char* flag : {"--help", "-h"}) {
        const HostRun run = runHost({flag});
        EXPECT_EQ(run.status, 0) << flag;
        EXPECT_TRUE(contains(run.out, "qor-host info LIB")) << run.out;
        EXPECT_TRUE(contains(run.out, "--param Name=value")) << run.out;
        EXPECT_TRUE(contains(run.out, "--instances N")) << run.out;
        EXPECT_TRUE(contains(run.out, "--resize-at F:WxH")) << run.out;
        EXPECT_TRUE(contains(run.out, "--pass-times")) << run.out;
        EXPECT_TRUE(contains(run.out, "--key T:Name=value")) << run.out;
        EXPECT_TRUE(contains(run.out, "qor-host perf-folder")) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST(HostCommand, InfoListsIdentityAndParameterTable) {
    const HostRun run = runHost({"info", kPlugin});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("Qor Pyrella\n", 0), 0u) << run.out;
    EXPECT_TRUE(contains(run.out, "QV27"));
    EXPECT_TRUE(contains(run.out, "effect"));
    EXPECT_TRUE(contains(run.out, "FFGL API      2.1"));
    EXPECT_TRUE(contains(run.out, "version       1.0"));
    EXPECT_TRUE(contains(run.out, "set time (5): yes"));
    EXPECT_TRUE(contains(run.out, "input frames (10, 11): 1 to 1"));
    EXPECT_TRUE(contains(run.out, "top-left orientation (16): no"));
    EXPECT_TRUE(contains(run.out, "\n22 parameters\n")) << run.out;

    // Rows: index, name, display name, kind, range, default, options.
    const std::string palette = parameterRow(run.out, 0);
    EXPECT_TRUE(contains(palette, "Palette")) << palette;
    EXPECT_TRUE(contains(palette, "option")) << palette;
    EXPECT_TRUE(contains(palette, "0 (Solar)")) << palette;
    EXPECT_TRUE(contains(palette, "Solar=0, Plasma=1, Ice=2, Toxic=3")) << palette;

    const std::string scale = parameterRow(run.out, 21);
    EXPECT_TRUE(contains(scale, "Render_Scale  Render Scale")) << scale;
    EXPECT_TRUE(contains(scale, "Auto=0, Full=1, 75%=2, 50%=3")) << scale;

    const std::string intensity = parameterRow(run.out, 1);
    EXPECT_TRUE(contains(intensity, "Intensity")) << intensity;
    EXPECT_TRUE(contains(intensity, "range")) << intensity;
    EXPECT_TRUE(contains(intensity, "0 to 3")) << intensity;
    EXPECT_TRUE(contains(intensity, "0.8")) << intensity;

    EXPECT_TRUE(contains(parameterRow(run.out, 8), "0 to 0.99")) << "Motion_Decay stops short of 1";
    EXPECT_TRUE(parameterRow(run.out, 22).empty()) << "no 23rd parameter";
}

TEST(HostCommand, RenderWritesFramesAndContactSheet) {
    const std::string out = freshOutputDir("render_small");
    const HostRun run =
        runHost({"render", kPlugin, "--size", "160x90", "--frames", "4", "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int i = 1; i <= 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", i);
        RgbaImage frame;
        std::string error;
        ASSERT_TRUE(Png::read((fs::path(out) / name).string(), frame, error)) << error;
        EXPECT_EQ(frame.width(), 160);
        EXPECT_EQ(frame.height(), 90);
    }
    EXPECT_FALSE(fs::exists(fs::path(out) / "frame_0005.png"));

    const std::string sheetPath = (fs::path(out) / "contact_sheet.png").string();
    EXPECT_EQ(run.out, sheetPath + "\n");
    RgbaImage sheet;
    std::string error;
    ASSERT_TRUE(Png::read(sheetPath, sheet, error)) << error;
    // Four tiles in one row with a 4-pixel gap around each.
    EXPECT_EQ(sheet.width(), 4 + 4 * (160 + 4));
    EXPECT_EQ(sheet.height(), 4 + 90 + 4);
    EXPECT_TRUE(contains(run.err, "frame 4/4")) << run.err;
}

std::string numberedFrame(const std::string& prefix, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", number);
    return prefix + name;
}

// Two instances with the same input, values and clock (the host's, through FX_DEMO_CLOCK): each
// writes its own frames and contact sheet, and the two agree frame for frame. Whether each
// output really comes from its own instance is checked in RenderSessionTest, where the
// instances can be given different values.
TEST(HostCommand, RenderWithTwoInstancesWritesBothSets) {
    const std::string out = freshOutputDir("render_instances");
    const HostRun run = runHost({"render", kPlugin, "--size", "160x90", "--frames", "3",
                                 "--instances", "2", "--out", out},
                                {"FX_DEMO_CLOCK=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int i = 1; i <= 3; ++i) {
        RgbaImage frames[2];
        for (int k = 0; k < 2; ++k) {
            const std::string name = numberedFrame("inst" + std::to_string(k + 1) + "_", i);
            std::string error;
            ASSERT_TRUE(Png::read((fs::path(out) / name).string(), frames[k], error)) << error;
            EXPECT_EQ(frames[k].width(), 160) << name;
            EXPECT_EQ(frames[k].height(), 90) << name;
        }
        EXPECT_TRUE(frames[0] == frames[1]) << "frame " << i << " differs between the instances";
        EXPECT_GT(frames[0].pixel(80, 45)[3], 0) << "the performer's torso is drawn";
    }
    EXPECT_FALSE(fs::exists(fs::path(out) / "frame_0001.png"));
    EXPECT_FALSE(fs::exists(fs::path(out) / "inst3_frame_0001.png"));
    EXPECT_FALSE(fs::exists(fs::path(out) / "contact_sheet.png"));

    const std::string sheet1 = (fs::path(out) / "inst1_contact_sheet.png").string();
    const std::string sheet2 = (fs::path(out) / "inst2_contact_sheet.png").string();
    EXPECT_EQ(run.out, sheet1 + "\n" + sheet2 + "\n");
    for (const std::string& path : {sheet1, sheet2}) {
        RgbaImage sheet;
        std::string error;
        ASSERT_TRUE(Png::read(path, sheet, error)) << error;
        EXPECT_EQ(sheet.width(), 4 + 3 * (160 + 4)) << path;
    }
    EXPECT_TRUE(contains(run.err, "with 2 instances")) << run.err;
}

// An offline render is repeatable without any switch: two runs of the same command write the
// same frames byte for byte (the flames move with the host's clock, not the system's).
TEST(HostCommand, RenderIsRepeatableByDefault) {
    std::vector<RgbaImage> runs[2];
    for (int r = 0; r < 2; ++r) {
        const std::string out = freshOutputDir("render_repeatable_" + std::to_string(r));
        const HostRun run = runHost({"render", kPlugin, "--size", "160x90", "--frames", "6", "--out", out}, {},
                                    {"FX_DEMO_CLOCK"});
        ASSERT_EQ(run.status, 0) << run.err;
        for (int i = 1; i <= 6; ++i) {
            RgbaImage frame;
            std::string error;
            ASSERT_TRUE(Png::read((fs::path(out) / numberedFrame("", i)).string(), frame, error)) << error;
            runs[r].push_back(frame);
        }
    }
    for (size_t i = 0; i < runs[0].size(); ++i) EXPECT_TRUE(runs[0][i] == runs[1][i]) << "frame " << i + 1;
}

// A host that sends its clock in milliseconds, from a time well into its show, draws what a
// host sending seconds draws (the host's clock also gives `time` here, through FX_DEMO_CLOCK).
TEST(HostCommand, RenderWithAMillisecondHostClock) {
    RgbaImage frames[2][5];
    const char* units[2] = {"seconds", "ms"};
    for (int u = 0; u < 2; ++u) {
        const std::string out = freshOutputDir(std::string("render_host_time_") + units[u]);
        const HostRun run = runHost({"render", kPlugin, "--size", "160x90", "--frames", "5", "--fps", "60",
                                     "--host-time", units[u], "--host-time-start", "57.9452", "--out", out},
                                    {"FX_DEMO_CLOCK=1"});
        ASSERT_EQ(run.status, 0) << run.err;
        for (int i = 0; i < 5; ++i) {
            std::string error;
            ASSERT_TRUE(Png::read((fs::path(out) / numberedFrame("", i + 1)).string(), frames[u][i], error)) << error;
        }
    }
    for (int i = 0; i < 5; ++i) {
        int worst = 0;
        for (size_t b = 0; b < size_t(160 * 90 * 4); ++b)
            worst = std::max(worst, std::abs(int(frames[0][i].data()[b]) - int(frames[1][i].data()[b])));
        // Straight alpha in the files: faint pixels may round one step further apart.
        EXPECT_LE(worst, 2) << "frame " << i + 1;
    }
}

// The output changes size twice during the run: the frames follow, and the contact sheet puts
// all of them into cells of the largest size.
TEST(HostCommand, RenderResizedMidRunWritesFramesOfEachSize) {
    const std::string out = freshOutputDir("render_resize");
    const HostRun run =
        runHost({"render", kPlugin, "--size", "160x90", "--frames", "5", "--resize-at",
                 "4:120x120", "--resize-at", "2:320x180", "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    struct Expected {
        int width, height;
    } sizes[] = {{160, 90}, {320, 180}, {320, 180}, {120, 120}, {120, 120}};
    for (int i = 0; i < 5; ++i) {
        RgbaImage frame;
        std::string error;
        const std::string name = numberedFrame("", i + 1);
        ASSERT_TRUE(Png::read((fs::path(out) / name).string(), frame, error)) << error;
        EXPECT_EQ(frame.width(), sizes[i].width) << name;
        EXPECT_EQ(frame.height(), sizes[i].height) << name;
        // The performer is drawn at each size, so the figure stays in the middle.
        EXPECT_GT(frame.pixel(frame.width() / 2, frame.height() / 2)[3], 0) << name;
        EXPECT_EQ(frame.pixel(0, 0)[3], 0) << name << ": the corner is background";
    }
    RgbaImage sheet;
    std::string error;
    ASSERT_TRUE(Png::read((fs::path(out) / "contact_sheet.png").string(), sheet, error)) << error;
    EXPECT_EQ(sheet.width(), 4 + 4 * (320 + 4));
    EXPECT_EQ(sheet.height(), 4 + 2 * (180 + 4));
    EXPECT_TRUE(contains(run.err, "160x90, 320x180 from frame 2, 120x120 from frame 4"))
        << run.err;
}

// With Mix 0 the effect hands back its input; with every framework pass that could move or
// soften it switched off, the output must be the input, the right way up. This catches row
// order, premultiplication and colour-channel mistakes anywhere on the host's path.
TEST(HostCommand, RenderOfAPictureWithMixZeroReturnsThePicture) {
    const std::string out = freshOutputDir("render_identity");
    // Top: opaque, green on the left and orange on the right. Bottom: transparent, with a
    // half-transparent block on the right whose straight colour must survive.
    const RgbaImage input = makeImage(160, 90, [](int x, int y, uint8_t* p) {
        const bool top = y < 45;
        const bool left = x < 40;
        const bool block = !top && x >= 100;
        p[0] = top ? (left ? 30 : 230) : block ? 200 : 0;
        p[1] = top ? (left ? 200 : 120) : block ? 100 : 0;
        p[2] = top ? (left ? 60 : 40) : block ? 50 : 0;
        p[3] = top ? 255 : block ? 128 : 0;
    });
    const std::string inputPath = (fs::path(out) / "input.png").string();
    std::string error;
    ASSERT_TRUE(Png::write(inputPath, input, error)) << error;

    const HostRun run = runHost({"render",   kPlugin,
                                 "--input",  inputPath,
                                 "--size",   "160x90",
                                 "--frames", "2",
                                 "--out",    out,
                                 "--param",  "Mix=0",
                                 "--param",  "Render Scale=full",
                                 "--param",  "inertia=0",
                                 "--param",  "Edge_Smooth=0",
                                 "--param",  "Material=None"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"frame_0001.png", "frame_0002.png"}) {
        RgbaImage frame;
        ASSERT_TRUE(Png::read((fs::path(out) / name).string(), frame, error)) << error;
        ASSERT_EQ(frame.width(), 160);
        // Sample well inside each region; the edges between them may be filtered.
        struct Probe {
            int x, y;
        } probes[] = {{10, 10}, {20, 30}, {100, 10}, {150, 40}, {80, 70}, {10, 85}, {130, 70}};
        for (const Probe& probe : probes) {
            const uint8_t* want = input.pixel(probe.x, probe.y);
            const uint8_t* got = frame.pixel(probe.x, probe.y);
            // Two 8-bit round trips (premultiply in, un-premultiply out) may each move a
            // channel by one step.
            for (int c = want[3] == 0 ? 3 : 0; c < 4; ++c) {
                EXPECT_NEAR(got[c], want[c], 3)
                    << name << " pixel (" << probe.x << ", " << probe.y << ") channel " << c;
            }
        }
    }
}

TEST(HostCommand, RenderCyclesAFolderInNaturalOrder) {
    const std::string out = freshOutputDir("render_folder");
    const std::string frames = freshOutputDir("render_folder_in");
    fs::create_directories(frames);
    struct Frame {
        const char* name;
        uint8_t red;
    } files[] = {{"10.png", 200}, {"2.png", 40}};
    std::string error;
    for (const Frame& f : files) {
        const RgbaImage picture = makeImage(32, 18, [&](int, int, uint8_t* p) {
            p[0] = f.red;
            p[1] = 90;
            p[2] = 90;
            p[3] = 255;
        });
        ASSERT_TRUE(Png::write((fs::path(frames) / f.name).string(), picture, error)) << error;
    }
    writeTextFile((fs::path(frames) / "notes.txt").string(), "not a frame");

    const HostRun run =
        runHost({"render", kPlugin, "--input", frames, "--size", "160x90", "--frames", "3", "--out",
                 out, "--param", "Mix=0", "--param", "Render_Scale=Full"});
    ASSERT_EQ(run.status, 0) << run.err;
    // "2.png" comes before "10.png", and the third frame starts over.
    const uint8_t expectedRed[] = {40, 200, 40};
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", i + 1);
        RgbaImage frame;
        ASSERT_TRUE(Png::read((fs::path(out) / name).string(), frame, error)) << error;
        EXPECT_NEAR(frame.pixel(80, 45)[0], expectedRed[i], 3) << name;
        EXPECT_NEAR(frame.pixel(80, 45)[3], 255, 1) << name;
    }
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// With --pass-times the pass timer's lines are caught from the plugin's standard error and
// summed up on stdout, after the contact sheet: one row per stage, in the timer's order, with
// the mean and the last line's value. The progress line still reaches stderr; the caught lines
// do not. Fewer render calls than the timer's window give no figures, and say so.
TEST(HostCommand, RenderWithPassTimesPrintsTheStageTable) {
    struct Case {
        const char* name;
        int frames;
        bool figures;
    } cases[] = {{"pass_times_32", 32, true}, {"pass_times_2", 2, false}};
    const std::vector<std::string> stages = {"stab", "fields", "hist", "pre",
                                             "state", "main", "blit", "debris"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = freshOutputDir(c.name);
        const HostRun run = runHost({"render", kPlugin, "--size", "160x90", "--frames",
                                     std::to_string(c.frames), "--pass-times", "--out", out});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> outLines = lines(run.out);
        ASSERT_FALSE(outLines.empty());
        EXPECT_EQ(outLines[0], (fs::path(out) / "contact_sheet.png").string());
        EXPECT_TRUE(contains(run.err, "frame " + std::to_string(c.frames) + "/")) << run.err;
        EXPECT_TRUE(contains(run.err, "rendered " + std::to_string(c.frames) + " frames"))
            << run.err;
        EXPECT_FALSE(contains(run.err, "passes ms:")) << run.err;

        // "  main    2.125  2.500": the stage, then two numbers of three decimals.
        std::vector<size_t> rowOf;
        for (const std::string& stage : stages) {
            const std::regex row("  " + stage + " +[0-9]+\\.[0-9]{3} +[0-9]+\\.[0-9]{3}");
            size_t found = 0;
            for (size_t i = 0; i < outLines.size(); ++i) {
                if (std::regex_match(outLines[i], row)) found = i;
            }
            if (c.figures) {
                EXPECT_NE(found, 0u) << "no row for " << stage << " in\n" << run.out;
            } else {
                EXPECT_EQ(found, 0u) << "a row for " << stage << " in\n" << run.out;
            }
            rowOf.push_back(found);
        }
        if (c.figures) {
            EXPECT_TRUE(std::is_sorted(rowOf.begin(), rowOf.end())) << run.out;
            EXPECT_TRUE(contains(run.out, "1 line, each over 30 render calls")) << run.out;
        } else {
            EXPECT_TRUE(contains(run.out, "no figures yet")) << run.out;
            EXPECT_TRUE(contains(run.out, "2 render calls")) << run.out;
        }
    }
}

// With the log switched on by FX_PERF and its folder missing, the folder is made (not its
// parents); where it cannot be made, perf-folder says so instead of promising a log.
TEST(HostCommand, PerfFolderMakesTheMissingFolder) {
    const fs::path root = freshOutputDir("perf_folder_made");
    const fs::path documents = root / "home" / "Documents";
    fs::create_directories(documents);
    const std::vector<std::string> unset = {"USERPROFILE", "PUBLIC", "OneDrive", "XDG_DOCUMENTS_DIR"};
    HostRun run = runHost({"perf-folder"}, {"HOME=" + (root / "home").string(), "FX_PERF=1"}, unset);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_directory(documents / "QorFX"));
    EXPECT_TRUE(contains(run.out, "perf log: on, " + (documents / "QorFX").string() + "/perf.log")) << run.out;

    run = runHost({"perf-folder"}, {"HOME=" + (root / "nobody").string(), "FX_PERF=1"}, unset);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(root / "nobody"));
    EXPECT_TRUE(contains(run.out, "cannot be made")) << run.out;
    EXPECT_FALSE(contains(run.out, "perf.log")) << run.out;
}

// perf-folder answers by the plugin's own rules, with the documents folder taken from
// XDG_DOCUMENTS_DIR (else HOME/Documents) and OneDrive's as the next candidate. Each case
// builds its folders and markers under a fresh folder; other variables that name candidates are
// removed so that the machine's own do not interfere.
TEST(HostCommand, PerfFolderShowsTheSearchAndTheMarker) {
    struct Case {
        const char* name;
        bool xdg;                 // XDG_DOCUMENTS_DIR set; else HOME alone names the documents
        bool oneDrive;            // OneDrive set: a second candidate
        std::vector<int> markers; // candidates (1-based) that hold perf_on
        const char* fxPerf;       // FX_PERF's value, null: not set
        int chosen;               // the candidate the log goes to, 0: the log is off
    } cases[] = {
        {"no_marker", true, false, {}, nullptr, 0},
        {"marker_in_documents", true, false, {1}, nullptr, 1},
        {"documents_from_home", false, false, {1}, nullptr, 1},
        {"marker_only_in_onedrive", true, true, {2}, nullptr, 2},
        {"documents_before_onedrive", true, true, {1, 2}, nullptr, 1},
        {"fx_perf_alone_takes_the_first", true, true, {}, "", 1},
        {"fx_perf_and_a_later_marker", true, true, {2}, "1", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = freshOutputDir(std::string("perf_folder_") + c.name);
        const std::string documents = (root / "docs").string();
        const std::string home = (root / "home").string();
        const std::string oneDrive = (root / "onedrive").string();
        std::vector<std::string> candidates = {
            (c.xdg ? documents + "/QorFX/" : home + "/Documents/QorFX/")};
        if (c.oneDrive) candidates.push_back(oneDrive + "/Documents/QorFX/");
        for (const std::string& folder : candidates)
            fs::create_directories(folder);
        for (int marker : c.markers)
            writeTextFile(candidates[size_t(marker - 1)] + "perf_on", "");
        // A marker where no candidate points must not count.
        fs::create_directories(root / "elsewhere" / "QorFX");
        writeTextFile((root / "elsewhere" / "QorFX" / "perf_on").string(), "");

        std::vector<std::string> environment = {"HOME=" + home};
        std::vector<std::string> unset = {"USERPROFILE", "PUBLIC"};
        if (c.xdg) {
            environment.push_back("XDG_DOCUMENTS_DIR=" + documents);
        } else {
            unset.push_back("XDG_DOCUMENTS_DIR");
        }
        if (c.oneDrive) {
            environment.push_back("OneDrive=" + oneDrive);
        } else {
            unset.push_back("OneDrive");
        }
        if (c.fxPerf) {
            environment.push_back(std::string("FX_PERF=") + c.fxPerf);
        } else {
            unset.push_back("FX_PERF");
        }
        const HostRun run = runHost({"perf-folder"}, environment, unset);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");

        // One line per candidate, numbered in search order, and nothing else names a folder.
        const std::vector<std::string> outLines = lines(run.out);
        for (size_t i = 0; i < candidates.size(); ++i) {
            const std::string start = "  " + std::to_string(i + 1) + "  " + candidates[i];
            std::string line;
            for (const std::string& l : outLines) {
                if (l.rfind(start, 0) == 0) line = l;
            }
            ASSERT_FALSE(line.empty()) << start << " missing in\n" << run.out;
            const bool marked =
                std::find(c.markers.begin(), c.markers.end(), int(i + 1)) != c.markers.end();
            EXPECT_EQ(contains(line, "perf_on"), marked) << line;
            EXPECT_EQ(contains(line, "<- the log is written here"), c.chosen == int(i + 1))
                << line;
        }
        EXPECT_FALSE(contains(run.out, "  " + std::to_string(candidates.size() + 1) + "  "))
            << run.out;
        EXPECT_FALSE(contains(run.out, "elsewhere")) << run.out;

        const std::string fxPerfLine = !c.fxPerf       ? "FX_PERF: not set"
                                       : *c.fxPerf == 0 ? "FX_PERF: set (empty)"
                                                        : "FX_PERF: set to \"1\"";
        EXPECT_TRUE(contains(run.out, fxPerfLine + "\n")) << run.out;
        if (c.chosen == 0) {
            EXPECT_TRUE(contains(run.out, "perf log: off")) << run.out;
        } else {
            EXPECT_TRUE(contains(run.out, "perf log: on, " +
                                              candidates[size_t(c.chosen - 1)] + "perf.log\n"))
                << run.out;
        }
    }
}

// A machine without a usable GL driver: the render fails with one line before any frame. The
// variable points the GL vendor library loader at no driver at all.
TEST(HostCommand, RenderWithoutAGLContextFailsWithOneLine) {
    const std::string out = freshOutputDir("render_no_gl");
    const HostRun run =
        runHost({"render", kPlugin, "--size", "160x90", "--frames", "1", "--out", out},
                {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json"});
    EXPECT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = run.errLines();
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_TRUE(contains(lines[0], "cannot make a GL context")) << lines[0];
    EXPECT_FALSE(fs::exists(fs::path(out) / "frame_0001.png"));
}

// Every bad invocation ends in one line on stderr and a non-zero status, without a crash and
// before any frame is written.
struct BadInvocation {
    const char* name;
    std::vector<std::string> args; // "@LIB", "@OUT", "@FILE" and "@EMPTY" are replaced
    const char* mentions;          // a piece of the message
    std::vector<const char*> alsoMentions = {};
};

class HostBadInvocation : public ::testing::TestWithParam<BadInvocation> {};

TEST_P(HostBadInvocation, FailsWithOneLine) {
    const BadInvocation& bad = GetParam();
    const std::string out = freshOutputDir(std::string("bad_") + bad.name);
    const std::string textFile = (fs::path(out) / "not_a_png.png").string();
    writeTextFile(textFile, "this is not a picture\n");
    const std::string emptyDir = (fs::path(out) / "empty").string();
    fs::create_directories(emptyDir);
    const std::string renderOut = (fs::path(out) / "frames").string();

    std::vector<std::string> args;
    for (const std::string& arg : bad.args) {
        if (arg == "@LIB") {
            args.push_back(kPlugin);
        } else if (arg == "@OUT") {
            args.push_back(renderOut);
        } else if (arg == "@FILE") {
            args.push_back(textFile);
        } else if (arg == "@EMPTY") {
            args.push_back(emptyDir);
        } else {
            args.push_back(arg);
        }
    }
    const HostRun run = runHost(args);
    EXPECT_FALSE(run.crashed) << "status " << run.status << ": " << run.err;
    // 2 for a mistake on the command line (unknown parameters and values out of range
    // included), 1 for what is found later (files, libraries).
    static const std::vector<std::string> kFoundLater = {"missing_library", "not_a_library", "render_missing_library",
                                                         "missing_input", "input_not_png", "input_empty_folder"};
    const bool later = std::find(kFoundLater.begin(), kFoundLater.end(), bad.name) != kFoundLater.end();
    EXPECT_EQ(run.status, later ? 1 : 2) << run.err;
    const std::vector<std::string> lines = run.errLines();
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_TRUE(contains(lines[0], bad.mentions)) << lines[0];
    for (const char* also : bad.alsoMentions)
        EXPECT_TRUE(contains(lines[0], also)) << lines[0];
    EXPECT_FALSE(fs::exists(fs::path(renderOut) / "frame_0001.png"));
    EXPECT_FALSE(fs::exists(fs::path(renderOut) / "contact_sheet.png"));
}

const std::vector<std::string> kRender = {"render",   "@LIB", "--size", "160x90",
                                          "--frames", "1",    "--out",  "@OUT"};

std::vector<std::string> render(std::vector<std::string> extra) {
    std::vector<std::string> args = kRender;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

const BadInvocation kBadInvocations[] = {
    {"no_command", {}, "missing command"},
    {"unknown_command", {"draw", "@LIB"}, "unknown command \"draw\""},
    {"render_without_lib", {"render"}, "missing the plugin library"},
    {"info_without_lib", {"info"}, "missing the plugin library"},
    {"seventeen_libs",
     {"info", "@LIB", "@LIB", "@LIB", "@LIB", "@LIB", "@LIB", "@LIB", "@LIB", "@LIB", "@LIB", "@LIB", "@LIB", "@LIB",
      "@LIB", "@LIB", "@LIB", "@LIB"},
     "a chain takes at most 16"},
    {"missing_library", {"info", "/nonexistent/QorPyrella.so"}, "cannot load", {"/nonexistent"}},
    {"not_a_library", {"info", "@FILE"}, "cannot load"},
    {"render_missing_library", {"render", "/nonexistent/x.so", "--out", "@OUT"}, "cannot load"},
    {"size_zero", render({"--size", "0x10"}), "--size 0x10"},
    {"size_words", render({"--size", "abc"}), "--size abc"},
    {"size_half", render({"--size", "160x"}), "--size 160x"},
    {"size_huge", render({"--size", "99999x10"}), "--size 99999x10"},
    {"size_without_value", {"render", "@LIB", "--size"}, "--size needs a value"},
    {"frames_zero", render({"--frames", "0"}), "--frames 0"},
    {"frames_fraction", render({"--frames", "2.5"}), "--frames 2.5"},
    {"fps_zero", render({"--fps", "0"}), "--fps 0"},
    {"bpm_negative", render({"--bpm", "-120"}), "--bpm -120"},
    {"unknown_option", render({"--colour", "red"}), "unknown option --colour"},
    {"option_for_info", {"info", "@LIB", "--frames", "2"}, "unknown option --frames"},
    {"param_without_value", render({"--param", "Intensity"}), "Name=value"},
    {"unknown_parameter",
     render({"--param", "Brightness=1"}),
     "unknown parameter \"Brightness\"",
     {"Palette", "Render_Scale"}},
    {"out_of_range", render({"--param", "Intensity=5"}), "out of range", {"0 to 3"}},
    {"below_range", render({"--param", "Reach=-0.1"}), "out of range", {"0 to 1"}},
    {"decay_at_one", render({"--param", "Motion_Decay=1"}), "out of range", {"0 to 0.99"}},
    {"not_a_number", render({"--param", "Speed=fast"}), "not a number", {"0 to 4"}},
    {"unknown_label",
     render({"--param", "Palette=Fire"}),
     "not an option of Palette",
     {"Solar (0)", "Plasma (1)", "Ice (2)", "Toxic (3)"}},
    {"option_number_not_an_element", render({"--param", "Palette=7"}), "not an option"},
    {"missing_input",
     render({"--input", "/nonexistent/dancer.png"}),
     "cannot read",
     {"/nonexistent/dancer.png"}},
    {"input_not_png", render({"--input", "@FILE"}), "not a PNG"},
    {"input_empty_folder", render({"--input", "@EMPTY"}), "no numbered frames"},
    {"instances_zero", render({"--instances", "0"}), "--instances 0", {"1 to 16"}},
    {"instances_too_many", render({"--instances", "17"}), "--instances 17", {"1 to 16"}},
    {"resize_without_frame", render({"--resize-at", "320x180"}), "--resize-at 320x180"},
    {"resize_bad_size", render({"--resize-at", "1:320x0"}), "--resize-at 1:320x0"},
    {"resize_past_the_end",
     render({"--resize-at", "2:320x180"}),
     "past the last frame",
     {"--frames 1"}},
    {"out_is_a_file",
     {"render", "@LIB", "--frames", "1", "--out", "@FILE"},
     "is not a format qor-host writes"},
    {"pass_times_with_value", render({"--pass-times=on"}), "--pass-times takes no value"},
    {"key_without_time", render({"--key", "Intensity=1"}), "--key Intensity=1", {"T:Name=value"}},
    {"key_bad_time", render({"--key", "soon:Intensity=1"}), "--key soon:Intensity=1", {"4b"}},
    {"key_unknown_parameter", render({"--key", "2:Nope=1"}), "--key 2:Nope=1", {"unknown parameter"}},
    {"key_out_of_range", render({"--key", "4b:Intensity=9"}), "--key 4b:Intensity=9", {"out of range"}},
    {"host_time_unknown_unit", render({"--host-time", "hours"}), "--host-time hours"},
    {"host_time_start_words", render({"--host-time-start", "soon"}), "--host-time-start soon"},
    {"perf_folder_with_lib", {"perf-folder", "@LIB"}, "perf-folder: unexpected argument"},
    {"perf_folder_with_option", {"perf-folder", "--out", "@OUT"}, "unknown option --out"},
};

INSTANTIATE_TEST_SUITE_P(Table, HostBadInvocation, ::testing::ValuesIn(kBadInvocations),
                         [](const ::testing::TestParamInfo<BadInvocation>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace qor::test
