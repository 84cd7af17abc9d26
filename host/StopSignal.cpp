/*
 * Records SIGINT and SIGTERM in one variable that the program polls through received(), so the
 * handler itself does nothing but store a number.
 */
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
    // Cleared before the handlers go in, so a signal arriving during installation is kept.
    gReceived = 0;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

void uninstall() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int received() { return int(gReceived); }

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
