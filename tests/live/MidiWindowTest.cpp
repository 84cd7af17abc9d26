// qor-live's MIDI end to end, under Xvfb, with a JACK server on its dummy driver and a Python
// RtMidi client as the controller (tests/live/midi_send.py) connected to qor-live's own port: a
// control change mapped by a preset lands at a frame boundary and the run then equals a render
// keyed to that frame; a MIDI clock takes the tempo and hands it back; a flood of messages,
// malformed ones among them, applies at most one value a target a frame and breaks nothing; the
// ports are listed, and one that cannot be opened is one line before any window. Skipped when
// jackd or Python's rtmidi module is missing (scripts/setup-debian.sh installs both).
#include <gtest/gtest.h>

#include <RtMidi.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/live/Preset.h"
#include "tests/host/HostProcess.h"
#include "tests/live/JackServer.h"
#include "tests/live/LiveRun.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// One JACK server for the suite, ended at the end of the suite.
class MidiWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::string(QOR_LIVE_PATH).empty()) return;
        const fs::path dir = fs::path(QOR_TEST_OUTPUT_DIR) / "midi-window";
        fs::create_directories(dir);
        jack_ = std::make_unique<JackServer>();
        bool skip = false;
        const std::string why = jack_->start((dir / "jackd.log").string(), skip);
        (skip ? skip_ : failed_) = why;
    }
    static void TearDownTestSuite() { jack_.reset(); }
    void SetUp() override {
        if (std::string(QOR_LIVE_PATH).empty()) GTEST_SKIP() << "qor-live is not built";
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_TRUE(failed_.empty()) << failed_;
    }

    // The sender, playing `mode` (midi_send.py's words) into qor-live's own port once it is
    // there; its output into OUT/sender.log.
    void startSender(const std::string& out, const std::vector<std::string>& mode) {
        std::vector<std::string> argv = {jack_->python(), QOR_LIVE_TEST_DIR "/midi_send.py", "qor-live in"};
        argv.insert(argv.end(), mode.begin(), mode.end());
        senderLog_ = out + "/sender.log";
        std::string why;
        ASSERT_TRUE(sender_.start(argv, senderLog_, true, why)) << why;
    }
    // Ends the sender (its input closed) and expects it to have done its part.
    std::string finishSender() {
        const int status = sender_.finish(15.0); // a loaded machine closes a JACK client slowly
        const std::string said = fileText(senderLog_);
        EXPECT_EQ(status, 0) << said;
        return said;
    }

    // qor-live over the performer through Pyrella, taking MIDI at its own port from JACK.
    static std::vector<std::string> liveArgs(const std::string& out, int frames, const std::vector<std::string>& more) {
        std::vector<std::string> args = {
            QOR_PLUGIN_PATH, "--window",   kSize,  "--frames",      std::to_string(frames), "--midi",
            "virtual",       "--midi-api", "jack", "--output-shot", out + "/output.png"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    static inline std::string skip_, failed_;
    static inline std::unique_ptr<JackServer> jack_;
    Child sender_;
    std::string senderLog_;
};

// A preset that ties CC 7 on channel 1 to Pyrella's Intensity and note 60 to its Palette.
std::string mappingPreset(const std::string& out) {
    const std::string path = out + "/mapped.json";
    writeTextFile(path, R"({"qor-live preset": 1, "chain": [{"plugin": "Qor Pyrella"}], "midi": [
        {"channel": 1, "kind": "cc", "number": 7, "target": "parameter", "plugin": "Qor Pyrella",
         "parameter": "Intensity"},
        {"channel": 1, "kind": "note", "number": 60, "target": "parameter", "plugin": "Qor Pyrella",
         "parameter": "Palette"}]})");
    return path;
}

// What --midi-log said: each line's frame and what it set ("Qor Pyrella: Intensity 2.36220479").
struct Applied {
    int frame;
    std::string target, value;
};
std::vector<Applied> appliedLines(const std::string& err) {
    std::vector<Applied> lines;
    const std::regex line("qor-live: MIDI frame ([0-9]+): ch [0-9]+ (?:CC|note) [0-9]+ (Qor Pyrella: [A-Za-z]+) (.*)");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
        lines.push_back({std::stoi((*it)[1]), (*it)[2], (*it)[3]});
    return lines;
}

// A control change sent during the run moves Intensity at a frame boundary: the run then equals
// a render keyed to that frame with the value the log gives (its text reads back as the float).
TEST_F(MidiWindow, AControlChangeLandsAtTheNextFrame) {
    const std::string out = freshOutputDir("midi-cc");
    // A second after connecting, and again every 40 ms, which changes nothing more.
    startSender(out, {"cc", "1", "7", "100", "1.0"});
    const HostRun run = runLive(liveArgs(out, 60, {"--midi-log", "--preset", mappingPreset(out)}));
    finishSender();
    ASSERT_EQ(run.status, 0) << run.err;

    const std::vector<Applied> applied = appliedLines(run.err);
    ASSERT_FALSE(applied.empty()) << "no control change landed: " << run.err;
    const Applied& first = applied.front();
    EXPECT_EQ(first.target, "Qor Pyrella: Intensity");
    EXPECT_EQ(std::stof(first.value), float(100.0 / 127.0 * 3.0)) << first.value;
    ASSERT_LT(first.frame, 60) << run.err;
    // Options take their key's value from its frame on: a key half a frame before frame K.
    const std::string setting = "Intensity=" + first.value;
    const std::vector<std::string> key =
        first.frame == 0
            ? std::vector<std::string>{"--param", setting}
            : std::vector<std::string>{"--key", std::to_string((first.frame - 0.5) / 30.0) + ":" + setting};
    EXPECT_EQ(largestDifference(readPng(out + "/output.png"), renderLast("midi-cc-host", 60, key)), 0)
        << "landed at frame " << first.frame;
}

// A clock at 150 bpm takes the tempo once it has measured it, and when it stops the tap tempo
// goes on at its tempo; each is said once. Every pulse sent arrives. The clock runs long enough
// (5 s, from a second after qor-live's port opens) to overlap the frames of a slow start, and the
// run (240 frames at 30 a second) outlasts it.
TEST_F(MidiWindow, FollowsAMidiClockAndHandsTheTempoBack) {
    const std::string out = freshOutputDir("midi-clock");
    startSender(out, {"clock", "150", "5.0"});
    const HostRun run = runLive(liveArgs(out, 240, {"--stats"}));
    const std::string sent = finishSender();
    ASSERT_EQ(run.status, 0) << run.err;

    std::smatch took, gave, stats, pulses;
    ASSERT_TRUE(std::regex_search(run.err, took, std::regex("qor-live: the tempo follows MIDI clock at ([0-9.]+) bpm")))
        << run.err;
    ASSERT_TRUE(
        std::regex_search(run.err, gave, std::regex("qor-live: MIDI clock stopped: tap tempo again at ([0-9.]+) bpm")))
        << run.err;
    EXPECT_LT(took.position(0), gave.position(0));
    // The pulses arrive a JACK period (43 ms) at a time, which the fit over two beats averages
    // to within a bpm or so of the tempo sent.
    EXPECT_NEAR(std::stod(took[1]), 150.0, 3.0) << run.err;
    EXPECT_NEAR(std::stod(gave[1]), 150.0, 3.0) << run.err;
    size_t said = 0;
    for (const std::string& line : run.errLines()) said += contains(line, "MIDI clock") ? 1 : 0;
    EXPECT_EQ(said, 2u) << run.err;

    ASSERT_TRUE(std::regex_search(sent, pulses, std::regex("sent a clock of ([0-9]+) pulses"))) << sent;
    ASSERT_TRUE(std::regex_search(run.out, stats,
                                  std::regex("MIDI: [0-9]+ actions applied, [0-9]+ ignored, 0 packets "
                                             "dropped, ([0-9]+) clock pulses")))
        << run.out;
    EXPECT_EQ(stats[1], pulses[1]);
}

// A flood (some 20,000 messages in a second and a half: CCs and their LSBs, running status,
// strays, cut messages, system exclusive whole and split, undefined bytes, then a note held on)
// breaks nothing: each target takes at most one value a frame, the held note steps the palette
// once, and the last value sent is the last applied. The run (150 frames) outlasts the flood,
// which starts a second after qor-live's port opens.
TEST_F(MidiWindow, SurvivesAFloodOfMessages) {
    const std::string out = freshOutputDir("midi-flood");
    startSender(out, {"flood"});
    const HostRun run = runLive(liveArgs(out, 150, {"--midi-log", "--preset", mappingPreset(out)}));
    const std::string sent = finishSender();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(sent, "sent ")) << sent;

    const std::vector<Applied> applied = appliedLines(run.err);
    std::map<std::pair<int, std::string>, int> perFrame;
    std::set<int> intensityFrames;
    int palette = 0;
    for (const Applied& a : applied) {
        const int times = ++perFrame[std::make_pair(a.frame, a.target)];
        EXPECT_EQ(times, 1) << "frame " << a.frame << ": " << a.target;
        if (a.target == "Qor Pyrella: Intensity") intensityFrames.insert(a.frame);
        if (a.target == "Qor Pyrella: Palette") {
            ++palette;
            EXPECT_EQ(a.value, "1 (Plasma)");
        }
    }
    // How many frames the flood spans is the machine's: a slow start (the sanitizers on two cores)
    // takes all of it in its first frame, which must still apply one value a target.
    EXPECT_FALSE(intensityFrames.empty()) << run.err;
    EXPECT_EQ(palette, 1) << run.err;
    ASSERT_FALSE(applied.empty());
    Applied last = applied.back();
    for (const Applied& a : applied)
        if (a.target == "Qor Pyrella: Intensity") last = a;
    EXPECT_EQ(last.value, "0") << "the last CC 7 and CC 39 were 0: " << run.err;
}

// Learn from the panel, through the X server (xdotool), over Qor Tint in a 640x360 window, as
// LiveWindow.TakesTypedValuesAndRefusesBadOnes drives it (the positions are the panel's at that
// size): Learn, a click on Amount, and the controller's next CC 7 binds to it and then moves it;
// Learn again ends it, and Save writes the mapping into the preset with the value it set.
TEST_F(MidiWindow, LearnsAControlFromThePanel) {
    const std::string out = freshOutputDir("midi-learn");
    startSender(out, {"cc", "1", "7", "100", "0"});
    const std::string script =
        "cd '" + out + "' && " + xdotoolFunctions() +
        "click() { xdotool mousemove --window \"$id\" $1 $2; w 0.2; xdotool click 1; w 0.4; }; "
        "('" +
        std::string(QOR_LIVE_PATH) + "' '" + QOR_TINT_PATH + "' --window 640x360 --midi virtual --midi-api jack " +
        "--screenshot window.png; echo $? > live.status) & live=$!; "
        // The window, unless qor-live ends first (its status is then the run's).
        "until id=$(xdotool search --name 'Qor Live' | head -1) && [ -n \"$id\" ]; do "
        "[ -f live.status ] && exit $(cat live.status); sleep 0.1; done; "
        "settle; xdotool windowfocus --sync \"$id\"; "
        "click 268 341; "          // Learn
        "click 300 184; w 1; "     // Amount, then the sender's CCs
        "click 268 341; "          // Learn again: learning ends
        "click 357 115; "          // Save
        "press Escape; wait $live; exit $(cat live.status)";
    const HostRun run = runProgram("sh", {"-c", script}, kEnvironment, {}, 120.0, xvfb());
    finishSender();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "qor-live: MIDI learned ch 1 CC 7 -> Qor Tint: Amount\n")) << run.err;

    Preset preset;
    std::string error;
    ASSERT_TRUE(loadPreset(out + "/qor-live-preset.json", preset, error)) << error;
    ASSERT_EQ(preset.midi.size(), 1u) << fileText(out + "/qor-live-preset.json");
    EXPECT_EQ(preset.midi[0].control, (MidiControl{1, MidiControl::Kind::ControlChange, 7}));
    EXPECT_EQ(preset.midi[0].target, MidiTarget::parameterOf("Qor Tint", "Amount"));
    ASSERT_EQ(preset.chain.size(), 1u);
    double amount = -1.0;
    for (const PresetValue& v : preset.chain[0].parameters)
        if (v.name == "Amount") amount = v.number;
    EXPECT_NEAR(amount, 100.0 / 127.0, 1e-6) << "the CCs after the one learned moved it";
}

// --midi-list needs no window; a port that cannot be opened is one line and status 1 before any
// window opens (there is no display to open one on here).
TEST_F(MidiWindow, ListsThePortsAndRefusesOneItCannotOpen) {
    RtMidiOut pads(RtMidi::UNIX_JACK, "qor-test-pads");
    pads.openVirtualPort("pads");
    const HostRun list = runProgram(QOR_LIVE_PATH, {"--midi-list", "--midi-api", "jack"}, kEnvironment);
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(std::regex_search(list.out, std::regex("(^|\n)[0-9]+: qor-test-pads:pads\n"))) << list.out;

    const HostRun missing =
        runProgram(QOR_LIVE_PATH, {QOR_PLUGIN_PATH, "--midi", "drum machine", "--midi-api", "jack", "--frames", "1"},
                   kEnvironment, {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.errLines().size(), 1u) << missing.err;
    EXPECT_TRUE(contains(missing.err, "qor-live: no MIDI input port matches \"drum machine\" on JACK (the ports: "))
        << missing.err;
    EXPECT_TRUE(contains(missing.err, "qor-test-pads:pads")) << missing.err;
}

} // namespace
} // namespace qor::test
