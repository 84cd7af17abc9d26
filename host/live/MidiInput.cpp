#include "host/live/MidiInput.h"

#include <RtMidi.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>

namespace qor {

namespace {

constexpr const char* kClientName = "qor-live";
constexpr const char* kPortName = "qor-live in";
constexpr const char* kSequencer = "/dev/snd/seq";

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A port name or a complaint, fit for one line.
std::string oneLine(const std::string& text, size_t longest = 200) {
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < longest; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c < 0x20 || c == 0x7f ? '?' : char(c);
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// libasound and libjack write their complaints to stderr themselves, a few lines for every
// attempt; qor-live says in one line what failed instead. RtMidi links both, so their handler
// setters are in the process already: they are looked up rather than linked, which needs neither
// library's development files.
extern "C" void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
extern "C" void quietJack(const char*) {}

void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        if (void* set = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))
            reinterpret_cast<int (*)(AlsaHandler)>(set)(&quietAlsa);
        using JackHandler = void (*)(const char*);
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
            if (void* set = dlsym(RTLD_DEFAULT, name)) reinterpret_cast<void (*)(JackHandler)>(set)(&quietJack);
        }
    });
}

// Whether the ALSA sequencer can be opened; false with why not.
bool sequencerThere(std::string& why) {
    if (::access(kSequencer, R_OK | W_OK) == 0) return true;
    why = errno == ENOENT
              ? std::string("the ALSA sequencer is absent (no ") + kSequencer + ")"
              : std::string("the ALSA sequencer ") + kSequencer + " cannot be opened (" + std::strerror(errno) + ")";
    return false;
}

std::string jackServerName() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

// Whether a JACK server answers: a client opened and closed at once, never starting a server.
// RtMidi would instead print a warning of its own and carry on without one.
bool jackRunning() {
    quietLibraries();
    using Open = void* (*)(const char*, int, int*, ...);
    using Close = int (*)(void*);
    void* open = dlsym(RTLD_DEFAULT, "jack_client_open");
    void* close = dlsym(RTLD_DEFAULT, "jack_client_close");
    if (!open || !close) return false;
    constexpr int kNoStartServer = 0x01; // JackNoStartServer
    int status = 0;
    void* client = reinterpret_cast<Open>(open)("qor-live-probe", kNoStartServer, &status);
    if (!client) return false;
    reinterpret_cast<Close>(close)(client);
    return true;
}

// The API `api` stands for now, or false with one plain line in `why`.
bool resolve(MidiApi api, MidiApi& chosen, std::string& why) {
    const std::string noJack = "no JACK server is running (server \"" + jackServerName() + "\")";
    std::string noAlsa;
    if (api != MidiApi::Jack && sequencerThere(noAlsa)) {
        chosen = MidiApi::Alsa;
        return true;
    }
    if (api != MidiApi::Alsa && jackRunning()) {
        chosen = MidiApi::Jack;
        return true;
    }
    why = api == MidiApi::Alsa ? noAlsa : api == MidiApi::Jack ? noJack : noAlsa + ", and " + noJack;
    return false;
}

RtMidi::Api rtApi(MidiApi api) {
    return api == MidiApi::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

// A client of `api`, or null with RtMidi's reason.
std::unique_ptr<RtMidiIn> makeClient(MidiApi api, std::string& error) {
    quietLibraries();
    // RtMidi would take a server gone for a warning on stderr and a client that cannot open ports.
    if (api == MidiApi::Jack && !jackRunning()) {
        error = "no JACK server is running (server \"" + jackServerName() + "\")";
        return nullptr;
    }
    try {
        auto in = std::make_unique<RtMidiIn>(rtApi(api), kClientName, 100);
        return in;
    } catch (const RtMidiError& e) {
        error = "cannot open a MIDI client on " + std::string(midiApiName(api)) + ": " + oneLine(e.getMessage());
    } catch (const std::exception& e) {
        error = "cannot open a MIDI client on " + std::string(midiApiName(api)) + ": " + oneLine(e.what());
    }
    return nullptr;
}

std::vector<std::string> portNames(RtMidiIn& in) {
    std::vector<std::string> names;
    try {
        const unsigned count = in.getPortCount();
        for (unsigned i = 0; i < count; ++i) names.push_back(in.getPortName(i));
    } catch (const RtMidiError&) {
        // A port that went between counting and naming: the list stops short.
    }
    return names;
}

std::string portsText(const std::vector<std::string>& names) {
    if (names.empty()) return "there are none";
    std::string text = "the ports: ";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + std::to_string(i) + ": " + oneLine(names[i], 80);
    return text;
}

} // namespace

bool midiApiFromName(const std::string& name, MidiApi& api) {
    const std::string word = lower(name);
    if (word == "auto")
        api = MidiApi::Auto;
    else if (word == "alsa")
        api = MidiApi::Alsa;
    else if (word == "jack")
        api = MidiApi::Jack;
    else
        return false;
    return true;
}

const char* midiApiName(MidiApi api) {
    switch (api) {
    case MidiApi::Auto:
        return "auto";
    case MidiApi::Alsa:
        return "ALSA";
    case MidiApi::Jack:
        return "JACK";
    }
    return "";
}

struct MidiInput::Port {
    // RtMidi hands its thread the callback's user pointer without a fence: the port's fields are
    // published through `owner`, stored after them and loaded before them.
    std::atomic<MidiInput*> owner{nullptr};
    int index = 0;
    std::string name;
    std::unique_ptr<RtMidiIn> in;
};

struct MidiInput::Callbacks {
    static void message(double, std::vector<unsigned char>* bytes, void* user) {
        // First, before the lock: the time it came is what the clock measures.
        const auto arrived = std::chrono::steady_clock::now();
        auto* port = static_cast<Port*>(user);
        MidiInput* owner = port ? port->owner.load(std::memory_order_acquire) : nullptr;
        if (owner && bytes) owner->receive(port->index, *bytes, arrived);
    }
    static void error(RtMidiError::Type, const std::string& text, void* user) {
        auto* port = static_cast<Port*>(user);
        MidiInput* owner = port ? port->owner.load(std::memory_order_acquire) : nullptr;
        if (owner) owner->complain(oneLine(port->name + ": " + text));
    }
};

bool MidiInput::available(MidiApi api, std::string& why) {
    MidiApi chosen;
    return resolve(api, chosen, why);
}

std::vector<std::string> MidiInput::listPorts(MidiApi api, std::string& note) {
    note.clear();
    MidiApi chosen;
    if (!resolve(api, chosen, note)) return {};
    std::unique_ptr<RtMidiIn> in = makeClient(chosen, note);
    return in ? portNames(*in) : std::vector<std::string>{};
}

std::unique_ptr<MidiInput> MidiInput::create(MidiApi api, std::string& error) {
    MidiApi chosen;
    std::string why;
    if (!resolve(api, chosen, why)) {
        error = "no MIDI input: " + why;
        return nullptr;
    }
    return std::unique_ptr<MidiInput>(new MidiInput(chosen));
}

MidiInput::MidiInput(MidiApi api) : api_(api) {}

MidiInput::~MidiInput() {
    // Each port's thread stops as its RtMidiIn closes, before the queue goes.
    for (auto& port : ports_) {
        try {
            port->in->cancelCallback();
            port->in->closePort();
        } catch (const RtMidiError&) {
        }
    }
    ports_.clear();
}

bool MidiInput::add(std::unique_ptr<RtMidiIn> in, const std::string& name, const std::string& what,
                    const std::function<void(RtMidiIn&)>& open, std::string& error) {
    auto port = std::make_unique<Port>();
    port->index = int(ports_.size());
    port->name = name;
    port->in = std::move(in);
    port->owner.store(this, std::memory_order_release);
    try {
        // Complaints, filters and the callback before the port opens, so that nothing queues
        // inside RtMidi or reaches stderr meanwhile.
        port->in->setErrorCallback(&Callbacks::error, port.get());
        port->in->ignoreTypes(true, false, true); // system exclusive and active sensing out; the clock in
        port->in->setCallback(&Callbacks::message, port.get());
        open(*port->in);
    } catch (const RtMidiError& e) {
        error = what + ": " + oneLine(e.getMessage());
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        parsers_.emplace_back();
    }
    ports_.push_back(std::move(port));
    return true;
}

bool MidiInput::open(const std::string& which, std::string& error) {
    std::unique_ptr<RtMidiIn> in = makeClient(api_, error);
    if (!in) return false;
    const std::vector<std::string> names = portNames(*in);
    int chosen = -1;
    const bool number = !which.empty() && which.size() < 6 &&
                        std::all_of(which.begin(), which.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (number) {
        chosen = std::atoi(which.c_str());
        if (size_t(chosen) >= names.size()) {
            error = "no MIDI input port " + which + " on " + midiApiName(api_) + " (" + portsText(names) + ")";
            return false;
        }
    } else {
        const std::string wanted = lower(which);
        std::vector<int> exact, prefix, inside;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string name = lower(names[i]);
            if (name == wanted) exact.push_back(int(i));
            if (name.rfind(wanted, 0) == 0) prefix.push_back(int(i));
            if (name.find(wanted) != std::string::npos) inside.push_back(int(i));
        }
        const std::vector<int>& matches = !exact.empty() ? exact : !prefix.empty() ? prefix : inside;
        if (which.empty() || matches.empty()) {
            error = "no MIDI input port matches \"" + oneLine(which, 80) + "\" on " + midiApiName(api_) + " (" +
                    portsText(names) + ")";
            return false;
        }
        if (matches.size() > 1) {
            std::string listed;
            for (size_t k = 0; k < matches.size(); ++k)
                listed += (k ? ", " : "") + std::to_string(matches[k]) + ": " + oneLine(names[size_t(matches[k])], 80);
            error = "\"" + oneLine(which, 80) + "\" matches " + std::to_string(matches.size()) + " MIDI input ports (" +
                    listed + "); name one, or give its number";
            return false;
        }
        chosen = matches.front();
    }
    const std::string name = names[size_t(chosen)];
    // Not "qor-live in": that is the own port's name, which other programs look for.
    const std::string local = std::string(kClientName) + " from port " + std::to_string(chosen);
    auto openIt = [&](RtMidiIn& port) { port.openPort(unsigned(chosen), local); };
    return add(std::move(in), name, "cannot open MIDI input port " + oneLine(name, 80), openIt, error);
}

bool MidiInput::openVirtual(const std::string& name, std::string& error) {
    std::unique_ptr<RtMidiIn> in = makeClient(api_, error);
    if (!in) return false;
    const std::string own = name.empty() ? kPortName : name;
    return add(
        std::move(in), own + " (own port)", "cannot make the MIDI port " + oneLine(own, 80),
        [&](RtMidiIn& port) { port.openVirtualPort(own); }, error);
}

std::vector<std::string> MidiInput::ports() const {
    std::vector<std::string> names;
    for (const auto& port : ports_) names.push_back(port->name);
    return names;
}

void MidiInput::receive(int port, const std::vector<unsigned char>& message,
                        std::chrono::steady_clock::time_point arrived) {
    if (message.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == ring_.size()) {
        // Full: the oldest makes room; the newest says most about where a control stands now.
        head_ = (head_ + 1) % ring_.size();
        --count_;
        ++dropped_;
    }
    MidiPacket& packet = ring_[(head_ + count_) % ring_.size()];
    packet.port = port;
    packet.arrived = arrived;
    packet.size = uint8_t(std::min(message.size(), MidiPacket::kMaxBytes));
    std::copy_n(message.begin(), packet.size, packet.bytes.begin());
    ++count_;
}

void MidiInput::drain(std::vector<MidiPacket>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    out.reserve(out.size() + count_);
    for (; count_ > 0; --count_) {
        out.push_back(ring_[head_]);
        head_ = (head_ + 1) % ring_.size();
    }
}

void MidiInput::drainMessages(std::vector<MidiEvent>& out) {
    std::vector<MidiPacket> packets;
    drain(packets);
    std::lock_guard<std::mutex> lock(mutex_); // parsers_ grows as ports open
    for (const MidiPacket& packet : packets) {
        if (size_t(packet.port) >= parsers_.size()) continue;
        MidiParser& parser = parsers_[size_t(packet.port)];
        MidiEvent event;
        event.port = packet.port;
        event.arrived = packet.arrived;
        for (uint8_t i = 0; i < packet.size; ++i) {
            if (parser.push(packet.bytes[i], event.message)) out.push_back(event);
        }
    }
}

uint64_t MidiInput::dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void MidiInput::complain(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (errors_.size() < kMaxErrors) {
        errors_.push_back(text);
    } else {
        ++errorsLeftOut_;
    }
}

std::vector<std::string> MidiInput::takeErrors() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> errors;
    errors.swap(errors_);
    if (errorsLeftOut_ > 0) {
        errors.push_back("MIDI: " + std::to_string(errorsLeftOut_) + " more complaints left out");
        errorsLeftOut_ = 0;
    }
    return errors;
}

std::string midiPortList(MidiApi api) {
    std::string note;
    const std::vector<std::string> names = MidiInput::listPorts(api, note);
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) text += std::to_string(i) + ": " + oneLine(names[i]) + "\n";
    if (names.empty()) text = "no MIDI input ports\n";
    if (!note.empty()) text += note + "\n";
    return text;
}

} // namespace qor
