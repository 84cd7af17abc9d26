#include "host/live/LiveTempo.h"

#include <cstdio>

namespace qor {

namespace {

std::string bpmText(double bpm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f bpm", bpm);
    return text;
}

} // namespace

std::string LiveTempo::update(double wall, double show) {
    const bool running = clock_.running(wall);
    if (running == following_) return {};
    following_ = running;
    if (running) return std::string(kHeld) + " at " + bpmText(clock_.bpm());
    // The beat goes on from where the clock left it (held since its Stop, or at its last pulse).
    taps_.setBeat(clock_.bpm(), clock_.beats(wall), show);
    return "MIDI clock stopped: tap tempo again at " + bpmText(taps_.bpm());
}

bool LiveTempo::tap(double show) {
    if (following_) return false;
    taps_.tap(show);
    return true;
}

bool LiveTempo::setBpm(double bpm, double show) {
    if (following_) return false;
    taps_.setBpm(bpm, show);
    return true;
}

} // namespace qor
