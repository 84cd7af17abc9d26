// qor-live's MIDI input through RtMidi. Without any MIDI system (no ALSA sequencer, no JACK
// server) listing gives no port and one plain line, and opening fails with one line, with
// nothing on stderr. Then between real clients: a JACK server on its dummy driver (no sound card
// needed), a port of qor-live's own that a Python RtMidi client connects to and sends a
// controller's messages and a clock through, and another client's port opened by name. Skipped
// when jackd or Python's rtmidi module is missing (scripts/setup-debian.sh installs both).
#include <gtest/gtest.h>

#include <RtMidi.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/StderrCapture.h"
#include "host/TapTempo.h"
#include "host/live/ChainState.h"
#include "host/live/MidiClock.h"
#include "host/live/MidiInput.h"
#include "host/live/MidiMap.h"
#include "tests/host/HostProcess.h"
#include "tests/live/JackServer.h"
#include "tests/live/ParameterRows.h"

namespace {

namespace fs = std::filesystem;
using qor::MidiApi;
using qor::MidiEvent;
using qor::MidiInput;
using qor::MidiMessage;
using Clock = std::chrono::steady_clock;
using qor::test::Child;
using qor::test::contains;
using qor::test::JackServer;

bool hasSequencer() {
    return ::access("/dev/snd/seq", F_OK) == 0;
}

// An environment variable set for one scope, as it was afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        had_ = std::getenv(name) != nullptr;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(MidiInput, ApiNames) {
    MidiApi api = MidiApi::Auto;
    EXPECT_TRUE(qor::midiApiFromName("JACK", api));
    EXPECT_EQ(api, MidiApi::Jack);
    EXPECT_TRUE(qor::midiApiFromName("alsa", api));
    EXPECT_EQ(api, MidiApi::Alsa);
    EXPECT_TRUE(qor::midiApiFromName("Auto", api));
    EXPECT_EQ(api, MidiApi::Auto);
    EXPECT_FALSE(qor::midiApiFromName("coremidi", api));
    EXPECT_EQ(api, MidiApi::Auto);
}

// No sequencer and no JACK server (one of a name nobody runs): no ports, one line why, no client,
// and neither libasound nor libjack nor RtMidi says anything on stderr.
TEST(MidiInput, NoMidiSystemIsNoPortsAndOneLine) {
    if (hasSequencer()) GTEST_SKIP() << "this machine has an ALSA sequencer, so it has a MIDI system";
    const std::string server = "qor-none-" + std::to_string(::getpid());
    ScopedEnv env("JACK_DEFAULT_SERVER", server);
    qor::StderrCapture capture;
    std::string error;
    ASSERT_TRUE(capture.start(error)) << error;

    std::string note;
    const std::vector<std::string> ports = MidiInput::listPorts(MidiApi::Auto, note);
    std::string autoError, alsaError, jackError, why;
    const bool available = MidiInput::available(MidiApi::Jack, why);
    const auto autoInput = MidiInput::create(MidiApi::Auto, autoError);
    const auto alsaInput = MidiInput::create(MidiApi::Alsa, alsaError);
    const auto jackInput = MidiInput::create(MidiApi::Jack, jackError);
    const std::string list = qor::midiPortList();
    const std::string said = capture.stop();

    const std::string noJack = "no JACK server is running (server \"" + server + "\")";
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(note, "the ALSA sequencer is absent (no /dev/snd/seq), and " + noJack);
    EXPECT_FALSE(available);
    EXPECT_EQ(why, noJack);
    EXPECT_EQ(autoInput, nullptr);
    EXPECT_EQ(autoError, "no MIDI input: " + note);
    EXPECT_EQ(alsaInput, nullptr);
    EXPECT_EQ(alsaError, "no MIDI input: the ALSA sequencer is absent (no /dev/snd/seq)");
    EXPECT_EQ(jackInput, nullptr);
    EXPECT_EQ(jackError, "no MIDI input: " + noJack);
    EXPECT_EQ(list, "no MIDI input ports\n" + note + "\n");
    EXPECT_EQ(said, "");
}

// One JACK server for the suite, ended at the end of the suite.
class MidiJack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path dir = fs::path(QOR_TEST_OUTPUT_DIR) / "midi";
        fs::create_directories(dir);
        jack_ = std::make_unique<JackServer>();
        bool skip = false;
        const std::string why = jack_->start((dir / "jackd.log").string(), skip);
        (skip ? skip_ : failed_) = why;
        python_ = jack_->python();
    }
    static void TearDownTestSuite() { jack_.reset(); }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_TRUE(failed_.empty()) << failed_;
    }

    static inline std::string skip_, failed_, python_;
    static inline std::unique_ptr<JackServer> jack_;
};

MidiMessage message(MidiMessage::Type type, int channel = 0, int number = 0, int value = 0) {
    MidiMessage m;
    m.type = type;
    m.channel = uint8_t(channel);
    m.number = uint8_t(number);
    m.value = uint8_t(value);
    return m;
}

// What midi_send.py sends, as read on arrival: system exclusive left out.
std::vector<MidiMessage> sentByPython() {
    using T = MidiMessage::Type;
    std::vector<MidiMessage> m = {message(T::Start),
                                  message(T::ControlChange, 1, 7, 100),
                                  message(T::ControlChange, 1, 1, 64),
                                  message(T::ControlChange, 1, 33, 5),
                                  message(T::NoteOn, 1, 60, 100),
                                  message(T::NoteOff, 1, 60, 0)};
    for (int k = 0; k < 48; ++k) m.push_back(message(T::Clock));
    m.push_back(message(T::Stop));
    m.push_back(message(T::ProgramChange, 10, 5));
    return m;
}

std::string describe(const std::vector<MidiMessage>& list) {
    std::string text;
    for (const MidiMessage& m : list)
        text += "{" + std::to_string(int(m.type)) + " ch " + std::to_string(m.channel) + " " +
                std::to_string(m.number) + " " + std::to_string(m.value) + "} ";
    return text;
}

// Two clients: Python's connects to qor-live's own port and plays a controller and a clock, and
// qor-live opens another client's port by name. Everything arrives, in order, stamped in order,
// on the port it came through, and drives a mapping and the clock as the show would.
TEST_F(MidiJack, ReceivesFromOtherClients) {
    const auto started = Clock::now();
    std::string error;
    const auto input = MidiInput::create(MidiApi::Jack, error);
    ASSERT_NE(input, nullptr) << error;
    EXPECT_EQ(input->api(), MidiApi::Jack);
    ASSERT_TRUE(input->openVirtual("qor-live in", error)) << error;

    // Two other clients with an output port each, to be found by name.
    RtMidiOut pads(RtMidi::UNIX_JACK, "qor-test-a");
    pads.openVirtualPort("pads");
    RtMidiOut keys(RtMidi::UNIX_JACK, "qor-test-b");
    keys.openVirtualPort("keys");
    const std::string list = qor::midiPortList(MidiApi::Jack);
    EXPECT_TRUE(contains(list, ": qor-test-a:pads\n")) << list;
    EXPECT_TRUE(contains(list, ": qor-test-b:keys\n")) << list;

    // Each refusal is one line that lists the ports.
    auto refused = [&](const std::string& which, const std::string& start) {
        EXPECT_FALSE(input->open(which, error));
        EXPECT_EQ(error.rfind(start, 0), 0u) << error;
        EXPECT_TRUE(contains(error, "qor-test-a:pads") && contains(error, "qor-test-b:keys")) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    };
    refused("QOR-TEST", "\"QOR-TEST\" matches 2 MIDI input ports (");
    refused("drum pads", "no MIDI input port matches \"drum pads\" on JACK (the ports: ");
    refused("42", "no MIDI input port 42 on JACK (the ports: ");
    ASSERT_TRUE(input->open("PADS", error)) << error; // any case, a piece of the name
    EXPECT_EQ(input->ports(), (std::vector<std::string>{"qor-live in (own port)", "qor-test-a:pads"}));

    const std::string pythonLog = (fs::path(QOR_TEST_OUTPUT_DIR) / "midi" / "midi_send.log").string();
    Child python;
    ASSERT_TRUE(python.start({python_, QOR_LIVE_TEST_DIR "/midi_send.py", "qor-live in"}, pythonLog, true, error))
        << error;
    std::vector<unsigned char> padsMessage{0xB1, 1, 2};
    pads.sendMessage(&padsMessage);

    // Drained as the show drains, until everything came or the sender gave up; the deadline
    // only bounds a broken run.
    const std::vector<MidiMessage> expected = sentByPython();
    std::vector<MidiEvent> events;
    std::vector<MidiMessage> fromPython, fromPads;
    const auto until = Clock::now() + std::chrono::seconds(20);
    while ((fromPython.size() < expected.size() || fromPads.empty()) && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const size_t before = events.size();
        input->drainMessages(events);
        for (size_t i = before; i < events.size(); ++i)
            (events[i].port == 0 ? fromPython : fromPads).push_back(events[i].message);
        if (python.ended()) break;
    }
    const int pythonStatus = python.finish(3.0);
    EXPECT_EQ(pythonStatus, 0) << qor::test::fileText(pythonLog);

    EXPECT_EQ(fromPython, expected) << describe(fromPython);
    EXPECT_EQ(fromPads, std::vector<MidiMessage>{message(MidiMessage::Type::ControlChange, 2, 1, 2)})
        << describe(fromPads);
    EXPECT_EQ(input->dropped(), 0u);
    EXPECT_TRUE(input->takeErrors().empty());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_GE(events[i].arrived, started);
        EXPECT_LE(events[i].arrived, Clock::now());
        if (i > 0 && events[i].port == events[i - 1].port) {
            EXPECT_GE(events[i].arrived, events[i - 1].arrived) << i;
        }
    }

    // As the show would: every message to the mapping and to the clock, each taking its own, at
    // times since the show began.
    qor::MidiMap map;
    map.bind({1, qor::MidiControl::Kind::ControlChange, 7}, qor::MidiTarget::parameterOf("Qor Tint", "Amount"));
    qor::ChainState chain;
    chain.plugins.resize(1);
    chain.plugins[0].name = "Qor Tint";
    chain.plugins[0].table = qor::ParameterTable({qor::test::row(0, "Amount", ffgl::FF_TYPE_STANDARD)});
    chain.plugins[0].values = {0.0f};
    qor::MidiClock clock;
    for (const MidiEvent& e : events) {
        const double seconds = std::chrono::duration<double>(e.arrived - started).count();
        clock.handle(e.message, seconds);
        map.handle(e.message);
    }
    qor::TapTempo tempo;
    EXPECT_FALSE(map.apply(chain, tempo, 1.0, 0));
    EXPECT_NEAR(chain.plugins[0].values[0], 100.0f / 127, 1e-6);
    EXPECT_EQ(clock.pulses(), 48u);
    EXPECT_FALSE(clock.playing()); // stopped at the end
}

} // namespace
