// qor-live's MIDI input through RtMidi, on the ALSA sequencer or a JACK server: the input ports
// there are (for --midi-list), ports opened by number or name, several at once, and a port of its
// own other programs connect to. A client is called "qor-live" and its own port "qor-live in"; a
// port opened to another program's is "qor-live from port N" (N its number when opened), each in
// a client of its own, as RtMidi keeps one port a client.
//
// Messages arrive on RtMidi's own threads (JACK's process thread, ALSA's input thread), are
// stamped there with the steady clock, so a clock's pulses keep their spacing however late the
// show drains them, and wait in one bounded queue the show drains at each frame boundary, the way
// it polls OSC. When the queue is full the oldest packets make room and are counted. System
// exclusive and active sensing are left out by RtMidi; the clock's messages come through.
//
// Neither listing nor opening needs a window, a device or a running MIDI system: without one
// there is simply no port, with one plain line saying why. RtMidi's exceptions stay inside;
// libasound's and libjack's own complaints on stderr are kept quiet.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/live/MidiParser.h"

class RtMidiIn;

namespace qor {

enum class MidiApi {
    Auto, // ALSA when its sequencer is there (/dev/snd/seq), else JACK when a server runs
    Alsa,
    Jack,
};

// "auto", "alsa", "jack"; false when `name` is none of them (any case).
bool midiApiFromName(const std::string& name, MidiApi& api);
const char* midiApiName(MidiApi api);

// One message as RtMidi delivered it, from one of the ports opened.
struct MidiPacket {
    static constexpr size_t kMaxBytes = 16;        // a longer one (only system exclusive is) keeps its start
    int port = 0;                                  // index into MidiInput::ports()
    std::chrono::steady_clock::time_point arrived; // stamped on RtMidi's thread as it came
    uint8_t size = 0;                              // bytes in `bytes`
    std::array<uint8_t, kMaxBytes> bytes{};
};

// A message read from a packet (MidiInput::drainMessages).
struct MidiEvent {
    int port = 0;
    std::chrono::steady_clock::time_point arrived;
    MidiMessage message;
};

class MidiInput {
public:
    static constexpr size_t kQueueCapacity = 8192; // packets; a few seconds of a dense controller
    static constexpr size_t kMaxErrors = 16;       // RtMidi's complaints kept for takeErrors()

    // Whether `api` can be used now (Auto: either). False with one plain line in `why`.
    static bool available(MidiApi api, std::string& why);

    // The names of the input ports of `api` (Auto: the one available), in the order open() numbers
    // them. Empty, with one plain line in `note`, when there is no MIDI system to ask; `note` is
    // cleared otherwise.
    static std::vector<std::string> listPorts(MidiApi api, std::string& note);

    // A client of `api` (Auto: the one available) with no port open. Null with one line in
    // `error` when that MIDI system is not there.
    static std::unique_ptr<MidiInput> create(MidiApi api, std::string& error);
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // The API in use: Alsa or Jack.
    MidiApi api() const { return api_; }

    // Opens the input port `which` names: its number in listPorts() order, or a name, matched
    // ignoring case: the port called exactly that, else the one port whose name starts with it,
    // else the one port whose name contains it. False with one line in `error` when none or
    // several match ("no MIDI input port matches \"x\" (the ports: 0: ..., 1: ...)") or RtMidi
    // cannot open it; nothing changes then.
    bool open(const std::string& which, std::string& error);
    // A port of this client called `name` that other clients connect to (a test's sender, a
    // sequencer). False with one line in `error`.
    bool openVirtual(const std::string& name, std::string& error);
    // The ports opened, in the order opened, by their names (a port of its own as "name (own port)");
    // MidiPacket::port indexes this.
    std::vector<std::string> ports() const;

    // Moves every packet waiting into `out` (appended, oldest first). From one thread at a time.
    void drain(std::vector<MidiPacket>& out);
    // drain(), each packet then read by its port's own MidiParser into `out`. Use one or the other
    // of the two drains: the parsers keep each port's running status between packets.
    void drainMessages(std::vector<MidiEvent>& out);

    // Packets dropped because the queue was full, since creation.
    uint64_t dropped() const;
    // RtMidi's complaints since the last call (a JACK server that went away, an overflow inside
    // RtMidi), one line each.
    std::vector<std::string> takeErrors();

private:
    struct Port;
    struct Callbacks;

    explicit MidiInput(MidiApi api);
    // Takes `in` as the next port, called `name`, and opens it with `open`; false with one line
    // ("`what`: RtMidi's reason") when that throws.
    bool add(std::unique_ptr<RtMidiIn> in, const std::string& name, const std::string& what,
             const std::function<void(RtMidiIn&)>& open, std::string& error);
    void receive(int port, const std::vector<unsigned char>& message, std::chrono::steady_clock::time_point arrived);
    void complain(const std::string& text);

    MidiApi api_;

    mutable std::mutex mutex_; // guards what follows up to the ports
    std::vector<MidiPacket> ring_ = std::vector<MidiPacket>(kQueueCapacity);
    size_t head_ = 0, count_ = 0; // the oldest packet waiting, and how many wait
    uint64_t dropped_ = 0;
    std::vector<std::string> errors_;
    uint64_t errorsLeftOut_ = 0;

    std::vector<MidiParser> parsers_; // per port; the draining thread's alone
    // Last, so the ports (whose threads call in) close before anything above goes.
    std::vector<std::unique_ptr<Port>> ports_;
};

// What --midi-list prints: one input port a line, "0: Launch Control:Launch Control MIDI 1 20:0",
// ending in a newline; with none, "no MIDI input ports", and on a second line why when there
// is no MIDI system ("the ALSA sequencer is absent (no /dev/snd/seq), and no JACK server is
// running"). Needs no window and no device.
std::string midiPortList(MidiApi api = MidiApi::Auto);

} // namespace qor
