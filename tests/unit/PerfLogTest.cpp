// The performance log's switch, windows and line, with a clock and a file system of the test's own.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/PerfLog.h"

namespace {

// Runs the performance log and its switch against a clock, environment, file system and GPU timer
// that the tests control. Rig joins the fakes to the real switch and log; each call of its frame()
// moves the clock and passes through frameBegin and frameEnd. The log asks the switch whether and
// where to write, gathers timings over a window, and hands finished lines to the fake system,
// where the tests read them back. Nothing touches the disk or GL, and time stands still unless a
// test moves it.
class FakeSystem : public fx::PerfSystem {
public:
    double time = 0.0;
    std::map<std::string, std::string> env;
    std::set<std::string> files;
    // Ends with the separator, as the candidate paths are built by appending to it. An empty
    // string stands for having no documents folder.
    std::string documents = "/home/vj/Documents/";
    // Path and text of each appended line, so a test can check the chosen folder as well as the
    // contents.
    std::vector<std::pair<std::string, std::string>> lines;

    double now() override { return time; }
    std::optional<std::string> environment(const char* name) override {
        auto found = env.find(name);
        // A variable set to "" must differ from an unset one, because an empty FX_PERF switches
        // the log on.
        if (found == env.end()) return std::nullopt;
        return found->second;
    }
    // Compares whole paths exactly, so a marker is entered as its folder, trailing slash included,
    // followed by perf_on.
    bool fileExists(const std::string& path) override { return files.count(path) > 0; }
    std::string documentsFolder() override { return documents; }
    char separator() override { return '/'; }
    std::string localTime() override { return "2026-12-13 20:15:00"; }
    void appendLine(const std::string& path, const std::string& line) override { lines.emplace_back(path, line); }
    std::set<std::string> folders;    // folders that exist
    std::vector<std::string> made;    // folders made, in order
    bool foldersCanBeMade = true;
    bool makeFolder(const std::string& path, std::string& error) override {
        // An existing folder succeeds without being noted in made, so made counts creations and
        // not requests.
        if (folders.count(path)) return true;
        if (!foldersCanBeMade) {
            error = "Permission denied";
            return false;
        }
        folders.insert(path);
        made.push_back(path);
        return true;
    }
};

class FakeGpu : public fx::GpuFrameClock {
public:
    int begins = 0, ends = 0;
    std::vector<double> samples; // handed out at the next frameBegin
    // Delivers the queued samples through the callback, then clears them so that each is counted
    // once.
    void frameBegin(void (*sample)(void*, double), void* context) override {
        ++begins;
        for (double s : samples) sample(context, s);
        samples.clear();
    }
    void frameEnd() override { ++ends; }
    void release() override {}
};

// Members are built in the order they are declared, so system and gpu must stay ahead of the
// switch and the log that are handed them.
struct Rig {
    FakeSystem system;
    FakeGpu gpu;
    fx::PerfSwitch perfSwitch{system};
    fx::PerfLog log{perfSwitch, system, gpu};

    // One render call of `cpu` seconds at time t.
    void frame(double t, double cpu = 0.002) {
        // The clock moves by cpu between the two calls, so the default 0.002 is logged as 2.00 ms,
        // and a call made at 15.0 ends at 15.002.
        system.time = t;
        log.frameBegin();
        system.time = t + cpu;
        log.frameEnd(1280, 720, 0.5f);
    }
};

TEST(PerfLog, LineFormat) {
    // Columns have fixed widths, so lines stack up: 59.94 prints as 59.9, 1.234 as 1.23, and a
    // scale of 1.0 as 100%.
    EXPECT_EQ(fx::PerfLog::formatLine("2026-12-13 20:15:00", "Qor Pyrella", 1920, 1080, 1.0f, 59.94, 3.5, 7.25, 1.234,
                                      4.5),
              "2026-12-13 20:15:00  Qor Pyrella        1920x1080  scale 100%   59.9 fps  gpu   3.50 ms (max   7.25)"
              "  cpu  1.23 ms (max  4.50)\n");
    // Short values are padded, an empty name leaves its column blank, and a GPU average of -1 is
    // printed as it stands.
    EXPECT_EQ(fx::PerfLog::formatLine("t", "", 640, 360, 0.75f, 5, -1, 0, 0, 0),
              "t                      640x360   scale  75%    5.0 fps  gpu  -1.00 ms (max   0.00)  cpu  0.00 ms (max  0.00)\n");
}

TEST(PerfLog, OffWritesNothingAndTimesNothing) {
    Rig rig;
    // 600 calls at 30 a second cover 20 s, long enough for several windows and several re-reads of
    // the switch.
    for (int i = 0; i < 600; ++i) rig.frame(i / 30.0);
    EXPECT_TRUE(rig.system.lines.empty());
    EXPECT_EQ(rig.gpu.begins, 0) << "no GL query while the log is off";
}

// FX_PERF, even empty, switches the log on; the first line comes with the first call at least
// 5 s later and covers every call since switching on, that one included.
TEST(PerfLog, WindowsOfFiveSeconds) {
    Rig rig;
    rig.system.env["FX_PERF"] = "";
    // Queued before the first call, so both samples fall in the first window: average 3.00,
    // maximum 4.00.
    rig.gpu.samples = {2.0, 4.0};
    int calls = 0;
    double t = 10.0;
    // The bound is 14.99 because repeated adding of 0.1 drifts; a bound of 15.0 could let in an
    // extra call. This makes 50 calls, the last near 14.9.
    for (; t < 14.99; t += 0.1, ++calls) rig.frame(t);
    EXPECT_TRUE(rig.system.lines.empty());
    rig.frame(15.0);
    ++calls;
    ASSERT_EQ(rig.system.lines.size(), 1u);
    const auto& [path, line] = rig.system.lines[0];
    EXPECT_EQ(path, "/home/vj/Documents/QorFX/perf.log") << "FX_PERF alone writes to the first candidate";
    char expected[256];
    // The window runs from the start of the first call at 10.0 to the end of the last at 15.002,
    // so 51 calls give 51 / 5.002 = 10.2 fps.
    std::snprintf(expected, sizeof expected, "%5.1f fps", calls / 5.002);
    EXPECT_NE(line.find(expected), std::string::npos) << line;
    EXPECT_NE(line.find("Qor Pyrella"), std::string::npos) << line;
    EXPECT_NE(line.find(" 1280x720   scale  50%"), std::string::npos) << line;
    EXPECT_NE(line.find("gpu   3.00 ms (max   4.00)"), std::string::npos) << line;
    EXPECT_NE(line.find("cpu  2.00 ms (max  2.00)"), std::string::npos) << line;

    // The next window starts afresh; without GPU samples its average prints as −1.
    for (t = 15.1; t < 20.0; t += 0.1) rig.frame(t);
    // This call ends more than 5 s after both 15.002 and 15.1, so the second window is closed by
    // now.
    rig.frame(20.2);
    ASSERT_EQ(rig.system.lines.size(), 2u);
    EXPECT_NE(rig.system.lines[1].second.find("gpu  -1.00 ms (max   0.00)"), std::string::npos);
}

TEST(PerfLog, MarkerFolderSearchOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> markers;
        std::string expected; // empty: no line
    };
    const std::string docs = "/home/vj/Documents/QorFX/";
    const std::string oneDrive = "/cloud/Documents/QorFX/";
    const std::string profile = "/users/vj/Documents/QorFX/";
    const Case cases[] = {
        {"no marker", {}, ""},
        {"marker in the second candidate only", {oneDrive}, oneDrive},
        {"the first candidate wins", {oneDrive, docs}, docs},
        {"third", {profile}, profile},
    };
    for (const Case& c : cases) {
        Rig rig;
        // The folder variables are the same in every case, so the marker alone decides the
        // outcome. Documents/QorFX/ is appended to each: /cloud gives /cloud/Documents/QorFX/.
        rig.system.env["OneDrive"] = "/cloud";
        rig.system.env["USERPROFILE"] = "/users/vj";
        for (const std::string& folder : c.markers) rig.system.files.insert(folder + "perf_on");
        // Calls run from 0 to 5.5. The one at 5.0 closes the window and the one at 5.5 begins
        // another, hence exactly one line.
        for (double t = 0; t < 6; t += 0.5) rig.frame(t);
        if (c.expected.empty()) {
            EXPECT_TRUE(rig.system.lines.empty()) << c.name;
        } else {
            ASSERT_EQ(rig.system.lines.size(), 1u) << c.name;
            EXPECT_EQ(rig.system.lines[0].first, c.expected + "perf.log") << c.name;
        }
    }
    // Without USERPROFILE its folder drops out of the list instead of leaving a broken path.
    // Candidates are listed whether or not they hold a marker.
    Rig rig;
    rig.system.env["OneDrive"] = "/cloud";
    rig.system.env["PUBLIC"] = "/public";
    const std::vector<std::string> order = {docs, oneDrive, "/public/Documents/QorFX/"};
    EXPECT_EQ(rig.perfSwitch.candidates(), order);
}

// A marker that appears is seen within 3 s; one that goes away switches the log off, dropping the
// unfinished window.
TEST(PerfLog, SwitchIsReadAtMostEveryThreeSeconds) {
    Rig rig;
    // The first call reads the switch and starts the 3 s wait, so the marker added next goes
    // unseen at 2.9 and is found at 3.0.
    rig.frame(0.0);
    rig.system.files.insert("/home/vj/Documents/QorFX/perf_on");
    rig.frame(2.9);
    EXPECT_FALSE(rig.log.on());
    rig.frame(3.0);
    EXPECT_TRUE(rig.log.on());
    rig.system.files.clear();
    rig.frame(5.0);
    EXPECT_TRUE(rig.log.on()) << "not re-read yet";
    rig.frame(6.0);
    EXPECT_FALSE(rig.log.on());
    // The window begun at 3.0 would have been due at 8.0; these calls run well past that and still
    // nothing is written.
    for (double t = 6.5; t < 12; t += 0.5) rig.frame(t);
    EXPECT_TRUE(rig.system.lines.empty());
}

// Switched on by FX_PERF alone, the log makes its missing folder; off, it makes none; a folder
// that cannot be made is reported and the log carries on writing nothing anywhere else.
TEST(PerfLog, MissingFolderIsMadeWhenTheLogIsOn) {
    const std::string docs = "/home/vj/Documents/QorFX/";
    {
        Rig rig;
        for (double t = 0; t < 6; t += 0.5) rig.frame(t);
        EXPECT_TRUE(rig.system.made.empty()) << "the log is off";
    }
    {
        Rig rig;
        rig.system.env["FX_PERF"] = "";
        for (double t = 0; t <= 5.5; t += 0.5) rig.frame(t);
        // The switch is read at 0 and again at 3.0, yet the folder is made once.
        EXPECT_EQ(rig.system.made, std::vector<std::string>{docs});
        EXPECT_EQ(rig.perfSwitch.folderError(), "");
        ASSERT_EQ(rig.system.lines.size(), 1u);
        EXPECT_EQ(rig.system.lines[0].first, docs + "perf.log");
    }
    {
        Rig rig;
        rig.system.env["FX_PERF"] = "1";
        rig.system.foldersCanBeMade = false;
        std::string folder;
        // A folder that cannot be made does not switch the log off: check still returns true and
        // still names the first candidate.
        EXPECT_TRUE(rig.perfSwitch.check(0.0, folder));
        EXPECT_EQ(folder, docs);
        EXPECT_EQ(rig.perfSwitch.folderError(), "Permission denied");
        rig.system.foldersCanBeMade = true;
        EXPECT_TRUE(rig.perfSwitch.check(3.0, folder));
        // A successful attempt also clears the earlier error text.
        EXPECT_EQ(rig.perfSwitch.folderError(), "") << "tried again at the next re-read";
    }
}

TEST(PerfLog, NoCandidateWritesBesideTheProcess) {
    Rig rig;
    // With no documents folder and none of the other folder variables set there is no candidate,
    // so the path is the bare file name, which resolves against the working directory.
    rig.system.documents.clear();
    rig.system.env["FX_PERF"] = "1";
    for (double t = 0; t <= 5.5; t += 0.5) rig.frame(t);
    ASSERT_EQ(rig.system.lines.size(), 1u);
    EXPECT_EQ(rig.system.lines[0].first, "perf.log");
}

} // namespace
