// qor-live's OSC control: a liblo server on a UDP port whose messages set the chain's parameters
// and bypasses (/qor/N/NAME, /qor/N/bypass) and the tempo (/qor/bpm, /qor/tap). It has no thread
// of its own: the show calls poll() at each frame boundary, on its own thread, and every packet
// waiting then is applied there, so a message lands at the next frame and a bundle's messages
// all land at the same one. Values are checked by ParameterTable::resolve, as qor-host's --param
// values are; whatever cannot be applied is counted and summarised by takeNotice(), never fatal.
// Needs no GL context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/TapTempo.h"
#include "host/live/ChainState.h"

namespace qor {

struct OscCallbacks;

class OscServer {
public:
    // A flood must not hold a frame for ever: one poll reads at most this many packets, and
    // stops reading once this many messages have been handled; the rest waits for the next.
    static constexpr int kMaxPacketsPerPoll = 10000;
    static constexpr long kMaxMessagesPerPoll = 50000;
    // Log lines kept for takeLog() at most; further lines are counted instead.
    static constexpr size_t kMaxLogLines = 10000;

    // Listens on UDP port `port` (0: a free port the system picks, see port()). Null with one line
    // in `error` when the port is invalid or cannot be bound (in use, not permitted).
    static std::unique_ptr<OscServer> open(int port, std::string& error);
    ~OscServer();
    OscServer(const OscServer&) = delete;
    OscServer& operator=(const OscServer&) = delete;

    // The UDP port it listens on.
    int port() const { return port_; }

    // Applies every packet waiting (up to the limits above) to `state` and `tempo`. `now` is the
    // show's clock in seconds (TapTempo's), `frame` the frame about to be drawn (for the log).
    void poll(ChainState& state, TapTempo& tempo, double now, int frame);

    // While `reason` is not empty, /qor/bpm and /qor/tap are ignored with it (counted, noted and
    // shown as the last message): another source has the tempo, a MIDI clock that runs. Empty
    // again: they apply.
    void holdTempo(const std::string& reason) { tempoHeld_ = reason; }

    // Messages applied and ignored since opening.
    long applied() const { return applied_; }
    long ignored() const { return ignored_; }
    // At most one line a second: "OSC: 12 messages ignored (unknown address /foo/bar, ...)",
    // naming the first reason since the last notice; empty when nothing was ignored since then or
    // the last notice is less than a second old at `now`.
    std::string takeNotice(double now);

    // The last message handled, for the panel: "/qor/1/palette Ice" when it was applied,
    // "ignored: " and why when not ("ignored: unknown address /foo/bar"); empty before the first.
    const std::string& lastMessage() const { return lastMessage_; }

    // With the log on, each applied message leaves a line "frame 12: /qor/1/palette Ice".
    void setLog(bool on) { log_ = on; }
    // The log lines since the last call, oldest first.
    std::vector<std::string> takeLog();

    // Every address `state` answers to, one line each with what it takes:
    // "/qor/1/palette s|i  Solar, Plasma, Ice, Toxic", "/qor/1/motion_sens f  0 to 1",
    // "/qor/1/bypass i", then "/qor/bpm f" and "/qor/tap".
    static std::vector<std::string> addresses(const ChainState& state);

private:
    OscServer() = default;

    friend struct OscCallbacks;
    void ignore(const std::string& reason);
    void record(const std::string& address, const std::string& value);

    void* server_ = nullptr; // liblo's lo_server
    int port_ = 0;

    // Set only during poll(): what the handler acts on.
    ChainState* state_ = nullptr;
    TapTempo* tempo_ = nullptr;
    double now_ = 0.0;
    int frame_ = 0;
    long messagesThisPoll_ = 0;
    std::string tempoHeld_;

    long applied_ = 0, ignored_ = 0;
    long unnoticed_ = 0;         // ignored since the last notice
    std::string firstReason_;    // the first of those
    double lastNotice_ = -1e300; // when the last notice was taken
    std::string lastMessage_;

    bool log_ = false;
    std::vector<std::string> logLines_;
    long logDropped_ = 0;
};

} // namespace qor
