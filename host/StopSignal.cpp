#include "StopSignal.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace qor::stop {

namespace {

// A later signal replaces an earlier one.
volatile std::sig_atomic_t gReceived = 0;

extern "C" void onStopSignal(int signal) { gReceived = signal; }

} // namespace

void install() {
#ifdef _WIN32
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
#else
    // Without SA_RESTART: a call that waits (an open, a read, a sleep) returns at the signal
    // instead of waiting on, so the command reaches its next safe point.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

void uninstall() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int received() { return int(gReceived); }

void atPreinit(char** environment) {
    static const char kWanted[] = "QOR_HOST_SIGNAL_AT=preinit";
    for (char** entry = environment; entry && *entry; ++entry) {
        if (std::strcmp(*entry, kWanted) == 0) std::raise(SIGTERM);
    }
}

void at(const char* point) {
    const char* wanted = std::getenv("QOR_HOST_SIGNAL_AT");
    if (!wanted || !point) return;
    const size_t length = std::strlen(point);
    if (std::strncmp(wanted, point, length) != 0) return;
    // What follows the name decides: "frames:INT" raises SIGINT, "frames2" nothing.
    const char* rest = wanted + length;
    if (*rest == '\0') {
        std::raise(SIGTERM);
    } else if (std::strcmp(rest, ":INT") == 0) {
        std::raise(SIGINT);
    }
}

} // namespace qor::stop
